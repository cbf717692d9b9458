// Each entry point binds and converts its arguments, runs its transformer
// for this one call and copies the reported fields into a new dictionary.
#include "lib/entry_points.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/relevance/bm25.h"

#include "brevault_port/transforms/code_compressor/code_compressor.h"
#include "brevault_port/transforms/diff_compressor/diff_compressor.h"
#include "brevault_port/transforms/log_compressor/log_compressor.h"
#include "brevault_port/transforms/search_compressor/search_compressor.h"
#include "brevault_port/transforms/smart_crusher/builder.h"
#include "brevault_port/transforms/smart_crusher/compaction/formatter.h"
#include "brevault_port/transforms/smart_crusher/constraints.h"
#include "brevault_port/transforms/smart_crusher/observer.h"
#include "lib/arguments.h"
#include "lib/content_type.h"
#include "lib/errors.h"
#include "lib/python_events.h"
#include "lib/result_dict.h"

namespace tolvane_native {

namespace {

// Lines, matches or other units that a transformer did not keep; never
// negative, even when the output has more units than the input.
std::uint64_t omitted(std::uint64_t input_count, std::uint64_t output_count) {
  return input_count > output_count ? input_count - output_count : 0;
}

// The JSON crusher of one `crush_json` call, with its own store: nothing
// filed during the call outlives it.
brevault_port::transforms::smart_crusher::SmartCrusher build_json_crusher(const PythonLoggingSink& event_sink) {
  namespace crusher = brevault_port::transforms::smart_crusher;
  namespace compaction = crusher::compaction;
  crusher::SmartCrusherBuilder builder;
  builder.config(crusher::SmartCrusherConfig{})
      .constraint(std::make_unique<crusher::KeepErrorsConstraint>())
      .constraint(std::make_unique<crusher::KeepStructuralOutliersConstraint>())
      .observer(std::make_unique<crusher::TracingObserver>(&event_sink))
      .compaction(compaction::CompactionStage(std::make_unique<compaction::CsvSchemaFormatter>(/*show_dropped=*/false),
                                              compaction::CompactionConfig{}))
      .scorer(std::make_shared<brevault_port::relevance::BM25Scorer>(1.5, 0.75, 10.0, true))
      .store(std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>())
      .anchor_config(brevault_port::transforms::anchor_selector::AnchorConfig{});
  return std::move(builder).build();
}

template <std::size_t N>
constexpr Signature signature(const char* function, const std::array<const char*, N>& parameters) {
  return Signature{function, std::span<const char* const>(parameters)};
}

constexpr std::array<const char*, 1> kDetectParameters = {"content"};
constexpr std::array<const char*, 5> kSearchParameters = {"content", "query", "max_files", "max_matches_per_file",
                                                          "max_total_matches"};
constexpr std::array<const char*, 5> kLogParameters = {"content", "context_lines", "max_lines",
                                                       "min_lines_for_compression", "max_warnings"};
constexpr std::array<const char*, 3> kDiffParameters = {"content", "context", "context_lines"};
constexpr std::array<const char*, 3> kCrushParameters = {"content", "query", "bias"};
constexpr std::array<const char*, 3> kCodeParameters = {"content", "language", "context"};

}  // namespace

PyObject* detect_content_type(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature = signature("detect_content_type", kDetectParameters);
  std::array<PyObject*, kDetectParameters.size()> bound{};
  std::string_view content;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("content", bound[0], content)) {
    return nullptr;
  }
  return call_guarded([&] {
    const ContentClassification classification = classify_content(content);
    ResultDict result;
    result.text("content_type", classification.content_type).real("confidence", classification.confidence);
    return result.release();
  });
}

PyObject* compress_search(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature = signature("compress_search", kSearchParameters);
  std::array<PyObject*, kSearchParameters.size()> bound{};
  std::string_view content;
  std::optional<std::string_view> query;
  std::uint64_t max_files = 15, max_matches_per_file = 5, max_total_matches = 30;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("content", bound[0], content) ||
      !convert_optional_text("query", bound[1], query) || !convert_count("max_files", bound[2], max_files) ||
      !convert_count("max_matches_per_file", bound[3], max_matches_per_file) ||
      !convert_count("max_total_matches", bound[4], max_total_matches)) {
    return nullptr;
  }
  return call_guarded([&] {
    namespace search = brevault_port::transforms::search_compressor;
    search::SearchCompressorConfig config;
    config.max_files = max_files;
    config.max_matches_per_file = max_matches_per_file;
    config.max_total_matches = max_total_matches;
    const search::SearchCompressionResult compression =
        search::SearchCompressor(config).compress(content, query.value_or(""), 1.0);
    ResultDict result;
    result.text("content", compression.compressed)
        .text("transformer", "brevault-search-v1")
        .text("content_type", "search")
        .count("omitted_lines", omitted(compression.input_match_count, compression.kept_match_count))
        .count("files_affected", compression.files_affected)
        .count("lines_unparsed", compression.lines_unparsed);
    return result.release();
  });
}

PyObject* compress_log(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature = signature("compress_log", kLogParameters);
  std::array<PyObject*, kLogParameters.size()> bound{};
  std::string_view content;
  std::uint64_t context_lines = 3, max_lines = 100, min_lines_for_compression = 50, max_warnings = 5;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("content", bound[0], content) ||
      !convert_count("context_lines", bound[1], context_lines) || !convert_count("max_lines", bound[2], max_lines) ||
      !convert_count("min_lines_for_compression", bound[3], min_lines_for_compression) ||
      !convert_count("max_warnings", bound[4], max_warnings)) {
    return nullptr;
  }
  return call_guarded([&] {
    namespace logs = brevault_port::transforms::log_compressor;
    logs::LogCompressorConfig config;
    config.context_lines = context_lines;
    config.max_lines = max_lines;
    config.min_lines_for_compression = min_lines_for_compression;
    config.max_warnings = max_warnings;
    const logs::LogCompressionResult compression = logs::LogCompressor(config).compress_with_store(content, 1.0);
    ResultDict result;
    result.text("content", compression.compressed)
        .text("transformer", "brevault-log-v1")
        .text("content_type", "log")
        .count("omitted_lines", omitted(compression.input_line_count, compression.kept_line_count))
        .text("format", logs::format_name(compression.format))
        .count("warnings_deduplicated", compression.warnings_deduplicated);
    return result.release();
  });
}

PyObject* compress_diff(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature = signature("compress_diff", kDiffParameters);
  std::array<PyObject*, kDiffParameters.size()> bound{};
  std::string_view content, context;
  std::uint64_t context_lines = 2;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("content", bound[0], content) ||
      !convert_text("context", bound[1], context) || !convert_count("context_lines", bound[2], context_lines)) {
    return nullptr;
  }
  return call_guarded([&] {
    namespace diff = brevault_port::transforms::diff_compressor;
    const PythonLoggingSink event_sink;
    diff::DiffCompressorConfig config;
    config.context_lines = context_lines;
    config.event_sink = &event_sink;
    const diff::DiffCompressionResult compression = diff::DiffCompressor(config).compress_with_store(content, context);
    ResultDict result;
    result.text("content", compression.compressed)
        .text("transformer", "brevault-diff-v1")
        .text("content_type", "diff")
        .count("omitted_lines", omitted(compression.original_line_count, compression.compressed_line_count))
        .count("files_affected", compression.files_affected)
        .count("hunks_kept", compression.hunks_kept);
    return result.release();
  });
}

PyObject* crush_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature = signature("crush_json", kCrushParameters);
  std::array<PyObject*, kCrushParameters.size()> bound{};
  std::string_view content, query;
  double bias = 1.0;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("content", bound[0], content) ||
      !convert_text("query", bound[1], query) || !convert_real("bias", bound[2], bias)) {
    return nullptr;
  }
  return call_guarded([&] {
    namespace crusher = brevault_port::transforms::smart_crusher;
    const PythonLoggingSink event_sink;
    const crusher::DocumentCrush crushed = build_json_crusher(event_sink).crush(content, query, bias);
    ResultDict result;
    result.text("content", crushed.output)
        .text("transformer", "brevault-smart-crusher-v1")
        .text("content_type", "json")
        .boolean("was_modified", crushed.was_modified)
        .text("strategy", crushed.strategy);
    return result.release();
  });
}

PyObject* compress_code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature = signature("compress_code", kCodeParameters);
  std::array<PyObject*, kCodeParameters.size()> bound{};
  std::string_view content, context;
  std::optional<std::string_view> language;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("content", bound[0], content) ||
      !convert_optional_text("language", bound[1], language) || !convert_text("context", bound[2], context)) {
    return nullptr;
  }
  return call_guarded([&] {
    namespace code = brevault_port::transforms::code_compressor;
    const code::CodeCompressionResult compression =
        code::CodeAwareCompressor(code::CodeCompressorConfig{}).compress_with(content, language, context);
    ResultDict result;
    result.text("content", compression.compressed)
        .text("transformer", "brevault-code-v1")
        .text("content_type", "code")
        .text("language", code::language_name(compression.language))
        .boolean("syntax_valid", compression.syntax_valid)
        .signed_count("compressed_bodies", static_cast<std::int64_t>(compression.compressed_bodies));
    return result.release();
  });
}

}  // namespace tolvane_native
