// libFuzzer target for the JSON reader and writers (built and run by
// scripts/fuzz.sh).
//
// Checks, for any input: no crash or out-of-bounds read; `validate` agrees
// with `parse`; accepted documents read back equal after writing (with ASCII
// escaping only for valid UTF-8, as malformed bytes are escaped as U+FFFD);
// ASCII output stays ASCII even for malformed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brevault_port/json/reader.h"
#include "brevault_port/json/writer.h"
#include "brevault_port/text/unicode.h"
#include "fuzz_support.h"

namespace {

using namespace brevault_port::json;
using brevault_fuzz::require;

void check_round_trip(const Value& value, const WriteOptions& options) {
  std::string text;
  write_python_json_inner(value, text, options);
  const std::optional<Value> reread = parse(text);
  require(reread.has_value() && *reread == value);
  std::string again;
  write_python_json_inner(*reread, again, options);
  require(again == text);
}

bool is_valid_utf8(std::string_view bytes) {
  constexpr std::string_view kEncodedReplacement = "\xef\xbf\xbd";
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    if (brevault_port::text::decode_utf8(bytes, pos) == brevault_port::text::kReplacementCharacter &&
        bytes.substr(start, 3) != kEncodedReplacement) {
      return false;
    }
  }
  return true;
}

void check_ascii_escaping(std::string_view bytes) {
  std::string out;
  write_python_json_string(bytes, out, true);
  for (const char c : out) require(static_cast<unsigned char>(c) < 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Value> parsed = parse(text);
  const std::optional<Value::Kind> kind = validate(text);
  require(parsed.has_value() == kind.has_value());
  if (parsed) {
    require(parsed->kind() == *kind);
    check_round_trip(*parsed, WriteOptions{.compact = true});
    if (is_valid_utf8(text)) check_round_trip(*parsed, WriteOptions{.ensure_ascii = true});
  }
  check_ascii_escaping(text);
  return 0;
}
