// Throughput of compute_optimal_k on realistic item lists, against zlib's
// compress2 at level 1 over the same bytes (the items joined by line feeds),
// both timed in the same run, best of N. Times are the thread's CPU time, so
// that other processes on a busy machine do not skew the ratio.
//
//   adaptive_sizer_bench [--corpus DIR] [--repeat N]
//
// Inputs come from the sample corpus: the log files split into lines, and the
// compact JSON texts of the objects of two JSON documents. Each list is
// repeated until it holds at least 10 MB; the distinct logs are also
// measured once without repetition.
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/json/reader.h"
#include "brevault_port/json/writer.h"
#include "brevault_port/text/lines.h"
#include "brevault_port/transforms/adaptive_sizer/adaptive_sizer.h"
#include "bench_timing.h"

namespace {

namespace fs = std::filesystem;
namespace bas = brevault_port::transforms::adaptive_sizer;
namespace json = brevault_port::json;

constexpr std::size_t kTargetBytes = 10'000'000;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

struct ItemList {
  std::string description;
  std::vector<std::string> texts;
  std::string joined;  // the baseline's input

  void finish() {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += texts[i];
    }
  }
};

// Repeats `unit` until the joined size reaches kTargetBytes.
ItemList repeated(const std::string& what, const std::vector<std::string>& unit) {
  std::size_t unit_bytes = 0;
  for (const std::string& text : unit) unit_bytes += text.size() + 1;
  const std::size_t copies = std::max<std::size_t>(1, (kTargetBytes + unit_bytes - 1) / unit_bytes);
  ItemList list;
  list.description = what + ", repeated x" + std::to_string(copies);
  for (std::size_t c = 0; c < copies; ++c) list.texts.insert(list.texts.end(), unit.begin(), unit.end());
  list.finish();
  return list;
}

std::vector<std::string> log_lines(const fs::path& corpus) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(corpus / "logs")) {
    if (entry.path().extension() == ".log") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> lines;
  for (const fs::path& path : paths) {
    const std::string text = read_file(path);
    for (const std::string_view line : brevault_port::text::newline_pieces(text)) {
      if (!line.empty()) lines.emplace_back(line);
    }
  }
  return lines;
}

// The compact texts of the elements of the array found at `pointer` (a list
// of object keys; empty for a top-level array).
std::vector<std::string> json_items(const fs::path& path, const std::vector<std::string>& pointer) {
  const std::optional<json::Value> document = json::parse(read_file(path));
  if (!document) {
    std::fprintf(stderr, "%s is not JSON\n", path.c_str());
    std::exit(2);
  }
  const json::Value* array = &*document;
  for (const std::string& key : pointer) array = array->as_object().find(key);
  std::vector<std::string> items;
  for (const json::Value& element : array->as_array()) items.push_back(json::to_compact(element));
  return items;
}

std::size_t zlib_level1(std::string_view bytes) {
  std::vector<Bytef> out(compressBound(bytes.size()));
  uLongf out_len = out.size();
  compress2(out.data(), &out_len, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 1);
  return out_len;
}

struct Bounds {
  const char* label;
  std::uint64_t min_k;
  std::optional<std::uint64_t> max_k;
};

void measure(const ItemList& list, const Bounds& bounds, int repeat) {
  const std::vector<std::string_view> views(list.texts.begin(), list.texts.end());
  std::uint64_t k = 0;
  const double ours = bench::best_seconds(repeat, [&] { k = bas::compute_optimal_k(views, 1.0, bounds.min_k, bounds.max_k); });
  std::size_t compressed = 0;
  const double zlib = bench::best_seconds(repeat, [&] { compressed = zlib_level1(list.joined); });
  const double megabytes = static_cast<double>(list.joined.size()) / 1e6;
  std::printf("%-58s %-22s %8zu %7.1f %6llu %9.1f %9.1f %6.2f\n", list.description.c_str(), bounds.label,
              list.texts.size(), megabytes, static_cast<unsigned long long>(k), megabytes / ours, megabytes / zlib,
              ours / zlib);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path corpus = BREVAULT_DEFAULT_CORPUS;
  int repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--corpus") {
      corpus = argv[i + 1];
    } else if (flag == "--repeat") {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--corpus DIR] [--repeat N]\n", argv[0]);
      return 2;
    }
  }

  const std::vector<std::string> lines = log_lines(corpus);
  ItemList distinct_logs;
  distinct_logs.description = "corpus log lines (8 files, not repeated)";
  distinct_logs.texts = lines;
  distinct_logs.finish();
  const std::vector<ItemList> lists = {
      repeated("corpus log lines (8 files)", lines),
      std::move(distinct_logs),
      repeated("vega-movies.json objects, compact", json_items(corpus / "json" / "vega-movies.json", {})),
      repeated("nativejson-twitter.json statuses, compact",
               json_items(corpus / "json" / "nativejson-twitter.json", {"statuses"})),
  };
  const Bounds log_bounds{"min 10, max 100 (log)", 10, 100};
  const Bounds crusher_bounds{"min 3, max 15 (json)", 3, 15};
  const Bounds unbounded{"min 3, no max", 3, std::nullopt};

  std::printf("compute_optimal_k (bias 1.0) vs zlib compress2 level 1 on the same bytes; thread CPU time, best of %d\n",
              repeat);
  std::printf("%-58s %-22s %8s %7s %6s %9s %9s %6s\n", "items", "bounds", "count", "MB", "k", "ours MB/s",
              "zlib MB/s", "ratio");
  for (const ItemList& list : lists) {
    const bool is_log = list.description.find("log") != std::string::npos;
    measure(list, is_log ? log_bounds : crusher_bounds, repeat);
    measure(list, unbounded, repeat);
  }
  return 0;
}
