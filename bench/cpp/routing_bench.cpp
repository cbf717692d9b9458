// Cost of routing by content: Router::route on every file of the labelled
// routing set (tests/data/routing, 1 KB to 1 MB), against zlib's compress2 at
// level 1 over the same bytes, both timed in the same run (thread CPU time,
// best of N). Prints the median and worst per-file ratio per kind and per
// size band, then the hostile inputs (100 MB on one line, a million tiny
// lines, 10 MB of binary-looking bytes), where routing reads a sample only.
//
//   routing_bench [--set DIR] [--repeat N] [--each]     (run from the repository root)
//
// --each also prints every file's routing time (for example over the inputs
// `bench/compress_bench.py --write-inputs DIR` writes, to set beside the
// module functions' times that script prints with --per-input).
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "brevault_port/routing/router.h"

namespace {

namespace fs = std::filesystem;
using brevault_port::routing::Router;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

double zlib_seconds(const std::string& text, int repeat) {
  std::vector<Bytef> out(compressBound(static_cast<uLong>(text.size())));
  return bench::best_seconds(repeat, [&] {
    uLongf size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 1);
  });
}

// A call shorter than this is timed in a batch of calls: reading the thread's
// CPU time is a system call, whose own cost would swamp a routing decision
// taken in a fraction of a microsecond.
constexpr double kLeastTimedSeconds = 50e-6;

double route_seconds(const std::string& text, int repeat) {
  const Router router;
  const auto route_once = [&] {
    volatile auto kind = router.route(text, "").kind;
    (void)kind;
  };
  const double single = bench::best_seconds(1, route_once);
  const int batch = static_cast<int>(std::clamp(kLeastTimedSeconds / std::max(single, 1e-9), 1.0, 10000.0));
  return bench::best_seconds(repeat, [&] {
           for (int i = 0; i < batch; ++i) route_once();
         }) /
         batch;
}

struct Ratios {
  std::vector<double> values;
  std::vector<double> route_times;
  double route = 0;
  double zlib = 0;
  std::size_t bytes = 0;
};

void print_row(const std::string& label, Ratios& ratios) {
  std::sort(ratios.values.begin(), ratios.values.end());
  std::sort(ratios.route_times.begin(), ratios.route_times.end());
  const double median = ratios.values[ratios.values.size() / 2];
  std::printf("%-18s %4zu files %5.1f MB  route median %7.1f us, worst %7.1f us  ratio median %.2f, worst %.2f, total %.2f\n",
              label.c_str(), ratios.values.size(), static_cast<double>(ratios.bytes) / 1e6,
              ratios.route_times[ratios.route_times.size() / 2] * 1e6, ratios.route_times.back() * 1e6, median,
              ratios.values.back(), ratios.route / ratios.zlib);
}

std::string band_of(std::size_t bytes) {
  if (bytes < 10'000) return "size < 10 KB";
  if (bytes < 100'000) return "size 10-100 KB";
  return "size 100 KB-1 MB";
}

void hostile(const std::string& label, const std::string& text, int repeat) {
  const double route = route_seconds(text, repeat);
  const double zlib = zlib_seconds(text, 1);
  std::printf("%-32s %7.1f MB  route %9.3f ms  zlib-1 %9.1f ms  ratio %.6f\n", label.c_str(),
              static_cast<double>(text.size()) / 1e6, route * 1e3, zlib * 1e3, route / zlib);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path set = "tests/data/routing";
  int repeat = 5;
  bool each = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--set" && i + 1 < argc) {
      set = argv[++i];
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--each") {
      each = true;
    } else {
      std::fprintf(stderr, "usage: %s [--set DIR] [--repeat N] [--each]\n", argv[0]);
      return 2;
    }
  }
  std::ifstream labels(set / "labels.tsv");
  if (!labels) {
    std::fprintf(stderr, "cannot read %s\n", (set / "labels.tsv").c_str());
    return 2;
  }
  std::map<std::string, Ratios> rows;
  std::string line;
  std::getline(labels, line);
  while (std::getline(labels, line)) {
    const std::string path = line.substr(0, line.find('\t'));
    const std::string kind = path.substr(0, path.find('/'));
    const std::string text = read_file(set / path);
    const double route = route_seconds(text, repeat);
    const double zlib = zlib_seconds(text, repeat);
    if (each) std::printf("%-40s %10zu bytes  route %9.2f us\n", path.c_str(), text.size(), route * 1e6);
    for (const std::string& key : {"kind " + kind, band_of(text.size()), std::string("all")}) {
      Ratios& ratios = rows[key];
      ratios.values.push_back(route / zlib);
      ratios.route_times.push_back(route);
      ratios.route += route;
      ratios.zlib += zlib;
      ratios.bytes += text.size();
    }
  }
  std::printf("route / zlib level 1, per file (thread CPU time, best of %d)\n", repeat);
  for (auto& [label, ratios] : rows) print_row(label, ratios);

  std::printf("\nhostile inputs (route best of %d, zlib once)\n", repeat);
  hostile("100 MB on one line", std::string(100'000'000, 'x'), repeat);
  std::string tiny;
  for (int i = 0; i < 1'000'000; ++i) tiny += "ok\n";
  hostile("a million tiny lines", tiny, repeat);
  std::string binary(10'000'000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 13);
  hostile("10 MB of binary-looking bytes", binary, repeat);
  std::string big_json = "[";
  while (big_json.size() < 50'000'000) big_json += R"({"id":12,"at":"2024-01-02T03:04:05Z","tags":["a","b"]},)";
  big_json += "{}]";
  hostile("50 MB JSON array on one line", big_json, repeat);
  return 0;
}
