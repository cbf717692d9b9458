/*
 * Checks the digest module against fixed SHA-256 and MD5 vectors. It then checks the single-block
 * MD5 forms (one input at a time and batched) and the four-byte prefix routine against the general
 * md5 on random inputs. The general md5 is the reference for every fast path, so the known-vector
 * suite must pass before the cross-checks mean anything. Inputs longer than
 * kMd5SingleBlockMaxBytes must make both single-block forms throw FatalError.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "brevault_port/diagnostics/fatal.h"
#include "brevault_port/digest/digest.h"

namespace bdg = brevault_port::digest;

namespace {

// One input with its expected digests as lowercase hex. Comparing through to_hex makes a mismatch
// print as readable text.
struct DigestCase {
  std::string input;
  std::string sha256_hex;
  std::string md5_hex;
};

class DigestKnownVectors : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestKnownVectors, MatchPublishedDigests) {
  const DigestCase& c = GetParam();
  EXPECT_EQ(bdg::to_hex(bdg::sha256(c.input)), c.sha256_hex);
  EXPECT_EQ(bdg::to_hex(bdg::md5(c.input)), c.md5_hex);
}

INSTANTIATE_TEST_SUITE_P(
    DigestVectors, DigestKnownVectors,
    ::testing::Values(
        DigestCase{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                   "d41d8cd98f00b204e9800998ecf8427e"},
        DigestCase{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                   "900150983cd24fb0d6963f7d28e17f72"},
        DigestCase{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
                   "8215ef0796a20bcaaae116d3876c664a"},
        // RFC 1321's longest test message spans two blocks.
        DigestCase{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                   "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e",
                   "57edf4a22be3c955ac49da2e2107b67a"}));

TEST(DigestMd5SingleBlock, MatchesPublishedDigests) {
  EXPECT_EQ(bdg::to_hex(bdg::md5_single_block("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(bdg::to_hex(bdg::md5_single_block("message digest")), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(bdg::to_hex(bdg::md5_single_block("The quick brown fox jumps over the lazy dog")),
            "9e107d9d372bb6826bd81d3542a419d6");
}

// Every length up to the block limit, so that the padding byte and the
// length field land at every position they can take. The batched form gets
// the same inputs in one call, which also leaves a partial group of lanes.
TEST(DigestMd5SingleBlock, AgreesWithLibcryptoOnRandomInputsOfEveryShortLength) {
  // A fixed seed makes every run draw the same bytes, so a failing length can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::string> inputs;
  // The bound is inclusive, so the last length tried is exactly kMd5SingleBlockMaxBytes. One byte
  // more is the case RefusesInputLongerThanOneBlock expects to throw.
  for (std::size_t length = 0; length <= bdg::kMd5SingleBlockMaxBytes; ++length) {
    for (int trial = 0; trial < 50; ++trial) {
      std::string input(length, '\0');
      for (char& c : input) c = static_cast<char>(byte(random));
      inputs.push_back(std::move(input));
    }
  }
  // With 50 inputs per length, this one extra input is what keeps the total count off a multiple
  // of four.
  inputs.push_back("odd one out");
  // Fails fast if a change to the loop bounds makes the count a multiple of four again, which
  // would stop the batched call from seeing a partial group.
  ASSERT_NE(inputs.size() % 4, 0u);

  // The views point into `inputs`, so `inputs` must not be resized or destroyed while `views` is
  // in use.
  const std::vector<std::string_view> views(inputs.begin(), inputs.end());
  std::vector<bdg::Md5Digest> batched(views.size());
  bdg::md5_single_block_many(views, batched);
  for (std::size_t i = 0; i < views.size(); ++i) {
    // ASSERT stops at the first mismatch instead of reporting thousands of follow-on failures. The
    // streamed length or index names the failing case.
    const bdg::Md5Digest expected = bdg::md5(views[i]);
    ASSERT_EQ(bdg::md5_single_block(views[i]), expected) << "length " << views[i].size();
    ASSERT_EQ(batched[i], expected) << "input " << i;
  }
}

TEST(DigestMd5SingleBlock, RefusesInputLongerThanOneBlock) {
  const std::string too_long(bdg::kMd5SingleBlockMaxBytes + 1, 'x');
  EXPECT_THROW(bdg::md5_single_block(too_long), brevault_port::diagnostics::FatalError);
  // A fitting input comes first, so the batch must still throw when only a later entry is too
  // long.
  const std::vector<std::string_view> inputs = {"fits", too_long};
  std::vector<bdg::Md5Digest> digests(inputs.size());
  EXPECT_THROW(bdg::md5_single_block_many(inputs, digests), brevault_port::diagnostics::FatalError);
}

// Random messages, in a number that leaves a partial group of lanes, each
// against the leading bytes of libcrypto's digest of the same four bytes.
TEST(DigestMd5FourBytePrefixes, AreTheLeadingEightBytesOfTheDigestReadBigEndian) {
  std::mt19937 random(20261213);
  // 1000 + 13 = 1013 messages, which leaves a remainder of 1 when divided by four.
  std::vector<std::uint32_t> messages(1000 + 13);
  for (std::uint32_t& message : messages) message = static_cast<std::uint32_t>(random());
  // Pins both ends of the 32-bit range alongside the random values.
  messages[0] = 0;
  messages[1] = UINT32_MAX;
  std::vector<std::uint64_t> prefixes(messages.size());
  bdg::md5_four_byte_prefixes(messages, prefixes);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    std::string bytes(4, '\0');
    // Feeds md5 the message's bytes in little-endian order. For 0x01020304 the string is the bytes
    // 04 03 02 01.
    for (std::size_t b = 0; b < 4; ++b) bytes[b] = static_cast<char>(messages[i] >> (8 * b));
    const bdg::Md5Digest digest = bdg::md5(bytes);
    std::uint64_t expected = 0;
    // Folds digest bytes 0 to 7 big-endian, so byte 0 becomes the top byte. For example, bytes 01
    // 02 03 04 05 06 07 08 give 0x0102030405060708.
    for (std::size_t b = 0; b < 8; ++b) expected = expected << 8 | digest[b];
    ASSERT_EQ(prefixes[i], expected) << "message " << i;
  }
}

TEST(DigestHex, WritesTwoLowercaseDigitsPerByte) {
  // 0x00 must give "00" and not "0", and both hex letters must be lowercase: 0x0f gives "0f" and
  // 0xa0 gives "a0".
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(bdg::to_hex(bytes), "000fa0ff5c");
  // An empty byte sequence yields an empty string.
  EXPECT_EQ(bdg::to_hex({}), "");
}

}  // namespace
