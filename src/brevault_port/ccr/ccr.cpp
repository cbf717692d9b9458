/*
 * Keys each text by the first six bytes of its SHA-256 digest, in hex.
 */
#include "brevault_port/ccr/ccr.h"

#include "brevault_port/digest/digest.h"

namespace brevault_port::ccr {

std::string content_key(std::string_view text) {
  const digest::Sha256Digest full = digest::sha256(text);
  return digest::to_hex(std::span(full).first<kContentKeyLength / 2>());
}

}  // namespace brevault_port::ccr
