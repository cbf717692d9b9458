#!/usr/bin/env bash
# Installs the system libraries, the Python test tools and the package itself
# (built from source). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

SYSTEM_PACKAGES=(build-essential cmake ninja-build pkg-config libpcre2-dev libicu-dev zlib1g-dev libssl-dev libgtest-dev)

missing=()
for package in "${SYSTEM_PACKAGES[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo_prefix=()
  [[ $(id -u) -eq 0 ]] || sudo_prefix=(sudo)
  "${sudo_prefix[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_prefix[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

python3 -m pip install --quiet --disable-pip-version-check "pytest>=7" "scikit-build-core>=0.10"
python3 -m pip install --quiet --disable-pip-version-check .
