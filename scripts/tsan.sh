#!/usr/bin/env bash
# Runs the tests that use threads under ThreadSanitizer: the C++ tests (the
# whole GoogleTest binary, or the tests matching $TSAN_GTEST_FILTER), then the
# Python test files that start threads (those that use `threading` or a
# thread pool) against a build of the extension with -fsanitize=thread, loaded
# into the ordinary interpreter with the TSan runtime preloaded. The
# interpreter is not instrumented, so its own memory accesses are not checked;
# the global interpreter lock is a pthread mutex, which TSan sees, so what the
# extension does with and without the lock is. Any report fails the run.
# scripts/tsan-python.supp lists the suppressions (races inside the
# interpreter only). Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/venv.sh
source scripts/staged_extension.sh

# die_after_fork=0: the store tests fork children from a process whose
# store has a checkpointing thread, and a child's own store starts one;
# ThreadSanitizer stops such a child by default (a limit of the tool: it
# reports no race there when let go on).
options="halt_on_error=1 second_deadlock_stack=1 history_size=4 die_after_fork=0"

# One build serves both: the test binary and the extension.
staged_extension build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVAULT_SANITIZE_THREAD=ON -DBREVAULT_BUILD_TESTS=ON
# In the build folder, as under ctest (see sanitize.sh).
(cd build/tsan && TSAN_OPTIONS="$options" ./brevault_tests --gtest_brief=1 --gtest_filter="${TSAN_GTEST_FILTER:-*}")

mapfile -t thread_tests < <(grep -l -E 'import threading|ThreadPoolExecutor|threading\.Thread' tests/python/test_*.py)
echo "tsan.sh: ${thread_tests[*]}"
# The preloaded runtime goes to the tests' child processes too (other
# interpreters sharing a store need it), and unshare(1) crashes under it: the
# two tests that run in a private mount namespace start no threads and are left out.
LD_PRELOAD="$(g++ -print-file-name=libtsan.so)" \
  TSAN_OPTIONS="$options suppressions=$PWD/scripts/tsan-python.supp" \
  PYTHONPATH="$PWD/build/tsan/stage" python -m pytest -q -p no:cacheprovider "${thread_tests[@]}" \
  --deselect tests/python/test_stores.py::test_a_read_only_folder \
  --deselect tests/python/test_stores.py::test_a_full_disk_fails_the_put_and_keeps_what_was_filed "$@"
