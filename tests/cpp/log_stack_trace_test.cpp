/*
 * Exercises the static predicates of StackTraceDetector and the stateful TraceTracking, which
 * decides line by line whether a log line belongs to a stack trace. flavor_for recognises a line
 * that can open a trace and names its StackFlavor. terminates decides whether a later line, at a
 * given depth, ends a trace of that flavour. The frame, structural and library predicates classify
 * lines inside a trace. TraceTracking is fed lines in order through track, with a maximum run
 * length, so each result depends on the lines before it; those tests compare whole sequences of
 * membership flags.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/log_compressor/stack_trace.h"

namespace lc = brevault_port::transforms::log_compressor;

namespace {

using lc::StackFlavor;
using lc::StackTraceDetector;

TEST(LogStackTraceFlavor, FirstLinesOfTheSevenFlavours) {
  // expected is optional because most lines open no trace; nullopt means flavor_for reports no
  // flavour.
  struct Case {
    std::string_view line;
    std::optional<StackFlavor> expected;
  };
  // The rows probe each flavour's edges. "at" followed by a bare word opens a Java trace even
  // after a non-ASCII space, but "at least once" and "at (x)" do not. A Rust frame number needs a
  // colon and a hex address with at least one digit after "0x". A source pointer needs both line
  // and column. A goroutine header needs a numeric id.
  const Case cases[] = {
      {"Traceback (most recent call last):", StackFlavor::Python},
      {"  File \"/app/x.py\", line 3", StackFlavor::Python},
      // A frame line opens a trace only when it ends with the line number.
      {"  File \"/app/x.py\", line 3, in main", std::nullopt},
      {"Unhandled exception. System.Exception: boom", StackFlavor::DotNet},
      {"   at App.Main() in /src/Program.cs:line 12", StackFlavor::DotNet},
      {"    at foo (/app/x.js:10:5)", StackFlavor::JavaScript},
      {"    at com.x.Y.run(Y.java:42)", StackFlavor::Java},
      {"at startup", StackFlavor::Java},
      {"\u2003at startup", StackFlavor::Java},
      {"at least once", std::nullopt},
      {"at (x)", std::nullopt},
      {"  --> src/main.rs:3:9", StackFlavor::SourcePointer},
      {"  --> src/main.rs:3", std::nullopt},
      {"thread 'main' panicked at src/x.rs:1:5:", StackFlavor::Rust},
      {"stack backtrace:", StackFlavor::Rust},
      {"   3: 0x55d0c0a1b2c3 - app::main", StackFlavor::Rust},
      {"  12:0xAbC", StackFlavor::Rust},
      {"  12:", std::nullopt},
      {"  12: 0x", std::nullopt},
      {"7", std::nullopt},
      {"panic: runtime error: index out of range [3] with length 2", StackFlavor::Go},
      {"fatal error: all goroutines are asleep - deadlock!", StackFlavor::Go},
      {"goroutine 1 [running]:", StackFlavor::Go},
      {"goroutine x [running]:", std::nullopt},
      // Go headers are never indented.
      {"  panic: x", std::nullopt},
      {"", std::nullopt},
      {"ValueError: x", std::nullopt},
  };
  // Quoting the line makes leading whitespace and an empty line visible in the failure message.
  for (const Case& c : cases) {
    EXPECT_EQ(StackTraceDetector::flavor_for(c.line), c.expected) << '"' << c.line << '"';
  }
}

TEST(LogStackTraceTermination, LinesThatEndOrContinueEachFlavour) {
  struct Case {
    StackFlavor flavor;
    std::string_view line;
    // Only the Rust rows vary depth: "anything at all" continues the trace at depth 1 but ends it
    // at depth 2.
    std::size_t depth;
    bool expected;
  };
  // Among the continuation rules shown: Java "... N more" needs digits and the word "more", with
  // trailing spaces allowed. A Go line led by a single space ends the trace. A .NET exception head
  // must be namespace-qualified to continue.
  const Case cases[] = {
      {StackFlavor::Python, "ValueError: x", 3, false},
      {StackFlavor::Python, "\xC3\x89tat: x", 3, false},  // Unicode uppercase
      {StackFlavor::Python, "  File \"a.py\", line 1, in f", 3, false},
      {StackFlavor::Python, "\tcode()", 3, false},
      {StackFlavor::Python, "During handling of the above exception, another exception occurred:", 3, false},
      {StackFlavor::Python, "The above exception was the direct cause of the following exception:", 3, false},
      {StackFlavor::Python, "done.", 3, true},
      {StackFlavor::JavaScript, "    at bar (/app/y.js:1:1)", 3, false},
      {StackFlavor::JavaScript, "ok", 3, true},
      {StackFlavor::JavaScript, "Error: x", 3, true},
      {StackFlavor::Java, "Caused by: java.io.IOException: x", 3, false},
      {StackFlavor::Java, "\tSuppressed: y", 3, false},
      {StackFlavor::Java, "\tat a.b.C.d(C.java:1)", 3, false},
      {StackFlavor::Java, "\t... 12 more", 3, false},
      {StackFlavor::Java, "... 12 more  ", 3, false},
      {StackFlavor::Java, "... x more", 3, true},
      {StackFlavor::Java, "... 12 less", 3, true},
      {StackFlavor::Java, "Exception in thread \"main\"", 3, true},
      {StackFlavor::SourcePointer, "  --> src/a.rs:1:1", 3, false},
      {StackFlavor::SourcePointer, "   |", 3, true},
      {StackFlavor::SourcePointer, "error: x", 3, true},
      {StackFlavor::Rust, "anything at all", 1, false},
      {StackFlavor::Rust, "anything at all", 2, true},
      {StackFlavor::Rust, "note: run with `RUST_BACKTRACE=1`", 2, false},
      {StackFlavor::Rust, "  12: std::rt::lang_start", 5, false},
      {StackFlavor::Rust, "13: 0x1 - main", 5, false},
      {StackFlavor::Go, "\t/app/main.go:9 +0x1d", 3, false},
      {StackFlavor::Go, "main.main()", 3, false},
      {StackFlavor::Go, "created by main.start in goroutine 1", 3, false},
      {StackFlavor::Go, "goroutine 5 [chan receive]:", 3, false},
      {StackFlavor::Go, "[signal SIGSEGV: segmentation violation]", 3, false},
      {StackFlavor::Go, "exit status 2", 3, true},
      {StackFlavor::Go, " main.main()", 3, true},
      {StackFlavor::DotNet, "   at X.Y()", 3, false},
      {StackFlavor::DotNet, " ---> System.IO.IOException: inner", 3, false},
      {StackFlavor::DotNet, "   --- End of inner exception stack trace ---", 3, false},
      {StackFlavor::DotNet, "System.InvalidOperationException: boom", 3, false},
      {StackFlavor::DotNet, "InvalidOperationException: boom", 3, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StackTraceDetector::terminates(c.flavor, c.line, c.depth), c.expected)
        << static_cast<int>(c.flavor) << " \"" << c.line << "\" depth " << c.depth;
  }
  // Walks every enumerator from 0 up to DotNet, treated here as the last, to show that an empty
  // line never ends a trace of any flavour.
  for (int flavor = 0; flavor <= static_cast<int>(StackFlavor::DotNet); ++flavor) {
    EXPECT_FALSE(StackTraceDetector::terminates(static_cast<StackFlavor>(flavor), "", 3)) << flavor;
  }
}

TEST(LogStackTraceHelpers, GoCallFrameAndDotNetExceptionHead) {
  // A Go call frame here is a package-qualified name whose argument list closes the line, or
  // "created by" with something after it. A trailing space, a space in the name or a missing
  // package all fail.
  EXPECT_TRUE(StackTraceDetector::is_go_call_frame("main.(*Server).handle(0xc000010000)"));
  EXPECT_TRUE(StackTraceDetector::is_go_call_frame("created by x"));
  EXPECT_FALSE(StackTraceDetector::is_go_call_frame("created by"));
  EXPECT_FALSE(StackTraceDetector::is_go_call_frame("main()"));  // no package
  EXPECT_FALSE(StackTraceDetector::is_go_call_frame("(x.y)"));
  EXPECT_FALSE(StackTraceDetector::is_go_call_frame("main.main() "));
  EXPECT_FALSE(StackTraceDetector::is_go_call_frame("my func.x()"));

  // An exception head needs a dotted type name ending in "Exception", followed directly by a
  // colon. A bare name, a word before the colon or a missing colon all fail.
  EXPECT_TRUE(StackTraceDetector::is_dotnet_exception_head("System.InvalidOperationException: boom"));
  EXPECT_TRUE(StackTraceDetector::is_dotnet_exception_head("My.Generic`1+InnerException: x"));
  EXPECT_FALSE(StackTraceDetector::is_dotnet_exception_head("InvalidOperationException: boom"));
  EXPECT_FALSE(StackTraceDetector::is_dotnet_exception_head("System.Exception thrown: x"));
  EXPECT_FALSE(StackTraceDetector::is_dotnet_exception_head("Exception: x"));
  EXPECT_FALSE(StackTraceDetector::is_dotnet_exception_head("System.InvalidOperationException"));
}

// Membership of each line, tracked through the whole sequence.
std::vector<bool> track_all(const std::vector<std::string_view>& lines, std::size_t max_lines = 20) {
  // A fresh tracker per call means each sequence starts outside any trace. max_lines defaults to
  // 20, the run length the long-trace test counts on.
  lc::TraceTracking tracking;
  std::vector<bool> members;
  // track is called once per line, in order, and its result is that line's membership.
  for (const std::string_view line : lines) members.push_back(tracking.track(line, max_lines));
  return members;
}

TEST(LogTraceTracking, TracesOpenContinueAndClose) {
  struct Case {
    const char* name;
    std::vector<std::string_view> lines;
    std::vector<bool> expected;
  };
  // Rows show how a trace ends. Python's exception line stays in and "done." leaves. Go keeps an
  // empty line inside. A source pointer keeps an empty line but ends at the short "|" line, after
  // which a new "-->" reopens. A line that ends the Java trace but itself opens a Python trace is
  // still a member.
  const Case cases[] = {
      {"Python",
       {"Traceback (most recent call last):", "  File \"a.py\", line 1, in <module>", "    main()", "ValueError: x",
        "done."},
       {true, true, true, true, false}},
      {"RustKeepsTheLineAfterItsHeader",
       {"thread 'main' panicked at src/x.rs:1:5:", "whatever it says", "note: run with `RUST_BACKTRACE=1`", "next"},
       {true, true, true, false}},
      {"Go",
       {"goroutine 1 [running]:", "main.main()", "\t/app/main.go:9 +0x1d", "", "exit status 2"},
       {true, true, true, true, false}},
      {"SourcePointerEndsAtShortLine", {"  --> src/main.rs:3:9", "", "   |", "  --> src/lib.rs:1:1"},
       {true, true, false, true}},
      {"TerminatingLineThatOpensAnotherTrace",
       {"\tat a.b.C.d(C.java:1)", "Traceback (most recent call last):", "  File \"a.py\", line 1"},
       {true, true, true}},
      {"NoTrace", {"plain", "at least once", ""}, {false, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(track_all(c.lines), c.expected) << c.name;
  }
}

TEST(LogTraceTracking, LongTracesGoOnInRunsOfTheMaximum) {
  // 20 Python lines fill a run; the 21st neither opens a trace nor ends the
  // second line of a fresh one, so the trace goes on.
  std::vector<std::string_view> python = {"Traceback (most recent call last):"};
  // One header plus 24 code lines gives 25 members, crossing the 20-line run once before "done."
  // ends the trace.
  python.insert(python.end(), 24, "    indented code");
  python.push_back("done.");
  std::vector<bool> expected(25, true);
  expected.push_back(false);
  EXPECT_EQ(track_all(python), expected);

  // A line that ends the trace right after a full run closes it.
  std::vector<std::string_view> java(20, "\tat a.b.C.d(C.java:1)");
  // "Caused by" continues a Java trace, so it is the 21st member; "done" after it is not.
  java.push_back("Caused by: x");
  java.push_back("done");
  std::vector<bool> java_expected(21, true);
  java_expected.push_back(false);
  EXPECT_EQ(track_all(java), java_expected);

  // Without a continuation, "done" right after the 20th frame is not a member, so reaching the
  // maximum does not by itself keep the next line.
  std::vector<std::string_view> cut(20, "\tat a.b.C.d(C.java:1)");
  cut.push_back("done");
  std::vector<bool> cut_expected(20, true);
  cut_expected.push_back(false);
  EXPECT_EQ(track_all(cut), cut_expected);
}

TEST(LogFrameClassification, FramesStructureAndLibraries) {
  struct Case {
    std::string_view line;
    bool frame;
    bool structural;
    bool library;
  };
  // Library frames point into runtime or dependency code: java.base, the system Python library,
  // site-packages, std::, the Go runtime, node_modules, node:internal and System. Structural lines
  // join chained exceptions. An exception message such as "ValueError: x" is none of the three.
  const Case cases[] = {
      {"    at java.base/java.lang.Thread.run(Thread.java:833)", true, false, true},
      {"    at com.acme.App.main(App.java:5)", true, false, false},
      {"  File \"/usr/lib/python3.11/runpy.py\", line 5, in _run", true, false, true},
      {"  File \"/app/venv/site-packages/flask/app.py\", line 9, in call", true, false, true},
      {"  File \"/app/main.py\", line 5, in handler", true, false, false},
      {"   7: 0x55d0c0a1b2c3 - std::rt::lang_start", true, false, true},
      {"   2: 0x55d0c0a1b2c3 - app::main", true, false, false},
      {"\t/usr/local/go/src/runtime/panic.go:770 +0x132", true, false, true},
      {"\t/app/main.go:9 +0x1d", true, false, false},
      {"main.main()", true, false, false},
      {"runtime.gopark(0x0)", true, false, true},
      {"created by runtime.gcBgMarkStartWorkers in goroutine 1", true, false, true},
      {"    at Object.<anonymous> (/app/node_modules/x/y.js:1:1)", true, false, true},
      {"    at process.processTicksAndRejections (node:internal/process/task_queues:95:5)", true, false, true},
      {"   at System.Linq.Enumerable.First(IEnumerable`1 source)", true, false, true},
      {"Caused by: java.io.IOException: x", false, true, false},
      {"\t... 12 more", false, true, false},
      {" ---> System.IO.IOException: inner", false, true, false},
      {"During handling of the above exception, another exception occurred:", false, true, false},
      {"ValueError: x", false, false, false},
  };
  // All three predicates are checked for every line, so a failure names the predicate that
  // disagreed.
  for (const Case& c : cases) {
    EXPECT_EQ(StackTraceDetector::is_frame_line(c.line), c.frame) << '"' << c.line << '"';
    EXPECT_EQ(StackTraceDetector::is_structural_line(c.line), c.structural) << '"' << c.line << '"';
    EXPECT_EQ(StackTraceDetector::is_library_frame(c.line), c.library) << '"' << c.line << '"';
  }
}

}  // namespace
