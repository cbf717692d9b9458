// compress() with the caller's store: what it files, the line naming the
// whole input's key, and the keys it reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/compress/compress.h"

namespace bc = brevault_port::ccr;
namespace cp = brevault_port::compress;
using brevault_port::routing::Kind;

namespace {

// Builds 401 lines: 400 INFO lines that differ only in their step number, then one ERROR line, so
// the Log transformer has repetition to leave out and a line it must keep.
std::string long_log() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "2024-05-01 10:00:00 INFO worker step " + std::to_string(i) + " finished\n";
  return text + "2024-05-01 10:01:00 ERROR refund failed: timeout\n";
}

// Only kind and store are set; a null store makes compress run without filing anything, which the
// second test depends on.
cp::CompressResult compress_with(std::string_view content, Kind kind, std::shared_ptr<bc::CcrStore> store) {
  cp::CompressConfig config;
  config.kind = kind;
  config.store = std::move(store);
  return cp::compress(content, config);
}

TEST(CompressStore, ALogThatLeavesLinesOutFilesItselfAndNamesItsKeyLast) {
  const std::string log = long_log();
  auto store = std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>();
  const cp::CompressResult result = compress_with(log, Kind::Log, store);
  ASSERT_FALSE(result.returns_input);
  // The key names the whole log, so the test recomputes it with content_key instead of reading it
  // from the output, then requires the marker to close the output after a line feed and the store
  // to hold the log byte for byte.
  const std::string key = bc::content_key(log);
  EXPECT_TRUE(result.output.ends_with("\n[full input: <<ccr:" + key + ">>]\n")) << result.output;
  EXPECT_EQ(store->get(key), log);
  EXPECT_EQ(result.ccr_keys, std::vector<std::string>{key});
}

TEST(CompressStore, WithoutAStoreNoKeyIsNamed) {
  // Same input as above: the output is still compressed, yet it carries no "<<ccr:" marker and
  // reports no keys.
  const cp::CompressResult result = compress_with(long_log(), Kind::Log, nullptr);
  ASSERT_FALSE(result.returns_input);
  EXPECT_EQ(result.output.find("<<ccr:"), std::string::npos);
  EXPECT_TRUE(result.ccr_keys.empty());
}

TEST(CompressStore, NothingIsFiledWhenNothingIsLeftOut) {
  auto store = std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>();
  // Two search lines cannot be made shorter, so compress returns the input, and the test requires
  // the store to stay empty in that case.
  const cp::CompressResult result = compress_with("src/a.py:1:x = 1\nsrc/a.py:2:y = 2\n", Kind::Search, store);
  EXPECT_TRUE(result.returns_input);
  EXPECT_TRUE(result.ccr_keys.empty());
  EXPECT_TRUE(store->is_empty());
}

// 200 characters of words no other item repeats: too varied for a table to
// pay, too short to be taken for a blob, so the crusher drops items.
std::string message(int seed) {
  // Index (seed * 7 + j * 3) % 10 visits all ten words as j grows, since 3 and 10 share no factor;
  // seed 0 starts "alpha0 delta1 golf2 ", and the number seed * 31 + j sets tokens of different
  // seeds apart.
  static constexpr std::string_view kWords[] = {"alpha", "bravo", "charlie", "delta", "echo",
                                                "foxtrot", "golf", "hotel", "india", "juliet"};
  std::string text;
  // Appends whole tokens until there are at least 200 characters; substr then cuts to exactly 200,
  // possibly mid-token.
  for (int j = 0; text.size() < 200; ++j) {
    text += std::string(kWords[(seed * 7 + j * 3) % 10]) + std::to_string(seed * 31 + j) + " ";
  }
  return text.substr(0, 200);
}

TEST(CompressStore, ADroppedItemsKeyLeadsToExactlyTheDroppedItems) {
  std::string document = "[";
  for (int i = 0; i < 40; ++i) {
    if (i > 0) document += ",";
    // Only item 17 is an ERROR, so the items differ in level as well as message.
    const char* level = i == 17 ? "ERROR" : "INFO";
    document += "{\"id\":" + std::to_string(i) + ",\"level\":\"" + level + "\",\"message\":\"" + message(i) + "\"}";
  }
  document += "]";
  auto store = std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>();
  const cp::CompressResult result = compress_with(document, Kind::Json, store);
  const std::size_t marker = result.output.find("<<ccr:");
  ASSERT_NE(marker, std::string::npos) << result.output;
  // "<<ccr:" is 6 characters, so the key starts 6 past the marker and runs kContentKeyLength
  // characters.
  const std::string key = result.output.substr(marker + 6, bc::kContentKeyLength);
  const std::optional<std::string> filed = store->get(key);
  ASSERT_TRUE(filed.has_value());
  // Every item is either kept in the output or filed, never both.
  for (int i = 0; i < 40; ++i) {
    // The trailing comma keeps id 1 from matching ids 10 to 19.
    const std::string item = "{\"id\":" + std::to_string(i) + ",";
    const bool kept = result.output.find(item) != std::string::npos;
    const bool in_store = filed->find(item) != std::string::npos;
    // Comparing the two flags with EXPECT_NE demands exactly one: kept or filed.
    EXPECT_NE(kept, in_store) << i;
  }
  EXPECT_EQ(result.ccr_keys, std::vector<std::string>{key});
}

}  // namespace
