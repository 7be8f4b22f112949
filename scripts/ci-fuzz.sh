#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each for a short time
# (default 60 seconds), one after another. A finding (crash, hang, sanitizer
# report, violated property) fails the script; libFuzzer leaves the input as
# build-fuzz/findings/<target>/crash-* (or timeout-*, leak-*, oom-*).
#
# Usage: scripts/ci-fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  run time of each target (default 60; FUZZ_SECONDS also sets it)
#   TARGET   names without the fuzz_ prefix (default: every target)
# Longer runs: scripts/ci-fuzz.sh 600 request_message
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
shift || true
build="$root/build-fuzz"

# clang++ and libFuzzer (Debian: clang, and libclang-rt-14-dev for the
# fuzzer and sanitizer runtimes); setup.sh installs only what is missing.
if [[ -x "$root/scripts/setup.sh" ]]; then
  "$root/scripts/setup.sh" clang libclang-rt-14-dev >/dev/null
fi
if ! command -v clang++ >/dev/null; then
  echo "ci-fuzz: clang++ is needed (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAGMIND_FUZZ=ON -DTAGMIND_TESTS=OFF -DTAGMIND_WERROR=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    targets+=("${name#fuzz_}")
  done
fi

failed=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  seeds="$root/fuzz/corpus/$target"
  regressions="$root/fuzz/regressions/$target"
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  # A target without its binary or its seeds is a broken set-up, not a pass.
  if [[ ! -x "$binary" ]]; then
    echo "ci-fuzz: $target: no binary $binary (is it listed in fuzz/fuzz.cmake?)" >&2
    failed=1
    continue
  fi
  if ! compgen -G "$seeds/*" >/dev/null; then
    echo "ci-fuzz: $target: no seed inputs in $seeds" >&2
    failed=1
    continue
  fi
  mkdir -p "$work" "$findings"
  # Every kept finding first: each must run clean.
  if [[ -d "$regressions" ]] && compgen -G "$regressions/*" >/dev/null; then
    if ! "$binary" "$regressions"/* >"$findings/regressions.log" 2>&1; then
      echo "ci-fuzz: $target: a kept regression input fails again:" >&2
      tail -n 40 "$findings/regressions.log" >&2
      failed=1
      continue
    fi
  fi
  # New inputs go to the work corpus; the seeds in the repository stay as
  # they are.
  if "$binary" "$work" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$findings/run.log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/run.log" | grep -o '[0-9]*$' || echo "?")
    echo "ci-fuzz: $target: $seconds s, $runs runs, no finding"
  else
    echo "ci-fuzz: $target: FINDING (log: $findings/run.log)" >&2
    grep -E 'ERROR|SUMMARY|fuzz property|Test unit written' "$findings/run.log" | head -n 20 >&2 || true
    failed=1
  fi
done
exit $failed
