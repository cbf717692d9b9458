// The router's rules on small fixtures: file names, each content rule, the
// shapes that must not be confused (timestamps and ISO dates are never
// search results, compiler diagnostics are logs), and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/routing/diff_opening.h"
#include "brevault_port/routing/json_shape.h"
#include "brevault_port/routing/line_shapes.h"
#include "brevault_port/routing/log_line_forms.h"
#include "brevault_port/routing/router.h"

namespace {

using brevault_port::routing::Kind;
using brevault_port::routing::kind_name;
using brevault_port::routing::RouteDecision;
using brevault_port::routing::Router;
using brevault_port::routing::RouteSource;

// Joins copies with no separator, so each piece brings its own newline; inputs built with it range
// from a few lines to a million.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// ---------------------------------------------------------------- kind names

TEST(RoutingKinds, NamesRoundTrip) {
  // All six kinds must map to a name and back.
  for (const Kind kind : {Kind::Json, Kind::Log, Kind::Search, Kind::Diff, Kind::Code, Kind::Text}) {
    EXPECT_EQ(brevault_port::routing::parse_kind(kind_name(kind)), kind);
  }
  // parse_kind refuses "auto" and the capitalised "JSON", so names must match exactly.
  EXPECT_EQ(brevault_port::routing::parse_kind("auto"), std::nullopt);
  EXPECT_EQ(brevault_port::routing::parse_kind("JSON"), std::nullopt);
}

// ---------------------------------------------------------------- file names

struct NameCase {
  std::string_view filename;
  Kind kind;
  // Empty where the kind is not Code, and also for "include/x.h".
  std::string_view language;
};

class RoutingByFilename : public testing::TestWithParam<NameCase> {};

TEST_P(RoutingByFilename, DecidesWithoutReadingTheContent) {
  // The content is plain words, so a kind other than Text can only come from the name; source must
  // say Filename even where the name itself means Text.
  const RouteDecision decision = Router{}.route("plain words, nothing else", GetParam().filename);
  EXPECT_EQ(decision.kind, GetParam().kind);
  EXPECT_EQ(decision.source, RouteSource::Filename);
  EXPECT_EQ(decision.language, GetParam().language);
}

// The cases show the extension's case ignored (App.TSX, data.JSON), backslash paths read, ".orig"
// looked through to ".rs", a rotated "app.log.3" still a log, ".jsonl", ".ipynb" and ".geojson"
// taken as JSON, and Makefile, ".md" and ".yaml" decided as Text by name.
INSTANTIATE_TEST_SUITE_P(
    Names, RoutingByFilename,
    testing::Values(NameCase{"src/app.py", Kind::Code, "python"}, NameCase{"web/App.TSX", Kind::Code, "typescript"},
                    NameCase{"include/x.h", Kind::Code, ""}, NameCase{"C:\\src\\main.cpp", Kind::Code, "cpp"},
                    NameCase{"lib.rs.orig", Kind::Code, "rust"}, NameCase{"data.JSON", Kind::Json, ""},
                    NameCase{"events.jsonl", Kind::Json, ""}, NameCase{"analysis.ipynb", Kind::Json, ""},
                    NameCase{"map.geojson", Kind::Json, ""}, NameCase{"/var/log/app.log", Kind::Log, ""},
                    NameCase{"app.log.3", Kind::Log, ""}, NameCase{"fix.patch", Kind::Diff, ""},
                    NameCase{"changes.diff", Kind::Diff, ""}, NameCase{"Makefile", Kind::Text, ""},
                    NameCase{"docs/README.md", Kind::Text, ""}, NameCase{"deploy.yaml", Kind::Text, ""}));

TEST(RoutingByFilename, UnknownOrSilentNamesLeaveItToTheContent) {
  const std::string json = R"({"id": 1, "created": "2009-06-01"})";
  // No name, unknown extensions, no extension and a leading-dot name all fall through, and the
  // JSON text then decides.
  for (const std::string_view name : {"", "output.txt", "result.out", "notes", ".hidden", "archive.tar"}) {
    const RouteDecision decision = Router{}.route(json, name);
    EXPECT_EQ(decision.source, RouteSource::Content) << name;
    EXPECT_EQ(decision.kind, Kind::Json) << name;
  }
}

// ---------------------------------------------------------------- content

struct ContentCase {
  std::string_view name;
  std::string content;
  Kind kind;
  // Defaults to empty, so only Code cases give one.
  std::string_view language = {};
};

class RoutingByContent : public testing::TestWithParam<ContentCase> {};

TEST_P(RoutingByContent, RecognisesTheShape) {
  // Every content case routes with an empty name, so source must be Content.
  const RouteDecision decision = Router{}.route(GetParam().content, "");
  // Kinds are compared by name so a failure prints readable words.
  EXPECT_EQ(kind_name(decision.kind), kind_name(GetParam().kind));
  EXPECT_EQ(decision.source, RouteSource::Content);
  EXPECT_EQ(decision.language, GetParam().language);
}

// Shared by all content suites to name each test after its case.
std::string content_case_name(const testing::TestParamInfo<ContentCase>& info) {
  return std::string(info.param.name);
}

// Timestamps split by colons look like "path:line:" to a loose pattern.
INSTANTIATE_TEST_SUITE_P(
    TimestampsAreNeverSearch, RoutingByContent,
    testing::Values(
        ContentCase{"ClockTimes",
                    "07:02:47 INFO worker started\n07:02:48 WARN queue slow\n07:02:49 ERROR lease lost\n"
                    "07:02:50 INFO retrying\n",
                    Kind::Log},
        ContentCase{"Logcat",
                    "03-17 16:13:38.811  1702  2395 D WindowManager: printFreezingDisplayLogs\n"
                    "03-17 16:13:38.819  1702  8671 D PowerManagerService: acquire lock=233570404\n"
                    "03-17 16:13:38.839  1702  2113 V WindowManager: Skipping AppWindowToken\n"
                    "03-17 16:13:38.859  2227  2227 E AndroidRuntime: FATAL EXCEPTION: main\n",
                    Kind::Log},
        ContentCase{"IsoWithFileNamePrefix",
                    repeat("nova-api.log.1.2017-05-16_13:53:08 2017-05-16 00:00:00.008 25746 INFO nova.osapi_compute "
                           "\"GET /v2/servers/detail HTTP/1.1\" status: 200\n",
                           4),
                    Kind::Log},
        ContentCase{"IsoTimestamps",
                    repeat("2015-10-18T18:01:47.978Z INFO [main] MRAppMaster: Created MRAppMaster\n"
                           "2015-10-18T18:01:48.963Z WARN [main] MRAppMaster: Executing with tokens\n",
                           3),
                    Kind::Log},
        ContentCase{"ZookeeperThreadNames",
                    repeat("2015-07-29 17:41:44,747 - INFO  [QuorumPeer[myid=1]/0:0:0:0:0:0:0:0:2181:"
                           "FastLeaderElection@774] - Notification time out: 3200\n",
                           4),
                    Kind::Log}),
    content_case_name);

// Log formats opening with a date and a comma-ended time, a bracketed uptime, a month and day with
// the day padded by a space, or a bracketed weekday date; GoTestJsonLines is JSON, one object per
// line, yet must route as a log.
INSTANTIATE_TEST_SUITE_P(
    SystemLogs, RoutingByContent,
    testing::Values(
        ContentCase{"WindowsCbs",
                    repeat("2016-09-28 04:30:30, Info                  CBS    Loaded Servicing Stack v6.1.7601.23505\n"
                           "2016-09-28 04:30:31, Error                 CSI    Failed to open package [HRESULT = "
                           "0x800f0805]\n",
                           3),
                    Kind::Log},
        ContentCase{"Dmesg",
                    "[    0.000000] Linux version 6.1.0-18-amd64 (gcc-12)\n[    0.004112] ACPI: PM-Timer IO Port: 0x408\n"
                    "[    2.311230] usb 1-2: new high-speed USB device number 3 using xhci_hcd\n"
                    "[ 3021.551019] Out of memory: Killed process 4121 (java)\n",
                    Kind::Log},
        ContentCase{"Syslog",
                    "Jun 14 15:16:01 combo sshd(pam_unix)[19939]: authentication failure; rhost=218.188.2.4\n"
                    "Jun 14 15:16:02 combo sshd(pam_unix)[19937]: check pass; user unknown\n"
                    "Jun  5 02:04:59 combo su(pam_unix)[20884]: session opened for user news\n",
                    Kind::Log},
        ContentCase{"ApacheError",
                    "[Sun Dec 04 04:47:44 2005] [notice] workerEnv.init() ok /etc/httpd/conf/workers2.properties\n"
                    "[Sun Dec 04 04:47:44 2005] [error] mod_jk child workerEnv in error state 6\n"
                    "[Sun Dec 04 04:51:08 2005] [notice] jk2_init() Found child 6725 in scoreboard slot 10\n",
                    Kind::Log},
        ContentCase{"GoTestJsonLines",
                    repeat(R"({"Time":"2024-03-01T10:00:00.1Z","Action":"run","Package":"acme/ledger","Test":"TestSum"})"
                           "\n"
                           R"({"Time":"2024-03-01T10:00:00.2Z","Action":"fail","Package":"acme/ledger","Test":"TestSum"})"
                           "\n",
                           2),
                    Kind::Log}),
    content_case_name);

// Runner and compiler output full of "file:line" shapes; the Pytest case also holds the "=" rules
// and the "collected N items" line that has_common_log_form accepts below, and
// PytestVerboseNodeIds repeats node-id lines ending in PASSED or FAILED.
INSTANTIATE_TEST_SUITE_P(
    BuildAndTestLogs, RoutingByContent,
    testing::Values(
        ContentCase{"GccDiagnosticsAreNotSearch",
                    "gcc -Wall -c unit0.c -o unit0.o\n"
                    "unit0.c: In function 'f0_1':\n"
                    "unit0.c:3:40: error: 'undeclared_f0_1' undeclared (first use in this function)\n"
                    "    3 | int f0_1(int a) { return a + undeclared_f0_1; }\n"
                    "      |                                        ^~~~~~~~~~~~~~~\n"
                    "unit0.c:4:25: warning: unused variable 'unused' [-Wunused-variable]\n"
                    "make: *** [Makefile:4: unit0.o] Error 1\n",
                    Kind::Log},
        ContentCase{"Pytest",
                    "============================= test session starts ==============================\n"
                    "collected 3 items\n\ntest_ledger.py .F.                                                  [100%]\n\n"
                    "=================================== FAILURES ===================================\n"
                    "test_ledger.py:12: AssertionError\n"
                    "=========================== short test summary info ============================\n"
                    "FAILED test_ledger.py::test_refund - assert 1 == 2\n"
                    "========================= 1 failed, 2 passed in 0.05s ==========================\n",
                    Kind::Log},
        ContentCase{"GoTestText",
                    "=== RUN   TestSum\n--- PASS: TestSum (0.00s)\n=== RUN   TestRefund\n"
                    "    ledger_test.go:31: got 3, want 4\n--- FAIL: TestRefund (0.00s)\nFAIL\n"
                    "FAIL\tgithub.com/acme/ledger\t0.012s\n",
                    Kind::Log},
        // "path.py::test" names a test, not a line of a file.
        ContentCase{"PytestVerboseNodeIds",
                    repeat("tests/test_ledger.py::test_total PASSED [ 24%]\n"
                           "tests/test_ledger.py::test_refund FAILED [ 48%]\n",
                           4),
                    Kind::Log}),
    content_case_name);

// Level words anywhere near the start mark a log line, as a whole word only.
INSTANTIATE_TEST_SUITE_P(
    LevelWords, RoutingByContent,
    testing::Values(
        ContentCase{"BracketedAndAngled",
                    "svc-a [warn] disk at 91 percent\nsvc-b <INFO> ready to serve\nsvc-c |DEBUG| cache warm\n"
                    "svc-a (ERROR) lease lost\n",
                    Kind::Log},
        ContentCase{"KeyValue",
                    "svc=a level=warning msg=slow\nsvc=b level=informational msg=up\nsvc=c level=error msg=down\n",
                    Kind::Log},
        ContentCase{"NotWholeWords",
                    "report INFORMATIONAL summary follows\nthe WARNINGS. were three\nset loglevel=info in the file\n"
                    "ERRORS appear in the appendix\n",
                    Kind::Text}),
    content_case_name);

// Search output: path:line:text lines, context lines in path-line-text form with "--" between
// groups, Windows and UTF-8 paths, and RipgrepHeadings, where a path stands alone and its matches
// follow as line:text. In MatchesHoldingTimestamps each matched text opens with a timestamp and a
// level, and the path:line: prefix still makes it search.
INSTANTIATE_TEST_SUITE_P(
    Search, RoutingByContent,
    testing::Values(
        ContentCase{"GrepLineNumbers",
                    "src/ledger.c:12:  refund(account);\nsrc/ledger.c:40:  if (refund_due) {\n"
                    "include/ledger.h:7:int refund(int account);\n",
                    Kind::Search},
        ContentCase{"GrepContextLines",
                    "src/ledger.c-11-  int total = 0;\nsrc/ledger.c:12:  refund(account);\nsrc/ledger.c-13-}\n--\n"
                    "src/pay.c-39-\nsrc/pay.c:40:  if (refund_due) {\nsrc/pay.c-41-    notify();\n",
                    Kind::Search},
        ContentCase{"WindowsAndNonAsciiPathsWithContext",
                    "C:\\src\\ledger.c-11-  int total = 0;\nC:\\src\\ledger.c:12:  refund(account);\n--\n"
                    "src/caf\xC3\xA9.c-39-\nsrc/caf\xC3\xA9.c:40:  if (refund_due) {\nsrc/caf\xC3\xA9.c-41-    notify();\n",
                    Kind::Search},
        ContentCase{"MatchesHoldingTimestamps",
                    "logs/app.log:120:2024-03-01 07:02:47 ERROR refund failed\n"
                    "logs/app.log:340:2024-03-01 07:09:12 ERROR refund failed again\n"
                    "logs/old.log:9:2024-02-11 16:00:00 ERROR refund timeout\n",
                    Kind::Search},
        ContentCase{"RipgrepHeadings",
                    "src/ledger.c\n12:  refund(account);\n40:  if (refund_due) {\n\ninclude/ledger.h\n"
                    "7:int refund(int account);\n",
                    Kind::Search}),
    content_case_name);

// JSON must keep its kind though it carries dates, clock times and one record per line;
// LargeOneLineArray puts 40,000 records on a single line.
INSTANTIATE_TEST_SUITE_P(
    Json, RoutingByContent,
    testing::Values(
        ContentCase{"PrettyWithDates",
                    "{\n  \"created\": \"2009-06-01T12:00:00Z\",\n  \"items\": [\n    {\"at\": \"07:02:47\", \"n\": 1},\n"
                    "    {\"at\": \"07:02:48\", \"n\": 2}\n  ]\n}\n",
                    Kind::Json},
        ContentCase{"ArrayOfDatesOnePerLine",
                    "[\n{\"date\": \"2024-03-17\", \"value\": 1},\n{\"date\": \"2024-03-18\", \"value\": 2},\n"
                    "{\"date\": \"2024-03-19\", \"value\": 3}\n]\n",
                    Kind::Json},
        ContentCase{"JsonLines", repeat("{\"id\": 7, \"created_at\": \"2024-01-02T03:04:05Z\", \"ok\": true}\n", 5),
                    Kind::Json},
        ContentCase{"LargeOneLineArray",
                    "[" + repeat(R"({"id":12,"ts":"2024-01-02T03:04:05Z","tags":["a","b"]},)", 40000) + "{}]",
                    Kind::Json}),
    content_case_name);

// GitDiff, plain diff -u output with tab-separated timestamps on its --- and +++ lines, and a
// combined diff with @@@ headers and two-column markers all route as Diff.
INSTANTIATE_TEST_SUITE_P(
    Diffs, RoutingByContent,
    testing::Values(
        ContentCase{"GitDiff",
                    "diff --git a/ledger.py b/ledger.py\nindex 3b18e51..a9c7f2d 100644\n--- a/ledger.py\n"
                    "+++ b/ledger.py\n@@ -1,3 +1,3 @@\n def total(xs):\n-    return sum(xs)\n+    return sum(xs, 0)\n",
                    Kind::Diff},
        ContentCase{"PlainDiffU",
                    "--- ledger.py.orig\t2024-03-01 07:02:47.000000000 +0000\n"
                    "+++ ledger.py\t2024-03-01 07:09:12.000000000 +0000\n@@ -10,4 +10,5 @@\n context line\n"
                    "-removed line\n+added line\n+another added line\n context again\n",
                    Kind::Diff},
        ContentCase{"CombinedDiff",
                    "diff --cc ledger.txt\nindex 3b18e51,a9c7f2d..0000000\n--- a/ledger.txt\n+++ b/ledger.txt\n"
                    "@@@ -1,4 -1,4 +1,8 @@@\n  line 0\n++<<<<<<< HEAD\n +main change 1\n++=======\n+ side change 1\n"
                    "++>>>>>>> side\n",
                    Kind::Diff},
        // A file header and a hunk header open it: the lines after them are
        // not weighed.
        ContentCase{"OpeningOutweighsTheBody",
                    "diff --git a/notes.txt b/notes.txt\n--- a/notes.txt\n+++ b/notes.txt\n@@ -1,40 +1,40 @@\n" +
                        repeat("2024-03-01 07:02:47 INFO copied into the notes\n", 40),
                    Kind::Diff}),
    content_case_name);

// Source with no file name must get its language from content alone; JavaPackageInfo holds only
// comments and a package line and must still be Java.
INSTANTIATE_TEST_SUITE_P(
    SourceOnStandardInput, RoutingByContent,
    testing::Values(
        ContentCase{"Python",
                    "import os\n\n\nclass Ledger:\n    def __init__(self, path):\n        self.path = path\n\n"
                    "    def total(self):\n        return sum(self.read())\n",
                    Kind::Code, "python"},
        ContentCase{"Go",
                    "package ledger\n\nimport \"fmt\"\n\nfunc Total(xs []int) int {\n\tsum := 0\n\tfor _, x := range xs {\n"
                    "\t\tsum += x\n\t}\n\tfmt.Println(sum)\n\treturn sum\n}\n",
                    Kind::Code, "go"},
        ContentCase{"Rust",
                    "use std::collections::HashMap;\n\npub struct Ledger {\n    entries: HashMap<String, i64>,\n}\n\n"
                    "impl Ledger {\n    pub fn total(&self) -> i64 {\n        self.entries.values().sum()\n    }\n}\n",
                    Kind::Code, "rust"},
        ContentCase{"Java",
                    "package com.acme;\n\npublic class Ledger {\n    private int total;\n\n"
                    "    public int add(int x) {\n        total += x;\n        return total;\n    }\n}\n",
                    Kind::Code, "java"},
        ContentCase{"JavaPackageInfo",
                    "/*\n * Ledger services.\n *\n * Licensed under the Apache License, Version 2.0.\n */\n\n"
                    "/**\n * Settlement and refunds.\n */\npackage com.acme.ledger;\n",
                    Kind::Code, "java"},
        ContentCase{"C",
                    "#include <stdio.h>\n\nstatic int total(const int *xs, int n) {\n  int sum = 0;\n"
                    "  for (int i = 0; i < n; ++i) sum += xs[i];\n  return sum;\n}\n\nint main(void) {\n"
                    "  printf(\"%d\\n\", total(0, 0));\n  return 0;\n}\n",
                    Kind::Code, "c"},
        ContentCase{"TypeScript",
                    "export interface Entry {\n  id: number;\n  amount: number;\n}\n\n"
                    "export function total(entries: Entry[]): number {\n  return entries.reduce((s, e) => s + e.amount, 0);\n}\n",
                    Kind::Code, "typescript"},
        ContentCase{"JavaScript",
                    "'use strict';\n\nconst fs = require('fs');\n\nfunction total(entries) {\n"
                    "  return entries.reduce((s, e) => s + e.amount, 0);\n}\n\nmodule.exports = { total };\n",
                    Kind::Code, "javascript"},
        ContentCase{"Cpp",
                    "#include <vector>\n\nnamespace ledger {\n\ntemplate <typename T>\nT total(const std::vector<T>& xs) {\n"
                    "  T sum{};\n  for (const T& x : xs) sum += x;\n  return sum;\n}\n\n}  // namespace ledger\n",
                    Kind::Code, "cpp"},
        // The first line names the interpreter; the rest has few clues.
        ContentCase{"PythonScriptByShebang",
                    "#!/usr/bin/env python3\nimport sys\n\nprint(len(sys.argv))\nsys.exit(0)\n",
                    Kind::Code, "python"}),
    content_case_name);

// Prose opening with a "#" heading, a changelog and CSV whose rows carry timestamps after an id
// all stay Text.
INSTANTIATE_TEST_SUITE_P(
    PlainText, RoutingByContent,
    testing::Values(
        ContentCase{"Prose",
                    "# Settlement notes\n\nThe ledger closes at midnight. Refunds issued after that belong to\n"
                    "the next day, and the report says so in its footer.\n",
                    Kind::Text},
        // Lines opening with "*" read as code lines; "NULL" and "let" are
        // too few clues of a language to make it code.
        ContentCase{"ChangelogWithCodeWords",
                    repeat("\t* lib: do not test for NULL before calling free (A. Author)\n"
                           "\t* let useradd report a missing home directory (B. Author)\n",
                           4),
                    Kind::Text},
        ContentCase{"CsvWithTimestamps",
                    "id,created_at,amount\n1,2024-03-10 12:00:00,10.50\n2,2024-03-10 12:01:00,7.25\n"
                    "3,2024-03-10 12:02:00,3.00\n",
                    Kind::Text}),
    content_case_name);

// ---------------------------------------------------------------- diff openings

struct OpeningCase {
  std::string_view name;
  std::string text;
  bool opens_as_diff;
};

class RoutingDiffOpening : public testing::TestWithParam<OpeningCase> {};

TEST_P(RoutingDiffOpening, DecidesFromTheFirstLines) {
  // Checks opens_as_diff by itself, apart from the router.
  EXPECT_EQ(brevault_port::routing::opens_as_diff(GetParam().text), GetParam().opens_as_diff);
}

// A mailbox separator line: "From", a forty-digit hex hash and a fixed date;
// MailboxLineOfAnotherDate shows the same line with another date refused.
const std::string kPatchMailLine = "From 0123456789abcdef0123456789abcdef01234567 Mon Sep 17 00:00:00 2001\n";

// Accepted: a git header with index and file lines, CRLF endings with rename lines, an "Index:"
// line with its "=" ruler, diff -ru, bare --- and +++ with a hunk, a combined @@@ hunk and a patch
// mail. Refused: a binary change with no hunk, --- with prose after it, +++ before ---, a hunk
// with no file names, a hunk range with a letter, a hunk after twelve index lines, an "Index:"
// with no ruler, a first line of 100,000 bytes and empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingDiffOpening,
    testing::Values(
        OpeningCase{"GitDiff", "diff --git a/x.py b/x.py\nindex 3b18e51..a9c7f2d 100644\n--- a/x.py\n+++ b/x.py\n"
                               "@@ -1,3 +1,3 @@\n def f():\n",
                    true},
        OpeningCase{"GitRenameWithCrLf",
                    "diff --git a/x.py b/y.py\r\nsimilarity index 90%\r\nrename from x.py\r\nrename to y.py\r\n"
                    "index 3b18e51..a9c7f2d 100644\r\n--- a/x.py\r\n+++ b/y.py\r\n@@ -1 +1 @@\r\n-a\r\n+b\r\n",
                    true},
        OpeningCase{"SubversionIndex", "Index: x.c\n===================================================================\n"
                                       "--- x.c\t(revision 12)\n+++ x.c\t(working copy)\n@@ -4,2 +4,3 @@\n",
                    true},
        OpeningCase{"GnuDiffRecursive", "diff -ru old/x.c new/x.c\n--- old/x.c\t2024-03-01\n+++ new/x.c\t2024-03-02\n"
                                        "@@ -1,2 +1,2 @@\n",
                    true},
        OpeningCase{"PlainUnified", "--- x.orig\n+++ x\n@@ -10,4 +10,5 @@ def f():\n context\n", true},
        OpeningCase{"CombinedMerge", "diff --cc x.txt\nindex 3b18e51,a9c7f2d..0000000\n--- a/x.txt\n+++ b/x.txt\n"
                                     "@@@ -1,4 -1,4 +1,8 @@@\n",
                    true},
        OpeningCase{"FormatPatchMail", kPatchMailLine + "From: A <a@b.c>\nSubject: [PATCH] x\n\nA long message.\n", true},
        // Not (or not yet) conclusive: the full rules decide.
        OpeningCase{"BinaryChangeWithoutHunk",
                    "diff --git a/x.png b/x.png\nindex 3b18e51..a9c7f2d 100644\nBinary files a/x.png and b/x.png differ\n",
                    false},
        OpeningCase{"DashedRuleOfProse", "--- notes\nThe meeting moved.\n@@ -1 +1 @@\n", false},
        OpeningCase{"NewNameBeforeOldName", "diff --git a/x b/x\n+++ b/x\n--- a/x\n@@ -1 +1 @@\n", false},
        OpeningCase{"HunkWithoutFileNames", "diff --git a/x b/x\n@@ -1 +1 @@\n", false},
        OpeningCase{"BrokenHunkHeader", "--- a/x\n+++ b/x\n@@ -a,1 +1 @@\n", false},
        OpeningCase{"HunkPastTheFirstLines", "diff --git a/x b/x\n" + repeat("index 3b18e51..a9c7f2d\n", 12) +
                                                 "--- a/x\n+++ b/x\n@@ -1 +1 @@\n",
                    false},
        OpeningCase{"MailboxLineOfAnotherDate",
                    "From 0123456789abcdef0123456789abcdef01234567 Tue Mar 5 10:00:00 2024\n--- a/x\n", false},
        OpeningCase{"IndexOfABook", "Index: see page 12\nAardvark, 3\n", false},
        OpeningCase{"HugeFirstLine", "diff --git " + std::string(100000, 'x') + "\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n",
                    false},
        OpeningCase{"Empty", "", false}),
    [](const testing::TestParamInfo<OpeningCase>& info) { return std::string(info.param.name); });

TEST(RoutingDiffOpening, HunkHeaders) {
  using brevault_port::routing::is_hunk_header;
  // Accepted shapes: "@@ -" and a start with an optional ",count", then " +" and the new range,
  // then "@@"; text may follow, a start of 0 is fine, and a combined header uses "@@@" with two
  // old ranges.
  for (const std::string_view line : {"@@ -1 +1 @@", "@@ -12,3 +12,4 @@ def f():", "@@@ -1,4 -1,4 +1,8 @@@",
                                      "@@ -0,0 +1 @@"}) {
    EXPECT_TRUE(is_hunk_header(line)) << line;
  }
  // Each refusal breaks one part: no closing "@@", no "-", an empty count, a letter for a number,
  // no space after "@@", a cut-off line, an empty line.
  for (const std::string_view line : {"@@ -1 +1", "@@ 1 +1 @@", "@@ -1, +1 @@", "@@ -x +1 @@", "@@-1 +1 @@", "@@ -1", ""}) {
    EXPECT_FALSE(is_hunk_header(line)) << line;
  }
}

// ---------------------------------------------------------------- log line forms

// The hand-read forms are a shortcut in front of the patterns: every line
// they accept, the patterns accept too.
TEST(RoutingLogLineForms, AcceptOnlyWhatThePatternsAccept) {
  using brevault_port::routing::has_common_log_form;
  using brevault_port::routing::has_log_mark;
  // Accepted forms: dates and clock times opening the line, bare or in brackets, with "-", "/" or
  // "." between parts and "T" or "_" before the time; month-name stamps with a space-padded day;
  // node ids with "::"; progress marks ending in a bracketed percent; "=" rules around words or
  // spaces; and "collected N item(s)".
  for (const std::string_view line : {
           "2024-03-01 07:02:47 INFO worker started", "[2024/03/01T7:02] boot", "2024.03.01_07:02:47,123 x",
           "07:02:47 WARN queue slow", "[7:02:47.123] tick", "07:02:47", "Jun 14 15:16:01 combo sshd[1]: x",
           "Jun  5 02:04:59 combo su: x", "[Dec 04 04:47:44 2005] [notice] ok",
           "tests/test_ledger.py::test_total PASSED [ 24%]", "  tests/test_x.py::Case::test_y",
           "tests/test_x.py::test_y[a-b] FAILED", "tests/test_x.py ..F.sx   [ 10%]", "test_ledger.py .F. [100%]",
           "============================= test session starts ==============================", "=== ===",
           "collected 306 items", "collected 1 item"}) {
    EXPECT_TRUE(has_common_log_form(line)) << line;
    EXPECT_TRUE(has_log_mark(line)) << line;
  }
  // Near misses the forms leave to the patterns.
  for (const std::string_view line : {
           "2024-03-01", "2024-03-01 price list", "20240301 07:02", "07:02:47abc", "07:02 lunch", "Jun 14 at noon",
           "June 14 15:16:01", "tests/test_x.py:: PASSED", "::test_y PASSED", "tests/test_x.py::test_y\tPASSED",
           "tests/test_x.py ..F. [10%", "tests/test_x.py .. done [ 10%]", "== short ==", "=====", "===session ===",
           "=== session ==", "collected items", "", "   "}) {
    // Near misses: a date alone or with words after it, a compact date, a time glued to letters or
    // without seconds, a full month name, an empty node id, a tab before PASSED, an unclosed
    // percent or an extra word before it, rules too short or without spaces, "collected" with no
    // count, and blank lines.
    EXPECT_FALSE(has_common_log_form(line)) << line;
  }
}

// ---------------------------------------------------------------- hostile input

struct HostileCase {
  std::string_view name;
  // Owns its text, as several inputs run to megabytes.
  std::string content;
  Kind kind;
};

class RoutingHostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(RoutingHostileInput, RoutesWithoutFailing) {
  // Every case expects Text: empty, binary, broken or oversized input must neither fail nor pass
  // for a structured kind.
  EXPECT_EQ(kind_name(Router{}.route(GetParam().content, "").kind), kind_name(GetParam().kind));
}

std::string binary_bytes() {
  std::string bytes;
  // Since 7919 is odd, i × 7919 mod 256 takes every byte value once in each run of 256, so the
  // 4,096 bytes include NULs and high bytes.
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919) % 256));
  return bytes;
}

// AlmostJson closes its array with "}" and then repeats unclosed objects; BrokenUtf8InALog has a
// timestamp and a level yet holds a broken UTF-8 sequence; DeepNesting is 100,000 nested brackets;
// UnclosedBigDocument is a large array like LargeOneLineArray but cut off inside its last record,
// and must not route as JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingHostileInput,
    testing::Values(HostileCase{"Empty", "", Kind::Text}, HostileCase{"WhiteSpace", "  \n\t\n\r\n   ", Kind::Text},
                    HostileCase{"Nuls", std::string(5000, '\0'), Kind::Text},
                    HostileCase{"BinaryBytes", binary_bytes(), Kind::Text},
                    HostileCase{"BrokenUtf8InALog", "2024-01-02 07:02:47 ERROR \xC3\x28 bad byte\n", Kind::Text},
                    HostileCase{"OneTenMegabyteLine", std::string(10 * 1024 * 1024, 'x'), Kind::Text},
                    HostileCase{"MillionTinyLines", repeat("a\n", 1000000), Kind::Text},
                    HostileCase{"AlmostJson", "{\"items\": [1, 2, 3}\n" + repeat("{\"a\": 1,\n", 100), Kind::Text},
                    // Tokens that a pattern with nested quantifiers would
                    // backtrack over for seconds.
                    HostileCase{"LongDottedTokens", repeat(repeat("a.b-", 130) + "\n", 300), Kind::Text},
                    HostileCase{"DeepNesting", std::string(100000, '[') + std::string(100000, ']'), Kind::Text},
                    HostileCase{"UnclosedBigDocument",
                                "[" + repeat(R"({"id":12,"tags":["a","b"]},)", 60000) + R"({"id":)", Kind::Text}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- JSON prefixes

TEST(RoutingJsonPrefix, AcceptsStartsOfDocumentsOnly) {
  using brevault_port::routing::is_json_container_prefix;
  // Accepted: text that could open a JSON document, cut inside an array or object, with escaped
  // quotes and commas inside strings, or a whole document followed by other words.
  for (const std::string_view prefix : {R"([{"a": 1}, {"b": [1, 2)", R"({"type": "Feature", "geometry": {"c": [1,)",
                                        R"({"s": "a, b, \" c", "t": [)", R"([1, 2, 3])", R"({"a": 1} and more)"}) {
    EXPECT_TRUE(is_json_container_prefix(prefix)) << prefix;
  }
  // Refused: a missing colon, a bare word, a leading "]", a "}" closing an array, and "[[[[".
  for (const std::string_view prefix : {R"({"a" 1, "b": 2)", R"([1, 2, oops, 3)", "[[[[", R"(]1, 2)",
                                        R"({"a": [1, 2}, 3)"}) {
    EXPECT_FALSE(is_json_container_prefix(prefix)) << prefix;
  }
}

}  // namespace
