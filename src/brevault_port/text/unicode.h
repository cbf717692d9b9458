// Unicode helpers over UTF-8 text. Case mapping and character properties
// come from ICU; plain ASCII input takes fast paths that give the same
// answers without leaving this file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevault_port::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

bool is_ascii(std::string_view text);

// The offset of the first byte of `bytes` that does not begin a well-formed
// UTF-8 sequence (an overlong form, a surrogate, a code point past U+10FFFF,
// a stray or missing continuation byte), or npos when there is none: what
// bytes must pass before they are treated as text.
std::size_t first_invalid_utf8(std::string_view bytes);

// Full Unicode lowercase mapping (one character may become several, e.g.
// U+0130 becomes "i̇"), with the context rule that turns a word-final capital
// sigma into "ς". Locale-independent.
std::string to_lowercase(std::string_view text);
void append_lowercase(std::string_view text, std::string& out);
// Lowers the ASCII capitals only; every other byte is appended as it is.
void append_ascii_lowercase(std::string_view text, std::string& out);

// Unicode White_Space and Uppercase properties.
bool is_white_space(char32_t code_point);
bool is_uppercase(char32_t code_point);

// Strips White_Space characters from the ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Number of code points.
std::size_t char_count(std::string_view text);

// Decodes the code point starting at `pos` and advances `pos` past it. A
// malformed sequence yields U+FFFD and advances by one byte, so a loop over
// any byte string always terminates.
char32_t decode_utf8(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t code_point);

}  // namespace brevault_port::text
