/*
 * Files an input under its content key once: a large input on a task the constructor starts, a
 * smaller one when file() is called.
 */
#include "brevault_port/compress/input_filing.h"

#include <system_error>

namespace brevault_port::compress {

InputFiling::InputFiling(ccr::CcrStore& store, std::string_view input) : store_(store), input_(input) {
  if (input.size() < kEarlyFilingBytes) return;
  try {
    early_ = std::async(std::launch::async, [&store, input] {
      std::string key = ccr::content_key(input);
      store.put(key, input);
      return key;
    });
    // Only a launched task counts, so file() then skips its own put.
    filed_ = true;
  } catch (const std::system_error&) {
    // No thread to be had (a process at its limit): filed when needed.
  }
}

InputFiling::~InputFiling() { wait(); }

const std::string& InputFiling::key() {
  // Cached, since the future's get() works only once.
  if (!key_) key_ = early_.valid() ? early_.get() : ccr::content_key(input_);
  return *key_;
}

void InputFiling::file() {
  const std::string& input_key = key();
  if (filed_) return;
  store_.put(input_key, input_);
  filed_ = true;
}

void InputFiling::wait() {
  if (early_.valid()) early_.wait();
}

}  // namespace brevault_port::compress
