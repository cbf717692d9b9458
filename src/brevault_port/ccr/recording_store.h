// A store that files into another and remembers the keys filed through it,
// so that one call can report what it filed in a store shared with others.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "brevault_port/ccr/ccr.h"

namespace brevault_port::ccr {

class RecordingStore final : public CcrStore {
 public:
  explicit RecordingStore(std::shared_ptr<CcrStore> target) : target_(std::move(target)) {}

  void put(std::string_view key, std::string_view content) override;
  std::optional<std::string> get(std::string_view key) override { return target_->get(key); }
  bool contains(std::string_view key) override { return target_->contains(key); }
  std::uint64_t len() const override { return target_->len(); }
  bool is_empty() const override { return target_->is_empty(); }

  // The keys filed through this object, each once, in the order first filed.
  std::vector<std::string> filed_keys() const;

 private:
  std::shared_ptr<CcrStore> target_;
  mutable std::mutex mutex_;
  std::vector<std::string> keys_;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace brevault_port::ccr
