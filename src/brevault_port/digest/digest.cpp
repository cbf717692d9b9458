#include "brevault_port/digest/digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "brevault_port/diagnostics/fatal.h"

namespace brevault_port::digest {

namespace {

template <std::size_t Size>
std::array<std::uint8_t, Size> evp_digest(const EVP_MD* algorithm, std::string_view data, const char* name) {
  std::array<std::uint8_t, Size> out{};
  unsigned int written = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &written, algorithm, nullptr) != 1 || written != Size) {
    diagnostics::fatal(std::string(name) + " digest must compute");
  }
  return out;
}

// RFC 1321: per-step additive constants (integer part of 2^32 * |sin(i + 1)|)
// and left-rotation amounts.
constexpr std::array<std::uint32_t, 64> kMd5Constants = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr std::array<int, 64> kMd5Rotations = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr std::array<std::uint32_t, 4> kMd5InitialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

using Md5Block = std::array<std::uint32_t, 16>;

std::uint32_t load_le32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// The padded block of a message of at most kMd5SingleBlockMaxBytes bytes: the
// message, a 1 bit, zeros, and the message length in bits (little-endian).
Md5Block padded_block(std::string_view data) {
  std::array<std::uint8_t, 64> bytes{};
  if (!data.empty()) std::memcpy(bytes.data(), data.data(), data.size());
  bytes[data.size()] = 0x80;
  const std::uint64_t bit_length = std::uint64_t{data.size()} * 8;
  for (std::size_t i = 0; i < 8; ++i) bytes[56 + i] = static_cast<std::uint8_t>(bit_length >> (8 * i));
  Md5Block block;
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = load_le32(bytes.data() + 4 * i);
  return block;
}

// One application of the compression function to the initial state, for
// `Lanes` blocks side by side; `words[i][lane]` is word i of a lane's block.
// Fully unrolled, every step's function, message index and constants fold
// away, and the lanes of a step are independent of each other.
template <std::size_t Lanes>
using LaneWords = std::array<std::array<std::uint32_t, Lanes>, 16>;
template <std::size_t Lanes>
using LaneState = std::array<std::array<std::uint32_t, Lanes>, 4>;

template <std::size_t Lanes>
LaneState<Lanes> md5_compress_initial(const LaneWords<Lanes>& words) {
  std::array<std::uint32_t, Lanes> a, b, c, d;
  a.fill(kMd5InitialState[0]);
  b.fill(kMd5InitialState[1]);
  c.fill(kMd5InitialState[2]);
  d.fill(kMd5InitialState[3]);
#pragma GCC unroll 64
  for (int step = 0; step < 64; ++step) {
    int index;
    if (step < 16) {
      index = step;
    } else if (step < 32) {
      index = (5 * step + 1) & 15;
    } else if (step < 48) {
      index = (3 * step + 5) & 15;
    } else {
      index = (7 * step) & 15;
    }
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
      std::uint32_t mixed;
      if (step < 16) {
        mixed = d[lane] ^ (b[lane] & (c[lane] ^ d[lane]));
      } else if (step < 32) {
        mixed = c[lane] ^ (d[lane] & (b[lane] ^ c[lane]));
      } else if (step < 48) {
        mixed = b[lane] ^ c[lane] ^ d[lane];
      } else {
        mixed = c[lane] ^ (b[lane] | ~d[lane]);
      }
      mixed += a[lane] + kMd5Constants[step] + words[index][lane];
      a[lane] = d[lane];
      d[lane] = c[lane];
      c[lane] = b[lane];
      b[lane] += std::rotl(mixed, kMd5Rotations[step]);
    }
  }
  LaneState<Lanes> state;
  for (std::size_t lane = 0; lane < Lanes; ++lane) {
    state[0][lane] = kMd5InitialState[0] + a[lane];
    state[1][lane] = kMd5InitialState[1] + b[lane];
    state[2][lane] = kMd5InitialState[2] + c[lane];
    state[3][lane] = kMd5InitialState[3] + d[lane];
  }
  return state;
}

void check_fits_one_block(std::string_view data) {
  if (data.size() > kMd5SingleBlockMaxBytes) diagnostics::fatal("single-block MD5 input must fit one block");
}

template <std::size_t Lanes>
void set_lane(LaneWords<Lanes>& words, std::size_t lane, std::string_view data) {
  const Md5Block block = padded_block(data);
  for (std::size_t i = 0; i < block.size(); ++i) words[i][lane] = block[i];
}

template <std::size_t Lanes>
Md5Digest lane_digest(const LaneState<Lanes>& state, std::size_t lane) {
  Md5Digest digest;
  for (std::size_t word = 0; word < state.size(); ++word) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      digest[4 * word + byte] = static_cast<std::uint8_t>(state[word][lane] >> (8 * byte));
    }
  }
  return digest;
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
  return evp_digest<std::tuple_size_v<Sha256Digest>>(EVP_sha256(), data, "SHA-256");
}

Md5Digest md5(std::string_view data) { return evp_digest<std::tuple_size_v<Md5Digest>>(EVP_md5(), data, "MD5"); }

Md5Digest md5_single_block(std::string_view data) {
  check_fits_one_block(data);
  LaneWords<1> words;
  set_lane(words, 0, data);
  return lane_digest(md5_compress_initial(words), 0);
}

void md5_single_block_many(std::span<const std::string_view> inputs, std::span<Md5Digest> digests) {
  if (digests.size() != inputs.size()) diagnostics::fatal("one MD5 digest per input");
  constexpr std::size_t kLanes = 4;
  for (std::size_t first = 0; first < inputs.size(); first += kLanes) {
    const std::size_t lanes = std::min(kLanes, inputs.size() - first);
    LaneWords<kLanes> words{};  // unused lanes digest zeros, and are dropped
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      check_fits_one_block(inputs[first + lane]);
      set_lane(words, lane, inputs[first + lane]);
    }
    const LaneState<kLanes> state = md5_compress_initial(words);
    for (std::size_t lane = 0; lane < lanes; ++lane) digests[first + lane] = lane_digest(state, lane);
  }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace brevault_port::digest
