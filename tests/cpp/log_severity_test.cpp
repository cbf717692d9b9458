/*
 * Checks that SeverityClassifier gives each whole log line one Severity. A single classifier is
 * run over a table of lines, each with its expected result. The table shows that the line is
 * judged as a whole. A word such as "error" inside a compiler flag, a package name, a zero count
 * or a negated phrase gives None. Logcat and syslog priority markers, failure phrases and a
 * nonzero exit code raise the result to Error, Warning or Failure.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "brevault_port/transforms/log_severity/severity.h"

namespace ls = brevault_port::transforms::log_severity;
using ls::Severity;

namespace {

TEST(LogSeverity, WholeLineDecides) {
  // Each case pairs a line with the single Severity expected for it. The string_view members refer
  // to string literals, which live for the whole program.
  struct Case {
    std::string_view line;
    Severity expected;
  };
  // Pairs that differ in one detail pin the boundaries: exit code 137 against 0, "ERROR" after a
  // timestamp against "errors" after "no", and "BUGS" in a debug remark against a kernel "BUG"
  // line.
  const Case cases[] = {
      // Words anywhere in the line, in any case.
      {"2016-09-28 04:30:30, Info CBS Failed to resolve package [HRESULT = 0x800f0805 - CBS_E_INVALID_PACKAGE]",
       Severity::Failure},
      {"2016-09-28 04:30:31, Info CBS Session: 30546173_4261722401 initialized by client WindowsUpdateAgent.",
       Severity::None},
      {"Info CBS Exec: Processing complete. [HRESULT = 0x00000000 - S_OK]", Severity::None},
      {"src/main.c:12:5: error: expected ';' before 'return'", Severity::Error},
      {"thread 'main' panicked at src/main.rs:4:5:", Severity::Error},
      {"Traceback (most recent call last):", Severity::Error},
      {"AssertionError: assert 30.0 == 31.0", Severity::Error},
      {"Caused by: java.io.IOException: Broken pipe", Severity::Error},
      {"[ 1234.5678] kernel BUG at mm/slub.c:39!", Severity::Error},
      {"[ 1234.5679] invalid opcode: 0000 [#1] SMP PTI", Severity::Error},
      {"/bin/sh: line 1: 4242 Segmentation fault (core dumped) ./a.out", Severity::Error},
      {"hr = E_FAIL while opening the session", Severity::Error},
      {"npm ERR! code ELIFECYCLE", Severity::Error},
      {"Process finished with exit code 137", Severity::Failure},
      {"make: *** [Makefile:4: all] Error 2", Severity::Error},
      {"error: process exited with code 0", Severity::Error},
      {"Process finished with exit code 0", Severity::None},
      {"--- FAIL: TestRefund (0.00s)", Severity::Failure},
      {"WARNING: deprecated option", Severity::Warning},
      {"warning: unused variable 'x' [-Wunused-variable]", Severity::Warning},
      // Android logcat priorities and syslog priorities.
      {"03-17 16:13:38.811  1702  2395 E WindowManager: startActivity aborted", Severity::Error},
      {"03-17 16:13:38.811  1702  2395 W PackageManager: slow", Severity::Warning},
      {"03-17 16:13:38.811  1702  2395 I ActivityManager: Start proc", Severity::None},
      {"E/AndroidRuntime( 1234): at com.example.Main", Severity::Error},
      {"<3>[ 12.000000] usb 1-1: device descriptor read/64, error -71", Severity::Error},
      {"Mar  1 10:00:00 host kernel: kern.err disk sda gone", Severity::Error},
      {"Mar  1 10:00:00 host app: sending alert to ops", Severity::None},
      // Counts of zero, flags and names report nothing.
      {"Tests run: 10, Failures: 0, Errors: 0, Skipped: 0", Severity::None},
      {"    0 Error(s)", Severity::None},
      {"12 passed, 0 failed in 0.31s", Severity::None},
      {"10:00:0 ERROR timeout", Severity::Error},
      {"no errors found", Severity::None},
      {"gcc -Werror -c error.c -o error.o", Severity::None},
      {"cargo test -- --fail-fast", Severity::None},
      {"Compiling error-chain v0.12.4", Severity::None},
      {"opening stderr for debug BUGS list", Severity::None},
      {"", Severity::None},
  };
  // One const classifier serves every case, so classify must be callable on a const object.
  const ls::SeverityClassifier classifier;
  // Streaming the line into the failure message names the failing case, because EXPECT_EQ alone
  // prints only the two Severity values.
  for (const Case& c : cases) EXPECT_EQ(classifier.classify(c.line), c.expected) << c.line;
}

}  // namespace
