/*
 * Renders the compaction model two ways: as CSV-with-schema text through
 * `CsvSchemaFormatter::format`, and as a JSON value through `compaction_to_json`. The two meet in
 * `format_cell`, where a nested compaction is turned into its JSON form and written as one quoted
 * cell, so any depth of nesting stays inside one cell. Filed text appears as a `<<ccr:...>>`
 * marker in the text form and as a small reference object in the JSON form. `estimate_bytes`
 * renders the whole text to measure it.
 */
#include "brevault_port/transforms/smart_crusher/compaction/formatter.h"

#include <charconv>
#include <utility>
#include <variant>

#include "brevault_port/json/writer.h"

namespace brevault_port::transforms::smart_crusher::compaction {
namespace {

// Lets `std::visit` take one lambda per variant alternative. Each alternative must match exactly
// one handler, or the visit does not compile.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Clang before 17 does not deduce an aggregate's template arguments by itself.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Both the switch-over point and the divisor for size units, so "KB" means 1024 bytes and "MB"
// means 1024 KiB.
constexpr std::uint64_t kUnitStep = 1024;

void append_decimal(std::uint64_t number, std::string& out) { out += std::to_string(number); }

void append_one_decimal(double number, const char* unit, std::string& out) {
  char buffer[32];  // a 64-bit count in KiB or MiB needs at most 17 digits and ".d"
  // Fixed notation with one decimal, so 1536 bytes (1.5 KiB) gives "1.5" and 1024 bytes gives
  // "1.0".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 1);
  // `result.ptr` marks the end of the written digits; the buffer is not NUL-terminated.
  out.append(buffer, result.ptr);
  out += unit;
}

// Byte counts as people read them: "1000B", "1.5KB", "3.0MB".
void append_size_text(std::uint64_t size, std::string& out) {
  // Sizes 0 to 1023 are exact byte counts, so 1000 gives "1000B"; 1024 is the first size shown as
  // "1.0KB".
  if (size < kUnitStep) {
    append_decimal(size, out);
    out += 'B';
    return;
  }
  const double kibibytes = static_cast<double>(size) / static_cast<double>(kUnitStep);
  // 3145728 bytes is 3072 KiB, which is not below 1024, so it is divided again and shown as
  // "3.0MB".
  if (kibibytes < static_cast<double>(kUnitStep)) {
    append_one_decimal(kibibytes, "KB", out);
  } else {
    append_one_decimal(kibibytes / static_cast<double>(kUnitStep), "MB", out);
  }
}

// A string cell must be quoted when it would otherwise end the cell or the
// line, or start a quoted cell.
bool needs_quoting(std::string_view text) { return text.find_first_of(",\"\n\r") != std::string_view::npos; }

// A nullable column gets a trailing "?": "name:string?".
void write_field_descriptor(const FieldSpec& field, std::string& out) {
  out += field.name;
  out += ':';
  out += field.type_tag;
  if (field.nullable) out += '?';
}

// A cell may write nothing (null or `Missing`), so a row can read "3,," and a row with no cells is
// a bare line feed.
void write_row(const Row& row, std::string& out) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out += ',';
    format_cell(row[i], out);
  }
  out += '\n';
}

// ---------------------------------------------------------------------------
// JSON form

json::Value json_string(std::string_view text) { return json::Value(text); }

// Key order is fixed as name, type, then nullable, matching the documented JSON form.
json::Value field_to_json(const FieldSpec& field) {
  json::Object object;
  object.push_back_unchecked("name", json_string(field.name));
  object.push_back_unchecked("type", json_string(field.type_tag));
  if (field.nullable) object.push_back_unchecked("nullable", true);
  return object;
}

json::Value schema_to_json(const Schema& schema) {
  json::Array fields;
  fields.reserve(schema.fields.size());
  for (const FieldSpec& field : schema.fields) fields.push_back(field_to_json(field));
  return fields;
}

// Each row becomes an inner array of `cell_to_json` cells, where `Missing` turns into null. In
// this form a missing key cannot be told apart from a null value.
json::Value rows_to_json(const std::vector<Row>& rows) {
  json::Array array;
  array.reserve(rows.size());
  for (const Row& row : rows) {
    json::Array cells;
    cells.reserve(row.size());
    for (const CellValue& cell : row) cells.push_back(cell_to_json(cell));
    array.push_back(std::move(cells));
  }
  return array;
}

// `_kept` is the number of rows actually present, while `_total` is the number of input items.
json::Value table_to_json(const Compaction::Table& table) {
  json::Object object;
  object.push_back_unchecked("_compaction", "table");
  object.push_back_unchecked("_schema", schema_to_json(table.schema));
  object.push_back_unchecked("_kept", static_cast<std::uint64_t>(table.rows.size()));
  object.push_back_unchecked("_total", table.total);
  object.push_back_unchecked("_rows", rows_to_json(table.rows));
  return object;
}

// A bucket has no counts of its own; `_total` is reported once, on the enclosing buckets object.
json::Value bucket_to_json(const Bucket& bucket) {
  json::Object object;
  object.push_back_unchecked("_key", bucket.key);
  object.push_back_unchecked("_schema", schema_to_json(bucket.schema));
  object.push_back_unchecked("_rows", rows_to_json(bucket.rows));
  return object;
}

// The bucket array is built first, so the object can be filled in its documented key order.
json::Value buckets_to_json(const Compaction::Buckets& buckets) {
  json::Array array;
  array.reserve(buckets.buckets.size());
  for (const Bucket& bucket : buckets.buckets) array.push_back(bucket_to_json(bucket));
  json::Object object;
  object.push_back_unchecked("_compaction", "buckets");
  object.push_back_unchecked("_discriminator", json_string(buckets.discriminator));
  object.push_back_unchecked("_total", buckets.total);
  object.push_back_unchecked("_buckets", std::move(array));
  return object;
}

// The whole-compaction reference names the hash `_hash`, while a cell reference (below) names it
// `_ccr`.
json::Value ccr_compaction_to_json(const CcrReference& reference) {
  json::Object object;
  object.push_back_unchecked("_compaction", "ccr");
  object.push_back_unchecked("_hash", json_string(reference.hash));
  object.push_back_unchecked("_size", reference.size);
  object.push_back_unchecked("_kind", json_string(opaque_kind_str(reference.kind)));
  return object;
}

json::Value ccr_cell_to_json(const CcrReference& reference) {
  json::Object object;
  object.push_back_unchecked("_ccr", json_string(reference.hash));
  object.push_back_unchecked("_size", reference.size);
  object.push_back_unchecked("_kind", json_string(opaque_kind_str(reference.kind)));
  return object;
}

}  // namespace

// ---------------------------------------------------------------------------
// CsvSchemaFormatter

std::string CsvSchemaFormatter::name() const { return "csv-schema"; }

std::string CsvSchemaFormatter::format(const Compaction& compaction) const {
  std::string out;
  std::visit(Overloaded{
                 [&](const Compaction::Passthrough& passthrough) { json::write_compact(passthrough.value, out); },
                 [&](const Compaction::Table& table) {
                   // The table's own `total` is passed so that `write_dropped` can compare it with
                   // the row count.
                   write_table(table.schema.fields, table.rows, table.total, out);
                 },
                 [&](const Compaction::Buckets& buckets) { write_buckets(buckets, out); },
                 [&](const Compaction::Ccr& reference) {
                   format_ccr_marker(reference.hash, reference.kind, reference.size, out);
                 },
             },
             compaction.value);
  return out;
}

// The text is built in full and then thrown away, so this costs as much as `format`.
std::uint64_t CsvSchemaFormatter::estimate_bytes(const Compaction& compaction) const {
  return format(compaction).size();
}

// The header count is the number of rows present, not `total`. For example, 2 rows kept out of 5,
// with `show_dropped`, gives "[2]{...} __dropped:3".
void CsvSchemaFormatter::write_table(std::span<const FieldSpec> fields, std::span<const Row> rows,
                                     std::uint64_t total, std::string& out) const {
  out += '[';
  append_decimal(rows.size(), out);
  out += "]{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    write_field_descriptor(fields[i], out);
  }
  out += '}';
  write_dropped(rows.size(), total, out);
  out += '\n';
  for (const Row& row : rows) write_row(row, out);
}

// `kept` sums the rows of every bucket, so the drop count on the "__buckets:" line covers the
// whole split.
void CsvSchemaFormatter::write_buckets(const Compaction::Buckets& buckets, std::string& out) const {
  out += "__buckets:";
  out += buckets.discriminator;
  std::uint64_t kept = 0;
  for (const Bucket& bucket : buckets.buckets) kept += bucket.rows.size();
  write_dropped(kept, buckets.total, out);
  out += '\n';
  for (const Bucket& bucket : buckets.buckets) {
    out += "__key:";
    // The key goes through the scalar cell rules, so a key holding a comma or quote is quoted.
    json_scalar_to_csv(bucket.key, out);
    out += '\n';
    // A bucket's own total is its row count: drops are reported once, above.
    write_table(bucket.schema.fields, bucket.rows, bucket.rows.size(), out);
  }
}

// The `kept >= total` guard also stops the unsigned `total - kept` from wrapping around.
void CsvSchemaFormatter::write_dropped(std::uint64_t kept, std::uint64_t total, std::string& out) const {
  if (!show_dropped_ || kept >= total) return;
  out += " __dropped:";
  append_decimal(total - kept, out);
}

// ---------------------------------------------------------------------------
// Cells

void format_cell(const CellValue& cell, std::string& out) {
  std::visit(Overloaded{
                 [&](const CellValue::Scalar& scalar) { json_scalar_to_csv(scalar.value, out); },
                 [&](const CellValue::Nested& nested) {
                   // Always quoted, even a passthrough whose compact JSON holds no comma. Compact
                   // JSON escapes line breaks inside strings, so the cell adds no raw line feed.
                   csv_quote(json::to_compact(compaction_to_json(*nested.compaction)), out);
                 },
                 [&](const CellValue::Ccr& ccr) {
                   // The marker is written unquoted.
                   format_ccr_marker(ccr.reference->hash, ccr.reference->kind, ccr.reference->size, out);
                 },
                 [](const CellValue::Missing&) {},
             },
             cell.value);
}

void json_scalar_to_csv(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    // Nothing is written, exactly as for `Missing`.
    case json::Value::Kind::Null: return;
    case json::Value::Kind::String: {
      const std::string& text = value.as_string();
      if (needs_quoting(text)) {
        csv_quote(text, out);
      } else {
        out += text;
      }
      return;
    }
    case json::Value::Kind::Array:
    case json::Value::Kind::Object: csv_quote(json::to_compact(value), out); return;
    default: json::write_compact(value, out); return;  // booleans and numbers
  }
}

// For example, a"b becomes "a""b". Line feeds are kept raw inside the quotes, so a reader must
// honour quoting to find where a row ends.
void csv_quote(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// For example, a 1536-byte base64 text gives "<<ccr:HASH,base64,1.5KB>>".
void format_ccr_marker(std::string_view hash, const OpaqueKind& kind, std::uint64_t size, std::string& out) {
  out += "<<ccr:";
  out += hash;
  out += ',';
  out += opaque_kind_str(kind);
  out += ',';
  append_size_text(size, out);
  out += ">>";
}

// For an `Other` kind, the view points into `kind.label`, so it must not outlive `kind`.
std::string_view opaque_kind_str(const OpaqueKind& kind) {
  switch (kind.tag) {
    case OpaqueKind::Tag::Base64: return "base64";
    case OpaqueKind::Tag::String: return "string";
    case OpaqueKind::Tag::Html: return "html";
    case OpaqueKind::Tag::Other: return kind.label;
  }
  return kind.label;
}

// ---------------------------------------------------------------------------
// JSON form

json::Value compaction_to_json(const Compaction& compaction) {
  // A passthrough returns a copy of the original array, so the caller gets back the input itself.
  return std::visit(Overloaded{
                        [](const Compaction::Passthrough& passthrough) { return passthrough.value; },
                        [](const Compaction::Table& table) { return table_to_json(table); },
                        [](const Compaction::Buckets& buckets) { return buckets_to_json(buckets); },
                        [](const Compaction::Ccr& reference) { return ccr_compaction_to_json(reference); },
                    },
                    compaction.value);
}

// `Missing` becomes a default `json::Value`, which is the null the JSON form documents.
json::Value cell_to_json(const CellValue& cell) {
  return std::visit(Overloaded{
                        [](const CellValue::Scalar& scalar) { return scalar.value; },
                        [](const CellValue::Nested& nested) { return compaction_to_json(*nested.compaction); },
                        [](const CellValue::Ccr& ccr) { return ccr_cell_to_json(*ccr.reference); },
                        [](const CellValue::Missing&) { return json::Value(); },
                    },
                    cell.value);
}

}  // namespace brevault_port::transforms::smart_crusher::compaction
