// The languages the code compressor reads, their names, and the guess of a
// text's language: a count of language-typical lines picks candidates, and a
// trial parse with each candidate's grammar picks the one with the fewest
// syntax errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brevault_port::transforms::code_compressor {

enum class CodeLanguage : std::uint8_t { Python, JavaScript, TypeScript, Go, Rust, Java, C, Cpp, Unknown };

inline constexpr std::array<std::string_view, 9> kLanguageNames = {
    "python", "javascript", "typescript", "go", "rust", "java", "c", "cpp", "unknown"};

inline constexpr std::string_view language_name(CodeLanguage language) {
  return kLanguageNames[static_cast<std::size_t>(language)];
}

// Exact, case-sensitive: "python" is a name, "Python", "py" and "c++" are not.
std::optional<CodeLanguage> from_name(std::string_view name);

struct LanguageDetection {
  CodeLanguage language = CodeLanguage::Unknown;
  // In [0.3, 1.0] for a detected language, 0.0 for `Unknown`.
  double confidence = 0.0;
};

// Lines of the content trimmed at both ends (pieces between "\n"), the
// measure of a file's length for detection confidence and line budgets.
std::uint64_t trimmed_line_count(std::string_view content);

// Patterns are counted in the first 5000 characters and trial parses read the
// first 10000, however long the content is.
LanguageDetection detect_language(std::string_view content);

// The language a caller names (any case; certain, confidence 1.0), or the
// detected one when no name is given. An unrecognised name, or "unknown",
// gives `Unknown` without trying detection.
LanguageDetection resolve_language(std::string_view content, std::optional<std::string_view> name);

}  // namespace brevault_port::transforms::code_compressor
