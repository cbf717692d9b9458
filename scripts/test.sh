#!/usr/bin/env bash
# Runs every test: the C++ unit tests through ctest, then the Python suite
# against a fresh build of the package from this tree.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/cpp-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBREVAULT_BUILD_PYTHON=OFF -DBREVAULT_BUILD_TESTS=ON >/dev/null
cmake --build build/cpp-tests
ctest --test-dir build/cpp-tests --output-on-failure

python3 -m pip install --quiet --disable-pip-version-check .
# Run from the tests folder so that the installed package, not the source
# tree, is imported.
python3 -m pytest -q tests/python "$@"
