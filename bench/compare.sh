#!/usr/bin/env bash
# Runs two tagmind binaries on the benchmark's generated systems and compares
# every file they leave behind, byte for byte (the clock is fixed, so the log
# and the message dates agree too). Used to show that a change of the code
# leaves every output as it was.
#
# Usage: bench/compare.sh REFERENCE_TAGMIND [TAGMIND]
#   TAGMIND defaults to build-bench/tagmind (built as bench/run.sh builds it).
# Exit code: 0 identical, 1 a difference (listed), 2 a run failed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
reference="${1:?usage: bench/compare.sh REFERENCE_TAGMIND [TAGMIND]}"
tagmind="${2:-$root/build-bench/tagmind}"
if [[ ! -x "$tagmind" ]]; then
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTAGMIND_TESTS=OFF >/dev/null
  cmake --build "$root/build-bench" -j2 --target tagmind >/dev/null
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
reference="$(absolute "$reference")"
tagmind="$(absolute "$tagmind")"

work="$(mktemp -d "${TMPDIR:-/tmp}/tagmind-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
status=0
for commands in 100 200; do
  python3 "$here/gen_system.py" "$work/system-$commands" --commands "$commands"
  for side in reference tagmind; do
    binary="${!side}"
    cp -a "$work/system-$commands" "$work/$side-$commands"
    set +e
    (cd "$work/$side-$commands" && TAGMIND_CLOCK="2026-03-05 21:07:33" "$binary" EC >"$work/$side-$commands.console" 2>&1)
    echo $? >>"$work/$side-$commands.console"
    set -e
  done
  if ! diff -r -x tagmind.lck "$work/reference-$commands" "$work/tagmind-$commands" >"$work/diff" ||
     ! cmp -s "$work/reference-$commands.console" "$work/tagmind-$commands.console"; then
    echo "compare: the outputs differ on the system with $commands commands per request:"
    head -n 20 "$work/diff"
    diff "$work/reference-$commands.console" "$work/tagmind-$commands.console" | head -n 10 || true
    status=1
  else
    files=$(find "$work/tagmind-$commands" -type f | wc -l)
    echo "compare: $commands commands per request: identical ($files files, console and exit code)"
  fi
done
exit $status
