#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (one per *_fuzz.cpp) with Clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, seeds their
# corpora from the test fixtures (tests/fuzz/make_seeds.py), and runs each
# target for SECONDS seconds, one after another; the code compressor's
# target runs once per language and once with detection. A crash, leak,
# sanitizer report, time-out or broken property fails the script; the input
# that caused it is kept in build/fuzz/findings/.
#
#   scripts/fuzz.sh [SECONDS] [RUN...]     (default 60 s; RUN as printed, e.g. log_fuzz)
#
# The corpora in build/fuzz/corpus/ grow from run to run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))

[[ -x .venv/bin/python ]] || bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# Clang and its runtime libraries (libFuzzer and the sanitizers).
if ! command -v clang++ >/dev/null || [[ ! -e "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi

# FUZZ_BUILD_DIR: another build folder, for a second run beside one still going.
build=${FUZZ_BUILD_DIR:-build/fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBREVAULT_BUILD_PYTHON=OFF -DBREVAULT_BUILD_FUZZ=ON >/dev/null
cmake --build "$build"
python tests/fuzz/make_seeds.py "$build/corpus"
mkdir -p "$build/findings" "$build/logs"

languages=(python javascript typescript go rust java c cpp detected)
runs=()
for source in tests/fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  if [[ $target == compress_code_fuzz ]]; then
    for language in "${languages[@]}"; do runs+=("$target-$language"); done
  else
    runs+=("$target")
  fi
done
(($# > 0)) && runs=("$@")

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for run in "${runs[@]}"; do
  target=${run%%-*}
  language=${run#"$target"}
  language=${language#-}
  [[ $language == detected ]] && language=
  log="$build/logs/$run.log"
  # -timeout: the code compressor abandons a slow parse after about 2 s, and
  # language detection may try several grammars, all stretched by the
  # sanitizers and a busy machine; five minutes is a hang.
  if FUZZ_CODE_LANGUAGE=$language "$build/$target" -max_total_time="$seconds" -timeout=300 -rss_limit_mb=4096 \
      -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/findings/$run-" "$build/corpus/$run" \
      >"$log" 2>&1; then
    runs_done=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo '?')
    echo "fuzz $run: ${seconds}s, $runs_done executions, coverage $coverage edges, corpus $(ls "$build/corpus/$run" | wc -l) inputs"
  else
    echo "fuzz $run: FAILED (log $log)"
    grep -E 'ERROR|SUMMARY|runtime error|deadly signal|Test unit written' "$log" | head -20 || tail -30 "$log"
    failed+=("$run")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} of ${#runs[@]} runs failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#runs[@]} runs passed"
