// Message digests: SHA-256 and MD5 computed by OpenSSL's libcrypto, their
// lowercase hexadecimal form, and an MD5 specialised for inputs that fit in
// one 64-byte block. The specialised one exists for SimHash fingerprinting,
// which digests one short shingle per character of text: there libcrypto's
// per-call set-up costs more than the compression function itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brevault_port::digest {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Md5Digest = std::array<std::uint8_t, 16>;

Sha256Digest sha256(std::string_view data);
Md5Digest md5(std::string_view data);

// The longest input whose padding and bit length still fit in its block.
inline constexpr std::size_t kMd5SingleBlockMaxBytes = 55;

// The MD5 digest of `data`, equal to `md5(data)`, computed in one call of the
// compression function. Longer input is a fatal internal error.
Md5Digest md5_single_block(std::string_view data);

// `md5_single_block` of each of `inputs` into the same place of `digests`
// (which has as many elements). Many digests are computed at a time, one
// per lane of the widest vectors the processor has (8 to 32): one alone
// leaves the processor waiting on the result of each step.
void md5_single_block_many(std::span<const std::string_view> inputs, std::span<Md5Digest> digests);

// For each 4-byte message (its bytes in little-endian order in
// `messages[i]`), the first 8 bytes of its MD5 digest read big-endian, into
// `prefixes[i]` (which has as many elements). The same lanes as
// md5_single_block_many, with nothing to assemble per lane: the block of a
// 4-byte message differs from another's in one word only.
void md5_four_byte_prefixes(std::span<const std::uint32_t> messages, std::span<std::uint64_t> prefixes);

// Two lowercase hexadecimal digits per byte, most significant first.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace brevault_port::digest
