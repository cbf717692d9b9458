#include "brevault_port/ccr_in_memory/ccr_in_memory.h"

#include <exception>
#include <utility>

#include "brevault_port/diagnostics/fatal.h"

namespace brevault_port::ccr_in_memory {

OrderQueue::Guard::Guard(OrderQueue& queue) : queue_(queue), exceptions_on_entry_(std::uncaught_exceptions()) {
  queue_.mutex_.lock();
  if (queue_.poisoned_) {
    queue_.mutex_.unlock();
    diagnostics::fatal("ccr order mutex poisoned");
  }
}

OrderQueue::Guard::~Guard() {
  // An exception on its way out of the critical section: whatever it was
  // doing to the queue may be unfinished.
  if (std::uncaught_exceptions() > exceptions_on_entry_) queue_.poisoned_ = true;
  queue_.mutex_.unlock();
}

InMemoryCcrStore::InMemoryCcrStore() : InMemoryCcrStore([] { return std::chrono::steady_clock::now(); }) {}

InMemoryCcrStore::InMemoryCcrStore(Clock clock) : clock_(std::move(clock)) {
  for (Shard& shard : shards_) shard.entries.reserve(kMaxEntries / kShardCount);
}

InMemoryCcrStore::Shard& InMemoryCcrStore::shard_for(std::string_view key) {
  // The maps pick buckets from the low bits of the same hash, so shards take the high ones.
  return shards_[KeyHash{}(key) >> (8 * sizeof(std::size_t) - 4)];
}
static_assert(sizeof(std::size_t) == 8, "shard selection takes the top 4 bits of a 64-bit hash");

bool InMemoryCcrStore::expired(const Entry& entry) const { return clock_() - entry.created_at > kTimeToLive; }

void InMemoryCcrStore::put(std::string_view key, std::string_view content) {
  Shard& shard = shard_for(key);
  if (renew_existing(shard, key, content)) return;
  if (len() >= kMaxEntries) evict_oldest();
  if (insert_new(shard, key, content)) append_to_order(key);
}

bool InMemoryCcrStore::renew_existing(Shard& shard, std::string_view key, std::string_view content) {
  std::unique_lock lock(shard.mutex);
  const auto found = shard.entries.find(key);
  if (found == shard.entries.end()) return false;
  found->second.content.assign(content);
  found->second.created_at = clock_();
  return true;
}

bool InMemoryCcrStore::insert_new(Shard& shard, std::string_view key, std::string_view content) {
  std::string owned_key(key);
  Entry entry{std::string(content), clock_()};
  std::unique_lock lock(shard.mutex);
  return shard.entries.insert_or_assign(std::move(owned_key), std::move(entry)).second;
}

void InMemoryCcrStore::append_to_order(std::string_view key) {
  std::string owned_key(key);
  OrderQueue::Guard order = order_.lock();
  order.keys().push_back(std::move(owned_key));
}

void InMemoryCcrStore::evict_oldest() {
  OrderQueue::Guard order = order_.lock();
  // Counted again under the order lock: a concurrent writer may have evicted already.
  while (len() >= kMaxEntries && !order.keys().empty()) {
    const std::string oldest = std::move(order.keys().front());
    order.keys().pop_front();
    remove_entry(oldest);
  }
}

void InMemoryCcrStore::remove_entry(const std::string& key) {
  Shard& shard = shard_for(key);
  std::unique_lock lock(shard.mutex);
  shard.entries.erase(key);
}

std::optional<std::string> InMemoryCcrStore::get(std::string_view key) {
  Shard& shard = shard_for(key);
  {
    std::shared_lock lock(shard.mutex);
    const auto found = shard.entries.find(key);
    if (found == shard.entries.end()) return std::nullopt;
    if (!expired(found->second)) return found->second.content;
  }
  if (remove_if_expired(shard, key)) return std::nullopt;
  // Between the two locks the entry vanished or a concurrent put renewed it.
  return content_if_present(shard, key);
}

bool InMemoryCcrStore::remove_if_expired(Shard& shard, std::string_view key) {
  std::unique_lock lock(shard.mutex);
  const auto found = shard.entries.find(key);
  if (found == shard.entries.end() || !expired(found->second)) return false;
  shard.entries.erase(found);
  return true;
}

std::optional<std::string> InMemoryCcrStore::content_if_present(const Shard& shard, std::string_view key) const {
  std::shared_lock lock(shard.mutex);
  const auto found = shard.entries.find(key);
  if (found == shard.entries.end()) return std::nullopt;
  return found->second.content;
}

std::uint64_t InMemoryCcrStore::len() const {
  // Each shard under its own shared lock, one after the other: the sum is
  // not a snapshot, which is why the entry limit is a soft bound.
  std::uint64_t count = 0;
  for (const Shard& shard : shards_) {
    std::shared_lock lock(shard.mutex);
    count += shard.entries.size();
  }
  return count;
}

bool InMemoryCcrStore::is_empty() const { return len() == 0; }

}  // namespace brevault_port::ccr_in_memory
