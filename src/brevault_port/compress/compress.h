// The one entry point for any tool output: decides which transformer suits
// the content (the caller's kind, else the router's decision from the file
// name and the content), runs it once with the configuration `compress()`
// uses, and finishes the output so that it ends with a line feed exactly
// when the input did and is never longer than the input: output that would
// not be shorter is replaced by the input itself.
//
// Given a store, `compress()` files what it leaves out there, for the reader
// to ask for by key: JSON through the crusher's own markers, and for logs,
// search results and diffs that leave anything out, the whole input under
// its content key, named by a closing line "[full input: <<ccr:KEY>>]" (a
// large input is filed while the transformer runs, see input_filing.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/compress/transformer_runs.h"
#include "brevault_port/diagnostics/events.h"
#include "brevault_port/routing/router.h"

namespace brevault_port::compress {

// Where the kind came from.
enum class Route { Given, Filename, Content };

// "given", "filename" or "content".
std::string_view route_name(Route route);

struct CompressConfig {
  // The caller's kind; none lets the router decide.
  std::optional<routing::Kind> kind;
  // The name of the file the content came from; empty when unknown.
  std::string_view filename;
  std::string_view query;
  std::string_view context;
  std::optional<std::string_view> language;
  const diagnostics::EventSink* event_sink = nullptr;
  // Where left-out content is filed; none files nothing that outlives the call.
  std::shared_ptr<ccr::CcrStore> store;
};

struct CompressResult {
  routing::Kind kind = routing::Kind::Text;
  Route route = Route::Given;
  // The transformer that ran (kNoTransformer for text) and its counters,
  // reported even when its output was not used.
  std::string_view transformer = kNoTransformer;
  std::vector<Counter> counters;
  // Whether the result is the input itself: plain text, or output that
  // would not have been shorter. `output` is empty then.
  bool returns_input = true;
  std::string output;
  // The keys filed in the caller's store during the call, in filing order.
  std::vector<std::string> ccr_keys;

  // The text to hand back: `output`, or `input` when the result returns it.
  std::string_view text(std::string_view input) const { return returns_input ? input : std::string_view(output); }
};

// Never fails on content; an internal invariant failure throws.
CompressResult compress(std::string_view content, const CompressConfig& config);

// `output` with its final line feeds made to match the input's: when the
// input ends with a line feed the output gets the input's line ending if it
// has none; when the input does not, the output's final line endings are
// removed.
std::string match_final_line_feed(std::string output, std::string_view input);

}  // namespace brevault_port::compress
