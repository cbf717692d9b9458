#!/usr/bin/env bash
# Runs every test: the C++ unit tests through ctest, then the Python suite
# against a fresh build of the package from this tree, all with the tools of
# the virtual environment that scripts/setup.sh makes (run first if missing).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/venv.sh

cmake -S . -B build/cpp-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBREVAULT_BUILD_PYTHON=OFF -DBREVAULT_BUILD_TESTS=ON >/dev/null
cmake --build build/cpp-tests
ctest --test-dir build/cpp-tests --output-on-failure -j "$(nproc)"

python -m pip install --quiet --disable-pip-version-check --no-build-isolation .
# pytest does not put python/ on the path, so the installed package, not the
# source tree, is imported.
python -m pytest -q tests/python "$@"
