// Rendering of a compaction as text. `CsvSchemaFormatter`, the one
// formatter, writes a header line declaring the row count and a typed schema,
// then one comma-separated line per row, with self-describing markers for
// buckets, filed content and dropped rows:
//
//   [3]{id:int,name:string?,tags:json?}
//   1,alpha,"[""x""]"
//   2,"beta, two","[]"
//   3,,
//
// Every line ends with a line feed; no carriage return is ever written.
// Cells holding a nested compaction are quoted JSON in a fixed structure (see
// `compaction_to_json`), so nesting never breaks the line structure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/compaction/ir.h"

namespace brevault_port::transforms::smart_crusher::compaction {

class Formatter {
 public:
  virtual ~Formatter() = default;

  virtual std::string name() const = 0;
  virtual std::string format(const Compaction& compaction) const = 0;
  // The byte length of `format(compaction)`.
  virtual std::uint64_t estimate_bytes(const Compaction& compaction) const = 0;
};

class CsvSchemaFormatter final : public Formatter {
 public:
  // With `show_dropped`, tables (and buckets) holding fewer rows than their
  // total say how many were dropped (" __dropped:N" on the header line).
  explicit CsvSchemaFormatter(bool show_dropped = false) : show_dropped_(show_dropped) {}

  std::string name() const override;  // "csv-schema"
  // A `Table` as its header and rows; `Buckets` as "__buckets:" and the
  // discriminator, then per bucket "__key:" and its key followed by its
  // table; a `Ccr` compaction as its marker alone and a `Passthrough` as the
  // compact JSON text of its value, both without a line feed.
  std::string format(const Compaction& compaction) const override;
  // Renders the text and measures it.
  std::uint64_t estimate_bytes(const Compaction& compaction) const override;

  // Appends the header line "[rows]{name:type,...}" (a "?" after the type of
  // a nullable field) and one line of cells per row.
  void write_table(std::span<const FieldSpec> fields, std::span<const Row> rows, std::uint64_t total,
                   std::string& out) const;

 private:
  void write_buckets(const Compaction::Buckets& buckets, std::string& out) const;
  void write_dropped(std::uint64_t kept, std::uint64_t total, std::string& out) const;

  bool show_dropped_;
};

// Appends one cell: nothing for `Missing`, the marker for `Ccr`, the quoted
// compact JSON of `compaction_to_json` for `Nested`, and
// `json_scalar_to_csv` of the value for `Scalar`.
void format_cell(const CellValue& cell, std::string& out);

// Appends a value as a cell: nothing for null (a null cell reads like a
// missing one), "true"/"false", the number as in compact JSON, a string as
// itself unless it holds a comma, a double quote, a line feed or a carriage
// return (then quoted), and arrays and objects as their quoted compact JSON.
void json_scalar_to_csv(const json::Value& value, std::string& out);

// Appends `text` in double quotes with each double quote doubled; nothing
// else is escaped.
void csv_quote(std::string_view text, std::string& out);

// Appends "<<ccr:HASH,KIND,SIZE>>", the size in bytes below 1024 ("1000B"),
// else in KiB with one decimal below 1024 KiB ("1.5KB"), else in MiB
// ("3.0MB"); the decimal is rounded to nearest, ties to even.
void format_ccr_marker(std::string_view hash, const OpaqueKind& kind, std::uint64_t size, std::string& out);

// "base64", "string", "html" or the label of an `Other` kind.
std::string_view opaque_kind_str(const OpaqueKind& kind);

// The JSON form of a compaction, used for nested cells; keys in this order:
//   Table:   {"_compaction":"table","_schema":[fields],"_kept":rows,"_total":n,"_rows":[[cells],...]}
//   Buckets: {"_compaction":"buckets","_discriminator":name,"_total":n,
//             "_buckets":[{"_key":key,"_schema":[fields],"_rows":[[cells],...]},...]}
//   Ccr:     {"_compaction":"ccr","_hash":hash,"_size":size,"_kind":kind}
//   Passthrough: the value itself.
// A field is {"name":name,"type":tag}, with "nullable":true added only for
// a nullable field.
json::Value compaction_to_json(const Compaction& compaction);

// A cell in the JSON form: a scalar as itself, a nested compaction in its
// JSON form, a reference as {"_ccr":hash,"_size":size,"_kind":kind}, a
// missing value as null.
json::Value cell_to_json(const CellValue& cell);

}  // namespace brevault_port::transforms::smart_crusher::compaction
