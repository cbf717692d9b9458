// Time of compacting arrays of objects into tables and rendering them as
// CSV-schema text, at growing row counts: the rows per millisecond should
// stay level as the arrays grow. Times are the thread's CPU time, best of N.
//
//   compaction_bench [--repeat N]
//
// Three kinds of rows: uniform API records (a flattened address, a JSON
// string cell, a list of tags), event records of three shapes that split
// into buckets, and records whose description is a long opaque string filed
// in the store.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/compaction/compactor.h"
#include "brevault_port/transforms/smart_crusher/compaction/formatter.h"
#include "bench_timing.h"

namespace {

namespace json = brevault_port::json;
namespace cmp = brevault_port::transforms::smart_crusher::compaction;

// Builds API record i with values that vary with i: the city turns on i % 3 and the zip is 1000 +
// i % 9000, so i = 9001 gives zip "1001". "meta" holds JSON text as a plain string, and "address"
// is a nested object.
json::Value api_record(std::size_t i) {
  json::Object address;
  address.push_back_unchecked("city", i % 3 == 0 ? "Lisbon" : "Oslo");
  address.push_back_unchecked("zip", std::to_string(1000 + i % 9000));
  json::Object record;
  record.push_back_unchecked("id", static_cast<std::int64_t>(i));
  record.push_back_unchecked("name", "user_" + std::to_string(i));
  record.push_back_unchecked("email", "user" + std::to_string(i) + "@example.com");
  record.push_back_unchecked("score", static_cast<double>(i) * 0.25);
  record.push_back_unchecked("active", i % 2 == 0);
  record.push_back_unchecked("tags", json::Array{"alpha", "beta"});
  record.push_back_unchecked("address", std::move(address));
  record.push_back_unchecked("meta", "{\"plan\":\"pro\",\"seats\":" + std::to_string(i % 50) + "}");
  return record;
}

// The shape is picked by i % 3, and each shape has different keys. For example, i = 5 falls to the
// default case and gives a purchase with sku "SKU-5" and amount 5 / 100.0 = 0.05.
json::Value event_record(std::size_t i) {
  json::Object record;
  switch (i % 3) {
    case 0:
      record.push_back_unchecked("type", "click");
      record.push_back_unchecked("x", static_cast<std::int64_t>(i % 1920));
      record.push_back_unchecked("y", static_cast<std::int64_t>(i % 1080));
      break;
    case 1:
      record.push_back_unchecked("type", "view");
      record.push_back_unchecked("page", "/item/" + std::to_string(i));
      record.push_back_unchecked("referrer", "search");
      break;
    default:
      record.push_back_unchecked("type", "purchase");
      record.push_back_unchecked("sku", "SKU-" + std::to_string(i % 500));
      record.push_back_unchecked("amount", static_cast<double>(i % 10000) / 100.0);
      record.push_back_unchecked("currency", "EUR");
      break;
  }
  return record;
}

// Appends the fixed phrase until the body reaches at least 400 bytes, so its length lands somewhat
// above 400 and shifts slightly with the number of digits in i.
json::Value document_record(std::size_t i) {
  std::string body = "Report " + std::to_string(i) + ":";
  while (body.size() < 400) body += " the quarterly figures were reviewed and approved";
  json::Object record;
  record.push_back_unchecked("id", static_cast<std::int64_t>(i));
  record.push_back_unchecked("title", "Document " + std::to_string(i));
  record.push_back_unchecked("body", std::move(body));
  return record;
}

// Pairs the label printed in the first column with a plain function pointer that builds row i, so
// the datasets fit in a plain array.
struct Dataset {
  const char* label;
  json::Value (*make)(std::size_t);
};

// The rows are built before timing starts, so only compact_inner and format are counted.
void measure(const Dataset& dataset, std::size_t rows, int repeat) {
  std::vector<json::Value> items;
  items.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) items.push_back(dataset.make(i));
  const cmp::CompactionConfig config;
  const cmp::CsvSchemaFormatter formatter;
  std::size_t text_bytes = 0;
  std::string kind;
  // A new store is constructed inside each run, so no run sees what an earlier run filed in it.
  const double seconds = bench::best_seconds(repeat, [&] {
    brevault_port::ccr_in_memory::InMemoryCcrStore store;
    const cmp::Compaction compaction = cmp::compact_inner(items, config, &store);
    // text_bytes and kind keep the last run's values, and every run works on the same items.
    text_bytes = formatter.format(compaction).size();
    kind = compaction.kind_name();
  });
  // Rows per millisecond is rows / ms: 100,000 rows in 0.05 s is 50 ms, which gives 2000 rows/ms.
  const double ms = seconds * 1e3;
  std::printf("%-34s %-8s %9zu %10.1f %10.1f %12zu\n", dataset.label, kind.c_str(), rows, ms,
              static_cast<double>(rows) / ms, text_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  // Flags are read in pairs. Anything other than "--repeat" followed by a value prints usage and
  // exits with 2, and atoi's 0 for a non-number is raised to 1.
  for (int i = 1; i < argc; i += 2) {
    if (std::string_view(argv[i]) == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--repeat N]\n", argv[0]);
      return 2;
    }
  }
  const Dataset datasets[] = {
      {"api records (8 fields)", api_record},
      {"events (3 shapes)", event_record},
      {"documents (400-byte opaque body)", document_record},
  };
  std::printf("compact_inner + CsvSchemaFormatter::format; thread CPU time, best of %d\n", repeat);
  std::printf("%-34s %-8s %9s %10s %10s %12s\n", "rows", "kind", "count", "ms", "rows/ms", "text bytes");
  for (const Dataset& dataset : datasets) {
    // Each dataset runs at three sizes, each ten times the last, so the rows/ms column can be
    // compared as the arrays grow.
    for (const std::size_t rows : {10'000, 100'000, 1'000'000}) measure(dataset, rows, repeat);
  }
  return 0;
}
