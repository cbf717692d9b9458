// The severity a log line reports, read from the whole line rather than from
// its first level keyword: error and failure words anywhere ("Info CBS
// Failed to ..." is a failure), exception class names ("AssertionError",
// "java.io.IOException"), Android logcat priorities ("E/Tag:", "1702 2395 E
// Tag:"), syslog priorities ("<3>", "kern.err"), failed HRESULTs and exit
// codes other than zero. Counts of zero ("0 errors", "Failures: 0") report
// nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "brevault_port/text/multi_pattern.h"

namespace brevault_port::transforms::log_severity {

enum class Severity : std::uint8_t { None, Warning, Failure, Error };

class SeverityClassifier {
 public:
  SeverityClassifier();
  // The gravest severity the line reports; `Error` and `Failure` outrank
  // `Warning` wherever they stand.
  Severity classify(std::string_view line) const;

 private:
  const text::MultiPatternMatcher& words_;
};

}  // namespace brevault_port::transforms::log_severity
