#include "brevault_port/routing/log_line_forms.h"

#include <algorithm>
#include <array>

namespace brevault_port::routing {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_word(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// Printable ASCII other than the space: what a token of these forms is made
// of (the patterns' "\S" takes more, which only widens what they accept).
bool is_token_byte(char c) { return c > ' ' && c < 0x7F; }

// Reads a line from the front, one expected piece at a time; a piece that is
// not there leaves the reader failed, and every later read fails too.
class Reader {
 public:
  explicit Reader(std::string_view line) : line_(line) {}

  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= line_.size(); }
  char peek() const { return at_end() ? '\0' : line_[pos_]; }

  Reader& optional(char c) {
    if (ok_ && peek() == c) ++pos_;
    return *this;
  }
  Reader& one_of(std::string_view chars) {
    ok_ = ok_ && !at_end() && chars.find(line_[pos_]) != std::string_view::npos;
    if (ok_) ++pos_;
    return *this;
  }
  Reader& literal(std::string_view text) {
    ok_ = ok_ && line_.substr(pos_).starts_with(text);
    if (ok_) pos_ += text.size();
    return *this;
  }
  // Between `least` and `most` digits, as many as there are.
  Reader& digits(std::size_t least, std::size_t most) {
    std::size_t count = 0;
    while (ok_ && count < most && is_digit(peek())) ++pos_, ++count;
    ok_ = ok_ && count >= least;
    return *this;
  }
  // A run of the bytes `belongs` accepts, at least one.
  template <typename Predicate>
  Reader& run(Predicate belongs) {
    const std::size_t start = pos_;
    while (ok_ && !at_end() && belongs(line_[pos_])) ++pos_;
    ok_ = ok_ && pos_ > start;
    return *this;
  }
  Reader& spaces() {
    while (ok_ && peek() == ' ') ++pos_;
    return *this;
  }
  // The piece read so far ends a word: the line ends or a non-word ASCII
  // byte follows.
  bool at_word_end() const {
    return ok_ && (at_end() || (static_cast<unsigned char>(line_[pos_]) < 0x80 && !is_ascii_word(line_[pos_])));
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// "2024-03-01 07:02", "[2024/03/01T7:02", "2024.03.01_07:02".
bool opens_with_date_and_time(std::string_view line) {
  Reader reader(line);
  reader.optional('[').digits(4, 4).one_of("-/.").digits(2, 2).one_of("-/.").digits(2, 2);
  if (reader.ok() && (reader.peek() == 'T' || reader.peek() == ' ' || reader.peek() == '_')) reader.one_of("T _");
  return reader.digits(1, 2).literal(":").digits(2, 2).ok();
}

// "07:02:47", "[7:02:47.123]".
bool opens_with_clock_time(std::string_view line) {
  Reader reader(line);
  reader.optional('[').digits(1, 2).literal(":").digits(2, 2).literal(":").digits(2, 2);
  return reader.at_word_end();
}

// "Jan" to "Dec", compared as one number of three bytes.
bool is_month_name(std::string_view word) {
  constexpr auto pack = [](std::string_view name) {
    return static_cast<unsigned>(static_cast<unsigned char>(name[0])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(name[1])) << 8 | static_cast<unsigned char>(name[2]);
  };
  static constexpr std::array<unsigned, 12> kMonths = {
      pack("Jan"), pack("Feb"), pack("Mar"), pack("Apr"), pack("May"), pack("Jun"),
      pack("Jul"), pack("Aug"), pack("Sep"), pack("Oct"), pack("Nov"), pack("Dec")};
  if (word.size() != 3) return false;
  const unsigned packed = pack(word);
  return std::find(kMonths.begin(), kMonths.end(), packed) != kMonths.end();
}

// "Jun 14 15:16:01", "Jun  5 02:04:59".
bool opens_with_syslog_date(std::string_view line) {
  const std::size_t start = line.starts_with('[') ? 1 : 0;
  if (!is_month_name(line.substr(start, 3))) return false;
  Reader reader(line.substr(start + 3));
  reader.literal(" ").one_of(" 0123456789").digits(1, 1).literal(" ").digits(2, 2).literal(":").digits(2, 2);
  return reader.literal(":").digits(2, 2).ok();
}

// The first token after leading white space, and whether a space or the
// line's end follows it.
struct FirstToken {
  std::string_view token;
  std::string_view after;
};

FirstToken first_token(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  std::size_t end = start;
  while (end < line.size() && is_token_byte(line[end])) ++end;
  return FirstToken{line.substr(start, end - start), line.substr(end)};
}

// "tests/test_x.py::test_y PASSED [ 10%]", "tests/test_x.py::Case::test_y".
bool is_test_node_line(std::string_view line) {
  const auto [token, after] = first_token(line);
  const std::size_t colons = token.find("::", 1);
  return colons != std::string_view::npos && colons + 2 < token.size() && (after.empty() || after.front() == ' ');
}

// "tests/test_x.py ..F.sx   [ 10%]".
bool is_test_progress_line(std::string_view line) {
  const auto [token, after] = first_token(line);
  if (token.empty() || token.data() != line.data()) return false;
  Reader reader(after);
  reader.literal(" ").run([](char c) { return std::string_view(".FsExX").find(c) != std::string_view::npos; });
  return reader.literal(" ").spaces().literal("[").spaces().digits(1, 3).literal("%]").ok();
}

// "===== test session starts =====", "== 1 failed, 2 passed in 0.05s ==".
bool is_section_banner(std::string_view line) {
  Reader reader(line);
  reader.run([](char c) { return c == '='; });
  const std::size_t opening = reader.pos();
  // The patterns' "." may not take a carriage return.
  return reader.literal(" ").ok() && opening >= 3 && line.ends_with("===") && line.size() - 3 > opening &&
         line.find('\r') == std::string_view::npos;
}

// "collected 306 items", "collected 1 item".
bool is_collected_count(std::string_view line) {
  return Reader(line).literal("collected ").digits(1, 9).literal(" item").ok();
}

}  // namespace

bool has_common_log_form(std::string_view line) {
  if (line.empty()) return false;
  if (is_digit(line[0]) || line[0] == '[') {
    return opens_with_date_and_time(line) || opens_with_clock_time(line) || opens_with_syslog_date(line);
  }
  if (line[0] >= 'A' && line[0] <= 'S' && opens_with_syslog_date(line)) return true;
  if ((line[0] == '=' && is_section_banner(line)) || (line[0] == 'c' && is_collected_count(line))) return true;
  return is_test_node_line(line) || is_test_progress_line(line);
}

}  // namespace brevault_port::routing
