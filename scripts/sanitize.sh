#!/usr/bin/env bash
# Runs the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer:
# the C++ tests directly, the Python tests against an instrumented build of the
# extension loaded into the ordinary interpreter (the sanitizer runtime is
# preloaded because the interpreter itself is not instrumented). The tools
# and the interpreter are those of the virtual environment in .venv.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/venv.sh
source scripts/staged_extension.sh

cmake -S . -B build/asan-cpp -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREVAULT_SANITIZE=ON \
  -DBREVAULT_BUILD_PYTHON=OFF -DBREVAULT_BUILD_TESTS=ON >/dev/null
cmake --build build/asan-cpp
# One process for all C++ tests rather than ctest's one per test: starting an
# instrumented process (the sanitizer runtime, ICU's data) takes seconds, and
# 1,300 of them took hours on a loaded 2-core machine. It runs in the build
# folder, as ctest would: the tests find their data relative to their source
# file's path as the compiler saw it, which ccache may have made relative.
(cd build/asan-cpp && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./brevault_tests --gtest_brief=1)

staged_extension build/asan-py -DCMAKE_BUILD_TYPE=Debug -DBREVAULT_SANITIZE=ON

# Leaks are detected, except for what the interpreter allocates through its
# own allocators and does not free at exit (scripts/lsan-python.supp); the
# child processes of the command-line tests inherit the same settings.
LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-python.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  PYTHONPATH="$PWD/build/asan-py/stage" python -m pytest -q -p no:cacheprovider tests/python "$@"
