// The filing of `compress()`'s whole input under its content key, for the
// logs, search results and diffs it leaves anything out of.
//
// A large input is hashed and filed at once, on a thread of its own, so that
// hashing it and copying it into the store overlap the transformer's run
// (on a 10 MB build log they cost about a third as much as compressing it);
// whether the output leaves anything out is known only afterwards, so such an
// input stays filed (and is listed among the call's keys) in the rare case
// that it does not. A smaller input is filed only when it must be: there a
// thread would cost more than it saves.
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brevault_port/ccr/ccr.h"

namespace brevault_port::compress {

// Inputs of at least this many bytes are filed while the transformer runs.
inline constexpr std::size_t kEarlyFilingBytes = std::size_t{256} << 10;

class InputFiling {
 public:
  // Starts filing `input` into `store` when it is large; both must outlive
  // this object.
  InputFiling(ccr::CcrStore& store, std::string_view input);
  // Waits for a filing begun early; its failure is not reported unless
  // key() or file() was asked for.
  ~InputFiling();
  InputFiling(const InputFiling&) = delete;
  InputFiling& operator=(const InputFiling&) = delete;

  // The input's content key; rethrows the failure of a filing begun early.
  const std::string& key();
  // Files the input under key() unless that was done early.
  void file();
  // Returns once a filing begun early has finished, failed or not.
  void wait();

 private:
  ccr::CcrStore& store_;
  std::string_view input_;
  std::future<std::string> early_;
  std::optional<std::string> key_;
  bool filed_ = false;
};

}  // namespace brevault_port::compress
