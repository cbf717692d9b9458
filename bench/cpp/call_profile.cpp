// Per-call cost of the log, search and JSON transformers on single files, for
// profilers: runs one call configuration over each file, REPEAT times,
// inside functions that callgrind can be told to count alone, so that
// instruction counts of ours and of the baseline can be compared on a loaded
// machine. CALL is `log`, `search` or `json` (the module function's
// configuration), `compress-log`, `compress-search` or `compress-json`
// (compress() with that kind) or `zlib` (compress2 at level 1):
//
//   valgrind --tool=callgrind --toggle-collect='run_*' --dump-after=run_call call_profile search 2 FILE...
//
// writes one dump per call; the second of each file's two is the steady cost.
//
// `time:CALL` prints, per file, the thread-CPU-time ratio of CALL to zlib
// (best of REPEAT) and zlib's time:
//
//   call_profile CALL|time:CALL REPEAT FILE...
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/compress/compress.h"
#include "brevault_port/transforms/log_compressor/log_compressor.h"
#include "brevault_port/transforms/search_compressor/search_compressor.h"
#include "brevault_port/transforms/smart_crusher/builder.h"

namespace logs = brevault_port::transforms::log_compressor;
namespace search = brevault_port::transforms::search_compressor;
namespace crusher = brevault_port::transforms::smart_crusher;
using brevault_port::routing::Kind;

namespace {

std::size_t module_call(const std::string& call, const std::string& text) {
  if (call == "log") {
    return logs::LogCompressor(logs::LogCompressorConfig{}).compress_with_store(text, 1.0).compressed.size();
  }
  if (call == "search") {
    return search::SearchCompressor(search::SearchCompressorConfig{}).compress(text, "", 1.0).compressed.size();
  }
  return crusher::build_document_crusher(nullptr, std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>())
      .crush(text, "", 1.0)
      .output.size();
}

std::size_t compress_call(Kind kind, const std::string& text) {
  brevault_port::compress::CompressConfig config;
  config.kind = kind;
  return brevault_port::compress::compress(text, config).output.size();
}

}  // namespace

extern "C" __attribute__((noinline)) std::size_t run_call(const std::string& call, const std::string& text) {
  if (call == "compress-log") return compress_call(Kind::Log, text);
  if (call == "compress-search") return compress_call(Kind::Search, text);
  if (call == "compress-json") return compress_call(Kind::Json, text);
  return module_call(call, text);
}

extern "C" __attribute__((noinline)) std::size_t run_zlib(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::vector<Bytef> out(size);
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 1);
  return size;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: call_profile CALL|time:CALL REPEAT FILE...\n");
    return 2;
  }
  std::string call = argv[1];
  const bool timed = call.starts_with("time:");
  if (timed) call = call.substr(5);
  const int repeat = std::atoi(argv[2]);
  std::size_t sink = 0;
  for (int a = 3; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    const std::string text = contents.str();
    if (timed) {
      run_call(call, text);
      const double ours = bench::best_seconds(repeat, [&] { sink += run_call(call, text); });
      const double base = bench::best_seconds(repeat, [&] { sink += run_zlib(text); });
      std::printf("%8zu %7.2f %9.1fus %s\n", text.size(), ours / base, base * 1e6, argv[a]);
      continue;
    }
    for (int i = 0; i < repeat; ++i) sink += call == "zlib" ? run_zlib(text) : run_call(call, text);
  }
  return sink == 1 ? 1 : 0;
}
