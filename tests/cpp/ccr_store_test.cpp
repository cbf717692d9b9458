/*
 * Exercises the in-memory CCR store through put, get, len and is_empty. It covers overwriting,
 * missing keys, first-filed eviction at 1000 entries, expiry against an injected clock, poisoning
 * of the order-queue lock, concurrent writers and a recording wrapper. Expiry tests hand a
 * ManualClock's source to the store, so time moves only when advance is called. The eviction tests
 * depend on a line of keys in filing order that reads and overwrites leave untouched, and on
 * expired entries staying counted until a read or an eviction removes them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/ccr/recording_store.h"
#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/diagnostics/fatal.h"

namespace bc = brevault_port::ccr;
namespace bcm = brevault_port::ccr_in_memory;

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// A clock that only moves when told to.
class ManualClock {
 public:
  // The lambda captures this, so the ManualClock must outlive any store built from its source.
  bcm::Clock source() {
    return [this] { return now_; };
  }
  void advance(nanoseconds step) { now_ += step; }

 private:
  // Starts at the default time point, and every put is stamped with this value until advance moves
  // it.
  bcm::TimePoint now_{};
};

// Key and content are both derived from i, so a test can check that every surviving key still maps
// to its own content; key_of(7) is "key-7".
std::string key_of(int i) { return "key-" + std::to_string(i); }
std::string content_of(int i) { return "content of " + std::to_string(i); }

// Files keys from, from+1, …, to-1 in ascending order, so fill(store, 0, 1000) puts exactly 1000
// entries with key_of(0) first in line for eviction.
void fill(bcm::InMemoryCcrStore& store, int from, int to) {
  for (int i = from; i < to; ++i) store.put(key_of(i), content_of(i));
}

// Only the two fixed results are pinned; for the third input, which holds a non-ASCII character,
// just the length and lowercase-hex form are checked.
TEST(CcrContentKey, IsTheFirstSixSha256BytesInLowercaseHex) {
  EXPECT_EQ(bc::content_key(""), "e3b0c44298fc");
  EXPECT_EQ(bc::content_key("abc"), "ba7816bf8f01");
  const std::string key = bc::content_key("{\"id\":1,\"name\":\"Ωmega\"}");
  ASSERT_EQ(key.size(), bc::kContentKeyLength);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// A missing key yields nullopt rather than an empty string, and a second put under the same key
// replaces the content without raising len.
TEST(CcrStoreBasics, PutGetOverwriteAndMissingKeys) {
  bcm::InMemoryCcrStore store;
  EXPECT_TRUE(store.is_empty());
  EXPECT_EQ(store.get("never filed"), std::nullopt);
  EXPECT_EQ(store.len(), 0u);

  store.put("k", "first");
  store.put("k", "second");
  EXPECT_EQ(store.get("k"), "second");
  EXPECT_EQ(store.len(), 1u);
  EXPECT_FALSE(store.is_empty());

  // The empty key and the empty content are ordinary values.
  store.put("", "");
  // Wrapping "" in an optional makes the comparison tell a stored empty content apart from a
  // missing key.
  EXPECT_EQ(store.get(""), std::optional<std::string>(""));
  store.put("empty content", "");
  EXPECT_EQ(store.get("empty content"), std::optional<std::string>(""));
  EXPECT_EQ(store.len(), 3u);
}

// put takes views, so the store must copy the bytes; changing the caller's strings afterwards must
// not reach the stored entry.
TEST(CcrStoreBasics, KeepsItsOwnCopies) {
  bcm::InMemoryCcrStore store;
  std::string key = "k";
  std::string content = "original";
  store.put(key, content);
  key[0] = 'x';
  content = "changed";
  EXPECT_EQ(store.get("k"), "original");
}

// The 1001st distinct key pushes out key 0, the first filed, and len stays at the bound of 1000.
TEST(CcrStoreEviction, TheThousandAndFirstKeyEvictsTheFirstFiled) {
  bcm::InMemoryCcrStore store;
  fill(store, 0, 1000);
  EXPECT_EQ(store.len(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(store.get(key_of(i)), content_of(i));

  store.put(key_of(1000), content_of(1000));
  EXPECT_EQ(store.len(), 1000u);
  EXPECT_EQ(store.get(key_of(0)), std::nullopt);
  for (int i = 1; i <= 1000; ++i) ASSERT_EQ(store.get(key_of(i)), content_of(i));
}

// Reading key 0 just before the overflow does not move it to the back, so eviction follows filing
// order rather than recent use.
TEST(CcrStoreEviction, ReadingDoesNotChangeTheOrder) {
  bcm::InMemoryCcrStore store;
  fill(store, 0, 1000);
  ASSERT_EQ(store.get(key_of(0)), content_of(0));
  store.put(key_of(1000), content_of(1000));
  EXPECT_EQ(store.get(key_of(0)), std::nullopt);
  EXPECT_EQ(store.get(key_of(1)), content_of(1));
}

// Overwriting a key while full adds no entry, so nothing is evicted, and the key keeps its
// original place in line.
TEST(CcrStoreEviction, OverwritingWhenFullEvictsNothingAndKeepsThePlace) {
  bcm::InMemoryCcrStore store;
  fill(store, 0, 1000);
  store.put(key_of(0), "renewed");
  EXPECT_EQ(store.len(), 1000u);
  EXPECT_EQ(store.get(key_of(0)), "renewed");
  EXPECT_EQ(store.get(key_of(999)), content_of(999));

  // Key 0 is still first in line.
  store.put(key_of(1000), content_of(1000));
  EXPECT_EQ(store.get(key_of(0)), std::nullopt);
  EXPECT_EQ(store.get(key_of(1)), content_of(1));
}

// Trace: "twice" is filed, expires and is removed by the read, yet its first place in line
// remains. Filing it again adds a second place, and 999 more keys bring len to 1000. The next new
// key evicts through the first place, which removes the live "twice". The one after that reaches
// the second place, finds no entry, and so goes on to key 0.
TEST(CcrStoreEviction, AKeyFiledTwiceIsEvictedAtItsFirstPlaceInLine) {
  ManualClock clock;
  bcm::InMemoryCcrStore store(clock.source());
  store.put("twice", "old");
  clock.advance(bcm::kTimeToLive + seconds(1));
  ASSERT_EQ(store.get("twice"), std::nullopt);  // removed; its key stays in line
  store.put("twice", "new");                    // in line a second time
  fill(store, 0, 999);
  ASSERT_EQ(store.len(), 1000u);

  // The first place in line removes the live entry filed under the key.
  store.put(key_of(999), content_of(999));
  EXPECT_EQ(store.get("twice"), std::nullopt);
  EXPECT_EQ(store.len(), 1000u);
  EXPECT_EQ(store.get(key_of(0)), content_of(0));

  // The second place finds no entry, so eviction goes on to the next key.
  store.put(key_of(1000), content_of(1000));
  EXPECT_EQ(store.len(), 1000u);
  EXPECT_EQ(store.get(key_of(0)), std::nullopt);
  EXPECT_EQ(store.get(key_of(1)), content_of(1));
}

// age is how far the clock moves after both puts; served says whether "k" must still be returned.
struct ExpiryCase {
  const char* name;
  nanoseconds age;
  bool served;
};

class CcrStoreExpiry : public ::testing::TestWithParam<ExpiryCase> {};

// The second entry makes len show whether the expired read removed "k": it drops from 2 to 1.
TEST_P(CcrStoreExpiry, ServesEntriesUpToExactlyTheTimeToLive) {
  ManualClock clock;
  bcm::InMemoryCcrStore store(clock.source());
  store.put("k", "v");
  store.put("other", "w");
  clock.advance(GetParam().age);
  if (GetParam().served) {
    EXPECT_EQ(store.get("k"), "v");
    EXPECT_EQ(store.len(), 2u);
  } else {
    EXPECT_EQ(store.get("k"), std::nullopt);
    EXPECT_EQ(store.len(), 1u);  // removed by the read
    EXPECT_EQ(store.get("k"), std::nullopt);
  }
}

// The boundary is inclusive: an age of exactly kTimeToLive is still served, while one nanosecond
// more is not.
INSTANTIATE_TEST_SUITE_P(CcrAges, CcrStoreExpiry,
                         ::testing::Values(ExpiryCase{"Fresh", nanoseconds(0), true},
                                           ExpiryCase{"ExactlyTheLimit", bcm::kTimeToLive, true},
                                           ExpiryCase{"OneNanosecondOver", bcm::kTimeToLive + nanoseconds(1), false},
                                           ExpiryCase{"AnHourOld", seconds(3600), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second put restamps the entry, so its age is measured from 1000 s and not from 0. This holds
// only while kTimeToLive is at least 1500 s.
TEST(CcrStoreExpiryRenewal, OverwritingRenewsTheTimestamp) {
  ManualClock clock;
  bcm::InMemoryCcrStore store(clock.source());
  store.put("k", "v1");
  clock.advance(seconds(1000));
  store.put("k", "v2");
  clock.advance(seconds(1500));  // 2500 s after the first put, 1500 s after the second
  EXPECT_EQ(store.get("k"), "v2");
}

// No sweep runs on expiry: expired entries still count in len, and the new key still evicts by
// filing order.
TEST(CcrStoreExpiryRenewal, ExpiredEntriesStillCountUntilRemoved) {
  ManualClock clock;
  bcm::InMemoryCcrStore store(clock.source());
  fill(store, 0, 1000);
  clock.advance(bcm::kTimeToLive + seconds(1));
  EXPECT_EQ(store.len(), 1000u);
  // No sweep: the new key still evicts the first filed one.
  store.put(key_of(1000), content_of(1000));
  EXPECT_EQ(store.len(), 1000u);
  EXPECT_EQ(store.get(key_of(1000)), content_of(1000));
}

// The guard is destroyed while a runtime_error is leaving its scope, which poisons the queue.
// Every later lock then throws FatalError with the shown message.
TEST(CcrOrderQueue, IsPoisonedByAnExceptionThatLeavesTheLock) {
  bcm::OrderQueue queue;
  queue.lock().keys().push_back("a");
  try {
    bcm::OrderQueue::Guard guard = queue.lock();
    guard.keys().push_back("b");
    throw std::runtime_error("failed while holding the order lock");
  } catch (const std::runtime_error&) {
  }
  try {
    queue.lock();
    FAIL() << "a poisoned lock was taken";
  } catch (const brevault_port::diagnostics::FatalError& error) {
    EXPECT_STREQ(error.what(), "ccr order mutex poisoned");
  }
  // The failed attempt released the mutex: taking it again fails the same way instead of blocking.
  EXPECT_THROW(queue.lock(), brevault_port::diagnostics::FatalError);
}

// The exception is caught before the guard's scope ends, so the guard is destroyed normally and
// the queue stays usable.
TEST(CcrOrderQueue, AnExceptionCaughtInsideTheLockDoesNotPoisonIt) {
  bcm::OrderQueue queue;
  {
    bcm::OrderQueue::Guard guard = queue.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_NO_THROW(queue.lock());
}

// The destructor takes and releases the lock while an unrelated exception is already unwinding;
// that guard does not count as left by an exception.
TEST(CcrOrderQueue, TakingTheLockWhileAnotherExceptionUnwindsDoesNotPoisonIt) {
  bcm::OrderQueue queue;
  struct TakesLockOnUnwind {
    bcm::OrderQueue& queue;
    ~TakesLockOnUnwind() { queue.lock().keys().push_back("during unwinding"); }
  };
  try {
    TakesLockOnUnwind taker{queue};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_NO_THROW(queue.lock());
}

// Shared by both concurrency tests; in the second it is also the allowed overshoot above
// kMaxEntries.
constexpr int kThreads = 4;

// Below the bound nothing may be lost, whatever the interleaving; shared keys
// end with one of the contents written to them.
TEST(CcrStoreConcurrency, ConcurrentWritersBelowTheBoundLoseNothing) {
  // 4 × 200 = 800 own keys plus 10 shared keys gives 810 entries, under the bound, so no eviction
  // may occur.
  bcm::InMemoryCcrStore store;
  constexpr int kKeysPerThread = 200;
  std::atomic<bool> torn_read = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, &torn_read, t] {
      for (int i = 0; i < kKeysPerThread; ++i) {
        const int id = t * kKeysPerThread + i;
        store.put(key_of(id), content_of(id));
        store.put("shared-" + std::to_string(i % 10), "writer " + std::to_string(t));
        // Reads a key owned by another thread: t = 3, i = 5 gives id 605 and key (605 + 200) % 800
        // = 5, which is thread 0's. Any content seen must be a whole "content of " string.
        const std::optional<std::string> neighbour = store.get(key_of((id + kKeysPerThread) % (kThreads * kKeysPerThread)));
        if (neighbour && neighbour->rfind("content of ", 0) != 0) torn_read = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_FALSE(torn_read);
  EXPECT_EQ(store.len(), static_cast<std::uint64_t>(kThreads * kKeysPerThread + 10));
  for (int id = 0; id < kThreads * kKeysPerThread; ++id) ASSERT_EQ(store.get(key_of(id)), content_of(id));
  for (int i = 0; i < 10; ++i) {
    const std::optional<std::string> shared = store.get("shared-" + std::to_string(i));
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->rfind("writer ", 0), 0u);
  }
}

// Past the bound, concurrent writers may overshoot it by about one entry
// each, and eviction never takes the store below it.
TEST(CcrStoreConcurrency, ConcurrentWritersPastTheBoundStayNearIt) {
  // 4 × 1500 = 6000 distinct keys, far past the bound, so eviction runs while the threads are
  // still writing.
  bcm::InMemoryCcrStore store;
  constexpr int kKeysPerThread = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kKeysPerThread; ++i) {
        const int id = t * kKeysPerThread + i;
        store.put(key_of(id), content_of(id));
        // Other threads may already have evicted this key, so nullopt is allowed; a value that is
        // present must be this key's own content.
        const std::optional<std::string> own = store.get(key_of(id));
        if (own) {
          EXPECT_EQ(*own, content_of(id));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_GE(store.len(), bcm::kMaxEntries);
  EXPECT_LE(store.len(), bcm::kMaxEntries + kThreads);
  // Every entry held is one that was filed, with its content.
  std::uint64_t present = 0;
  for (int id = 0; id < kThreads * kKeysPerThread; ++id) {
    const std::optional<std::string> content = store.get(key_of(id));
    if (!content) continue;
    ++present;
    EXPECT_EQ(*content, content_of(id));
  }
  // If the counts match, every held entry is one of the filed keys.
  EXPECT_EQ(present, store.len());
}

}  // namespace

namespace {

// A store whose puts fail for one key, as a full disk would.
class FailingStore final : public bc::CcrStore {
 public:
  void put(std::string_view key, std::string_view content) override {
    if (key == "fails") throw std::runtime_error("disk full");
    inner_.put(key, content);
  }
  std::optional<std::string> get(std::string_view key) override { return inner_.get(key); }
  std::uint64_t len() const override { return inner_.len(); }
  bool is_empty() const override { return inner_.is_empty(); }

 private:
  bcm::InMemoryCcrStore inner_;
};

// The key filed before wrapping is readable through the recorder but not listed. "b", filed twice,
// is listed once. The failed put is not listed. len delegates to the target: "filed before", "b"
// and "a" make 3.
TEST(CcrRecordingStore, ListsEachKeyFiledThroughItOnceInFilingOrder) {
  auto target = std::make_shared<FailingStore>();
  target->put("filed before", "not through the recorder");
  bc::RecordingStore recorder(target);
  recorder.put("b", "1");
  recorder.put("a", "2");
  recorder.put("b", "3");
  EXPECT_THROW(recorder.put("fails", "4"), std::runtime_error);
  EXPECT_EQ(recorder.filed_keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(target->get("b"), "3");
  EXPECT_EQ(recorder.get("filed before"), "not through the recorder");
  EXPECT_TRUE(recorder.contains("a"));
  EXPECT_EQ(recorder.len(), 3u);
}

}  // namespace
