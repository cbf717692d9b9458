// Adaptive sizing: how many of a sequence of items (array elements rendered
// as text, log lines, search matches) a transformer should keep. Repetitive
// input gets a small count, diverse input a larger one. Redundancy is
// measured three ways: near-duplicate items (64-bit SimHash fingerprints),
// the curve of adjacent word pairs not seen before, and how differently the
// whole and the kept head compress with deflate.
//
// Everything here is pure: the result depends on the arguments only and
// nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brevault_port::transforms::adaptive_sizer {

// The number of items to keep. Up to 8 items are all kept whatever the
// bounds. Otherwise the count lies within [min_k, max_k], max_k defaulting to
// the item count; should min_k exceed max_k, input of fewer than 4 distinct
// items gets at most max_k and any other at least min_k. `bias` scales the
// count: 1.0 leaves it, larger keeps more, smaller keeps fewer. Items are
// UTF-8 text; an ill-formed byte counts as one U+FFFD character.
//
// A caller whose use of the count is the same for every count from some c
// on may pass min(max_k, c) as max_k: the count then differs only where
// both are at least c (min(count, c) is the same), and the sizer can stop
// sooner.
std::uint64_t compute_optimal_k(std::span<const std::string_view> items, double bias, std::uint64_t min_k,
                                std::optional<std::uint64_t> max_k);

// SimHash of the text's full Unicode lowercase form: each 4-character
// shingle (the whole text when shorter) votes with the first 8 bytes of its
// MD5 digest, read big-endian, and a bit is set when strictly more shingles
// have it set than clear.
std::uint64_t simhash(std::string_view text);

// Length of the complete zlib-format stream (header and Adler-32 trailer
// included) that deflate at level 1 makes of `bytes`.
std::uint64_t zlib_compressed_len(std::string_view bytes);

}  // namespace brevault_port::transforms::adaptive_sizer
