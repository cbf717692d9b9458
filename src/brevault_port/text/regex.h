// Regular expressions on PCRE2 in UTF and Unicode-property mode: \d, \w, \s
// and \b are Unicode-aware, alternation is leftmost-first, named groups use
// the (?P<name>...) form. Built-in patterns are compiled once per process on
// first use (see `static_regex`) and JIT-compiled where the platform allows.
//
// Subjects must be valid UTF-8. Every text in this system is (it comes from
// Python strings and is only cut at ASCII bytes or decoded boundaries), so
// matching skips PCRE2's own UTF-8 validation.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace brevault_port::text {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - start; }
  std::string_view of(std::string_view text) const { return text.substr(start, end - start); }
};

class Regex;

// The capture groups of one match; group 0 is the whole match.
class Captures {
 public:
  std::optional<Span> group(std::size_t index) const;
  std::optional<Span> group(std::string_view name) const;
  std::optional<std::string_view> text(std::size_t index) const;
  std::optional<std::string_view> text(std::string_view name) const;
  Span whole() const { return *group(0); }

 private:
  friend class Regex;
  Captures(const Regex& regex, std::string_view subject, std::vector<std::optional<Span>> groups)
      : regex_(&regex), subject_(subject), groups_(std::move(groups)) {}
  const Regex* regex_;
  std::string_view subject_;
  std::vector<std::optional<Span>> groups_;
};

class Regex {
 public:
  // Compiles a pattern; nullopt when it is not a valid pattern.
  static std::optional<Regex> compile(std::string_view pattern);
  // Compiles a built-in pattern; a failure is a fatal internal error carrying
  // `fatal_message`.
  static Regex compile_or_fatal(std::string_view pattern, std::string_view fatal_message);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  bool is_match(std::string_view text) const;
  std::optional<Span> find(std::string_view text, std::size_t start = 0) const;
  std::optional<Captures> captures(std::string_view text, std::size_t start = 0) const;

  // Non-overlapping matches from left to right; an empty match moves the
  // search on by one character.
  std::vector<Span> find_all(std::string_view text) const;
  std::vector<std::string_view> split(std::string_view text) const;
  // Every match replaced by `replacement`, taken literally.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

  std::size_t group_count() const;
  std::optional<std::size_t> group_index(std::string_view name) const;

 private:
  struct CodeDeleter {
    void operator()(pcre2_real_code_8* code) const;
  };
  explicit Regex(pcre2_real_code_8* code);
  // Runs one match into `groups`; false when there is none.
  bool match_at(std::string_view text, std::size_t start, pcre2_real_match_data_8* data) const;
  std::unique_ptr<pcre2_real_code_8, CodeDeleter> code_;
};

// Built-in patterns live in function-local statics,
//   const Regex& pattern() { static const Regex r = Regex::compile_or_fatal(...); return r; }
// which C++ initialises exactly once even when first uses race.

// Escapes every character that has a meaning in a pattern.
std::string escape(std::string_view literal);

}  // namespace brevault_port::text
