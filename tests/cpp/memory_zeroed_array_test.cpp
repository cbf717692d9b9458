/*
 * Checks that ZeroedArray<T> gives count elements that all read as zero and keep what is written
 * up to the last index. Later arrays read as zero again after earlier ones were filled and
 * destroyed. A move passes the block on, size 0 holds nothing, and impossible sizes throw
 * std::bad_alloc. A size-parameterised fixture covers the first two points across small and large
 * arrays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "brevault_port/memory/zeroed_array.h"

namespace bm = brevault_port::memory;

namespace {

// On common ABIs Slot takes 16 bytes (8-byte key, 4-byte id, padding), which is why the sizes
// below divide 2 MiB by 16.
struct Slot {
  std::uint64_t key;
  std::uint32_t id;
};

// Sizes below the C-heap limit, at it, and well above, where each array has
// its own mapping aligned for huge pages.
class ZeroedArraySizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ZeroedArraySizes, StartsZeroedAndHoldsWhatIsWritten) {
  const std::size_t count = GetParam();
  bm::ZeroedArray<Slot> slots(count);
  ASSERT_EQ(slots.size(), count);
  EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](const Slot& s) { return s.key == 0 && s.id == 0; }));
  // The last element too: the whole requested size is usable.
  for (std::size_t i = 0; i < count; i += 4099) slots[i] = Slot{i + 1, static_cast<std::uint32_t>(i)};
  slots[count - 1] = Slot{UINT64_MAX, 7};
  for (std::size_t i = 0; i + 1 < count; i += 4099) EXPECT_EQ(slots[i].key, i + 1);
  EXPECT_EQ(slots[count - 1].key, UINT64_MAX);
}

TEST_P(ZeroedArraySizes, FreshArraysAreZeroedAgainAfterOthersWereReleased) {
  const std::size_t count = GetParam();
  // Each round fills its array with all ones before it is destroyed, so zeros in the next round
  // show a released block does not come back dirty.
  for (int round = 0; round < 3; ++round) {
    bm::ZeroedArray<std::uint64_t> words(count);
    EXPECT_TRUE(std::all_of(words.begin(), words.end(), [](std::uint64_t w) { return w == 0; })) << round;
    std::fill(words.begin(), words.end(), ~std::uint64_t{0});
  }
}

// (2 << 20) / 16 = 131072 Slots is exactly 2 MiB, so the middle three sizes sit just under, at and
// just over that mark, and 3,000,000 is far above it.
INSTANTIATE_TEST_SUITE_P(Sizes, ZeroedArraySizes,
                         ::testing::Values(std::size_t{1}, std::size_t{1000}, (std::size_t{2} << 20) / 16 - 1,
                                           (std::size_t{2} << 20) / 16, (std::size_t{2} << 20) / 16 + 1,
                                           std::size_t{3'000'000}));

TEST(ZeroedArray, MovesHandOverTheBlock) {
  bm::ZeroedArray<std::uint32_t> first(300'000);
  first[299'999] = 42;
  const std::uint32_t* block = first.begin();
  bm::ZeroedArray<std::uint32_t> second(std::move(first));
  // Pointer equality shows the move handed over the same block instead of allocating a new one.
  EXPECT_EQ(second.begin(), block);
  EXPECT_EQ(second[299'999], 42u);
  EXPECT_EQ(first.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from array is empty
  bm::ZeroedArray<std::uint32_t> third(10);
  // Move-assigning over a live 10-element array replaces it with the 300,000 elements moved in.
  third = std::move(second);
  EXPECT_EQ(third.size(), 300'000u);
  EXPECT_EQ(third[299'999], 42u);
}

TEST(ZeroedArray, AnEmptyArrayHoldsNoBlock) {
  bm::ZeroedArray<std::uint64_t> empty(0);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.begin(), empty.end());
}

TEST(ZeroedArray, ASizeBeyondMemoryIsRefused) {
  // SIZE_MAX / 8 Slots overflows the byte count, and 2^50 Slots is 2^54 bytes; both must throw
  // bad_alloc.
  EXPECT_THROW(bm::ZeroedArray<Slot>(SIZE_MAX / 8), std::bad_alloc);
  EXPECT_THROW(bm::ZeroedArray<Slot>(std::size_t{1} << 50), std::bad_alloc);
}

}  // namespace
