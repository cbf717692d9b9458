#!/usr/bin/env bash
# Installs the wheel that scripts/build_wheel.sh left in dist/ into a new
# virtual environment, where nothing of this tree is importable, and runs the
# Python tests against it. Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

wheels=(dist/tolvane_tool_compress_core-*.whl)
if [[ ! -f ${wheels[0]} ]]; then
  echo "check_wheel.sh: no wheel in dist/; run scripts/build_wheel.sh first" >&2
  exit 1
fi
rm -rf build/wheel-check
python3 -m venv build/wheel-check
build/wheel-check/bin/python -m pip install --quiet --disable-pip-version-check "${wheels[@]}" "pytest>=7"
build/wheel-check/bin/python -m pytest -q -p no:cacheprovider tests/python "$@"
