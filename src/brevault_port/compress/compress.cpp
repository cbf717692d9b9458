#include "brevault_port/compress/compress.h"

#include <utility>

#include "brevault_port/ccr/recording_store.h"
#include "brevault_port/compress/input_filing.h"
#include "brevault_port/routing/language_guess.h"

namespace brevault_port::compress {

namespace {

using routing::Kind;

struct KindChoice {
  Kind kind;
  Route route;
  std::string language;  // the code language the route or file name implies; empty when unknown
};

// The router holds only patterns compiled once, so one serves every call.
const routing::Router& router() {
  static const routing::Router instance;
  return instance;
}

// The language a file name implies, for code whose kind the caller gave.
std::string language_of_file(std::string_view filename) {
  if (filename.empty()) return {};
  routing::RouteDecision decision = router().route({}, filename);
  const bool named = decision.kind == Kind::Code && decision.source == routing::RouteSource::Filename;
  return named ? std::move(decision.language) : std::string{};
}

// The language of code whose kind the caller gave without one: the file
// name's, else the router's guess from the content (cheaper than the code
// compressor's own, which `compress_code` keeps).
std::string language_of_code(std::string_view content, std::string_view filename) {
  std::string language = language_of_file(filename);
  if (!language.empty()) return language;
  const auto guess = routing::guess_language(content);
  return guess == transforms::code_compressor::CodeLanguage::Unknown
             ? std::string{}
             : std::string(transforms::code_compressor::language_name(guess));
}

KindChoice choose_kind(std::string_view content, const CompressConfig& config) {
  if (config.kind) {
    const bool needs_language = *config.kind == Kind::Code && !config.language;
    return {*config.kind, Route::Given, needs_language ? language_of_code(content, config.filename) : std::string{}};
  }
  routing::RouteDecision decision = router().route(content, config.filename);
  const Route route = decision.source == routing::RouteSource::Filename ? Route::Filename : Route::Content;
  return {decision.kind, route, std::move(decision.language)};
}

std::optional<TransformerRun> run_transformer(Kind kind, std::string_view content, const RunRequest& request) {
  switch (kind) {
    case Kind::Json:
      return run_json(content, request);
    case Kind::Log:
      return run_log(content, request);
    case Kind::Search:
      return run_search(content, request);
    case Kind::Diff:
      return run_diff(content, request);
    case Kind::Code:
      return run_code(content, request);
    case Kind::Text:
      break;
  }
  return std::nullopt;
}

bool ends_with_line_feed(std::string_view text) { return !text.empty() && text.back() == '\n'; }

// The input's final line ending: "\r\n" or "\n".
std::string_view final_line_ending(std::string_view input) {
  return input.ends_with("\r\n") ? std::string_view("\r\n") : std::string_view("\n");
}

// Logs, search results and diffs file their whole input when they leave
// anything out; JSON files what it drops through its own markers.
bool files_whole_input(Kind kind) { return kind == Kind::Log || kind == Kind::Search || kind == Kind::Diff; }

// The output with a last line naming the key of the whole input, keeping
// the output's final line feed (or its absence).
std::string with_full_input_line(std::string output, std::string_view input, std::string_view key) {
  const std::string line = "[full input: <<ccr:" + std::string(key) + ">>]";
  if (ends_with_line_feed(output)) return output + line + std::string(final_line_ending(input));
  return output + "\n" + line;
}

}  // namespace

std::string_view route_name(Route route) {
  switch (route) {
    case Route::Given:
      return "given";
    case Route::Filename:
      return "filename";
    case Route::Content:
      return "content";
  }
  return "given";
}

std::string match_final_line_feed(std::string output, std::string_view input) {
  if (ends_with_line_feed(input)) {
    if (!ends_with_line_feed(output)) output.append(final_line_ending(input));
    return output;
  }
  while (ends_with_line_feed(output)) {
    output.pop_back();
    if (output.ends_with('\r')) output.pop_back();
  }
  return output;
}

CompressResult compress(std::string_view content, const CompressConfig& config) {
  KindChoice choice = choose_kind(content, config);
  CompressResult result;
  result.kind = choice.kind;
  result.route = choice.route;
  // Filing goes through a recorder, so that the call can list its keys.
  const auto recorder = config.store ? std::make_shared<ccr::RecordingStore>(config.store) : nullptr;
  RunRequest request{config.query, config.context, config.language, config.event_sink, recorder};
  if (!request.language && !choice.language.empty()) request.language = choice.language;
  std::optional<InputFiling> filing;
  if (recorder && files_whole_input(choice.kind)) filing.emplace(*recorder, content);
  std::optional<TransformerRun> run = run_transformer(choice.kind, content, request);
  if (run) {
    result.transformer = run->transformer;
    result.counters = std::move(run->counters);
    std::string output = match_final_line_feed(std::move(run->output), content);
    // Kept lines are the input's own, so shorter output has left something out.
    if (filing && output.size() < content.size()) {
      output = with_full_input_line(std::move(output), content, filing->key());
      if (output.size() < content.size()) filing->file();
    }
    if (output.size() < content.size()) {
      result.returns_input = false;
      result.output = std::move(output);
    }
  }
  if (filing) filing->wait();
  if (recorder) result.ccr_keys = recorder->filed_keys();
  return result;
}

}  // namespace brevault_port::compress
