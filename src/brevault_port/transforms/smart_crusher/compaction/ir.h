// The compaction model: an array of JSON objects rewritten, without losing
// an item, as one table (a schema and one row of cells per item) or as a
// set of tables split by the value of a discriminator field. A formatter
// (formatter.h) renders the model as text; the compactor (compactor.h)
// builds it.
//
// Everything here is a plain value owned by its container; a `Compaction`
// owns its whole tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brevault_port/json/value.h"

namespace brevault_port::transforms::smart_crusher::compaction {

struct FieldSpec {
  std::string name;      // a flattened column is "parent.child"
  std::string type_tag;  // "int", "float", "bool", "string" or "json"
  bool nullable = false;
};

struct Schema {
  std::vector<FieldSpec> fields;  // in column order
};

// What a long string filed in the compressed-content store looked like.
struct OpaqueKind {
  enum class Tag : std::uint8_t { Base64, String, Html, Other };

  Tag tag = Tag::String;
  std::string label;  // the text of an `Other` kind; empty for the rest

  static OpaqueKind base64() { return {Tag::Base64, {}}; }
  static OpaqueKind string() { return {Tag::String, {}}; }
  static OpaqueKind html() { return {Tag::Html, {}}; }
  static OpaqueKind other(std::string label) { return {Tag::Other, std::move(label)}; }
  friend bool operator==(const OpaqueKind&, const OpaqueKind&) = default;
};

// A text filed in the store, quoted by its key.
struct CcrReference {
  std::string hash;  // the store key: 12 lowercase hexadecimal digits
  OpaqueKind kind;
  std::uint64_t size = 0;  // byte length of the filed text
};

struct Compaction;

// One cell of a row. Cells that are not plain JSON values live on the heap,
// so that a cell costs little more than the value it may hold: tables can
// hold millions.
struct CellValue {
  struct Scalar {
    json::Value value;  // any JSON value, null and uncompacted containers included
  };
  struct Nested {
    std::unique_ptr<Compaction> compaction;  // an inner array of objects, compacted
  };
  struct Ccr {
    std::unique_ptr<CcrReference> reference;
  };
  struct Missing {};  // the item has no such key

  std::variant<Scalar, Nested, Ccr, Missing> value;
};

// One cell per schema field, in schema order.
using Row = std::vector<CellValue>;

struct Bucket {
  json::Value key;  // the discriminator value of the bucket's items, a string
  Schema schema;
  std::vector<Row> rows;
};

struct Compaction {
  // Compaction does not apply: the input array, unchanged.
  struct Passthrough {
    json::Value value;
  };
  struct Table {
    Schema schema;
    std::vector<Row> rows;
    std::uint64_t total = 0;  // input items; every one of them has a row
  };
  struct Buckets {
    std::string discriminator;
    std::vector<Bucket> buckets;
    std::uint64_t total = 0;
  };
  // The model and its renderings support it; the compactor never builds it.
  using Ccr = CcrReference;

  std::variant<Passthrough, Table, Buckets, Ccr> value;

  // "passthrough", "table", "buckets" or "ccr": the crusher's label names the kind.
  std::string_view kind_name() const;
};

// How `classify_cell` tells opaque strings from plain ones.
struct CellClassifierConfig {
  std::uint64_t min_opaque_len = 256;  // strings of at most this many bytes are never opaque
  double base64_ratio = 0.95;
  std::uint64_t min_html_tags = 3;
  bool enabled = true;  // off: no string is opaque
};

struct CompactionConfig {
  std::uint64_t min_rows = 2;
  double common_key_ratio = 0.8;   // a key is common when this share of the items holds it
  double uniform_threshold = 0.6;  // below this share of common keys, look for a discriminator
  std::uint64_t max_flatten_keys = 6;
  std::uint64_t min_buckets = 2;
  std::uint64_t max_buckets = 8;
  CellClassifierConfig classifier;
};

class Formatter;

// What the crusher needs to try a lossless compaction: the settings and the
// formatter whose text replaces the array when it saves enough.
class CompactionStage {
 public:
  CompactionStage(std::unique_ptr<const Formatter> formatter, CompactionConfig config);
  CompactionStage(CompactionStage&&) noexcept;
  CompactionStage& operator=(CompactionStage&&) noexcept;
  ~CompactionStage();

  const Formatter& formatter() const { return *formatter_; }
  const CompactionConfig& config() const { return config_; }

 private:
  std::unique_ptr<const Formatter> formatter_;
  CompactionConfig config_;
};

}  // namespace brevault_port::transforms::smart_crusher::compaction
