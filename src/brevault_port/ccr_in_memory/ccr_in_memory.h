// The in-memory compressed-content store: a bounded table whose entries
// expire after a fixed time, safe for concurrent use. When full, it evicts
// entries in the order their keys were first filed, not by last use.
//
// Entries live in a map split into shards, each behind its own reader-writer
// lock; the filing order lives in a queue behind one more lock, the order
// lock. Lock order: the order lock first, shard locks inside it; no shard
// lock is ever held while the order lock is being taken.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "brevault_port/ccr/ccr.h"

namespace brevault_port::ccr_in_memory {

using TimePoint = std::chrono::steady_clock::time_point;
// Source of monotonic time readings; tests substitute their own.
using Clock = std::function<TimePoint()>;

inline constexpr std::uint64_t kMaxEntries = 1000;
// An entry exactly this old is still served; one any older is not.
inline constexpr std::chrono::seconds kTimeToLive{1800};

// The keys in filing order, behind a mutex that remembers whether a thread
// left it by an exception. Such a thread may have left the queue half
// updated, so from then on taking the lock is a fatal internal error, "ccr
// order mutex poisoned".
class OrderQueue {
 public:
  // Holds the lock for its lifetime and gives access to the keys.
  class Guard {
   public:
    explicit Guard(OrderQueue& queue);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    std::deque<std::string>& keys() { return queue_.keys_; }

   private:
    OrderQueue& queue_;
    int exceptions_on_entry_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::deque<std::string> keys_;
};

class InMemoryCcrStore final : public ccr::CcrStore {
 public:
  // Entries are aged on std::chrono::steady_clock.
  InMemoryCcrStore();
  explicit InMemoryCcrStore(Clock clock);

  void put(std::string_view key, std::string_view content) override;
  std::optional<std::string> get(std::string_view key) override;
  std::uint64_t len() const override;
  bool is_empty() const override;

 private:
  struct Entry {
    std::string content;
    TimePoint created_at;  // when filed or last overwritten
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> entries;
  };
  static constexpr std::size_t kShardCount = 16;

  Shard& shard_for(std::string_view key);
  bool expired(const Entry& entry) const;

  bool renew_existing(Shard& shard, std::string_view key, std::string_view content);
  // False when a concurrent writer created the entry first; it is replaced.
  bool insert_new(Shard& shard, std::string_view key, std::string_view content);
  void append_to_order(std::string_view key);
  void evict_oldest();
  void remove_entry(const std::string& key);

  bool remove_if_expired(Shard& shard, std::string_view key);
  std::optional<std::string> content_if_present(const Shard& shard, std::string_view key) const;

  Clock clock_;
  std::array<Shard, kShardCount> shards_;
  OrderQueue order_;
};

}  // namespace brevault_port::ccr_in_memory
