// Per-call cost of the log compressor on single files, for profilers: runs
// compress_log's configuration (`log`), compress() with kind log
// (`compress`) or zlib's compress2 at level 1 (`zlib`) over each file,
// REPEAT times, inside functions that callgrind can be told to count alone,
// so that instruction counts of ours and of the baseline can be compared on
// a loaded machine:
//
//   valgrind --tool=callgrind --toggle-collect='run_*' --dump-after=run_log log_call_profile log 2 FILE...
//
// writes one dump per call; the second of each file's two is the steady cost.
//
// `time` prints, per file, the thread-CPU-time ratios of both log calls to
// zlib (best of REPEAT) and zlib's time:
//
//   log_call_profile log|compress|zlib|time REPEAT FILE...
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "brevault_port/compress/compress.h"
#include "brevault_port/transforms/log_compressor/log_compressor.h"

namespace logs = brevault_port::transforms::log_compressor;

extern "C" __attribute__((noinline)) std::size_t run_log(const std::string& text) {
  logs::LogCompressorConfig config;
  return logs::LogCompressor(config).compress_with_store(text, 1.0).compressed.size();
}

extern "C" __attribute__((noinline)) std::size_t run_compress(const std::string& text) {
  brevault_port::compress::CompressConfig config;
  config.kind = brevault_port::routing::Kind::Log;
  return brevault_port::compress::compress(text, config).output.size();
}

extern "C" __attribute__((noinline)) std::size_t run_zlib(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::vector<Bytef> out(size);
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 1);
  return size;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: log_call_profile log|compress|zlib|time REPEAT FILE...\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int repeat = std::atoi(argv[2]);
  std::size_t sink = 0;
  for (int a = 3; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    const std::string text = contents.str();
    if (mode == "time") {
      run_log(text);
      run_compress(text);
      const double ours = bench::best_seconds(repeat, [&] { sink += run_log(text); });
      const double comp = bench::best_seconds(repeat, [&] { sink += run_compress(text); });
      const double base = bench::best_seconds(repeat, [&] { sink += run_zlib(text); });
      std::printf("%8zu %7.2f %7.2f %9.1fus %s\n", text.size(), ours / base, comp / base, base * 1e6, argv[a]);
      continue;
    }
    for (int i = 0; i < repeat; ++i) {
      if (mode == "log") sink += run_log(text);
      if (mode == "compress") sink += run_compress(text);
      if (mode == "zlib") sink += run_zlib(text);
    }
  }
  return sink == 1 ? 1 : 0;
}
