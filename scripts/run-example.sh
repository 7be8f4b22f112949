#!/usr/bin/env bash
# Runs Tagmind on the bundled sample system: copies examples/ into a scratch
# directory, checks it with `tagmind CHECK`, runs `tagmind EC` there and
# shows what happened: the console, the log, the change to the areas file
# and every message Tagmind wrote, header and text in readable form.
#
#   scripts/run-example.sh          builds build/tagmind if needed, then runs
#   KEEP=1 scripts/run-example.sh   keeps the scratch directory for a look
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# What building needs (compiler, CMake, GoogleTest, Python 3); installs only
# what is missing.
scripts/setup.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
cmake --build build --target tagmind tagmind-msg -j"$(nproc)" >/dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tagmind-example-XXXXXX")"
if [ "${KEEP:-0}" = 1 ]; then
  echo "(scratch directory kept: $scratch)"
else
  trap 'rm -rf "$scratch"' EXIT
fi
cp examples/Tagmind.Ctl examples/Areas.Bbs examples/Tagmind.Hlp "$scratch/"
cp -r examples/Netmail "$scratch/"
before="$(cd "$scratch/Netmail" && ls -v)"

echo "=== The request waiting in Netmail ==="
"$root/build/tagmind-msg" show "$scratch"/Netmail/*.msg
echo

echo "=== tagmind CHECK: the control file and the files it names ==="
(cd "$scratch" && "$root/build/tagmind" CHECK) || true
echo

echo "=== tagmind EC (console) ==="
set +e
(cd "$scratch" && TAGMIND_CLOCK="${TAGMIND_CLOCK:-2026-03-05 21:07:33}" "$root/build/tagmind" EC)
code=$?
set -e
echo "--- exit code $code"
echo

echo "=== Tagmind.Log ==="
tr -d '\r' <"$scratch/Tagmind.Log"
echo

echo "=== Areas.Bbs, changes (the old file is kept as Areas.Old) ==="
if [ -f "$scratch/Areas.Old" ]; then
  diff <(tr -d '\r' <"$scratch/Areas.Old") <(tr -d '\r' <"$scratch/Areas.Bbs") || true
else
  echo "(not rewritten)"
fi
echo

echo "=== Netmail after the run ==="
(cd "$scratch/Netmail" && ls -v)
for name in $(cd "$scratch/Netmail" && ls -v); do
  f="$scratch/Netmail/$name"
  if ! grep -qx "$name" <<<"$before"; then
    echo
    echo "=== Written by Tagmind: $name ==="
    "$root/build/tagmind-msg" show "$f"
  fi
done
