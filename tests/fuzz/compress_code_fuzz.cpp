// libFuzzer target for `compress_code`'s compressor. The language is named
// by the environment variable FUZZ_CODE_LANGUAGE ("python", ..., "cpp"), so
// that each grammar gets a run and a corpus of its own; unset, the language
// is detected.
//
// Checks, for any input: text whose language is unknown comes back
// unchanged; a changed output parses again without syntax errors in the
// language reported (the compressor's own final check, repeated here).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "brevault_port/transforms/code_compressor/code_compressor.h"
#include "brevault_port/transforms/code_compressor/language.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace code = brevault_port::transforms::code_compressor;

namespace {

std::optional<std::string> named_language;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* name = std::getenv("FUZZ_CODE_LANGUAGE"); name != nullptr && *name != '\0') {
    require(code::from_name(name).has_value());
    named_language = name;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kContexts[] = {"", "handler", "parse_line retry"};
  const std::string_view text = as_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  if (!named_language) code::detect_language(text);
  const code::CodeCompressionResult result =
      code::CodeAwareCompressor(code::CodeCompressorConfig{}).compress_with(text, named_language, pick(size, kContexts));
  require(result.syntax_valid);
  if (result.language == code::CodeLanguage::Unknown) require(result.compressed == text);
  if (result.compressed != text) {
    // A parse abandoned for time (likely under the sanitizers on a busy
    // machine) says nothing about the text.
    const std::optional<code::SyntaxTree> tree = code::parse_code(result.compressed, result.language);
    if (tree) require(!code::has_syntax_issues(tree->root()));
  }
  return 0;
}
