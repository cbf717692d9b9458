// libFuzzer target for the run ledger's reading of a command line: masking
// of secrets, the display form and the command's short name. The input's
// lines are the command's words.
//
// Checks, for any input: masking keeps the number of words and leaves a
// word either as it was or with the mask in it; masking twice changes
// nothing more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/ledger/command_line.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace ledger = brevault_port::ledger;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  const std::string_view text = as_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  for (const std::string_view line : split_lines(text)) words.emplace_back(line);
  const std::vector<std::string> masked = ledger::mask_secrets(words);
  require(masked.size() == words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    require(masked[i] == words[i] || masked[i].find(ledger::kMask) != std::string::npos);
  }
  require(ledger::mask_secrets(masked) == masked);
  ledger::join_words(masked);
  ledger::command_name(words);
  return 0;
}
