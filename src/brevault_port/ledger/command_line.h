// What the run ledger keeps of a command: its words with every secret-looking
// value masked, joined for display, and a short name to group runs by.
//
// Masking errs on the side of hiding: a value is masked when its option or
// variable name looks like it names a secret, when a well-known tool takes a
// secret as that option's value, or when the value has the shape of a
// well-known token. Nothing unmasked is ever kept beside the masked form.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevault_port::ledger {

inline constexpr std::string_view kMask = "***";

// The words with secret-looking values replaced by kMask:
//   --token=abc, --password abc, -password abc  (option names naming a secret)
//   PASSWORD=abc, GITHUB_TOKEN=abc               (variable assignments)
//   mysql -p abc, mysql -pabc, sshpass -p abc    (options of well-known tools)
//   https://user:abc@host, ...?api_key=abc       (URL credentials and parameters)
//   "Authorization: Bearer abc"                  (header-shaped words)
//   ghp_..., sk-..., AKIA..., eyJ...eyJ...      (well-known token shapes)
std::vector<std::string> mask_secrets(std::span<const std::string> words);

// The words joined by spaces, each quoted for a POSIX shell where it needs it.
std::string join_words(std::span<const std::string> words);

// A short name for grouping runs: the program's base name after leading
// assignments and wrappers (env, sudo, nice, ...), with the subcommand of
// tools that have them ("git log", "cargo test") and the module run by
// "python -m" ("python3 -m pytest").
std::string command_name(std::span<const std::string> words);

}  // namespace brevault_port::ledger
