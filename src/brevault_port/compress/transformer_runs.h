// One run of each transformer as `compress()` configures it, and the counters
// each transformer reports, shared with the module's six functions so that a
// counter means the same thing wherever it is reported.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/diagnostics/events.h"
#include "brevault_port/transforms/code_compressor/code_compressor.h"
#include "brevault_port/transforms/code_in_place/body_shortener.h"
#include "brevault_port/transforms/diff_compressor/diff_compressor.h"
#include "brevault_port/transforms/log_compressor/log_compressor.h"
#include "brevault_port/transforms/search_compressor/search_compressor.h"
#include "brevault_port/transforms/smart_crusher/crusher.h"

namespace brevault_port::compress {

inline constexpr std::string_view kSearchTransformer = "brevault-search-v1";
inline constexpr std::string_view kLogTransformer = "brevault-log-v1";
inline constexpr std::string_view kDiffTransformer = "brevault-diff-v1";
inline constexpr std::string_view kJsonTransformer = "brevault-smart-crusher-v1";
inline constexpr std::string_view kCodeTransformer = "brevault-code-v1";
// `compress()` shortens code where it stands instead of regrouping it.
inline constexpr std::string_view kCodeInPlaceTransformer = "brevault-code-in-place-v1";
// Plain text has no transformer: it passes through.
inline constexpr std::string_view kNoTransformer = "none";

using CounterValue = std::variant<std::uint64_t, std::int64_t, bool, std::string>;

struct Counter {
  std::string_view name;
  CounterValue value;
};

std::vector<Counter> search_counters(const transforms::search_compressor::SearchCompressionResult& result);
std::vector<Counter> log_counters(const transforms::log_compressor::LogCompressionResult& result);
std::vector<Counter> diff_counters(const transforms::diff_compressor::DiffCompressionResult& result);
std::vector<Counter> json_counters(const transforms::smart_crusher::DocumentCrush& result);
std::vector<Counter> code_counters(const transforms::code_compressor::CodeCompressionResult& result);
std::vector<Counter> code_in_place_counters(const transforms::code_in_place::BodyShortening& result);

// What the caller of `compress()` asked for beyond the content and its kind.
struct RunRequest {
  std::string_view query;    // json and search
  std::string_view context;  // diff and code
  // For code: the caller's language, else the route's; none lets the code
  // compressor detect it.
  std::optional<std::string_view> language;
  // Receives the transformers' structured events; nullptr for none.
  const diagnostics::EventSink* event_sink = nullptr;
  // Where the JSON crusher files what it drops; none: a store of the call's own.
  std::shared_ptr<ccr::CcrStore> store;
};

// What one transformer made of the content.
struct TransformerRun {
  std::string output;
  std::string_view transformer;
  std::vector<Counter> counters;  // in the order they are reported
};

// The configurations `compress()` runs the transformers with. Each kind is
// configured in one function, so that changing how `compress()` treats a
// kind touches that function alone.
transforms::search_compressor::SearchCompressorConfig search_config_for_compress();
transforms::log_compressor::LogCompressorConfig log_config_for_compress();
transforms::diff_compressor::DiffCompressorConfig diff_config_for_compress(const RunRequest& request);

TransformerRun run_search(std::string_view content, const RunRequest& request);
TransformerRun run_log(std::string_view content, const RunRequest& request);
TransformerRun run_diff(std::string_view content, const RunRequest& request);
TransformerRun run_json(std::string_view content, const RunRequest& request);
TransformerRun run_code(std::string_view content, const RunRequest& request);

}  // namespace brevault_port::compress
