#include "brevault_port/ledger/command_line.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace brevault_port::ledger {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  return out;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A name (of an option, variable, header or URL parameter) names a secret
// when one of its parts, split at any non-alphanumeric byte, is a secret word
// or ends with one ("PGPASSWORD", "x-api-key", "AWS_SECRET_ACCESS_KEY").
bool names_secret(std::string_view name) {
  static constexpr std::array<std::string_view, 26> kWords = {
      "token", "tokens", "secret", "secrets", "password", "passwords", "passwd", "pass", "passphrase",
      "pwd",   "pw",     "auth",   "authorization", "credential", "credentials", "creds", "key", "apikey",
      "cookie", "cookies", "bearer", "session", "sessionid", "signature", "private", "jwt"};
  static constexpr std::array<std::string_view, 6> kSuffixes = {"token", "secret", "password", "passwd", "passphrase",
                                                                "key"};
  const std::string lowered = lower(name);
  std::size_t start = 0;
  while (start < lowered.size()) {
    std::size_t end = start;
    while (end < lowered.size() && is_alnum(lowered[end])) ++end;
    const std::string_view part = std::string_view(lowered).substr(start, end - start);
    if (!part.empty()) {
      if (std::find(kWords.begin(), kWords.end(), part) != kWords.end()) return true;
      for (std::string_view suffix : kSuffixes) {
        if (ends_with(part, suffix)) return true;
      }
    }
    start = end + 1;
  }
  return false;
}

// Well-known token shapes: a prefix that providers put in front of their
// tokens, followed by enough token characters to rule out ordinary words.
bool looks_like_token(std::string_view piece) {
  static constexpr std::array<std::string_view, 22> kPrefixes = {
      "ghp_",  "gho_",  "ghu_",  "ghs_",    "ghr_",     "github_pat_", "glpat-", "xoxb-", "xoxp-", "xoxa-", "xoxr-",
      "xoxs-", "sk-",   "sk_live_", "sk_test_", "rk_live_", "npm_",     "AKIA",  "ASIA",  "AIza",  "hf_",   "pypi-"};
  constexpr std::size_t kMinimumLength = 20;
  if (piece.size() < kMinimumLength) return false;
  const bool token_characters = std::all_of(piece.begin(), piece.end(), [](char c) {
    return is_alnum(c) || c == '_' || c == '-' || c == '.' || c == '=';
  });
  if (!token_characters) return false;
  const bool jwt = piece.starts_with("eyJ") && std::count(piece.begin(), piece.end(), '.') == 2;
  return jwt || std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return piece.starts_with(p); });
}

// Masks every token-shaped piece of a word, pieces being separated by the
// bytes that surround tokens in URLs, headers and assignments.
std::string mask_token_pieces(std::string_view word) {
  constexpr std::string_view kSeparators = " \t:=,;@/\"'?&#";
  std::string out;
  std::size_t start = 0;
  while (start <= word.size()) {
    std::size_t end = word.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = word.size();
    const std::string_view piece = word.substr(start, end - start);
    out += looks_like_token(piece) ? kMask : piece;
    if (end < word.size()) out += word[end];
    start = end + 1;
  }
  return out;
}

// "scheme://user:password@host/...?name=value": the password and every
// parameter whose name names a secret are masked.
std::string mask_url_credentials(std::string_view word) {
  const std::size_t scheme_end = word.find("://");
  if (scheme_end == std::string_view::npos) return std::string(word);
  std::string out(word.substr(0, scheme_end + 3));
  std::string_view rest = word.substr(scheme_end + 3);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) {
    out += authority.substr(0, authority.find(':') + 1);
    out += kMask;
    out += authority.substr(at);
  } else {
    out += authority;
  }
  rest = rest.substr(authority_end);
  const std::size_t query = rest.find('?');
  out += rest.substr(0, query == std::string_view::npos ? rest.size() : query);
  if (query == std::string_view::npos) return out;
  std::string_view parameters = rest.substr(query);
  while (!parameters.empty()) {
    // parameters starts with its separator ('?', '&' or '#').
    std::size_t end = parameters.find_first_of("&#", 1);
    if (end == std::string_view::npos) end = parameters.size();
    const std::string_view parameter = parameters.substr(0, end);
    const std::size_t equals = parameter.find('=');
    if (parameter[0] != '#' && equals != std::string_view::npos && names_secret(parameter.substr(1, equals - 1))) {
      out += parameter.substr(0, equals + 1);
      out += kMask;
    } else {
      out += parameter;
    }
    parameters = parameters.substr(end);
  }
  return out;
}

// "Authorization: Bearer abc" (a header given to curl, wget, git -c ...).
std::optional<std::string> mask_header(std::string_view word) {
  const std::size_t colon = word.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view name = word.substr(0, colon);
  const bool header_name = std::all_of(name.begin(), name.end(), [](char c) { return is_alnum(c) || c == '-'; });
  if (!header_name || !names_secret(name)) return std::nullopt;
  return std::string(name) + ": " + std::string(kMask);
}

std::string mask_value(std::string_view value) {
  if (std::optional<std::string> header = mask_header(value)) return *header;
  return mask_token_pieces(mask_url_credentials(value));
}

// NAME=value with a shell-variable-like name (dots and dashes allowed, as in
// "git -c user.password=..." or "make DB-PASS=...").
std::optional<std::size_t> assignment_equals(std::string_view word) {
  if (word.empty() || !(is_alnum(word[0]) || word[0] == '_') || (word[0] >= '0' && word[0] <= '9')) {
    return std::nullopt;
  }
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view name = word.substr(0, equals);
  const bool valid = std::all_of(name.begin(), name.end(),
                                 [](char c) { return is_alnum(c) || c == '_' || c == '.' || c == '-'; });
  return valid ? std::optional<std::size_t>(equals) : std::nullopt;
}

std::string_view base_name(std::string_view word) {
  const std::size_t slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// Which part of an option's value is the secret.
enum class SecretPart { kWhole, kAfterColon, kAfterPercent };

struct ToolOption {
  std::string_view tool;  // base name of the program, or a subcommand word
  std::string_view option;
  SecretPart part;
};

// Options through which well-known tools take a password or token as the
// next word (or attached: "-psecret"). "login" stands for the registry
// logins of docker, podman, nerdctl, helm and oras.
constexpr std::array<ToolOption, 27> kToolOptions = {{
    {"mysql", "-p", SecretPart::kWhole},       {"mariadb", "-p", SecretPart::kWhole},
    {"mysqldump", "-p", SecretPart::kWhole},   {"mysqladmin", "-p", SecretPart::kWhole},
    {"mysqlimport", "-p", SecretPart::kWhole}, {"mysqlcheck", "-p", SecretPart::kWhole},
    {"sshpass", "-p", SecretPart::kWhole},     {"login", "-p", SecretPart::kWhole},
    {"redis-cli", "-a", SecretPart::kWhole},   {"mongo", "-p", SecretPart::kWhole},
    {"mongosh", "-p", SecretPart::kWhole},     {"mongodump", "-p", SecretPart::kWhole},
    {"mongorestore", "-p", SecretPart::kWhole}, {"mongoexport", "-p", SecretPart::kWhole},
    {"mongoimport", "-p", SecretPart::kWhole}, {"zip", "-P", SecretPart::kWhole},
    {"unzip", "-P", SecretPart::kWhole},       {"7z", "-p", SecretPart::kWhole},
    {"7za", "-p", SecretPart::kWhole},         {"openssl", "-k", SecretPart::kWhole},
    {"sqlcmd", "-P", SecretPart::kWhole},      {"ldapsearch", "-w", SecretPart::kWhole},
    {"ldapmodify", "-w", SecretPart::kWhole},  {"ldapadd", "-w", SecretPart::kWhole},
    {"curl", "-u", SecretPart::kAfterColon},   {"curl", "--user", SecretPart::kAfterColon},
    {"smbclient", "-U", SecretPart::kAfterPercent},
}};

// The table's own name of a well-known tool (it outlives any word), or an
// empty view when NAME is none.
std::string_view known_tool(std::string_view name) {
  const auto* option =
      std::find_if(kToolOptions.begin(), kToolOptions.end(), [&](const ToolOption& o) { return o.tool == name; });
  return option == kToolOptions.end() ? std::string_view() : option->tool;
}

std::string mask_part(std::string_view value, SecretPart part) {
  if (part == SecretPart::kWhole) return std::string(kMask);
  const std::size_t separator = value.find(part == SecretPart::kAfterColon ? ':' : '%');
  if (separator == std::string_view::npos) return std::string(value);  // a user name alone
  return std::string(value.substr(0, separator + 1)) + std::string(kMask);
}

const ToolOption* tool_option(std::string_view tool, std::string_view word, bool attached) {
  for (const ToolOption& o : kToolOptions) {
    if (o.tool != tool) continue;
    if (!attached && word == o.option) return &o;
    // Only one-letter options take their value attached ("-psecret").
    if (attached && o.option.size() == 2 && word.size() > 2 && word.starts_with(o.option)) return &o;
  }
  return nullptr;
}

// The state of one pass over the words: the last well-known tool seen and
// how the next word is to be masked, if at all.
struct MaskState {
  std::string_view tool;
  std::optional<SecretPart> next_word;
};

std::string mask_word(std::string_view word, MaskState& state) {
  if (std::optional<SecretPart> part = std::exchange(state.next_word, std::nullopt)) {
    // A following option means the secret option was a flag after all.
    if (!word.starts_with("-")) return mask_part(word, *part);
  }
  if (const ToolOption* option = tool_option(state.tool, word, /*attached=*/false)) {
    state.next_word = option->part;
    return std::string(word);
  }
  if (const ToolOption* option = tool_option(state.tool, word, /*attached=*/true)) {
    return std::string(option->option) + mask_part(word.substr(2), option->part);
  }
  if (word.starts_with("-")) {
    const std::size_t name_start = word.find_first_not_of('-');
    const std::size_t equals = word.find('=');
    if (name_start != std::string_view::npos && equals == std::string_view::npos) {
      if (word.size() - name_start >= 2 && names_secret(word.substr(name_start))) state.next_word = SecretPart::kWhole;
      return mask_value(word);
    }
    if (name_start != std::string_view::npos && name_start < equals) {
      if (names_secret(word.substr(name_start, equals - name_start))) {
        return std::string(word.substr(0, equals + 1)) + std::string(kMask);
      }
      return std::string(word.substr(0, equals + 1)) + mask_value(word.substr(equals + 1));
    }
    return mask_value(word);
  }
  if (std::optional<std::size_t> equals = assignment_equals(word)) {
    if (names_secret(word.substr(0, *equals))) return std::string(word.substr(0, *equals + 1)) + std::string(kMask);
    return std::string(word.substr(0, *equals + 1)) + mask_value(word.substr(*equals + 1));
  }
  std::string masked = mask_value(word);
  // The tool is read from the masked word, so that masking the result again
  // meets the same tool ("pw:/curl" is masked as a header and names none).
  if (const std::string_view tool = known_tool(base_name(masked)); !tool.empty()) state.tool = tool;
  return masked;
}

bool needs_quotes(std::string_view word) {
  return word.empty() || !std::all_of(word.begin(), word.end(), [](char c) {
    return is_alnum(c) || std::string_view("_@%+=:,./*-").find(c) != std::string_view::npos;
  });
}

bool is_subcommand_word(std::string_view word) {
  return !word.empty() && !word.starts_with("-") &&
         std::all_of(word.begin(), word.end(), [](char c) { return is_alnum(c) || c == '-' || c == '_' || c == ':'; });
}

}  // namespace

std::vector<std::string> mask_secrets(std::span<const std::string> words) {
  std::vector<std::string> masked;
  masked.reserve(words.size());
  MaskState state;
  for (const std::string& word : words) masked.push_back(mask_word(word, state));
  return masked;
}

std::string join_words(std::span<const std::string> words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    if (!needs_quotes(word)) {
      out += word;
      continue;
    }
    out += '\'';
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

std::string command_name(std::span<const std::string> words) {
  static constexpr std::array<std::string_view, 8> kWrappers = {"env",  "sudo", "doas",    "nice",
                                                                "nohup", "time", "timeout", "command"};
  static constexpr std::array<std::string_view, 24> kWithSubcommands = {
      "git",   "cargo", "go",      "npm",  "pnpm",  "yarn",   "bun",  "deno",  "npx",    "docker", "podman", "kubectl",
      "helm",  "terraform", "gh",  "dotnet", "pip", "pip3",   "uv",   "poetry", "mvn",   "gradle", "gradlew", "make"};
  std::size_t i = 0;
  const auto skip_assignments_and_options = [&] {
    while (i < words.size() && (assignment_equals(words[i]) || words[i].starts_with("-") ||
                                (!words[i].empty() && words[i][0] >= '0' && words[i][0] <= '9'))) {
      ++i;
    }
  };
  while (i < words.size() && assignment_equals(words[i])) ++i;
  while (i < words.size() &&
         std::find(kWrappers.begin(), kWrappers.end(), base_name(words[i])) != kWrappers.end()) {
    ++i;
    skip_assignments_and_options();
  }
  if (i >= words.size()) return words.empty() ? std::string() : std::string(base_name(words[0]));
  const std::string program(base_name(words[i]));
  const bool has_next = i + 1 < words.size();
  if (program.starts_with("python") && has_next && words[i + 1] == "-m" && i + 2 < words.size()) {
    return program + " -m " + words[i + 2];
  }
  if (has_next && std::find(kWithSubcommands.begin(), kWithSubcommands.end(), program) != kWithSubcommands.end() &&
      is_subcommand_word(words[i + 1])) {
    return program + " " + words[i + 1];
  }
  return program;
}

}  // namespace brevault_port::ledger
