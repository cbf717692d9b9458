#include "brevault_port/digest/digest.h"

#include <openssl/evp.h>

#include <algorithm>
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

std::uint32_t load_le32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// Lanes of 32-bit words, one per block digested side by side: a vector of
// the compiler's, so that every operation of a step is one instruction over
// all lanes, or a few where the processor's vectors are narrower. Twice as
// many lanes as one vector register holds keep two independent chains of
// steps in flight, which nearly doubles the throughput.
typedef std::uint32_t FourLanes __attribute__((vector_size(16)));
typedef std::uint32_t EightLanes __attribute__((vector_size(32)));
typedef std::uint32_t SixteenLanes __attribute__((vector_size(64)));
typedef std::uint32_t ThirtyTwoLanes __attribute__((vector_size(128)));

template <typename Lanes>
constexpr std::size_t kLaneCount = sizeof(Lanes) / sizeof(std::uint32_t);

// Word i of the lanes' blocks, and the four state words of their digests.
template <typename Lanes>
using LaneWords = std::array<Lanes, 16>;
template <typename Lanes>
using LaneState = std::array<Lanes, 4>;

// Where a block holds its length in bits: inputs fit one block, so the
// length's high word is zero.
constexpr std::size_t kLengthWord = 14;

// The message word that step `step` adds.
constexpr std::size_t message_index(int step) {
  if (step < 16) return step;
  if (step < 32) return (5 * step + 1) & 15;
  if (step < 48) return (3 * step + 5) & 15;
  return (7 * step) & 15;
}

// The initial state and each step's constant, with the block's constant
// word folded in, in every lane. Read from memory, each is an operand of an
// addition; a constant the compiler sees would be built in a register at
// every use instead (three instructions each).
template <typename Lanes>
struct SplatConstants {
  LaneState<Lanes> initial;
  std::array<Lanes, 64> steps;
};

template <typename Lanes, typename Block>
const SplatConstants<Lanes>& splat_constants() {
  static const SplatConstants<Lanes> constants = [] {
    SplatConstants<Lanes> made;
    for (std::size_t word = 0; word < made.initial.size(); ++word) {
      made.initial[word] = Lanes{} + kMd5InitialState[word];
    }
    for (int step = 0; step < 64; ++step) {
      made.steps[step] = Lanes{} + (kMd5Constants[step] + Block::constant(message_index(step)));
    }
    return made;
  }();
  // Hides the values from the optimiser, which would otherwise fold them
  // back into immediates.
  const SplatConstants<Lanes>* opaque = &constants;
  asm("" : "+r"(opaque));
  return *opaque;
}

// One application of the compression function to the initial state, for
// every lane. `block` says which message words vary between lanes
// (`varies(index)`, the words then in `word(index)`) and what every other
// word is (`constant(index)`, the same in every lane, and added with the
// step's constant from `splat_constants<Lanes, Block>()`). Fully unrolled,
// every step's function, message index and rotation fold away. Inlined into
// its callers, so that each is compiled for its caller's instruction set.
template <typename Lanes, typename Block>
[[gnu::always_inline]] inline LaneState<Lanes> md5_compress_initial(const Block& block,
                                                                    const SplatConstants<Lanes>& constants) {
  Lanes a = constants.initial[0];
  Lanes b = constants.initial[1];
  Lanes c = constants.initial[2];
  Lanes d = constants.initial[3];
#pragma GCC unroll 64
  for (int step = 0; step < 64; ++step) {
    Lanes mixed;
    if (step < 16) {
      mixed = d ^ (b & (c ^ d));
    } else if (step < 32) {
      mixed = c ^ (d & (b ^ c));
    } else if (step < 48) {
      mixed = b ^ c ^ d;
    } else {
      mixed = c ^ (b | ~d);
    }
    mixed += a + constants.steps[step];
    if (Block::varies(message_index(step))) mixed += block.word(message_index(step));
    a = d;
    d = c;
    c = b;
    const int rotation = kMd5Rotations[step];
    b += (mixed << rotation) | (mixed >> (32 - rotation));
  }
  return {a + constants.initial[0], b + constants.initial[1], c + constants.initial[2], d + constants.initial[3]};
}

// Blocks of messages of any length up to the limit, where only words
// [0, MessageWords) and the length word can be other than zero.
template <typename Lanes, std::size_t MessageWords>
struct PaddedBlocks {
  LaneWords<Lanes> words;
  static constexpr bool varies(std::size_t index) { return index < MessageWords || index == kLengthWord; }
  static constexpr std::uint32_t constant(std::size_t) { return 0; }
  const Lanes& word(std::size_t index) const { return words[index]; }
};

void check_fits_one_block(std::string_view data) {
  if (data.size() > kMd5SingleBlockMaxBytes) diagnostics::fatal("single-block MD5 input must fit one block");
}

// The words of a block that hold a message of `size` bytes and its 1 bit.
constexpr std::size_t message_words(std::size_t size) { return size / 4 + 1; }

// Writes the padded block of `data` into a lane of `words`, whose words
// [0, MessageWords) are zero where the message does not reach: only those
// holding the message and its 1 bit, and the length word, are not zero.
template <typename Lanes>
void set_lane(LaneWords<Lanes>& words, std::size_t lane, std::string_view data) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::size_t whole_words = data.size() / 4;
  for (std::size_t i = 0; i < whole_words; ++i) words[i][lane] = load_le32(bytes + 4 * i);
  // The last bytes of the message, then the 1 bit.
  const std::size_t tail = data.size() % 4;
  std::uint32_t last = std::uint32_t{0x80} << (8 * tail);
  for (std::size_t k = 0; k < tail; ++k) last |= std::uint32_t{bytes[4 * whole_words + k]} << (8 * k);
  words[whole_words][lane] = last;
  words[kLengthWord][lane] = static_cast<std::uint32_t>(data.size() * 8);
}

// Written straight into `digest`: a digest assembled elsewhere and then
// copied is read back before its bytes have reached memory, which stalls.
template <typename Lanes>
void write_lane_digest(const LaneState<Lanes>& state, std::size_t lane, Md5Digest& digest) {
  for (std::size_t word = 0; word < state.size(); ++word) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      digest[4 * word + byte] = static_cast<std::uint8_t>(state[word][lane] >> (8 * byte));
    }
  }
}

// Digests one group of at most as many inputs as there are lanes; unused
// lanes digest zeros, and are dropped.
template <typename Lanes, std::size_t MessageWords>
[[gnu::always_inline]] inline void digest_group(std::span<const std::string_view> inputs,
                                                std::span<Md5Digest> digests) {
  PaddedBlocks<Lanes, MessageWords> blocks;
  for (std::size_t i = 0; i < MessageWords; ++i) blocks.words[i] = Lanes{};
  blocks.words[kLengthWord] = Lanes{};
  for (std::size_t lane = 0; lane < inputs.size(); ++lane) set_lane(blocks.words, lane, inputs[lane]);
  const LaneState<Lanes> state =
      md5_compress_initial<Lanes>(blocks, splat_constants<Lanes, PaddedBlocks<Lanes, MessageWords>>());
  for (std::size_t lane = 0; lane < inputs.size(); ++lane) write_lane_digest(state, lane, digests[lane]);
}

// md5_single_block_many, as many inputs at a time as there are lanes. A
// group of short inputs, such as shingles of four characters (at most 16
// bytes), has five message words at most and is digested by a kernel that
// skips the other words.
template <typename Lanes>
[[gnu::always_inline]] inline void digest_in_groups(std::span<const std::string_view> inputs,
                                                    std::span<Md5Digest> digests) {
  constexpr std::size_t kLanes = kLaneCount<Lanes>;
  constexpr std::size_t kShortWords = 5;
  for (std::size_t first = 0; first < inputs.size(); first += kLanes) {
    const std::size_t lanes = std::min(kLanes, inputs.size() - first);
    const std::span<const std::string_view> group = inputs.subspan(first, lanes);
    std::size_t words = 0;
    for (const std::string_view input : group) {
      check_fits_one_block(input);
      words = std::max(words, message_words(input.size()));
    }
    if (words <= kShortWords) {
      digest_group<Lanes, kShortWords>(group, digests.subspan(first, lanes));
    } else {
      digest_group<Lanes, message_words(kMd5SingleBlockMaxBytes)>(group, digests.subspan(first, lanes));
    }
  }
}

// Blocks of 4-byte messages: word 0 is the message, word 1 its 1 bit and
// the length word 32, so only word 0 varies and needs adding at all.
template <typename Lanes>
struct FourByteBlocks {
  Lanes message;
  static constexpr bool varies(std::size_t index) { return index == 0; }
  static constexpr std::uint32_t constant(std::size_t index) {
    if (index == 1) return 0x80;
    return index == kLengthWord ? 32 : 0;
  }
  const Lanes& word(std::size_t) const { return message; }
};

template <typename Lanes>
[[gnu::always_inline]] inline void swap_bytes(Lanes& x) {
  x = (x << 24) | ((x & 0xFF00) << 8) | ((x >> 8) & 0xFF00) | (x >> 24);
}

// md5_four_byte_prefixes, as many messages at a time as there are lanes.
// The first 8 digest bytes are state words a and b in little-endian order,
// so read big-endian they are the two words byte-swapped.
template <typename Lanes>
[[gnu::always_inline]] inline void prefixes_in_groups(std::span<const std::uint32_t> messages,
                                                      std::span<std::uint64_t> prefixes) {
  constexpr std::size_t kLanes = kLaneCount<Lanes>;
  const SplatConstants<Lanes>& constants = splat_constants<Lanes, FourByteBlocks<Lanes>>();
  for (std::size_t first = 0; first < messages.size(); first += kLanes) {
    const std::size_t lanes = std::min(kLanes, messages.size() - first);
    FourByteBlocks<Lanes> blocks{};
    std::memcpy(&blocks.message, messages.data() + first, lanes * sizeof(std::uint32_t));
    LaneState<Lanes> state = md5_compress_initial<Lanes>(blocks, constants);
    swap_bytes(state[0]);
    swap_bytes(state[1]);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      prefixes[first + lane] = std::uint64_t{state[0][lane]} << 32 | state[1][lane];
    }
  }
}

// The kernels, each run over all its inputs with a given type of lanes.
struct DigestKernel {
  template <typename Lanes>
  [[gnu::always_inline]] static void run(std::span<const std::string_view> inputs, std::span<Md5Digest> digests) {
    digest_in_groups<Lanes>(inputs, digests);
  }
};

struct PrefixKernel {
  template <typename Lanes>
  [[gnu::always_inline]] static void run(std::span<const std::uint32_t> messages, std::span<std::uint64_t> prefixes) {
    prefixes_in_groups<Lanes>(messages, prefixes);
  }
};

// Eight lanes fill two of the 128-bit vector registers every x86-64
// processor has; where the processor has wider ones, twice as many lanes as
// fill one of those (chosen once per kernel, on first use).
template <typename Kernel, typename Input, typename Output>
void by_eight(Input inputs, Output outputs) {
  Kernel::template run<EightLanes>(inputs, outputs);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
template <typename Kernel, typename Input, typename Output>
[[gnu::target("avx2")]] void by_sixteen(Input inputs, Output outputs) {
  Kernel::template run<SixteenLanes>(inputs, outputs);
}

template <typename Kernel, typename Input, typename Output>
[[gnu::target("avx512f")]] void by_thirty_two(Input inputs, Output outputs) {
  Kernel::template run<ThirtyTwoLanes>(inputs, outputs);
}

template <typename Kernel, typename Input, typename Output>
auto widest() -> void (*)(Input, Output) {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return by_thirty_two<Kernel, Input, Output>;
  if (__builtin_cpu_supports("avx2")) return by_sixteen<Kernel, Input, Output>;
  return by_eight<Kernel, Input, Output>;
}
#else
template <typename Kernel, typename Input, typename Output>
auto widest() -> void (*)(Input, Output) {
  return by_eight<Kernel, Input, Output>;
}
#endif

}  // namespace

Sha256Digest sha256(std::string_view data) {
  return evp_digest<std::tuple_size_v<Sha256Digest>>(EVP_sha256(), data, "SHA-256");
}

Md5Digest md5(std::string_view data) { return evp_digest<std::tuple_size_v<Md5Digest>>(EVP_md5(), data, "MD5"); }

Md5Digest md5_single_block(std::string_view data) {
  Md5Digest digest;
  digest_in_groups<FourLanes>(std::span(&data, 1), std::span(&digest, 1));
  return digest;
}

void md5_single_block_many(std::span<const std::string_view> inputs, std::span<Md5Digest> digests) {
  if (digests.size() != inputs.size()) diagnostics::fatal("one MD5 digest per input");
  static const auto kernel = widest<DigestKernel, std::span<const std::string_view>, std::span<Md5Digest>>();
  kernel(inputs, digests);
}

void md5_four_byte_prefixes(std::span<const std::uint32_t> messages, std::span<std::uint64_t> prefixes) {
  if (prefixes.size() != messages.size()) diagnostics::fatal("one MD5 prefix per message");
  static const auto kernel = widest<PrefixKernel, std::span<const std::uint32_t>, std::span<std::uint64_t>>();
  kernel(messages, prefixes);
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
