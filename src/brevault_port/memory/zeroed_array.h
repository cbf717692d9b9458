// Zero-filled arrays for large, short-lived hash tables. A table of a few
// slots per input line runs to tens of megabytes on a large input; taken from
// fresh anonymous memory it needs no clearing pass (the kernel hands out zero
// pages), and where the kernel offers transparent huge pages it is marked
// for them, so that it costs a handful of page faults instead of thousands
// and far fewer TLB misses while it is probed at random.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace brevault_port::memory {

// `bytes` zero bytes, aligned for any object; `bytes` must be above 0.
// Throws std::bad_alloc when the memory cannot be had.
void* allocate_zeroed(std::size_t bytes);

// Gives back a block from allocate_zeroed, with the same size.
void release_zeroed(void* block, std::size_t bytes) noexcept;

// A fixed-size array of `T`, every element starting as all-zero bytes. T must
// be trivially copyable and its all-zero form a valid value.
template <typename T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t size) : data_(size == 0 ? nullptr : allocate(size)), size_(size) {}
  ZeroedArray(ZeroedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    ZeroedArray(std::move(other)).swap(*this);
    return *this;
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ~ZeroedArray() {
    if (data_ != nullptr) release_zeroed(data_, size_ * sizeof(T));
  }

  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  void swap(ZeroedArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  static T* allocate(std::size_t size) {
    if (size > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_zeroed(size * sizeof(T)));
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace brevault_port::memory
