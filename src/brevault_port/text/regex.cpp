/*
 * Wraps PCRE2 patterns compiled in UTF and Unicode-property mode for searching UTF-8 text.
 * `compile` builds the code, tries to JIT it, and hands it to a `Regex`, which owns it through a
 * `unique_ptr` with a deleter that frees it. Every search goes through `match_at`, which skips
 * PCRE2's UTF-8 check and falls back to the interpreter when the JIT stack runs out. `find_all`
 * steps from match to match with `next_search_start`, and `split` and `replace_all` cut the text
 * at its spans. A `Captures` keeps a pointer to its `Regex` and a view of the subject, so both
 * must outlive it.
 */
#include "brevault_port/text/regex.h"

#include <pcre2.h>

#include "brevault_port/diagnostics/fatal.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::text {

namespace {

constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP;

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

MatchData make_match_data(const pcre2_code* code) {
  MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
  // The pattern-sized block comes back null only when memory cannot be had, and that becomes
  // `bad_alloc` so that no caller ever holds a null block.
  if (!data) throw std::bad_alloc();
  return data;
}

// Where the next search starts after a match: past it, or one character on
// when it was empty so that iteration always progresses.
std::size_t next_search_start(std::string_view text, const Span& match) {
  if (match.end > match.start) return match.end;
  // With text "ab" and an empty match at 2, this returns 3, past the end, so the `start <=
  // text.size()` loop in `find_all` stops.
  if (match.end >= text.size()) return text.size() + 1;
  // An empty match inside the text steps over a whole UTF-8 character, so the next start stays on
  // a character boundary as unchecked UTF matching needs; an empty match at 0 before the two-byte
  // "é" gives 2.
  std::size_t pos = match.end;
  decode_utf8(text, pos);
  return pos;
}

}  // namespace

void Regex::CodeDeleter::operator()(pcre2_code* code) const { pcre2_code_free(code); }

Regex::Regex(pcre2_code* code) : code_(code) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::optional<Regex> Regex::compile(std::string_view pattern) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions,
                                   &error_code, &error_offset, nullptr);
  if (code == nullptr) return std::nullopt;
  // JIT is an optimisation only: when it is unavailable the interpreter runs.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  // Ownership passes to `code_`, which frees the code when this `Regex` is destroyed or assigned
  // over.
  return Regex(code);
}

Regex Regex::compile_or_fatal(std::string_view pattern, std::string_view fatal_message) {
  std::optional<Regex> regex = compile(pattern);
  if (!regex) diagnostics::fatal(std::string(fatal_message));
  return std::move(*regex);
}

bool Regex::match_at(std::string_view text, std::size_t start, pcre2_match_data* data) const {
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // A negative result means no match or an error; 0 or more means a match whose offsets are now in
  // `data`.
  int rc = pcre2_match(code_.get(), subject, text.size(), start, PCRE2_NO_UTF_CHECK, data, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    // The JIT's fixed machine stack was too small for this subject; the
    // interpreter keeps its backtracking state on the heap.
    rc = pcre2_match(code_.get(), subject, text.size(), start, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, data, nullptr);
  }
  // Resource limits (match or depth limit) count as no match.
  return rc >= 0;
}

std::optional<Span> Regex::find(std::string_view text, std::size_t start) const {
  // A start past the end yields no match instead of handing PCRE2 an out-of-range offset.
  if (start > text.size()) return std::nullopt;
  MatchData data = make_match_data(code_.get());
  if (!match_at(text, start, data.get())) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  return Span{ovector[0], ovector[1]};
}

// A yes-or-no match needs no groups, so one match block of one pair per
// thread serves every pattern (a shorter block than the pattern's groups only
// leaves them unrecorded) and a test allocates nothing.
bool Regex::is_match(std::string_view text) const {
  thread_local const MatchData data = [] {
    MatchData block(pcre2_match_data_create(1, nullptr));
    if (!block) throw std::bad_alloc();
    return block;
  }();
  return match_at(text, 0, data.get());
}

std::optional<Captures> Regex::captures(std::string_view text, std::size_t start) const {
  if (start > text.size()) return std::nullopt;
  MatchData data = make_match_data(code_.get());
  if (!match_at(text, start, data.get())) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // The capture count leaves out group 0, hence the + 1. Groups that took no part are
  // `PCRE2_UNSET` and stay nullopt, so "(a)|(b)" on "b" leaves group 1 empty.
  std::vector<std::optional<Span>> groups(group_count() + 1);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (ovector[2 * i] != PCRE2_UNSET) groups[i] = Span{ovector[2 * i], ovector[2 * i + 1]};
  }
  return Captures(*this, text, std::move(groups));
}

std::vector<Span> Regex::find_all(std::string_view text) const {
  std::vector<Span> matches;
  // One block serves every iteration because each match's offsets are copied out before the next
  // run overwrites them.
  MatchData data = make_match_data(code_.get());
  // Letting `start` equal the size finds an empty match at the very end: "x*" on "ab" gives [0,0],
  // [1,1] and [2,2].
  for (std::size_t start = 0; start <= text.size();) {
    if (!match_at(text, start, data.get())) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const Span match{ovector[0], ovector[1]};
    matches.push_back(match);
    start = next_search_start(text, match);
  }
  return matches;
}

std::vector<std::string_view> Regex::split(std::string_view text) const {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  // There is always one piece more than there are matches, and a match at either end yields an
  // empty piece: "," on ",a" splits into "" and "a".
  for (const Span& match : find_all(text)) {
    pieces.push_back(text.substr(piece_start, match.start - piece_start));
    piece_start = match.end;
  }
  pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  // The text's size is only a first guess, since the replacement may be longer or shorter than
  // what it replaces.
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const Span& match : find_all(text)) {
    out.append(text, copied, match.start - copied);
    out.append(replacement);
    copied = match.end;
  }
  out.append(text, copied);
  return out;
}

std::size_t Regex::group_count() const {
  uint32_t count = 0;
  // The return code is not checked, so `count` stays 0 if the query fails.
  pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &count);
  return count;
}

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  // PCRE2 reads the name up to a NUL, which a `string_view` need not end in, so it is copied
  // first.
  const std::string terminated(name);
  const int index = pcre2_substring_number_from_name(code_.get(), reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

std::optional<Span> Captures::group(std::size_t index) const {
  // An index beyond the pattern's groups answers like a group that did not take part.
  if (index >= groups_.size()) return std::nullopt;
  return groups_[index];
}

std::optional<Span> Captures::group(std::string_view name) const {
  // The name is looked up in the `Regex` that made these captures, so that `Regex` must still
  // exist.
  const std::optional<std::size_t> index = regex_->group_index(name);
  if (!index) return std::nullopt;
  return group(*index);
}

std::optional<std::string_view> Captures::text(std::size_t index) const {
  const std::optional<Span> span = group(index);
  if (!span) return std::nullopt;
  return span->of(subject_);
}

std::optional<std::string_view> Captures::text(std::string_view name) const {
  const std::optional<Span> span = group(name);
  if (!span) return std::nullopt;
  return span->of(subject_);
}

std::string escape(std::string_view literal) {
  std::string out;
  // At worst every byte gains a backslash; "a.b" becomes "a\.b".
  out.reserve(literal.size() * 2);
  for (const char c : literal) {
    // Bytes at or above 0x80 count as word bytes, so a multi-byte character is never split by an
    // inserted backslash.
    const bool is_word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         static_cast<unsigned char>(c) >= 0x80;
    if (!is_word && c != ' ') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace brevault_port::text
