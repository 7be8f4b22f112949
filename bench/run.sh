#!/usr/bin/env bash
# Times `tagmind EC` on large generated systems against the run's bare file
# work and `cp -a` of the same tree, on the same machine and in the same loop
# (paired medians), and checks the targets:
#   - the benchmark's system (2000 areas x 40 nodes, 250 links):
#     tagmind at most 1.3 times the run's bare file work, peak memory under
#     16 MiB, the commit at most 10 % of the run;
#   - the same system with twice the requests: at most 2.2 times the time;
#   - the hub-size system (20,000 areas x 100 nodes, 2,000 links): tagmind at
#     most 1.3 times that system's own bare file work (the processing grows no
#     faster than the data), peak memory under 64 MiB.
# Twice the requests means twice the area commands in every request message
# (200 instead of 100): a run answers at most 50 request messages per scan
# directory, so more messages would only be left for the next run. For the
# same reason the hub-size system has the same 300 request messages.
#
# The bare file work (bench/file_floor.cpp) replays the reads, creations,
# deletions, appends, replacements and fsyncs of one run and does nothing
# else: the least any run must spend.
#
# Usage: bench/run.sh [-n RUNS] [-t TAGMIND] [-c REFERENCE] [-k] [-s]
#   -n RUNS       timed runs of each kind (default 7); the median counts
#   -t TAGMIND    the tagmind binary (default: build-bench/tagmind, built with
#                 CMAKE_BUILD_TYPE=Release when missing)
#   -c REFERENCE  first compare every output of TAGMIND with those of another
#                 build (bench/compare.sh); a difference ends the script
#   -k            keep the work directory (for profiling and inspection)
#   -s            small systems only (leave out the hub-size system)
#   -p PREVIOUS   also time another build (the code before a change) in the
#                 same loop, each run right after tagmind's on its own fresh
#                 copy, and report tagmind / previous per system: a change
#                 shown no slower by paired medians on the same machine
# Exit code: 0 all targets met, 1 a target missed, 2 tagmind failed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
runs=7
tagmind=""
keep=0
reference=""
previous=""
small=0
while getopts "n:t:c:ksp:" opt; do
  case "$opt" in
    n) runs="$OPTARG" ;;
    t) tagmind="$OPTARG" ;;
    c) reference="$OPTARG" ;;
    k) keep=1 ;;
    s) small=1 ;;
    p) previous="$OPTARG" ;;
    *) sed -n '2,35p' "$0" >&2; exit 2 ;;
  esac
done
# A path made absolute (the runs change directory).
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
if [[ -n "$previous" ]]; then
  previous="$(absolute "$previous")"
fi

if [[ -z "$tagmind" ]]; then
  tagmind="$root/build-bench/tagmind"
  if [[ ! -x "$tagmind" ]]; then
    echo "Building $tagmind (Release)..."
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTAGMIND_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j2 --target tagmind >/dev/null
  fi
fi
tagmind="$(absolute "$tagmind")"
if [[ -n "$reference" ]]; then
  "$here/compare.sh" "$reference" "$tagmind" || exit 2
fi
floor="$root/build-bench/file-floor"
if [[ ! -x "$floor" ]]; then
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTAGMIND_TESTS=OFF >/dev/null
  cmake --build "$root/build-bench" -j2 --target file-floor >/dev/null
fi
timer=/usr/bin/time
[[ -x "$timer" ]] || { echo "bench: /usr/bin/time is needed (Debian package 'time')" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/tagmind-bench.XXXXXX")"
cleanup() { if [[ $keep -eq 1 ]]; then echo "Work directory kept: $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT

kinds=(base double)
python3 "$here/gen_system.py" "$work/base" --commands 100
python3 "$here/gen_system.py" "$work/double" --commands 200
if [[ $small -eq 0 ]]; then
  kinds+=(hub)
  python3 "$here/gen_system.py" "$work/hub" --commands 100 --areas 20000 --nodes 100 --links 2000
fi

# The file work of a run on its own: one untimed run shows which files it
# reads, deletes, creates, appends to and replaces; file-floor replays
# exactly that (see bench/file_floor.cpp).
for kind in "${kinds[@]}"; do
  cp -a "$work/$kind" "$work/plan-$kind"
  (cd "$work/plan-$kind" && "$tagmind" EC >/dev/null 2>&1) || true
  "$floor" plan "$work/$kind" "$work/plan-$kind" "$work/$kind.plan" >/dev/null
  rm -rf "$work/plan-$kind"
done

now_ns() { date +%s%N; }

# One timed command: prints "<nanoseconds> <peak KiB>"; its exit code goes
# into the file rc.
timed() {
  local dir="$1"; shift
  local t0 t1
  t0=$(now_ns)
  (cd "$dir" && "$timer" -f "%M" -o "$work/mem" "$@" >"$work/console" 2>&1; echo $? >"$work/rc") || true
  t1=$(now_ns)
  echo "$((t1 - t0)) $(tail -n 1 "$work/mem" | tr -dc '0-9')"
}

# Ends the benchmark unless the last EC run (of the build named $1, on the
# $2 system) ended with exit code 1 or 2: both builds must do the work.
check_ec() {
  local rc
  rc=$(cat "$work/rc")
  if [[ "$rc" -ne 1 && "$rc" -ne 2 ]]; then
    echo "bench: $1 EC ended with exit code $rc on the $2 system:" >&2
    cat "$work/console" >&2
    exit 2
  fi
}

# How long the commit of the last run took, in ns, as -d makes it print
# ("Commit: 12.3 ms"); 0 when it printed none.
commit_ns() {
  awk -v ms="$(sed -n 's/^Commit: \([0-9.]*\) ms.*/\1/p' "$work/console")" 'BEGIN { printf "%d", ms * 1e6 }'
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

declare -A times_cp times_tm times_fl times_commit times_prev times_prev_commit peak
for kind in "${kinds[@]}"; do
  times_prev[$kind]=""
  times_prev_commit[$kind]=""
  times_commit[$kind]=""
  times_cp[$kind]=""
  times_tm[$kind]=""
  times_fl[$kind]=""
  peak[$kind]=0
done

for ((i = 1; i <= runs; i++)); do
  for kind in "${kinds[@]}"; do
    # The baseline: copy the whole tree.
    read -r ns _ < <(timed "$work" cp -a "$kind" "cp-$kind")
    times_cp[$kind]+="$ns "
    rm -rf "$work/cp-$kind"
    # The run's bare file work, on a fresh copy (the copy is not timed).
    cp -a "$work/$kind" "$work/floor-$kind"
    read -r ns _ < <(timed "$work/floor-$kind" "$floor" replay "$work/$kind.plan")
    if [[ "$(cat "$work/rc")" -ne 0 ]]; then
      echo "bench: file-floor replay failed on the $kind system:" >&2
      cat "$work/console" >&2
      exit 2
    fi
    times_fl[$kind]+="$ns "
    rm -rf "$work/floor-$kind"
    # tagmind on a fresh copy of the same tree (the copy is not timed).
    cp -a "$work/$kind" "$work/run-$kind"
    # -d makes tagmind print how long its commit took ("Commit: 12.3 ms").
    read -r ns kib < <(timed "$work/run-$kind" "$tagmind" EC -d)
    check_ec tagmind "$kind"
    times_tm[$kind]+="$ns "
    times_commit[$kind]+="$(commit_ns) "
    ((kib > peak[$kind])) && peak[$kind]=$kib
    if [[ $i -eq $runs && $keep -eq 1 ]]; then
      rm -rf "$work/result-$kind"
      mv "$work/run-$kind" "$work/result-$kind"
    else
      rm -rf "$work/run-$kind"
    fi
    # The previous build right after, on its own fresh copy: a pair.
    if [[ -n "$previous" ]]; then
      cp -a "$work/$kind" "$work/prev-$kind"
      read -r ns _ < <(timed "$work/prev-$kind" "$previous" EC -d)
      check_ec "the previous build's" "$kind"
      times_prev[$kind]+="$ns "
      times_prev_commit[$kind]+="$(commit_ns) "
      rm -rf "$work/prev-$kind"
    fi
  done
done

ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
verdict() { if awk -v v="$1" -v limit="$2" 'BEGIN { exit !(v <= limit) }'; then echo "met"; else echo "MISSED"; fi; }
below() { if awk -v v="$1" -v limit="$2" 'BEGIN { exit !(v < limit) }'; then echo "met"; else echo "MISSED"; fi; }

verdicts=""
# Prints the figures of one system; $2 is the most memory it may take (MiB).
report() {
  local kind="$1" memory_limit="$2" description="$3"
  local cp tm fl commit r_fl r_commit peak_mib v_fl v_mem
  cp=$(median <<<"${times_cp[$kind]}")
  tm=$(median <<<"${times_tm[$kind]}")
  fl=$(median <<<"${times_fl[$kind]}")
  commit=$(median <<<"${times_commit[$kind]}")
  r_fl=$(ratio "$tm" "$fl")
  r_commit=$(ratio "$commit" "$tm")
  peak_mib=$(mib "${peak[$kind]}")
  v_fl=$(verdict "$r_fl" 1.3)
  v_mem=$(below "$peak_mib" "$memory_limit")
  verdicts+="$v_fl$v_mem"
  echo "$description ($(du -sk "$work/$kind" | cut -f1) KiB); $runs runs each"
  echo "  cp -a                        median $(ms "$cp") ms"
  echo "  file work                    median $(ms "$fl") ms   (the run's reads, writes, fsyncs and deletions alone)"
  echo "  tagmind EC                   median $(ms "$tm") ms"
  echo "  ratio file work / cp -a      $(ratio "$fl" "$cp")"
  echo "  ratio tagmind / cp -a        $(ratio "$tm" "$cp")"
  echo "  ratio tagmind / file work    $r_fl   (target <= 1.3: $v_fl)"
  echo "  commit (fsyncs included)     median $(ms "$commit") ms, $(awk -v r="$r_commit" 'BEGIN { printf "%.0f", r * 100 }') % of the run"
  echo "  peak memory of tagmind       $peak_mib MiB   (target < $memory_limit: $v_mem)"
  if [[ -n "$previous" ]]; then
    local prev prev_commit
    prev=$(median <<<"${times_prev[$kind]}")
    prev_commit=$(median <<<"${times_prev_commit[$kind]}")
    echo "  previous build EC            median $(ms "$prev") ms, its commit $(ms "$prev_commit") ms ($(awk -v a="$prev_commit" -v b="$prev" 'BEGIN { printf "%.0f", a / b * 100 }') % of its run)"
    echo "  ratio tagmind / previous     $(ratio "$tm" "$prev")   (paired, same loop)"
  fi
}

report base 16 "System: 2000 areas x 40 nodes, 250 links, 6 x 50 requests x 100 commands, 5 new tags"
commit_base=$(median <<<"${times_commit[base]}")
tm_base=$(median <<<"${times_tm[base]}")
r_commit=$(ratio "$commit_base" "$tm_base")
v_commit=$(verdict "$r_commit" 0.10)
echo "  commit share of the run      target <= 10 %: $v_commit"
tm_double=$(median <<<"${times_tm[double]}")
r_double=$(ratio "$tm_double" "$tm_base")
v_double=$(verdict "$r_double" 2.2)
echo "Twice the requests (200 commands each): tagmind median $(ms "$tm_double") ms"
echo "  ratio double / single        $r_double   (target <= 2.2: $v_double)"
verdicts+="$v_commit$v_double"
if [[ $small -eq 0 ]]; then
  report hub 64 "Hub-size system: 20,000 areas x 100 nodes, 2,000 links, 6 x 50 requests x 100 commands, 5 new tags"
fi

[[ "$verdicts" != *MISSED* ]] || exit 1
