// The log compressor's switches for output that hides nothing, and its
// template-aware selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brevault_port/transforms/log_compressor/log_compressor.h"

namespace lc = brevault_port::transforms::log_compressor;

namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\n");
  return text;
}

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

lc::LogCompressorConfig hides_nothing() {
  lc::LogCompressorConfig config;
  config.mark_gaps = true;
  config.count_omitted_levels = true;
  config.keep_final_line_feed = true;
  return config;
}

lc::LogCompressorConfig with_templates() {
  lc::LogCompressorConfig config = hides_nothing();
  config.templates = lc::TemplateSelectionConfig{};
  config.context_lines = 1;
  return config;
}

std::string compress(const lc::LogCompressorConfig& config, std::string_view content) {
  return lc::LogCompressor(config).compress_with_store(content, 1.0).compressed;
}

// 200 info lines with two errors far apart.
std::string two_errors_far_apart() {
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back("INFO step " + std::to_string(i) + " ok");
  lines[50] = "ERROR disk full on /dev/sda1";
  lines[150] = "ERROR socket closed by peer";
  return join(lines);
}

TEST(LogHidesNothing, GapMarkersBetweenRunsAndClosingCountsWhatWasOmitted) {
  lc::LogCompressorConfig config = hides_nothing();
  config.context_lines = 1;
  const std::string input = two_errors_far_apart();
  const std::string output = compress(config, input);
  const std::vector<std::string> expected = {
      "INFO step 49 ok",     "ERROR disk full on /dev/sda1", "INFO step 51 ok",
      "[... 97 lines omitted ...]",
      "INFO step 149 ok",    "ERROR socket closed by peer",  "INFO step 151 ok",
      "[194 lines omitted: 194 INFO]", ""};
  EXPECT_EQ(split(output), expected);
  // Without the switches the closing line counts the whole log and no gap is marked.
  lc::LogCompressorConfig plain;
  plain.context_lines = 1;
  const std::vector<std::string> today = split(compress(plain, input));
  EXPECT_EQ(today.back(), "[195 lines omitted: 2 ERROR, 198 INFO]");
  EXPECT_EQ(std::count(today.begin(), today.end(), "[... 97 lines omitted ...]"), 0);
}

TEST(LogHidesNothing, FinalLineFeedComesBackExactlyWhenGiven) {
  const std::string with_feed = two_errors_far_apart();
  const std::string without_feed = with_feed.substr(0, with_feed.size() - 1);
  for (const lc::LogCompressorConfig& config : {hides_nothing(), with_templates()}) {
    EXPECT_EQ(compress(config, with_feed).back(), '\n');
    EXPECT_NE(compress(config, without_feed).back(), '\n');
    // The final line feed opens no line of its own: the counts are equal.
    EXPECT_EQ(compress(config, with_feed), compress(config, without_feed) + "\n");
    // A CRLF log ends in CRLF, after a marker as after an input line.
    std::string crlf;
    for (const std::string& line : split(without_feed)) crlf.append(line).append("\r\n");
    EXPECT_TRUE(compress(config, crlf).ends_with("]\r\n"));
  }
}

TEST(LogHidesNothing, CollapsedFramesAreAnnouncedOnceNotAsAGap) {
  std::vector<std::string> lines(60, "INFO working");
  lines[5] = "ERROR boom";
  lines.push_back("Traceback (most recent call last):");
  for (int i = 0; i < 30; ++i) {
    lines.push_back("  File \"/usr/lib/python3/site-packages/lib" + std::to_string(i) + ".py\", line 1, in f");
    lines.push_back("    f()");
  }
  lines.push_back("ValueError: bad value");
  const std::vector<std::string> output = split(compress(hides_nothing(), join(lines)));
  EXPECT_NE(std::find_if(output.begin(), output.end(),
                         [](const std::string& line) { return line.ends_with("frames collapsed]"); }),
            output.end());
  EXPECT_NE(std::find(output.begin(), output.end(), lines.back()), output.end());
  // Lines 9 to 56 are the only gap: the collapsed frames have their own marker.
  std::vector<std::string> gaps;
  std::copy_if(output.begin(), output.end(), std::back_inserter(gaps),
               [](const std::string& line) { return line.ends_with(" lines omitted ...]"); });
  EXPECT_EQ(gaps, std::vector<std::string>{"[... 48 lines omitted ...]"});
}

TEST(LogTemplates, OneExemplarPerTemplateWithItsCount) {
  std::vector<std::string> lines;
  for (int i = 0; i < 500; ++i) {
    lines.push_back("2024-01-02 10:00:" + std::to_string(i % 60) + " INFO request " + std::to_string(i) + " served");
    lines.push_back("2024-01-02 10:00:" + std::to_string(i % 60) + " ERROR timeout after " + std::to_string(i * 7) +
                    " ms talking to 10.0.0." + std::to_string(i % 250));
  }
  const std::vector<std::string> output = split(compress(with_templates(), join(lines)));
  EXPECT_EQ(std::count(output.begin(), output.end(), lines[1]), 1);
  const auto exemplar = std::find(output.begin(), output.end(), lines[1]);
  ASSERT_NE(exemplar, output.end());
  EXPECT_EQ(*(exemplar + 1), "[... 499 more like the line above]");
  EXPECT_LT(output.size(), 120u);
}

TEST(LogTemplates, BoundedTemplatesWithAClosingLineForTheRest) {
  std::vector<std::string> lines;
  static const char* const kWords[] = {"disk", "socket", "queue", "cache", "token", "lease"};
  for (int i = 0; i < 300; ++i) {
    lines.push_back("step " + std::to_string(i));
    const std::string tag(1 + i / 6, 'x');
    const std::string word = kWords[i % 6];
    lines.push_back("error: " + word + " " + word + " check " + tag + " " + tag + " broke");
  }
  lc::LogCompressorConfig config = with_templates();
  config.templates->max_error_templates = 200;
  const lc::LogCompressionResult result = lc::LogCompressor(config).compress_with_store(join(lines), 1.0);
  EXPECT_EQ(result.error_templates, 300u);
  EXPECT_EQ(result.error_templates_left_out, 100u);
  const std::vector<std::string> output = split(result.compressed);
  EXPECT_NE(std::find(output.begin(), output.end(), "[100 more error and failure templates not shown]"),
            output.end());
  // The first three quarters and the last quarter are shown.
  EXPECT_NE(std::find(output.begin(), output.end(), lines[2 * 149 + 1]), output.end());
  EXPECT_EQ(std::find(output.begin(), output.end(), lines[2 * 150 + 1]), output.end());
  EXPECT_NE(std::find(output.begin(), output.end(), lines.back()), output.end());
}

TEST(LogTemplates, FailuresAtInfoLevelStatusLinesAndTestFailuresAreKept) {
  std::vector<std::string> lines(80, "Info CBS Loaded Servicing Stack v6.1.7601.23505");
  lines[10] = "Info CBS Failed to resolve package [HRESULT = 0x800f0805 - CBS_E_INVALID_PACKAGE]";
  lines[20] = "_________________________ test_refund _________________________";
  lines[21] = "    def test_refund():";
  lines[22] = ">       assert total() == 31.0";
  lines[23] = "E       assert 30.0 == 31.0";
  lines[24] = "E        +  where 30.0 = total()";
  lines[25] = "";
  lines[26] = "tests/test_refund.py:7: AssertionError";
  lines[79] = "Finished: UNSTABLE";
  const std::string output = compress(with_templates(), join(lines));
  for (const int kept : {10, 20, 22, 23, 24, 26, 79}) {
    EXPECT_NE(output.find(lines[kept] + "\n"), std::string::npos) << lines[kept] << "\n" << output;
  }
}

TEST(LogTemplates, InfoOnlyLogKeepsASampleOfItsTemplates) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    lines.push_back("INFO served request " + std::to_string(i));
    lines.push_back("INFO cache hit ratio " + std::to_string(i % 7) + "." + std::to_string(i % 10));
    if (i % 50 == 0) lines.push_back("INFO rotated log file " + std::to_string(i));
  }
  const std::string output = compress(with_templates(), join(lines));
  for (const int sample : {0, 1, 2}) EXPECT_NE(output.find(lines[sample] + "\n"), std::string::npos) << output;
  EXPECT_LT(split(output).size(), 40u);
}

TEST(LogTemplates, WarningsKeepTheirDeduplication) {
  std::vector<std::string> lines(100, "building");
  for (int i = 0; i < 40; ++i) lines[2 * i + 10] = "src/a.c:" + std::to_string(i) + ": warning: implicit conversion";
  const lc::LogCompressionResult result =
      lc::LogCompressor(with_templates()).compress_with_store(join(lines), 1.0);
  EXPECT_EQ(result.warnings_deduplicated, 39u);
}

}  // namespace

namespace {

// Every output line is an input line or a marker.
void expect_verbatim(std::string_view input, std::string_view output) {
  const std::vector<std::string> lines = split(input);
  const std::unordered_set<std::string_view> input_lines(lines.begin(), lines.end());
  for (const std::string& line : split(output)) {
    const bool marker = line.starts_with("[") || line.find("frames collapsed]") != std::string::npos;
    EXPECT_TRUE(marker || input_lines.contains(line)) << line.substr(0, 80);
  }
}

TEST(LogTemplates, HostileInputsCompressWithoutFault) {
  std::string million_tiny;
  for (int i = 0; i < 1'000'000; ++i) million_tiny.append(i % 1000 == 0 ? "E\n" : "a\n");
  std::string many_distinct_errors;
  for (int i = 0; i < 100'000; ++i) {
    std::string word;  // i in base 26, written in letters: masking leaves it alone
    for (int rest = i; rest > 0 || word.empty(); rest /= 26) word.push_back(static_cast<char>('a' + rest % 26));
    many_distinct_errors.append("error: no such key " + word + "\n");
  }
  std::string huge_error_line(8 * 1024 * 1024, 'x');
  huge_error_line.replace(0, 6, "error ");
  const std::string huge_line_log = std::string(60, '\n') + huge_error_line + "\n" + std::string(60, '\n');
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"only line feeds", std::string(100'000, '\n')},
      {"a million tiny lines", million_tiny},
      {"100k distinct errors", many_distinct_errors},
      {"one 8 MB error line", huge_line_log},
      {"NULs and quotes", std::string(100, '\n') + std::string(5000, '\0') + "\"'`\nerror: '\0'\n" +
                              std::string(100, '\n')},
      {"invalid UTF-8", std::string(80, '\n') + "error: \xff\xfe\xc3 bad\n\xed\xa0\x80 fail\n" + std::string(80, '\n')},
  };
  for (const auto& c : cases) {
    const lc::LogCompressionResult result = lc::LogCompressor(with_templates()).compress_with_store(c.text, 1.0);
    EXPECT_LE(result.compressed.size(), c.text.size() + 200) << c.name;
    expect_verbatim(c.text, result.compressed);
    EXPECT_LE(result.error_templates - result.error_templates_left_out, 250u) << c.name;
  }
}

}  // namespace
