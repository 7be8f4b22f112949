#!/usr/bin/env bash
# Builds Tagmind and runs every test (unit and end-to-end). The tests are
# built without optimisation (Debug), which compiles in about half the time
# of an optimised build; the benchmark builds its own Release binary. Every
# compiler warning is an error here, as in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DTAGMIND_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build -j"$(nproc)" --output-on-failure
