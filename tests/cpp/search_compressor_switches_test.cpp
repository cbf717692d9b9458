// The switches `compress()` turns on: kept lines as the input wrote them,
// "--" between groups that were apart, and a closing line naming the files
// left out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "brevault_port/transforms/search_compressor/search_compressor.h"

namespace sc = brevault_port::transforms::search_compressor;

namespace {

sc::SearchCompressorConfig switched_on() {
  sc::SearchCompressorConfig config;
  config.verbatim_lines = true;
  config.announce_omissions = true;
  return config;
}

TEST(SearchVerbatimLines, KeptLinesAreTheInputLines) {
  const std::string text =
      "  logs/app.log:0012:07:02:47 started\r\n"
      "logs/app.log-13-context line\n"
      "--\n"
      "logs/app.log:40:07:03:00 done\n";
  const sc::SearchCompressionResult result = sc::SearchCompressor(switched_on()).compress(text, "", 1.0);
  EXPECT_EQ(result.compressed,
            "  logs/app.log:0012:07:02:47 started\r\n"
            "logs/app.log-13-context line\n"
            "--\n"
            "logs/app.log:40:07:03:00 done");
  const sc::SearchCompressionResult normalised =
      sc::SearchCompressor(sc::SearchCompressorConfig{}).compress(text, "", 1.0);
  EXPECT_EQ(normalised.compressed,
            "logs/app.log:12:07:02:47 started\nlogs/app.log:13:context line\nlogs/app.log:40:07:03:00 done");
}

TEST(SearchVerbatimLines, LongLinesAreCutAtACharacterBoundary) {
  sc::SearchCompressorConfig config = switched_on();
  config.max_line_bytes = 20;
  // "é" takes bytes 19 and 20: the cut falls before it.
  const std::string long_line = "gen/min.js:1:var a=é" + std::string(100, 'x');
  // The second line is over the limit by less than a note would take.
  const std::string text = long_line + "\nsrc/a.py:2:just over limit\n";
  const sc::SearchCompressionResult result = sc::SearchCompressor(config).compress(text, "", 1.0);
  EXPECT_EQ(result.compressed,
            "gen/min.js:1:var a=[... " + std::to_string(long_line.size() - 19) +
                " more bytes]\nsrc/a.py:2:just over limit");
}

TEST(SearchAnnouncedOmissions, NamesFilesLeftOutBestFirstThenCountsTheRest) {
  sc::SearchCompressorConfig config = switched_on();
  config.max_files = 2;
  config.named_omitted_files = 2;
  std::string text;
  // Files with more error matches rank higher.
  for (int f = 0; f < 6; ++f) {
    for (int n = 1; n <= f + 1; ++n) text += "f" + std::to_string(f) + ".py:" + std::to_string(n) + ":error here\n";
  }
  text += "Binary file app.bin matches\n";
  const sc::SearchCompressionResult result = sc::SearchCompressor(config).compress(text, "", 1.0);
  EXPECT_EQ(result.files_left_out, 4u);
  EXPECT_TRUE(result.compressed.ends_with(
      "\n[... 4 files omitted (10 matches): f3.py (4 matches), f2.py (3 matches) and 2 more files; "
      "1 line that is not a match omitted]"))
      << result.compressed;
}

}  // namespace
