#include "brevault_port/ccr/recording_store.h"

namespace brevault_port::ccr {

void RecordingStore::put(std::string_view key, std::string_view content) {
  target_->put(key, content);
  // Recorded once filed: a put that failed filed nothing.
  std::lock_guard lock(mutex_);
  if (seen_.insert(std::string(key)).second) keys_.emplace_back(key);
}

std::vector<std::string> RecordingStore::filed_keys() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

}  // namespace brevault_port::ccr
