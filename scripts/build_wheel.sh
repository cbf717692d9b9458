#!/usr/bin/env bash
# Builds the abi3 wheel from this tree into dist/ and makes it self-contained
# (scripts/repair_wheel.sh says how): every library the extension needs beyond
# glibc, libstdc++ and libgcc is copied into the wheel, so that
# `pip install dist/<wheel>` needs neither a compiler nor those libraries on
# the target machine. The platform tag names the oldest glibc the wheel runs
# on, which follows the building machine; the cibuildwheel settings in
# pyproject.toml build on the manylinux images instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/venv.sh

rm -rf build/wheel-unrepaired
python -m pip wheel --quiet --disable-pip-version-check --no-build-isolation --no-deps \
  --wheel-dir build/wheel-unrepaired .
rm -f dist/tolvane_tool_compress_core-*.whl
bash scripts/repair_wheel.sh build/wheel-unrepaired/*.whl dist
