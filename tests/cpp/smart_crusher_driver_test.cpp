// The crusher driver under configurations `crush_json` never uses: without
// filing, lossless only, constant fields factored out, without a store, and
// what observers are told.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/json/reader.h"
#include "brevault_port/json/writer.h"
#include "brevault_port/transforms/smart_crusher/builder.h"
#include "brevault_port/transforms/smart_crusher/constraints.h"

namespace {

namespace json = brevault_port::json;
namespace sc = brevault_port::transforms::smart_crusher;

// Forty log records with long distinct messages, one of them an error, all
// from the same service: they sample well and share one constant field.
std::string log_records_document() {
  // Builds forty records whose members run id, service, level, message in that order. Only record
  // 17 says "failed" and "exception", and "service" is the only field equal in all forty, which
  // the constant-field test relies on.
  json::Array records;
  for (int i = 0; i < 40; ++i) {
    json::Object record;
    record.push_back_unchecked("id", i);
    record.push_back_unchecked("service", "billing");
    record.push_back_unchecked("level", i % 7 == 3 ? "WARN" : "INFO");
    std::string message = i == 17 ? "request failed with an exception:" : "request handled:";
    for (int word = 0; word < 12; ++word) message += " word" + std::to_string(i * 31 + word * 7);
    record.push_back_unchecked("message", std::move(message));
    records.emplace_back(std::move(record));
  }
  return json::to_compact(json::Value(std::move(records)));
}

// Appends every event it hears to a vector owned by the test. It holds only a reference, so that
// vector must outlive the crusher. The const on_event may still push, because the reference itself
// is never changed.
class RecordingObserver final : public sc::Observer {
 public:
  explicit RecordingObserver(std::vector<sc::CrushEvent>& events) : events_(events) {}
  std::string name() const override { return "recording"; }
  void on_event(const sc::CrushEvent& event) const override { events_.push_back(event); }

 private:
  std::vector<sc::CrushEvent>& events_;
};

struct Crushed {
  sc::DocumentCrush result;
  json::Array items;
};

// Adds a keep-errors constraint to the given config and attaches the store only when one is
// passed. It then crushes the log document and parses the output back. That parse is dereferenced
// unchecked, so every test here expects an array out.
Crushed crush_with(sc::SmartCrusherConfig config, std::shared_ptr<brevault_port::ccr::CcrStore> store = nullptr) {
  sc::SmartCrusherBuilder builder;
  builder.config(config).constraint(std::make_unique<sc::KeepErrorsConstraint>());
  if (store) builder.store(store);
  const sc::SmartCrusher crusher = std::move(builder).build();
  Crushed crushed{crusher.crush(log_records_document(), "", 1.0), {}};
  crushed.items = json::parse(crushed.result.output)->as_array();
  return crushed;
}

// Only an object whose single member is "_ccr_dropped" counts; a record that merely contains that
// key does not.
bool is_dropped_marker(const json::Value& item) {
  return item.is_object() && item.as_object().size() == 1 && item.as_object().find("_ccr_dropped") != nullptr;
}

TEST(CrusherDriver, DroppedItemsAreFiledBehindAMarker) {
  const auto store = std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>();
  const Crushed crushed = crush_with({}, store);
  ASSERT_TRUE(is_dropped_marker(crushed.items.back()));
  const std::string& marker = crushed.items.back().as_object().find("_ccr_dropped")->as_string();
  // The marker begins with "<<ccr:", six characters, so the key is the twelve characters after it.
  // The dropped count leaves the marker out: sixteen items back means fifteen records kept and
  // twenty-five dropped.
  const std::string key = marker.substr(6, 12);
  const std::string dropped = std::to_string(40 - (crushed.items.size() - 1));
  EXPECT_EQ(marker, "<<ccr:" + key + " " + dropped + "_rows_offloaded>>");
  // The whole array, as compact JSON, is what was filed.
  EXPECT_EQ(store->get(key), log_records_document());
  // The strategy counts the kept records, not the trailing marker.
  EXPECT_EQ(crushed.result.strategy,
            "smart_sample(40->" + std::to_string(crushed.items.size() - 1) + ")");
}

// The marker is appended even though nothing can be filed behind its key.
TEST(CrusherDriver, WithoutAStoreTheMarkerIsStillWritten) {
  const Crushed crushed = crush_with({});
  EXPECT_TRUE(is_dropped_marker(crushed.items.back()));
}

TEST(CrusherDriver, WithoutFilingItemsAreDroppedWithoutAMarker) {
  sc::SmartCrusherConfig config;
  config.enable_ccr = false;
  const auto store = std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>();
  const Crushed crushed = crush_with(config, store);
  EXPECT_LT(crushed.items.size(), 40u);
  for (const json::Value& item : crushed.items) EXPECT_FALSE(is_dropped_marker(item));
  // With filing off the store stays empty, and the strategy counts every returned item, since none
  // is a marker.
  EXPECT_TRUE(store->is_empty());
  EXPECT_EQ(crushed.result.strategy, "smart_sample(40->" + std::to_string(crushed.items.size()) + ")");
}

TEST(CrusherDriver, LosslessOnlyKeepsArraysThatDoNotCompactWhole) {
  sc::SmartCrusherConfig config;
  config.lossless_only = true;
  const Crushed crushed = crush_with(config);
  // Lossless-only mode returns the input byte for byte and reports it unmodified.
  EXPECT_EQ(crushed.result.strategy, "lossless_only:uncompacted(40->40)");
  EXPECT_EQ(crushed.result.output, log_records_document());
  EXPECT_FALSE(crushed.result.was_modified);
}

TEST(CrusherDriver, ConstantFieldsMoveIntoOneHeader) {
  sc::SmartCrusherConfig config;
  config.factor_constant_fields = true;
  const Crushed crushed = crush_with(config);
  const json::Value& header = crushed.items.front();
  ASSERT_TRUE(header.is_object());
  const json::Value* fields = header.as_object().find("_constant_fields");
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(json::to_compact(*fields), R"({"service":"billing"})");
  // The loop skips the header and the last item, the dropped marker under the default config.
  for (std::size_t i = 1; i + 1 < crushed.items.size(); ++i) {
    EXPECT_EQ(crushed.items[i].as_object().find("service"), nullptr);
    // The last entry took the removed entry's place.
    EXPECT_EQ(crushed.items[i].as_object().members()[1].key, "message");
  }
}

TEST(CrusherDriver, ObserversHearOncePerDocumentInTheOrderAdded) {
  std::vector<sc::CrushEvent> first, second;
  sc::SmartCrusherBuilder builder;
  // Observers are told in the order they were added, each once per crush call.
  builder.observer(std::make_unique<RecordingObserver>(first)).observer(std::make_unique<RecordingObserver>(second));
  const sc::SmartCrusher crusher = std::move(builder).build();

  // The padded input is eleven bytes. Its strategy is "passthrough", yet the event says modified
  // and gives the output's own size.
  const sc::DocumentCrush valid = crusher.crush(" [1, 2, 3] ", "", 1.0);
  // This five-byte text does not parse. It comes back unchanged and unmodified, and observers
  // still hear of it.
  const sc::DocumentCrush invalid = crusher.crush("{\"a\":", "", 1.0);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(first[0].strategy, "passthrough");
  EXPECT_EQ(first[0].input_bytes, 11u);
  EXPECT_EQ(first[0].output_bytes, valid.output.size());
  EXPECT_TRUE(first[0].was_modified);
  EXPECT_EQ(first[1].input_bytes, 5u);
  EXPECT_EQ(first[1].output_bytes, 5u);
  EXPECT_FALSE(first[1].was_modified);
  EXPECT_EQ(invalid.output, "{\"a\":");
}

}  // namespace
