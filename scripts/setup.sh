#!/usr/bin/env bash
# Installs the system libraries, then a virtual environment in .venv with the
# build and test tools and the package itself (built from source). Works on a
# stock Debian 12 or Ubuntu 24.04 image, whose system Python is externally
# managed (nothing is installed into it) and whose CMake may be older than the
# build needs (a recent one comes from PyPI into .venv). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

SYSTEM_PACKAGES=(build-essential pkg-config python3-dev python3-venv
  libpcre2-dev libicu-dev zlib1g-dev libssl-dev libsqlite3-dev libgtest-dev)

as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup.sh: installing system packages needs root or sudo: run it as root once" >&2
    return 1
  fi
}

install_missing_system_packages() {
  local missing=() package
  command -v dpkg >/dev/null || return 0   # not a Debian-like system: bring the libraries yourself
  for package in "${SYSTEM_PACKAGES[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# A venv whose interpreter no longer runs (the system Python was upgraded, or
# an earlier attempt stopped half way) is made anew.
create_virtual_environment() {
  if [[ -x .venv/bin/python ]] && .venv/bin/python -m pip --version >/dev/null 2>&1; then
    return 0
  fi
  rm -rf .venv
  python3 -m venv .venv
}

install_missing_system_packages
create_virtual_environment
pip=(.venv/bin/python -m pip install --quiet --disable-pip-version-check)
"${pip[@]}" --upgrade pip
# CMake and Ninja from PyPI: the build needs CMake 3.26 or newer, which
# Debian 12's own package is not.
"${pip[@]}" "cmake>=3.26" "ninja>=1.10" "scikit-build-core>=0.10" "pytest>=7"
"${pip[@]}" --no-build-isolation .
