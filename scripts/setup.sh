#!/usr/bin/env bash
# Installs what building and testing Tagmind needs on a Debian machine:
# the compiler, CMake, GoogleTest, crashmail (a real FidoNet tosser used
# by the interoperability test), and groff and man-db (the tests render the
# manual pages). Installs only what is missing.
set -euo pipefail

packages=(g++ cmake make libgtest-dev crashmail python3 groff-base man-db "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  else
    sudo apt-get update -q
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  fi
fi
