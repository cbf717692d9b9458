#include "brevault_port/transforms/adaptive_sizer/adaptive_sizer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "brevault_port/diagnostics/fatal.h"
#include "brevault_port/digest/digest.h"
#include "brevault_port/memory/zeroed_array.h"
#include "brevault_port/text/ascii_bytes.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::transforms::adaptive_sizer {

namespace {

// ---------------------------------------------------------------------------
// Hashing and open-addressing tables for the per-call memos.

constexpr std::uint64_t kMixA = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMixB = 0xe7037ed1a0b428dbULL;
constexpr std::uint64_t kMixC = 0x8ebc6af09c88c6e3ULL;

// Folds the 128-bit product: every input bit reaches the upper output bits,
// which is where the tables take their slot positions from.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Little-endian loads, meaning the same on any machine.
std::uint64_t byte_at(const char* bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

std::uint64_t load_le32(const char* bytes) { return text::ascii_bytes::load_le<std::uint32_t>(bytes); }

std::uint64_t load_le64(const char* bytes) { return text::ascii_bytes::load_le<std::uint64_t>(bytes); }

// The bytes of a text of at most 8 bytes as one zero-padded number, read
// with at most two loads that may overlap: equal numbers and sizes mean
// equal texts.
std::uint64_t load_short(const char* bytes, std::size_t size) {
  if (size >= 4) return load_le32(bytes) | load_le32(bytes + size - 4) << (8 * (size - 4));
  if (size == 0) return 0;
  return byte_at(bytes, 0) | byte_at(bytes, size / 2) << (8 * (size / 2)) | byte_at(bytes, size - 1) << (8 * (size - 1));
}

// Sixteen bytes per multiplication: every item and word of a call is hashed.
std::uint64_t hash_bytes(std::string_view bytes) {
  const std::size_t size = bytes.size();
  const char* data = bytes.data();
  if (size <= 8) return mix(load_short(data, size) ^ kMixA, kMixB ^ size);
  if (size <= 16) return mix(load_le64(data) ^ kMixA, load_le64(data + size - 8) ^ kMixB ^ size);
  std::uint64_t state = mix(size ^ kMixA, kMixB);
  std::size_t pos = 0;
  for (; pos + 16 < size; pos += 16) state = mix(load_le64(data + pos) ^ kMixA, load_le64(data + pos + 8) ^ state);
  // The last 16 bytes, overlapping the previous ones unless the size is a multiple of 16.
  return mix(load_le64(data + size - 16) ^ kMixC, load_le64(data + size - 8) ^ state);
}

// Linear probing over a power-of-two array of slots kept at most half full.
// An all-zero `Slot` is empty; `Slot` says whether it is empty and
// what its hash is (needed again when the table grows).
template <typename Slot>
class FlatTable {
 public:
  explicit FlatTable(std::size_t expected_entries) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected_entries) capacity *= 2;
    resize(capacity);
  }

  std::size_t size() const { return size_; }

  // The slot that `matches` among those probed for `hash`, or else the empty
  // slot where such an entry belongs. After filling an empty slot the caller
  // calls `filled()`, which may move every slot.
  template <typename Matches>
  Slot& find(std::uint64_t hash, Matches&& matches) {
    for (std::size_t i = hash >> shift_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.empty() || matches(slot)) return slot;
    }
  }

  void filled() {
    if (++size_ * 2 > slots_.size()) grow();
  }

  // Starts loading the first slot probed for `hash` into the cache.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash >> shift_]); }

 private:
  void resize(std::size_t capacity) {
    slots_ = memory::ZeroedArray<Slot>(capacity);
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
  }

  void grow() {
    const memory::ZeroedArray<Slot> old = std::move(slots_);
    resize(old.size() * 2);
    for (const Slot& slot : old) {
      if (!slot.empty()) find(slot.hash(), [](const Slot&) { return false; }) = slot;
    }
  }

  memory::ZeroedArray<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 0;
  std::size_t size_ = 0;
};

// The part of an entry's hash that smaller slots keep: it places the entry in
// any table of up to 2^32 slots, so the table can grow from it.
std::uint32_t high_half(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// An item of the call, by position + 1; 0 marks an empty slot.
struct IdSlot {
  std::uint32_t hash_high;  // high_half of the item's hash
  std::uint32_t id;
  bool empty() const { return id == 0; }
  std::uint64_t hash() const { return std::uint64_t{hash_high} << 32; }
};

// Ids are 32-bit so that an item's slot takes 8 bytes; 2^32 items need far
// more memory than a call ever has.
void check_id_space(std::size_t next_id) {
  if (next_id >= UINT32_MAX) diagnostics::fatal("adaptive sizer: more than 2^32 - 2 distinct texts in one call");
}

// ---------------------------------------------------------------------------
// Text scanning.

char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    return byte;
  }
  return text::decode_utf8(text, pos);
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return text::is_white_space(c);
}

bool is_cjk(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) ||  // hiragana, katakana
         (c >= 0x3400 && c <= 0x4DBF) ||  // CJK extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||  // CJK unified ideographs
         (c >= 0xAC00 && c <= 0xD7AF) ||  // Hangul syllables
         (c >= 0xF900 && c <= 0xFAFF);    // CJK compatibility ideographs
}

bool is_well_formed_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t begin = pos;
    next_char(text, pos);
    // Only an ill-formed byte at or above 0x80 decodes by advancing one byte.
    if (pos - begin == 1 && static_cast<unsigned char>(text[begin]) >= 0x80) return false;
  }
  return true;
}

// Appends the full lowercase form of `text`, first reading each ill-formed
// byte as U+FFFD so that every later step sees the same characters. True
// when `text`, and so its lowercase form, is ASCII.
bool append_lowercase_well_formed(std::string_view text, std::string& out) {
  if (text::is_ascii(text)) {
    text::append_ascii_lowercase(text, out);
    return true;
  }
  if (is_well_formed_utf8(text)) {
    text::append_lowercase(text, out);
    return false;
  }
  std::string repaired;
  repaired.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) text::append_utf8(repaired, next_char(text, pos));
  text::append_lowercase(repaired, out);
  return false;
}

// A lowercase, well-formed text; `ascii` when known to be ASCII, which lets
// the scans skip decoding (false only means that it may not be).
struct Lowered {
  std::string_view text;
  bool ascii;
};

// Byte range [begin, end) within a text.
struct Span {
  std::size_t begin;
  std::size_t end;
};

// Bit i set where byte `pos + i` of ASCII `text` is white space (tab to
// carriage return, or space), for the 64 bytes from `pos` on; bytes past the
// end read as spaces.
std::uint64_t ascii_white_space_bits(std::string_view text, std::size_t pos) {
  namespace ab = text::ascii_bytes;
  std::uint64_t bits = 0;
  for (std::size_t chunk = 0; chunk < 8; ++chunk) {
    const std::uint64_t bytes = ab::load(text, pos + 8 * chunk, ' ');
    const std::uint64_t white = ab::in_range(bytes, '\t', '\r') | ab::equal_to(bytes, ' ');
    bits |= std::uint64_t{ab::gather(white)} << (8 * chunk);
  }
  return bits;
}

// for_each_word on ASCII text: the places where white space starts or stops
// come 64 bytes at a time, as bits, with no branch per byte.
template <typename OnWord>
void for_each_ascii_word(std::string_view text, OnWord&& on_word) {
  bool in_word = false;
  std::size_t word_begin = 0;
  for (std::size_t block = 0; block < text.size(); block += 64) {
    const std::uint64_t white = ascii_white_space_bits(text, block);
    // The byte before the text counts as white space.
    const std::uint64_t white_before = white << 1 | (in_word ? 0 : 1);
    for (std::uint64_t changes = white ^ white_before; changes != 0; changes &= changes - 1) {
      const std::size_t pos = block + std::countr_zero(changes);
      if (in_word) on_word(Span{word_begin, pos});
      word_begin = pos;
      in_word = !in_word;
    }
  }
  if (in_word) on_word(Span{word_begin, text.size()});
}

// Calls `on_word(Span)` for each maximal run of characters that are not
// Unicode white space.
template <typename OnWord>
void for_each_word(const Lowered& lowered, OnWord&& on_word) {
  const std::string_view text = lowered.text;
  if (lowered.ascii) {
    for_each_ascii_word(text, on_word);
    return;
  }
  constexpr std::size_t kNone = SIZE_MAX;
  std::size_t word_begin = kNone;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t char_begin = pos;
    if (is_white_space(next_char(text, pos))) {
      if (word_begin != kNone) on_word(Span{word_begin, char_begin});
      word_begin = kNone;
    } else if (word_begin == kNone) {
      word_begin = char_begin;
    }
  }
  if (word_begin != kNone) on_word(Span{word_begin, text.size()});
}

// ---------------------------------------------------------------------------
// SimHash fingerprints.

constexpr std::uint64_t kShingleChars = 4;

// A shingle's hash: the first 8 bytes of its MD5 digest, big-endian.
std::uint64_t leading_bytes(const digest::Md5Digest& md5) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) prefix = prefix << 8 | md5[i];
  return prefix;
}

// Shingles are at most 4 characters, 16 bytes of UTF-8: always one block.
std::uint64_t shingle_hash(std::string_view shingle) { return leading_bytes(digest::md5_single_block(shingle)); }

// Memo slot of a shingle of four Basic Multilingual Plane characters, packed
// 16 bits each. Stored XOR the packing of four surrogates, which no decoded
// text contains, so that the all-zero empty slot matches no shingle.
constexpr std::uint64_t kNoShingle = 0xD800'D800'D800'D800ULL;

struct ShingleSlot {
  std::uint64_t stored_key;
  std::uint64_t shingle_hash;
  static std::uint64_t hash_of(std::uint64_t key) { return mix(key ^ kMixA, kMixB); }
  bool empty() const { return stored_key == 0; }
  std::uint64_t key() const { return stored_key ^ kNoShingle; }
  std::uint64_t hash() const { return hash_of(key()); }
};

// Per bit position, how many of `words` have that bit set, kept bit-sliced:
// bit b of plane p is bit p of the count for position b. Words are first
// summed eight at a time with carry-save adders (the Harley-Seal scheme):
// partial sums of weight 1, 2 and 4 stay in three words, and only the carry
// of weight 8 that each group of eight yields is added across the planes.
class BitCounts {
 public:
  explicit BitCounts(std::span<const std::uint64_t> words) : planes_used_(std::bit_width(words.size())) {
    std::fill_n(planes_.begin(), planes_used_, 0);
    std::uint64_t ones = 0;
    std::uint64_t twos = 0;
    std::uint64_t fours = 0;
    std::size_t i = 0;
    for (; i + 8 <= words.size(); i += 8) {
      const std::uint64_t* w = words.data() + i;
      const Sum twos_a = add3(ones, w[0], w[1]);
      const Sum twos_b = add3(twos_a.low, w[2], w[3]);
      const Sum fours_a = add3(twos, twos_a.high, twos_b.high);
      const Sum twos_c = add3(twos_b.low, w[4], w[5]);
      const Sum twos_d = add3(twos_c.low, w[6], w[7]);
      const Sum fours_b = add3(fours_a.low, twos_c.high, twos_d.high);
      const Sum eights = add3(fours, fours_a.high, fours_b.high);
      ones = twos_d.low;
      twos = fours_b.low;
      fours = eights.low;
      add(eights.high, 3);
    }
    for (; i < words.size(); ++i) add(words[i], 0);
    add(ones, 0);
    add(twos, 1);
    add(fours, 2);
  }

  // The positions whose count exceeds `threshold`, compared plane by plane
  // from the most significant.
  std::uint64_t above(std::uint64_t threshold) const {
    std::uint64_t greater = 0;
    std::uint64_t equal = ~std::uint64_t{0};
    for (std::size_t p = planes_used_; p-- > 0;) {
      if ((threshold >> p) & 1) {
        equal &= planes_[p];
      } else {
        greater |= equal & planes_[p];
        equal &= ~planes_[p];
      }
    }
    return greater;
  }

 private:
  // Three bits per position summed into two: low of weight 1, high of weight 2.
  struct Sum {
    std::uint64_t high;
    std::uint64_t low;
  };
  static Sum add3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const std::uint64_t a_xor_b = a ^ b;
    return {(a & b) | (a_xor_b & c), a_xor_b ^ c};
  }

  // Adds `bits` at weight 2^plane with a ripple carry; the planes cover the
  // total, so nothing carries out of the top one.
  void add(std::uint64_t bits, std::size_t plane) {
    for (std::size_t p = plane; p < planes_used_; ++p) {
      const std::uint64_t carry = planes_[p] & bits;
      planes_[p] ^= bits;
      bits = carry;
    }
  }

  std::array<std::uint64_t, 64> planes_;
  std::size_t planes_used_;
};

// Fingerprints lowercase, well-formed UTF-8 texts. The same 4-character
// shingles recur across the items of one call, so in a call with much text
// their digests are memoised for the fingerprinter's lifetime (all but those
// with a character beyond the Basic Multilingual Plane, which are rare and
// digested each time). A call with little text has fewer shingles that
// repeat, and its shingles are all digested, side by side: with the lanes of
// a processor with 256-bit vectors a digest costs about as much as a memo
// lookup, with wider ones less, and no memo table is made (and zeroed).
class Fingerprinter {
 public:
  // `text_bytes`, the size of the texts to fingerprint, decides whether
  // shingles are memoised.
  explicit Fingerprinter(std::size_t text_bytes) {
    if (text_bytes >= kMemoFromBytes) memo_.emplace(kInitialMemoEntries);
  }

  std::uint64_t fingerprint(const Lowered& lowered) {
    shingle_hashes_.clear();
    bool whole_shingles = false;
    if (memo_) {
      whole_shingles = lowered.ascii ? hash_ascii_shingles(lowered.text) : hash_shingles(lowered.text);
    } else {
      whole_shingles = lowered.ascii ? digest_ascii_shingles(lowered.text) : digest_shingles(lowered.text);
    }
    // A text shorter than a shingle is one shingle, which decides every bit.
    if (!whole_shingles) return shingle_hash(lowered.text);
    // A counter is positive when more than half of the shingles set the bit.
    return BitCounts(shingle_hashes_).above(shingle_hashes_.size() / 2);
  }

 private:
  // Text from which shingles are memoised.
  static constexpr std::size_t kMemoFromBytes = 64 * 1024;
  // The memo grows as needed. It starts with room for 2048 shingles: a
  // memo's table is twice its entries of 16 bytes, and one of 64 KiB still
  // comes from the C heap, where a larger one would be mapped, and its pages
  // faulted in, anew on every call.
  static constexpr std::size_t kInitialMemoEntries = 2048;

  static constexpr std::size_t kBatch = 32;
  struct PendingShingle {
    std::uint64_t key;
    std::uint64_t key_hash;
    std::string_view text;
  };

  // Calls `on_shingle(packed, text, beyond_bmp)` for each shingle of
  // `lowered`: its characters packed 16 bits each, its text, and whether one
  // of them is beyond the Basic Multilingual Plane (which the packing loses).
  // False, calling nothing, when the text has fewer characters than a shingle.
  template <typename OnShingle>
  static bool for_each_shingle(std::string_view lowered, OnShingle&& on_shingle) {
    std::array<std::size_t, kShingleChars> char_starts{};  // of the last four characters, cyclically
    std::uint64_t packed = 0;                                // the last four characters, 16 bits each
    std::uint64_t chars = 0;
    std::uint64_t chars_at_last_wide = 0;  // the count of characters up to the last one beyond 16 bits
    for (std::size_t pos = 0; pos < lowered.size();) {
      char_starts[chars % kShingleChars] = pos;
      const char32_t c = next_char(lowered, pos);
      ++chars;
      packed = packed << 16 | (c & 0xFFFF);
      if (c > 0xFFFF) chars_at_last_wide = chars;
      if (chars < kShingleChars) continue;
      const std::size_t begin = char_starts[chars % kShingleChars];
      on_shingle(packed, lowered.substr(begin, pos - begin), chars_at_last_wide + kShingleChars > chars);
    }
    return chars >= kShingleChars;
  }

  // Hashes the shingles of `lowered` into shingle_hashes_ through the memo,
  // in batches: the memo slots of a batch are prefetched while it is
  // gathered, and arrive before they are looked up. False, hashing nothing,
  // when the text has fewer characters than a shingle.
  bool hash_shingles(std::string_view lowered) {
    std::size_t batched = 0;
    const auto memoise = [&](std::uint64_t packed, std::string_view text, bool beyond_bmp) {
      if (beyond_bmp) {
        shingle_hashes_.push_back(shingle_hash(text));
        return;
      }
      batch_[batched++] = pending(packed, text);
      if (batched < kBatch) return;
      resolve_batch(batched);
      batched = 0;
    };
    const bool whole_shingles = for_each_shingle(lowered, memoise);
    resolve_batch(batched);
    return whole_shingles;
  }

  // hash_shingles without the memo: all the shingles digested side by side,
  // those of four bytes (four ASCII characters) as 4-byte messages.
  bool digest_shingles(std::string_view lowered) {
    messages_.clear();
    shingle_texts_.clear();
    const bool whole_shingles = for_each_shingle(lowered, [&](std::uint64_t, std::string_view text, bool) {
      if (text.size() == kShingleChars) {
        messages_.push_back(static_cast<std::uint32_t>(load_le32(text.data())));
      } else {
        shingle_texts_.push_back(text);
      }
    });
    shingle_hashes_.resize(messages_.size());
    digest::md5_four_byte_prefixes(messages_, shingle_hashes_);
    shingle_digests_.resize(shingle_texts_.size());
    digest::md5_single_block_many(shingle_texts_, shingle_digests_);
    for (const digest::Md5Digest& digest : shingle_digests_) shingle_hashes_.push_back(leading_bytes(digest));
    return whole_shingles;
  }

  // hash_shingles for ASCII text, where the shingle starting at each byte is
  // that byte and the next three, and needs no decoding.
  bool hash_ascii_shingles(std::string_view lowered) {
    if (lowered.size() < kShingleChars) return false;
    const std::size_t shingles = lowered.size() - kShingleChars + 1;
    for (std::size_t begin = 0; begin < shingles;) {
      const std::size_t batched = std::min(kBatch, shingles - begin);
      for (std::size_t i = 0; i < batched; ++i, ++begin) {
        batch_[i] = pending(ascii_shingle_key(lowered.data() + begin), lowered.substr(begin, kShingleChars));
      }
      resolve_batch(batched);
    }
    return true;
  }

  // digest_shingles for ASCII text: the message of the shingle starting at
  // byte i is bytes [i, i + 4) read little-endian.
  bool digest_ascii_shingles(std::string_view lowered) {
    if (lowered.size() < kShingleChars) return false;
    const std::size_t shingles = lowered.size() - kShingleChars + 1;
    messages_.resize(shingles);
    for (std::size_t i = 0; i < shingles; ++i) messages_[i] = static_cast<std::uint32_t>(load_le32(lowered.data() + i));
    shingle_hashes_.resize(shingles);
    digest::md5_four_byte_prefixes(messages_, shingle_hashes_);
    return true;
  }

  // The packed key of four ASCII characters, as hash_shingles packs them.
  static std::uint64_t ascii_shingle_key(const char* chars) {
    return byte_at(chars, 0) << 48 | byte_at(chars, 1) << 32 | byte_at(chars, 2) << 16 | byte_at(chars, 3);
  }

  // A shingle to look up, its memo slot on its way into the cache.
  PendingShingle pending(std::uint64_t key, std::string_view text) {
    const std::uint64_t hash = ShingleSlot::hash_of(key);
    memo_->prefetch(hash);
    return {key, hash, text};
  }

  ShingleSlot& find(const PendingShingle& shingle) {
    return memo_->find(shingle.key_hash, [&shingle](const ShingleSlot& s) { return s.key() == shingle.key; });
  }

  // Takes the hashes of the batch from the memo; those it lacks are digested
  // together, then filed.
  void resolve_batch(std::size_t batched) {
    std::size_t missing = 0;
    for (std::size_t i = 0; i < batched; ++i) {
      const ShingleSlot& slot = find(batch_[i]);
      if (!slot.empty()) {
        shingle_hashes_.push_back(slot.shingle_hash);
        continue;
      }
      missing_positions_[missing] = i;
      missing_texts_[missing++] = batch_[i].text;
    }
    if (missing == 0) return;
    digest::md5_single_block_many(std::span(missing_texts_).first(missing), std::span(missing_digests_).first(missing));
    for (std::size_t m = 0; m < missing; ++m) {
      const std::uint64_t hash = leading_bytes(missing_digests_[m]);
      shingle_hashes_.push_back(hash);
      const PendingShingle& shingle = batch_[missing_positions_[m]];
      ShingleSlot& slot = find(shingle);
      if (!slot.empty()) continue;  // the same shingle came twice in this batch
      slot = ShingleSlot{shingle.key ^ kNoShingle, hash};
      memo_->filled();
    }
  }

  std::optional<FlatTable<ShingleSlot>> memo_;  // none when shingles are digested directly
  std::array<PendingShingle, kBatch> batch_;
  std::array<std::size_t, kBatch> missing_positions_;
  std::array<std::string_view, kBatch> missing_texts_;
  std::array<digest::Md5Digest, kBatch> missing_digests_;
  std::vector<std::uint64_t> shingle_hashes_;  // of the text being fingerprinted
  // The shingles of the text being fingerprinted when they are digested directly.
  std::vector<std::uint32_t> messages_;
  std::vector<std::string_view> shingle_texts_;
  std::vector<digest::Md5Digest> shingle_digests_;
};

// ---------------------------------------------------------------------------
// Distinct items.

// Marks the first occurrence of each distinct item: an item identical to an
// earlier one changes neither the word-pair curve nor the near-duplicate
// groups, so only first occurrences are analysed.
std::vector<bool> first_occurrences(std::span<const std::string_view> items) {
  check_id_space(items.size());
  std::vector<bool> first(items.size(), false);
  // Sized for every item, so it never grows and hashes can run ahead of the
  // lookups: each slot is on its way into the cache before it is probed.
  FlatTable<IdSlot> seen(items.size());
  constexpr std::size_t kAhead = 16;
  std::array<std::uint64_t, kAhead> hashes_ahead;
  const auto hash_ahead = [&](std::size_t i) {
    if (i >= items.size()) return;
    hashes_ahead[i % kAhead] = hash_bytes(items[i]);
    seen.prefetch(hashes_ahead[i % kAhead]);
  };
  for (std::size_t i = 0; i < kAhead; ++i) hash_ahead(i);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::uint64_t hash = hashes_ahead[i % kAhead];
    hash_ahead(i + kAhead);
    IdSlot& slot =
        seen.find(hash, [&](const IdSlot& s) {
          return s.hash_high == high_half(hash) && items[s.id - 1] == items[i];
        });
    if (!slot.empty()) continue;
    slot = IdSlot{high_half(hash), static_cast<std::uint32_t>(i + 1)};
    seen.filled();
    first[i] = true;
  }
  return first;
}

// The lowercase forms of the distinct items, one at a time in item order,
// made in a buffer that is reused from item to item.
class DistinctLowercase {
 public:
  DistinctLowercase(std::span<const std::string_view> items, const std::vector<bool>& first)
      : items_(items), first_(first) {}

  // Whether item `i` is a first occurrence; if so, `lowered()` is its lowercase form.
  bool load(std::size_t i) {
    if (!first_[i]) return false;
    lowered_.clear();
    ascii_ = append_lowercase_well_formed(items_[i], lowered_);
    return true;
  }
  Lowered lowered() const { return {lowered_, ascii_}; }

 private:
  std::span<const std::string_view> items_;
  const std::vector<bool>& first_;
  std::string lowered_;
  bool ascii_ = false;
};

// ---------------------------------------------------------------------------
// The curve of distinct adjacent word pairs.

// A word or character as one number: a text of at most 7 bytes is its own
// code (its bytes, zero-padded, under its size + 1 in the top byte); a
// longer one is interned and coded by where its copy starts in the
// interner's store, under an all-ones top byte. Equal codes mean equal
// texts, and no code is 0.
using TextCode = std::uint64_t;

constexpr std::size_t kMaxInlineCodeBytes = 7;
constexpr TextCode kInternedTag = TextCode{0xFF} << 56;

bool has_inline_code(std::size_t size) { return size <= kMaxInlineCodeBytes; }

TextCode inline_code(std::string_view text) {
  return load_short(text.data(), text.size()) | TextCode{text.size() + 1} << 56;
}

constexpr TextCode kEmptyTextCode = TextCode{1} << 56;

// An interned text: where its copy lies in the interner's store. Interned
// texts are longer than an inline code, so a size of 0 marks an empty slot.
struct TextSlot {
  std::uint32_t hash_high;  // high_half of the text's hash
  std::uint32_t size;
  std::uint64_t offset;
  bool empty() const { return size == 0; }
  std::uint64_t hash() const { return std::uint64_t{hash_high} << 32; }
};

// Codes the texts too long for an inline code.
class TextInterner {
 public:
  explicit TextInterner(std::size_t expected_texts) : table_(expected_texts) {}

  void prefetch(std::uint64_t hash) const { table_.prefetch(hash); }

  // `hash` is hash_bytes of the text.
  TextCode code_of(std::string_view text, std::uint64_t hash) {
    if (text.size() > UINT32_MAX) diagnostics::fatal("adaptive sizer: a word of 4 GiB or more");
    TextSlot& slot = table_.find(hash, [&](const TextSlot& s) {
      return s.hash_high == high_half(hash) && s.size == text.size() &&
             std::string_view(long_texts_).substr(s.offset, s.size) == text;
    });
    if (!slot.empty()) return kInternedTag | slot.offset;
    const std::uint64_t offset = long_texts_.size();
    if (offset >= kInternedTag) diagnostics::fatal("adaptive sizer: 2^56 bytes of distinct words");
    slot = TextSlot{high_half(hash), static_cast<std::uint32_t>(text.size()), offset};
    table_.filled();  // may move every slot
    long_texts_.append(text);
    return kInternedTag | offset;
  }

 private:
  FlatTable<TextSlot> table_;
  std::string long_texts_;  // the interned texts, back to back
};

struct PairSlot {
  TextCode first;  // never 0 in a filled slot
  TextCode second;
  static std::uint64_t hash_of(TextCode first, TextCode second) { return mix(first ^ kMixC, second ^ kMixA); }
  bool empty() const { return first == 0; }
  std::uint64_t hash() const { return hash_of(first, second); }
};

class PairSet {
 public:
  explicit PairSet(std::size_t expected_pairs) : table_(expected_pairs) {}

  std::size_t size() const { return table_.size(); }

  void prefetch(std::uint64_t hash) const { table_.prefetch(hash); }

  // `hash` is PairSlot::hash_of(pair).
  void insert(const PairSlot& pair, std::uint64_t hash) {
    PairSlot& slot =
        table_.find(hash, [&pair](const PairSlot& s) { return s.first == pair.first && s.second == pair.second; });
    if (!slot.empty()) return;
    slot = pair;
    table_.filled();
  }

 private:
  FlatTable<PairSlot> table_;
};

// Builds the curve from batches of distinct items, in four passes over each
// batch so that many table lookups are under way at once: lowercase the items
// and split them into words, coding the short ones and hashing the others
// and prefetching their interner slots; intern the long words; form each
// item's pairs of codes, prefetching their slots; insert the pairs item by
// item, reading off the curve. An item's pairs are adjacent words; for a
// single word, adjacent characters when it is a CJK run (those scripts do not
// separate words by spaces), else the word with the empty text; for no word,
// two empty texts. Interning a batch's words before any of its pairs are
// inserted changes no count: codes only name texts.
class PairCurveBuilder {
  // The interner and the pair set start with room for an entry per item, up
  // to this many (8 MiB a table), and grow from there as needed. On a large
  // log the distinct long words and pairs come to a fraction of the lines (a
  // sixth and a third on a generated 50 MB build log), and tables sized for
  // every line would take more memory than the log itself. Below this size
  // growing would cost more than the memory it spares: every growth rehashes
  // the table (started at 2^16 entries, the tables took a fifth longer to
  // size a 10 MB log).
  static constexpr std::size_t kPresizedEntries = std::size_t{1} << 18;

 public:
  PairCurveBuilder(std::span<const std::string_view> items, const std::vector<bool>& first)
      : items_(items),
        first_(first),
        texts_(std::min(items.size(), kPresizedEntries)),
        pairs_(std::min(items.size(), kPresizedEntries)) {}

  std::vector<std::uint64_t> curve() {
    std::vector<std::uint64_t> curve(items_.size());
    for (std::size_t begin = 0; begin < items_.size();) {
      const std::size_t end = gather_words(begin);
      intern_words();
      form_pairs();
      for (std::size_t i = begin, item = 0; i < end; ++i) {
        if (first_[i]) insert_pairs(batch_items_[item++]);
        curve[i] = pairs_.size();
      }
      begin = end;
    }
    return curve;
  }

 private:
  // Words per batch: enough lookups in flight to hide the memory latency,
  // few enough that their slots stay in the first-level cache.
  static constexpr std::size_t kBatchWords = 128;

  struct Word {
    std::size_t offset;  // in lowered_
    std::size_t size;
    std::uint64_t hash_or_code;  // the hash of a text to intern, else the code
  };
  // One distinct item of the batch: its words and then its pairs, as ranges
  // of words_ and pairs_of_batch_.
  struct BatchItem {
    std::size_t first_word;
    std::size_t word_count;
    std::size_t first_pair = 0;
    std::size_t pair_count = 0;
  };
  struct PendingPair {
    PairSlot pair;
    std::uint64_t hash;
  };

  std::string_view word_text(const Word& word) const {
    return std::string_view(lowered_).substr(word.offset, word.size);
  }

  // Lowercases and splits the distinct items from `begin` on until the batch
  // holds kBatchWords words or the items run out; returns the end of the batch.
  std::size_t gather_words(std::size_t begin) {
    lowered_.clear();
    words_.clear();
    batch_items_.clear();
    std::size_t i = begin;
    for (; i < items_.size() && words_.size() < kBatchWords; ++i) {
      if (!first_[i]) continue;
      const std::size_t item_offset = lowered_.size();
      const bool ascii = append_lowercase_well_formed(items_[i], lowered_);
      const Lowered lowered{std::string_view(lowered_).substr(item_offset), ascii};
      batch_items_.push_back({words_.size(), 0});
      for_each_word(lowered, [&](Span span) {
        const std::string_view word = lowered.text.substr(span.begin, span.end - span.begin);
        if (has_inline_code(word.size())) {
          words_.push_back({item_offset + span.begin, word.size(), inline_code(word)});
          return;
        }
        const std::uint64_t hash = hash_bytes(word);
        texts_.prefetch(hash);
        words_.push_back({item_offset + span.begin, word.size(), hash});
      });
      batch_items_.back().word_count = words_.size() - batch_items_.back().first_word;
    }
    return i;
  }

  void intern_words() {
    codes_.clear();
    for (const Word& word : words_) {
      codes_.push_back(has_inline_code(word.size) ? word.hash_or_code
                                                  : texts_.code_of(word_text(word), word.hash_or_code));
    }
  }

  void form_pairs() {
    pairs_of_batch_.clear();
    for (BatchItem& item : batch_items_) {
      item.first_pair = pairs_of_batch_.size();
      if (item.word_count == 0) {
        add_pair(kEmptyTextCode, kEmptyTextCode);
      } else if (item.word_count == 1) {
        add_single_word_pairs(item.first_word);
      } else {
        for (std::size_t w = item.first_word + 1; w < item.first_word + item.word_count; ++w) {
          add_pair(codes_[w - 1], codes_[w]);
        }
      }
      item.pair_count = pairs_of_batch_.size() - item.first_pair;
    }
  }

  void add_single_word_pairs(std::size_t word_index) {
    const std::string_view word = word_text(words_[word_index]);
    chars_.clear();
    bool any_cjk = false;
    for (std::size_t pos = 0; pos < word.size();) {
      const std::size_t begin = pos;
      any_cjk = is_cjk(next_char(word, pos)) || any_cjk;
      chars_.push_back(word.substr(begin, pos - begin));
    }
    if (chars_.size() < 2 || !any_cjk) {
      add_pair(codes_[word_index], kEmptyTextCode);
      return;
    }
    // A character is at most 4 bytes: its own code.
    for (std::size_t c = 1; c < chars_.size(); ++c) add_pair(inline_code(chars_[c - 1]), inline_code(chars_[c]));
  }

  void add_pair(TextCode first, TextCode second) {
    const std::uint64_t hash = PairSlot::hash_of(first, second);
    pairs_.prefetch(hash);
    pairs_of_batch_.push_back({{first, second}, hash});
  }

  void insert_pairs(const BatchItem& item) {
    for (std::size_t p = item.first_pair; p < item.first_pair + item.pair_count; ++p) {
      pairs_.insert(pairs_of_batch_[p].pair, pairs_of_batch_[p].hash);
    }
  }

  std::span<const std::string_view> items_;
  const std::vector<bool>& first_;
  TextInterner texts_;
  PairSet pairs_;
  // The current batch, reused from batch to batch.
  std::string lowered_;
  std::vector<Word> words_;
  std::vector<BatchItem> batch_items_;
  std::vector<TextCode> codes_;
  std::vector<PendingPair> pairs_of_batch_;
  std::vector<std::string_view> chars_;
};

// Curve value i: the number of distinct pairs after item i. A repeated item
// only repeats pairs already counted.
std::vector<std::uint64_t> unique_pair_curve(std::span<const std::string_view> items, const std::vector<bool>& first) {
  return PairCurveBuilder(items, first).curve();
}

// ---------------------------------------------------------------------------
// Near-duplicate grouping.

constexpr int kNearDuplicateDistance = 3;
std::size_t distinct_bytes(std::span<const std::string_view> items, const std::vector<bool>& first) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (first[i]) bytes += items[i].size();
  }
  return bytes;
}

// The representatives of the greedy grouping. A fingerprint within Hamming
// distance 3 of a representative is a near-duplicate; the others become
// representatives. Past a few dozen representatives a scan of all of them
// per fingerprint gets quadratic, so they are also indexed by each of their
// four 16-bit quarters: two fingerprints within distance 3 agree on at least
// one whole quarter, and only representatives whose quarter falls in the
// same bucket are compared. A quarter's bucket is its leading bits, as many
// as the representatives need (a bucket per representative, at most one per
// quarter value), so that the index grows with them and a call with few
// costs little.
class Representatives {
 public:
  std::size_t size() const { return fingerprints_.size(); }

  // True when `fingerprint` became a representative.
  bool add(std::uint64_t fingerprint) {
    if (has_near_duplicate(fingerprint)) return false;
    fingerprints_.push_back(fingerprint);
    if (fingerprints_.size() < kIndexFrom) return true;
    if (fingerprints_.size() > (std::size_t{1} << bucket_bits_) && bucket_bits_ < kQuarterBits) {
      build_index(std::min(kQuarterBits, static_cast<int>(std::bit_width(fingerprints_.size() - 1))));
    } else {
      index(fingerprints_.size() - 1);
    }
    return true;
  }

 private:
  static constexpr std::size_t kIndexFrom = 64;
  static constexpr int kQuarters = 4;
  static constexpr int kQuarterBits = 16;
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // At most 3 differing bits: clearing the lowest set bit three times leaves
  // none (cheaper than a population count without a native instruction).
  static bool near(std::uint64_t a, std::uint64_t b) {
    std::uint64_t differing = a ^ b;
    for (int i = 0; i < kNearDuplicateDistance; ++i) differing &= differing - 1;
    return differing == 0;
  }
  std::size_t bucket(std::uint64_t fingerprint, int q) const {
    return ((fingerprint >> (kQuarterBits * q)) & 0xFFFF) >> (kQuarterBits - bucket_bits_);
  }

  bool indexed() const { return bucket_bits_ != 0; }

  bool has_near_duplicate(std::uint64_t fingerprint) const {
    if (!indexed()) {
      return std::any_of(fingerprints_.begin(), fingerprints_.end(),
                         [fingerprint](std::uint64_t r) { return near(r, fingerprint); });
    }
    for (int q = 0; q < kQuarters; ++q) {
      for (std::uint32_t r = first_[q][bucket(fingerprint, q)]; r != kNone; r = next_[q][r]) {
        if (near(fingerprints_[r], fingerprint)) return true;
      }
    }
    return false;
  }

  void build_index(int bucket_bits) {
    bucket_bits_ = bucket_bits;
    for (int q = 0; q < kQuarters; ++q) {
      first_[q].assign(std::size_t{1} << bucket_bits_, kNone);
      next_[q].clear();
    }
    for (std::size_t r = 0; r < fingerprints_.size(); ++r) index(r);
  }

  // Prepends to each quarter's chain; the order within a chain does not matter.
  void index(std::size_t r) {
    for (int q = 0; q < kQuarters; ++q) {
      std::uint32_t& head = first_[q][bucket(fingerprints_[r], q)];
      next_[q].push_back(head);
      head = static_cast<std::uint32_t>(r);
    }
  }

  std::vector<std::uint64_t> fingerprints_;
  int bucket_bits_ = 0;  // 0 until indexed
  std::array<std::vector<std::uint32_t>, kQuarters> first_;  // per bucket, latest representative
  std::array<std::vector<std::uint32_t>, kQuarters> next_;   // per representative, the one before it
};

// ---------------------------------------------------------------------------
// Turning the measurements into a count.

constexpr std::uint64_t kMinItemsToSize = 9;
constexpr std::uint64_t kMinDistinct = 4;
constexpr double kDiversityWeight = 0.7;
constexpr double kKneeMinGain = 0.05;
constexpr std::uint64_t kCompressibilityMinBytes = 200;
constexpr double kCompressibilityMaxGap = 0.15;
constexpr double kCompressibilityBoost = 1.2;

// Float to count, truncating toward zero; negative and NaN give 0, values
// past the range saturate.
std::uint64_t truncate_to_count(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

// Where the pair curve bends: the first index at which it rises furthest
// above the straight line from its first to its last value.
struct Knee {
  enum class Shape { Flat, Bent, Straight } shape;
  std::uint64_t k;  // 1 when flat, the knee index + 1 when bent, unused when straight
};

Knee find_knee(const std::vector<std::uint64_t>& curve) {
  const std::uint64_t first = curve.front();
  const std::uint64_t last = curve.back();
  if (last == first) return {Knee::Shape::Flat, 1};
  const auto rise = static_cast<double>(last - first);
  const auto run = static_cast<double>(curve.size() - 1);
  double best_gain = -1.0;
  std::size_t best_index = 0;
  for (std::size_t j = 0; j < curve.size(); ++j) {
    const double gain = static_cast<double>(curve[j] - first) / rise - static_cast<double>(j) / run;
    if (gain > best_gain) {
      best_gain = gain;
      best_index = j;
    }
  }
  if (best_gain >= kKneeMinGain) return {Knee::Shape::Bent, best_index + 1};
  return {Knee::Shape::Straight, 0};
}

// The scaled count for a given number of distinct items (at least 4). It
// never decreases as that number grows, whatever the bias (a product that is
// not positive counts as 0), which lets the grouping stop early.
struct Budget {
  std::uint64_t n;
  double bias;
  std::uint64_t min_k;
  Knee knee;

  std::uint64_t scaled(std::uint64_t distinct) const {
    const auto n_f = static_cast<double>(n);
    const auto d_f = static_cast<double>(distinct);
    const std::uint64_t base = std::max(min_k, truncate_to_count(n_f * (kDiversityWeight * d_f / n_f + 0.3)));
    std::uint64_t k = base;
    if (knee.shape != Knee::Shape::Straight) {
      k = knee.k;
      if (d_f / n_f > kDiversityWeight) k = std::max(k, base);
    }
    return std::max(min_k, truncate_to_count(bias * static_cast<double>(k)));
  }
};

// The number of near-duplicate groups, or a smaller count that gives the
// same bounded budget. The grouping stops once at least kMinDistinct groups
// are found and the budget of the groups found so far, bounded by `upper`,
// equals that of every distinct item still to come forming a group of its
// own: the count only grows and the budget never decreases as it grows, so
// whatever the items still to come do, the bounded budget stays. (A knee
// makes the budget flat over most counts; a large one reaches `upper` early.)
std::uint64_t count_groups_for_budget(std::span<const std::string_view> items, const std::vector<bool>& first,
                                      const Budget& budget, std::uint64_t upper) {
  Fingerprinter fingerprinter(distinct_bytes(items, first));
  Representatives representatives;
  DistinctLowercase distinct(items, first);
  std::uint64_t distinct_to_come = std::count(first.begin(), first.end(), true);
  const auto bounded = [&](std::uint64_t groups) { return std::min(upper, budget.scaled(groups)); };
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!distinct.load(i)) continue;
    --distinct_to_come;
    representatives.add(fingerprinter.fingerprint(distinct.lowered()));
    const std::uint64_t groups = representatives.size();
    if (groups >= kMinDistinct && bounded(groups) == bounded(groups + distinct_to_come)) return groups;
  }
  return representatives.size();
}

// ---------------------------------------------------------------------------
// Compressibility.

// Deflate at level 1 in the zlib format with the parameters of zlib's
// compress2, counting the output instead of keeping it. Small inputs are
// gathered before they reach deflate, whose per-call overhead would
// otherwise dominate on short items. The deflate data of a zlib stream does
// not depend on its framing, so a raw stream is made and the framing's fixed
// size added: that spares the Adler-32 checksum over the whole input.
class DeflateCounter {
 public:
  // `expected_bytes` sizes the staging buffer: a short input needs no more.
  explicit DeflateCounter(std::size_t expected_bytes) {
    if (deflateInit2(&stream_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      diagnostics::fatal("deflate must initialise");
    }
    staged_.reserve(std::min(expected_bytes, kStageBytes));
  }
  DeflateCounter(const DeflateCounter&) = delete;
  DeflateCounter& operator=(const DeflateCounter&) = delete;
  ~DeflateCounter() { deflateEnd(&stream_); }

  void feed(std::string_view bytes) {
    if (staged_.size() + bytes.size() <= kStageBytes) {
      staged_.append(bytes);
      return;
    }
    flush_staged();
    if (bytes.size() < kStageBytes) {
      staged_.append(bytes);
    } else {
      compress(bytes);
    }
  }

  std::uint64_t finish() {
    flush_staged();
    run(Z_FINISH);
    return produced_ + kZlibFramingBytes;
  }

  // Starts a new stream after finish(). A reset stream compresses exactly as
  // a fresh one, and reuses the memory that a fresh one would allocate and
  // touch anew (deflate's tables are a quarter of a megabyte).
  void restart() {
    if (deflateReset(&stream_) != Z_OK) diagnostics::fatal("deflate must reset");
    produced_ = 0;
  }

 private:
  // The 2-byte header (no preset dictionary) and the 4-byte Adler-32 trailer.
  static constexpr std::uint64_t kZlibFramingBytes = 6;
  static constexpr std::size_t kStageBytes = 64 * 1024;
  static constexpr std::size_t kMaxSlice = std::size_t{1} << 30;  // avail_in is 32-bit

  void flush_staged() {
    compress(staged_);
    staged_.clear();
  }

  void compress(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size(); pos += kMaxSlice) {
      const std::size_t slice = std::min(kMaxSlice, bytes.size() - pos);
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + pos));
      stream_.avail_in = static_cast<uInt>(slice);
      run(Z_NO_FLUSH);
    }
  }

  void run(int flush) {
    for (;;) {
      stream_.next_out = sink_.data();
      stream_.avail_out = static_cast<uInt>(sink_.size());
      const int status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) diagnostics::fatal("deflate must not fail on in-memory input");
      produced_ += sink_.size() - stream_.avail_out;
      // Without flushing, deflate has taken all input once it leaves output space unused.
      if (flush == Z_FINISH ? status == Z_STREAM_END : stream_.avail_out != 0) return;
    }
  }

  z_stream stream_{};
  std::uint64_t produced_ = 0;
  std::string staged_;
  std::array<Bytef, 16 * 1024> sink_;
};

// zlib_compressed_len of the items joined by line feeds, by `deflater`.
std::uint64_t joined_compressed_len(std::span<const std::string_view> items, DeflateCounter& deflater) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) deflater.feed("\n");
    deflater.feed(items[i]);
  }
  return deflater.finish();
}

double compression_ratio(std::uint64_t compressed, std::uint64_t original) {
  return static_cast<double>(compressed) / static_cast<double>(original);
}

// Whether the first `head_count` items, joined by line feeds, compress at a
// ratio more than 0.15 away from that of all items so joined. The head is
// deflated by a stream of its own: deflate's output does not depend on how
// its input is divided between calls, and a restarted stream costs less
// than a copy of one holding its whole window.
bool head_compresses_differently(std::span<const std::string_view> items, std::uint64_t head_count) {
  std::uint64_t full_bytes = items.size() - 1;
  for (const std::string_view item : items) full_bytes += item.size();
  if (full_bytes < kCompressibilityMinBytes) return false;

  const std::span<const std::string_view> head = items.first(std::min<std::uint64_t>(head_count, items.size()));
  std::uint64_t head_bytes = head.empty() ? 0 : head.size() - 1;
  for (const std::string_view item : head) head_bytes += item.size();
  // An empty head counts as compressing at ratio 1.
  const bool head_measured = head_bytes > 0 && head_count <= items.size();
  DeflateCounter deflater(full_bytes);
  double head_ratio = 1.0;
  if (head_measured) {
    head_ratio = compression_ratio(joined_compressed_len(head, deflater), head_bytes);
    deflater.restart();
  }
  const double full_ratio = compression_ratio(joined_compressed_len(items, deflater), full_bytes);
  return std::fabs(full_ratio - head_ratio) > kCompressibilityMaxGap;
}

}  // namespace

std::uint64_t simhash(std::string_view text) {
  std::string lowered;
  const bool ascii = append_lowercase_well_formed(text, lowered);
  return Fingerprinter(lowered.size()).fingerprint({lowered, ascii});
}

std::uint64_t zlib_compressed_len(std::string_view bytes) {
  DeflateCounter deflater(bytes.size());
  deflater.feed(bytes);
  return deflater.finish();
}

std::uint64_t compute_optimal_k(std::span<const std::string_view> items, double bias, std::uint64_t min_k,
                                std::optional<std::uint64_t> max_k) {
  const std::uint64_t n = items.size();
  if (n < kMinItemsToSize) return n;
  const std::uint64_t upper = max_k.value_or(n);

  const std::vector<bool> first = first_occurrences(items);
  const Budget budget{n, bias, min_k, find_knee(unique_pair_curve(items, first))};
  const std::uint64_t groups = count_groups_for_budget(items, first, budget, upper);
  if (groups < kMinDistinct) return std::min(upper, std::max(min_k, groups));

  const std::uint64_t scaled = budget.scaled(groups);
  std::uint64_t kept = std::min(upper, scaled);
  if (scaled < upper && kept < n && head_compresses_differently(items, kept)) {
    kept = std::min(upper, truncate_to_count(static_cast<double>(kept) * kCompressibilityBoost));
  }
  return std::max(min_k, kept);
}

}  // namespace brevault_port::transforms::adaptive_sizer
