/*
 * Tests that emit_event calls its field builder only when a sink exists and reports itself
 * enabled, and that the sink's line lists each field as name=value in the given order. Also tests
 * that fatal throws a FatalError whose what() is the message passed in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brevault_port/diagnostics/events.h"
#include "brevault_port/diagnostics/fatal.h"

namespace bd = brevault_port::diagnostics;

namespace {

// enabled returns the constructor's flag for every target and level; emit joins target, message
// and formatted fields with spaces into lines, which is mutable because emit is const.
class RecordingSink final : public bd::EventSink {
 public:
  explicit RecordingSink(bool enabled) : enabled_(enabled) {}
  bool enabled(std::string_view, bd::Level) const override { return enabled_; }
  void emit(std::string_view target, bd::Level, std::string_view message,
            std::span<const bd::Field> fields) const override {
    std::string line = std::string(target) + " " + std::string(message);
    for (const bd::Field& field : fields) line += " " + bd::format_field(field);
    lines.push_back(line);
  }
  mutable std::vector<std::string> lines;

 private:
  bool enabled_;
};

TEST(DiagnosticsEvents, FieldsAreBuiltOnlyWhenEnabled) {
  int builds = 0;
  // The builder counts its calls and yields one field of each value type: string, unsigned,
  // signed, double and bool.
  const auto fields = [&builds] {
    ++builds;
    return std::vector<bd::Field>{{"strategy", std::string("none")},
                                  {"input_bytes", std::uint64_t{12}},
                                  {"delta", std::int64_t{-3}},
                                  {"ratio", 0.25},
                                  {"was_modified", false}};
  };
  RecordingSink disabled(false);
  bd::emit_event(&disabled, "a::b", bd::Level::Debug, "m", fields);
  // A null sink must not call the builder either.
  bd::emit_event(nullptr, "a::b", bd::Level::Debug, "m", fields);
  EXPECT_EQ(builds, 0);
  EXPECT_TRUE(disabled.lines.empty());

  RecordingSink enabled(true);
  bd::emit_event(&enabled, "a::b", bd::Level::Info, "done", fields);
  EXPECT_EQ(builds, 1);
  ASSERT_EQ(enabled.lines.size(), 1u);
  // The level is not in the line because this sink ignores it; -3 keeps its sign, 0.25 prints as
  // written, and false prints as the word.
  EXPECT_EQ(enabled.lines[0], "a::b done strategy=none input_bytes=12 delta=-3 ratio=0.25 was_modified=false");
}

TEST(DiagnosticsFatal, CarriesItsMessage) {
  try {
    bd::fatal("level-classifier automaton must build (static input)");
    // Reached only if fatal returns instead of throwing.
    FAIL();
  } catch (const bd::FatalError& error) {
    EXPECT_STREQ(error.what(), "level-classifier automaton must build (static input)");
  }
}

}  // namespace
