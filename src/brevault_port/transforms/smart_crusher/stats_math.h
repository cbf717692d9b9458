// Rounding and number formatting of the crushers' strategy texts.
#pragma once

#include <string>

namespace brevault_port::transforms::smart_crusher {

// To the nearest integer, ties to even (0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
double round_half_even(double x);

// Minimum and maximum in strategy texts: "nan", "inf", "-inf"; integral
// values below 10^16 in magnitude as integers ("3", "-0" as "0"); otherwise
// the shortest round-trip digits, positional, never an exponent.
std::string format_number_repr(double x);

// Other statistics in strategy texts: general format with 4 significant
// digits, like C's "%.4g" with ties to even ("3.142", "1.235e+04", "1e+05").
std::string format_g(double x);

}  // namespace brevault_port::transforms::smart_crusher
