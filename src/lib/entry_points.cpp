// Each entry point binds and converts its arguments, runs its transformer
// for this one call with the global interpreter lock released, and copies
// the reported fields into a new dictionary once the lock is back.
#include "lib/entry_points.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/compress/compress.h"
#include "brevault_port/compress/transformer_runs.h"
#include "brevault_port/transforms/smart_crusher/builder.h"
#include "lib/arguments.h"
#include "lib/content_type.h"
#include "lib/errors.h"
#include "lib/gil.h"
#include "lib/python_events.h"
#include "lib/result_dict.h"
#include "lib/stores.h"

namespace tolvane_native {

namespace {

namespace compress_core = brevault_port::compress;

// Wraps a parameter array in a Signature whose span views that array without copying it, so the
// array must outlive the Signature; every use here passes a namespace-scope constexpr array, which
// has static storage.
template <std::size_t N>
constexpr Signature signature(const char* function, const std::array<const char*, N>& parameters) {
  return Signature{function, std::span<const char* const>(parameters)};
}

// Parameter names in positional order. The index of a name is the slot of `bound` that receives
// its argument, so every entry point reads content from bound[0], and each array's size fixes the
// size of its `bound`.
constexpr std::array<const char*, 1> kDetectParameters = {"content"};
constexpr std::array<const char*, 5> kSearchParameters = {"content", "query", "max_files", "max_matches_per_file",
                                                          "max_total_matches"};
constexpr std::array<const char*, 5> kLogParameters = {"content", "context_lines", "max_lines",
                                                       "min_lines_for_compression", "max_warnings"};
constexpr std::array<const char*, 3> kDiffParameters = {"content", "context", "context_lines"};
constexpr std::array<const char*, 3> kCrushParameters = {"content", "query", "bias"};
constexpr std::array<const char*, 3> kCodeParameters = {"content", "language", "context"};
constexpr std::array<const char*, 7> kCompressParameters = {"content", "kind",     "filename", "query",
                                                            "context", "language", "store"};

// "auto" leaves the kind to the router.
bool convert_kind(PyObject* value, std::optional<brevault_port::routing::Kind>& out) {
  // name starts as "auto". When it is still "auto" after conversion, `out` is left as the caller
  // set it and the router chooses; any other name must parse to a kind.
  std::string_view name = "auto";
  if (!convert_text("kind", value, name)) return false;
  if (name == "auto") return true;
  // parse_kind gives an empty optional for a name it does not know, e.g. "xml", which falls
  // through to the ValueError quoting the argument's repr.
  out = brevault_port::routing::parse_kind(name);
  if (out) return true;
  PyErr_Format(PyExc_ValueError,
               "compress() argument 'kind' must be 'auto', 'json', 'log', 'search', 'diff', 'code' or 'text', "
               "not %R",
               value);
  return false;
}

// The dictionary of a transformer's function: the text (the input string
// itself when it comes back unchanged), the transformer and content type,
// then the transformer's counters.
PyObject* transformer_result(const InputText& input, std::string_view compressed, std::string_view transformer,
                             std::string_view content_type, std::span<const compress_core::Counter> counters) {
  ResultDict result;
  result.text_or_input("content", compressed, input)
      .text("transformer", transformer)
      .text("content_type", content_type)
      .counters(counters);
  return result.release();
}

// Runs `work` (the C++ part of the call, returning its result by value)
// with the lock released while the arguments are held, then `build` with
// the lock held to turn that result into a new dictionary.
template <typename Work, typename Build>
PyObject* run_released(std::span<PyObject* const> arguments, Work&& work, Build&& build) {
  // Takes strong references to every non-null argument before the lock is released. The views in
  // content, query and the like point into those objects, so they stay valid through both work and
  // build; the references are dropped when run_released returns, with the lock held again.
  const HeldArguments held(arguments);
  // call_guarded first runs the injected-fault check, then this lambda. without_gil takes the lock
  // back before work's result or exception leaves it, so build and the conversion of any C++
  // exception into a Python error both run with the lock held; an exception from work skips build.
  return call_guarded([&] { return build(without_gil(work)); });
}

}  // namespace

PyObject* detect_content_type(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature = signature("detect_content_type", kDetectParameters);
  // Every slot starts null; a slot that bind_arguments leaves unfilled stays null, and
  // HeldArguments skips it.
  std::array<PyObject*, kDetectParameters.size()> bound{};
  std::string_view content;
  // The conversions short-circuit left to right, so only the first failing argument sets the
  // Python error, and nullptr is returned with it set.
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("content", bound[0], content)) {
    return nullptr;
  }
  return run_released(
      bound, [&] { return classify_content(content); },
      [](const ContentClassification& classification) {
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
  // Initial values, equal to the defaults the module's doc string shows for these parameters.
  std::uint64_t max_files = 15, max_matches_per_file = 5, max_total_matches = 30;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("content", bound[0], content) ||
      !convert_optional_text("query", bound[1], query) || !convert_count("max_files", bound[2], max_files) ||
      !convert_count("max_matches_per_file", bound[3], max_matches_per_file) ||
      !convert_count("max_total_matches", bound[4], max_total_matches)) {
    return nullptr;
  }
  namespace search = brevault_port::transforms::search_compressor;
  return run_released(
      bound,
      [&] {
        // The config is built inside the work, with the lock released, from values already
        // converted while the lock was held; none of them touches a Python object.
        search::SearchCompressorConfig config;
        config.max_files = max_files;
        config.max_matches_per_file = max_matches_per_file;
        config.max_total_matches = max_total_matches;
        // An empty optional query reaches the compressor as an empty string.
        return search::SearchCompressor(config).compress(content, query.value_or(""), 1.0);
      },
      [&](const search::SearchCompressionResult& compression) {
        // {bound[0], content} pairs the original argument with its UTF-8 view, so
        // transformer_result can return that very string object when the compressed text comes
        // back unchanged.
        return transformer_result({bound[0], content}, compression.compressed, compress_core::kSearchTransformer,
                                  "search", compress_core::search_counters(compression));
      });
}

PyObject* compress_log(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature = signature("compress_log", kLogParameters);
  std::array<PyObject*, kLogParameters.size()> bound{};
  std::string_view content;
  // Initial values, matching the defaults in the module's doc string for compress_log.
  std::uint64_t context_lines = 3, max_lines = 100, min_lines_for_compression = 50, max_warnings = 5;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("content", bound[0], content) ||
      !convert_count("context_lines", bound[1], context_lines) || !convert_count("max_lines", bound[2], max_lines) ||
      !convert_count("min_lines_for_compression", bound[3], min_lines_for_compression) ||
      !convert_count("max_warnings", bound[4], max_warnings)) {
    return nullptr;
  }
  namespace logs = brevault_port::transforms::log_compressor;
  return run_released(
      bound,
      [&] {
        logs::LogCompressorConfig config;
        config.context_lines = context_lines;
        config.max_lines = max_lines;
        config.min_lines_for_compression = min_lines_for_compression;
        config.max_warnings = max_warnings;
        return logs::LogCompressor(config).compress_with_store(content, 1.0);
      },
      [&](const logs::LogCompressionResult& compression) {
        return transformer_result({bound[0], content}, compression.compressed, compress_core::kLogTransformer,
                                  "log", compress_core::log_counters(compression));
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
  namespace diff = brevault_port::transforms::diff_compressor;
  return run_released(
      bound,
      [&] {
        // The sink lives on the work's stack and config holds only its address, so the sink is
        // valid just while compress_with_store runs. Its methods take the lock back themselves,
        // which lets the compressor report while the lock is released.
        const PythonLoggingSink event_sink;
        diff::DiffCompressorConfig config;
        config.context_lines = context_lines;
        config.event_sink = &event_sink;
        return diff::DiffCompressor(config).compress_with_store(content, context);
      },
      [&](const diff::DiffCompressionResult& compression) {
        return transformer_result({bound[0], content}, compression.compressed, compress_core::kDiffTransformer,
                                  "diff", compress_core::diff_counters(compression));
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
  namespace crusher = brevault_port::transforms::smart_crusher;
  return run_released(
      bound,
      [&] {
        // As in compress_diff, the sink must outlive crush; that holds here because the crusher is
        // a temporary used within this one expression.
        const PythonLoggingSink event_sink;
        // The store belongs to this call: nothing filed outlives it.
        return crusher::build_document_crusher(&event_sink,
                                               std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>())
            .crush(content, query, bias);
      },
      [&](const crusher::DocumentCrush& crushed) {
        return transformer_result({bound[0], content}, crushed.output, compress_core::kJsonTransformer,
                                  "json", compress_core::json_counters(crushed));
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
  namespace code = brevault_port::transforms::code_compressor;
  // A default-constructed config: compress_code exposes only language and context, and both are
  // passed straight to compress_with.
  return run_released(
      bound,
      [&] { return code::CodeAwareCompressor(code::CodeCompressorConfig{}).compress_with(content, language, context); },
      [&](const code::CodeCompressionResult& compression) {
        return transformer_result({bound[0], content}, compression.compressed, compress_core::kCodeTransformer,
                                  "code", compress_core::code_counters(compression));
      });
}

PyObject* compress(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Unlike the other entry points, this Signature is written out with a third value, 1; the
  // module's doc string shows every parameter after content as keyword-only.
  static constexpr Signature kSignature{"compress", std::span<const char* const>(kCompressParameters), 1};
  std::array<PyObject*, kCompressParameters.size()> bound{};
  std::string_view content, query, context;
  std::optional<std::string_view> filename, language;
  compress_core::CompressConfig config;
  // Per the module's doc string, content may also be bytes holding UTF-8; kind and store are
  // converted straight into the config.
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) ||
      !convert_text_or_utf8("content", bound[0], content) || !convert_kind(bound[1], config.kind) || !convert_optional_text("filename", bound[2], filename) ||
      !convert_text("query", bound[3], query) || !convert_text("context", bound[4], context) ||
      !convert_optional_text("language", bound[5], language) || !convert_store("store", bound[6], config.store)) {
    return nullptr;
  }
  // The store is shared with other threads and with Python; it synchronises
  // its own use, and the held argument keeps its Python object alive.
  return run_released(
      bound,
      [&] {
        // filename falls back to an empty string when not given, while language keeps its empty
        // optional for the compressor to see.
        const PythonLoggingSink event_sink;
        config.filename = filename.value_or("");
        config.query = query;
        config.context = context;
        config.language = language;
        config.event_sink = &event_sink;
        return compress_core::compress(content, config);
      },
      [&](const compress_core::CompressResult& compression) {
        ResultDict result;
        // compression.text(content) yields the output text given the input. modified is true
        // exactly when returns_input is false, and ccr_keys becomes a list of strings.
        result.text_or_input("content", compression.text(content), {bound[0], content})
            .text("content_type", brevault_port::routing::kind_name(compression.kind))
            .text("route", compress_core::route_name(compression.route))
            .text("transformer", compression.transformer)
            .boolean("modified", !compression.returns_input)
            .counters(compression.counters)
            .text_list("ccr_keys", compression.ccr_keys);
        return result.release();
      });
}

}  // namespace tolvane_native
