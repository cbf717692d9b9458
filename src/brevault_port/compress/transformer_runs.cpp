#include "brevault_port/compress/transformer_runs.h"

#include <memory>
#include <utility>

#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/transforms/smart_crusher/builder.h"

namespace brevault_port::compress {

namespace {

namespace code = transforms::code_compressor;
namespace diff = transforms::diff_compressor;
namespace logs = transforms::log_compressor;
namespace search = transforms::search_compressor;
namespace crusher = transforms::smart_crusher;

// Lines, matches or other units that a transformer did not keep; never
// negative, even when the output has more units than the input.
std::uint64_t omitted(std::uint64_t input_count, std::uint64_t output_count) {
  return input_count > output_count ? input_count - output_count : 0;
}

}  // namespace

std::vector<Counter> search_counters(const search::SearchCompressionResult& result) {
  return {
      {"omitted_lines", omitted(result.input_match_count, result.kept_match_count)},
      {"files_affected", result.files_affected},
      {"lines_unparsed", result.lines_unparsed},
  };
}

std::vector<Counter> log_counters(const logs::LogCompressionResult& result) {
  return {
      {"omitted_lines", omitted(result.input_line_count, result.kept_line_count)},
      {"format", std::string(logs::format_name(result.format))},
      {"warnings_deduplicated", result.warnings_deduplicated},
  };
}

namespace {

// compress()'s log counters: compress_log's, then the error templates.
std::vector<Counter> template_log_counters(const logs::LogCompressionResult& result) {
  std::vector<Counter> counters = log_counters(result);
  counters.push_back({"error_templates", result.error_templates});
  counters.push_back({"error_templates_left_out", result.error_templates_left_out});
  return counters;
}

}  // namespace

std::vector<Counter> diff_counters(const diff::DiffCompressionResult& result) {
  return {
      {"omitted_lines", omitted(result.original_line_count, result.compressed_line_count)},
      {"files_affected", result.files_affected},
      {"hunks_kept", result.hunks_kept},
  };
}

std::vector<Counter> json_counters(const crusher::DocumentCrush& result) {
  return {
      {"was_modified", result.was_modified},
      {"strategy", result.strategy},
  };
}

std::vector<Counter> code_counters(const code::CodeCompressionResult& result) {
  return {
      {"language", std::string(code::language_name(result.language))},
      {"syntax_valid", result.syntax_valid},
      {"compressed_bodies", static_cast<std::int64_t>(result.compressed_bodies)},
  };
}

std::vector<Counter> code_in_place_counters(const transforms::code_in_place::BodyShortening& result) {
  return {
      {"language", std::string(code::language_name(result.language))},
      {"bodies_shortened", result.bodies_shortened},
      {"unchanged_reason", result.unchanged_reason},
  };
}

// Kept lines as the input wrote them (cut after 500 bytes: a match in
// generated code), and the files left out named.
search::SearchCompressorConfig search_config_for_compress() {
  search::SearchCompressorConfig config;
  config.verbatim_lines = true;
  config.max_line_bytes = 500;
  config.announce_omissions = true;
  return config;
}

// Every kept line as the input wrote it, gaps and the levels left out
// announced, and one exemplar of every distinct error and failure with its
// count instead of the first ten; one line of context either side keeps the
// output small enough for the templates a log holds.
logs::LogCompressorConfig log_config_for_compress() {
  logs::LogCompressorConfig config;
  config.mark_gaps = true;
  config.count_omitted_levels = true;
  config.keep_final_line_feed = true;
  config.templates = logs::TemplateSelectionConfig{};
  config.context_lines = 1;
  return config;
}

// Plain unified diffs read too, header lines as the input wrote them, and
// the summary and closing lines counting everything left out. Every commit
// header of a `git log -p` stays where it was; a large diff keeps its most
// relevant hunks within a total, and very long changed lines (a paragraph of
// prose, generated code) are cut.
diff::DiffCompressorConfig diff_config_for_compress(const RunRequest& request) {
  diff::DiffCompressorConfig config;
  config.event_sink = request.event_sink;
  config.plain_unified = true;
  config.verbatim_headers = true;
  config.announce_omissions = true;
  config.keep_lines_between_sections = true;
  config.max_hunk_lines_total = 500;
  config.max_line_bytes = 300;
  return config;
}

TransformerRun run_search(std::string_view content, const RunRequest& request) {
  search::SearchCompressionResult result =
      search::SearchCompressor(search_config_for_compress()).compress(content, request.query, 1.0);
  return {std::move(result.compressed), kSearchTransformer, search_counters(result)};
}

TransformerRun run_log(std::string_view content, const RunRequest&) {
  logs::LogCompressionResult result = logs::LogCompressor(log_config_for_compress()).compress_with_store(content, 1.0);
  return {std::move(result.compressed), kLogTransformer, template_log_counters(result)};
}

TransformerRun run_diff(std::string_view content, const RunRequest& request) {
  diff::DiffCompressionResult result =
      diff::DiffCompressor(diff_config_for_compress(request)).compress_with_store(content, request.context);
  return {std::move(result.compressed), kDiffTransformer, diff_counters(result)};
}

TransformerRun run_json(std::string_view content, const RunRequest& request) {
  // Without the caller's store, one that belongs to this call: nothing filed outlives it.
  std::shared_ptr<ccr::CcrStore> store =
      request.store ? request.store : std::make_shared<ccr_in_memory::InMemoryCcrStore>();
  // A marker's key leads to exactly the items it stands for.
  crusher::SmartCrusherConfig config;
  config.file_dropped_only = true;
  crusher::DocumentCrush result =
      crusher::build_document_crusher(request.event_sink, std::move(store), config).crush(content, request.query, 1.0);
  return {std::move(result.output), kJsonTransformer, json_counters(result)};
}

TransformerRun run_code(std::string_view content, const RunRequest& request) {
  transforms::code_in_place::BodyShortening result =
      transforms::code_in_place::BodyShortener(transforms::code_in_place::BodyShortenerConfig{})
          .shorten(content, request.language, request.context);
  return {std::move(result.content), kCodeInPlaceTransformer, code_in_place_counters(result)};
}

}  // namespace brevault_port::compress
