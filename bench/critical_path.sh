#!/usr/bin/env bash
# The critical path first under -j, timed side by side with the kit's rot.py
# and pair.py:
#   a skewed build with decoys: a chain of five 1 s steps, four decoy chains
#     of twelve 0.05 s steps and 80 independent 0.1 s jobs, the goal listing
#     half the jobs, the decoys, the chain's last step, then the other jobs.
#     A first build records the durations; each timed build removes the
#     outputs and keeps the log. tarvo -j4 against the chain's 5 s (a sleep
#     of 5 s: goal <= 1.05) and against make -r -j4 (goal <= 0.85, a
#     perfect schedule 0.78).
#   with -b BASE, the same tarvo against BASE (the commit before) where
#     durations do not differ: 200 compiles at -j15 and the null build of
#     flat 50,000, serial and at -j15 (goal <= 1.01).
#
# usage: bench/critical_path.sh [-r RUNS] [-w DIR] [-k KIT] [-t TARVO] [-b BASE]
#   -r RUNS   rounds or pairs of each row (default 15)
#   -w DIR    where the trees go (default /tmp/tarvo-critical-path)
#   -k KIT    the benchmark kit (default ../shared/bench, or $TARVO_BENCH_KIT)
#   -t TARVO  the tarvo to measure (default build/release/tarvo, built)
#   -b BASE   the tarvo of the commit before, for the rows against it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=15
work=/tmp/tarvo-critical-path
kit=${TARVO_BENCH_KIT:-$root/../shared/bench}
[ -d "$kit" ] || kit=/work/shared/bench
tarvo=
base=
while getopts r:w:k:t:b: opt; do
  case $opt in
    r) runs=$OPTARG ;;
    w) work=$OPTARG ;;
    k) kit=$OPTARG ;;
    t) tarvo=$(realpath "$OPTARG") ;;
    b) base=$(realpath "$OPTARG") ;;
    *) sed -n 2,20p "$0"; exit 2 ;;
  esac
done
kit=$(cd "$kit" && pwd)
export PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C
unset MAKEFLAGS MAKELEVEL MFLAGS MAKEFILES
if [ -z "$tarvo" ]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "${JOBS:-6}" >/dev/null)
  tarvo=$root/build/release/tarvo
fi
mkdir -p "$work"

# The skewed tree: every step sleeps, then leaves its file.
skew=$work/skewed
rm -rf "$skew" && mkdir -p "$skew"
{
  goal="all:"
  for i in $(seq 1 40); do goal="$goal j$i"; done
  for d in 1 2 3 4; do goal="$goal d${d}_12"; done
  goal="$goal c5"
  for i in $(seq 41 80); do goal="$goal j$i"; done
  echo "$goal"
  step() {  # step TARGET DEPENDENCY SECONDS
    printf '%s: %s\n\tsleep %s\n\ttouch %s\n' "$1" "$2" "$3" "$1"
  }
  step c1 src 1
  for i in 2 3 4 5; do step "c$i" "c$((i - 1))" 1; done
  for d in 1 2 3 4; do
    step "d${d}_1" src 0.05
    for i in $(seq 2 12); do step "d${d}_$i" "d${d}_$((i - 1))" 0.05; done
  done
  for i in $(seq 1 80); do step "j$i" src 0.1; done
} >"$skew/makefile"
touch -d '1 day ago' "$skew/src"
clean='rm -f c? d*_* j*'
(cd "$skew" && "$tarvo" -j4 -f makefile >/dev/null)
[ -s "$skew/.tarvo_log" ] || { echo "critical_path.sh: the first build left no log" >&2; exit 1; }

echo "== skewed build with decoys, -j4, the log kept: tarvo against the chain's 5 s and make -r -j4"
python3 "$kit/rot.py" -r "$runs" -C "$skew" \
  "sh -c '$clean; exec $tarvo -j4 -f makefile >/dev/null'" \
  "sleep 5" \
  "sh -c '$clean; exec make -r -j4 -f makefile >/dev/null'"
(cd "$skew" && sh -c "$clean" && "$tarvo" -j4 -f makefile >/dev/null && test -f c5 && test -f j80) ||
  { echo "critical_path.sh: the skewed build did not make its goals" >&2; exit 1; }

[ -n "$base" ] || exit 0

# 200 compiles of small C files and a link, as bench/parallel_build.sh has
# them; the log stays, so the reordering has durations to go by.
c=$work/cc-200
source "$root/bench/cc_project.sh"
write_cc_project "$c"
(cd "$c" && "$tarvo" -j15 -f makefile >/dev/null)
echo "== 200 compiles -j15, the log kept: tarvo against the commit before"
python3 "$kit/pair.py" -r "$runs" -C "$c" \
  "sh -c 'rm -f *.o app; exec $tarvo -j15 -f makefile >/dev/null'" \
  "sh -c 'rm -f *.o app; exec $base -j15 -f makefile >/dev/null'"

flat=$work/flat-50000
if [ ! -f "$flat/.complete" ]; then
  rm -rf "$flat"
  python3 "$kit/gen.py" flat 50000 "$flat" >/dev/null
  touch "$flat/.complete"
fi
(cd "$flat" && "$tarvo" -f makefile >/dev/null)
echo "== null flat 50000 with the log: tarvo against the commit before"
python3 "$kit/pair.py" -r "$runs" -C "$flat" "$tarvo -f makefile" "$base -f makefile"
echo "== null flat 50000 with the log, -j15: tarvo against the commit before"
python3 "$kit/pair.py" -r "$runs" -C "$flat" "$tarvo -j15 -f makefile" "$base -j15 -f makefile"
