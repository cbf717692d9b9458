// Compressed-content store: when a transformer drops content from its output
// it files the full text here and quotes the text's key in a marker, so that
// a later step can ask for the full text again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevault_port::ccr {

// All operations may be called from several threads at once.
class CcrStore {
 public:
  virtual ~CcrStore() = default;

  // Files a copy of `content` under `key`, replacing what was filed there.
  virtual void put(std::string_view key, std::string_view content) = 0;
  // A copy of the content filed under `key`, unless there is none or it is
  // too old to be served.
  virtual std::optional<std::string> get(std::string_view key) = 0;
  // Whether get(key) would give content; stores override it to skip the copy.
  virtual bool contains(std::string_view key) { return get(key).has_value(); }
  // The number of entries held, including expired ones not yet removed.
  virtual std::uint64_t len() const = 0;
  virtual bool is_empty() const = 0;
};

inline constexpr std::size_t kContentKeyLength = 12;

// The key every caller files `text` under: the first 6 bytes of its SHA-256
// digest in lowercase hexadecimal. Identical texts share a key, so filing a
// text again renews the existing entry instead of adding one.
std::string content_key(std::string_view text);

}  // namespace brevault_port::ccr
