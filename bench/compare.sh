#!/usr/bin/env bash
# Builds the release configuration, makes the benchmark trees and prints each
# workload of the speed goals as a ratio against its peer, timed side by side
# (A B A B ...) in this one call, so that the machine's drift between calls
# does not move the figures.
#
# usage: bench/compare.sh [-r RUNS] [-w DIR] [-k KIT] [-t TARVO]
#   -r RUNS  timed pairs for each row (default 10; the exec row against
#            make takes half, the start-up rows twenty times as many)
#   -w DIR   where the trees go (default /tmp/tarvo-compare)
#   -k KIT   the benchmark kit with gen.py, pair.py and limits/ (default
#            ../shared/bench beside the repository, or $TARVO_BENCH_KIT)
#   -t TARVO measure this tarvo program (another commit's, say) in place of
#            the release build
#   -b BASE  pair every workload against this other tarvo program (the
#            commit before a change) in place of the peers; goal <= 1.02
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=10
work=/tmp/tarvo-compare
kit=${TARVO_BENCH_KIT:-$root/../shared/bench}
[ -d "$kit" ] || kit=$root/../../shared/bench
tarvo=
base=
while getopts r:w:k:t:b: opt; do
  case $opt in
    r) runs=$OPTARG ;;
    w) work=$OPTARG ;;
    k) kit=$OPTARG ;;
    t) tarvo=$(realpath "$OPTARG") ;;
    b) base=$(realpath "$OPTARG") ;;
    *) sed -n 2,16p "$0"; exit 2 ;;
  esac
done
[ -f "$kit/gen.py" ] || { echo "compare.sh: no benchmark kit at $kit (give -k)" >&2; exit 2; }
kit=$(cd "$kit" && pwd)

# The environment every peer sees alike.
export PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C
unset MAKEFLAGS MAKELEVEL MFLAGS MAKEFILES

cd "$root"
if [ -z "$tarvo" ]; then
  # What the shipped build is made with (patchelf among it), installed when
  # missing as the README's commands do: without it the figures would be of
  # another build.
  ./scripts/setup.sh >&2
  echo "== building the release configuration" >&2
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${JOBS:-6}" >/dev/null
  tarvo=$root/build/release/tarvo
fi
limits=$root/build/release/limits
mkdir -p "$limits"
for prog in nullfloor spawn; do
  cc -O2 -o "$limits/$prog" "$kit/limits/$prog.c"
done
cc -O2 -o "$limits/touch_then" "$root/bench/touch_then.c"
# The incremental rows' compiler only touches its output.
mkdir -p "$limits/touch-cc"
cc -O2 -o "$limits/touch-cc/cc" "$kit/touchcc.c"

echo "== making the trees in $work" >&2
mkdir -p "$work"
tree() {  # tree WORKLOAD SIZE: the directory, generated once
  local dir=$work/$1-$2
  if [ ! -f "$dir/.complete" ]; then
    rm -rf "$dir"
    python3 "$kit/gen.py" "$1" "$2" "$dir" >/dev/null
    touch "$dir/.complete"
  fi
  echo "$dir"
}
flat=$(tree flat 50000)
# ninja takes an output without an entry in its log for out of date: its log
# is primed once by a build whose compiler does nothing and changes no file.
if [ ! -f "$flat/.ninja_primed" ]; then
  echo "== priming ninja's log in $flat" >&2
  mkdir -p "$work/no-compiler"
  printf '#!/bin/sh\nexit 0\n' >"$work/no-compiler/cc"
  chmod +x "$work/no-compiler/cc"
  (cd "$flat" && PATH=$work/no-compiler:$PATH ninja -j "${JOBS:-6}" -f build.ninja >/dev/null)
  (cd "$flat" && ninja -n -f build.ninja | grep -q 'no work to do') ||
    { echo "compare.sh: ninja still finds work in $flat" >&2; exit 1; }
  touch "$flat/.ninja_primed"
fi
dry=$(tree flat-dry 50000)
exec_tree=$(tree exec 2000)
macro=$(tree macro 5000)
one=$work/one-rule
if [ ! -f "$one/.complete" ]; then
  mkdir -p "$one"
  printf 'app: app.c\n\tcc -o app app.c\n' >"$one/makefile"
  touch -d '2 days ago' "$one/app.c"
  touch -d '1 day ago' "$one/app"
  touch "$one/.complete"
fi

# pair DIR A B: the pair.py report of A against B.
pair() { python3 "$kit/pair.py" -r "$pairs" -C "$1" "$2" "$3"; }
# The median on a pair.py report's line: "A/B wall MIN MEDIAN MAX" or
# "A peak MiB MIN MEDIAN MAX exit [...]".
median_of() { awk -v key="$1" -v field="$2" '$0 ~ key { print $field }'; }
row() {  # row LABEL GOAL DIR A B
  local report ratio
  report=$(pair "$3" "$4" "$5")
  ratio=$(median_of '^A/B wall' 4 <<<"$report")
  printf '%-44s %8s   %s\n' "$1" "$ratio" "$2"
}
quiet() { echo "sh -c 'exec $* >/dev/null'"; }

# The trees of the rows that touch one source: copies, which leave the
# other rows' tree as ninja's log knows it, one for tarvo and one for make
# (each make reads only its own state).
copy() {  # copy NAME: a copy of the flat tree, made once
  local dir=$work/flat-50000-$1
  if [ ! -f "$dir/.copied" ]; then
    rm -rf "$dir"
    cp -a "$flat" "$dir"
    touch "$dir/.copied"
  fi
  echo "$dir"
}
touched=$(copy touch)
touched_make=$(copy touch-make)
rm -f "$touched_make/.tarvo_log"
pairs=$runs
if [ -n "$base" ]; then
  # Each workload as the rows below run it, the base tarvo in the peer's place
  # with a build log of its own: a log of another version is no log to a
  # tarvo, which would set it aside at every run.
  against_base() { row "$1" "<= 1.02" "$2" "$3" "${3//"$tarvo"/"$base --build-log=.tarvo_log.base"}"; }
  printf '%-44s %8s   %s\n' "workload: TARVO against $(basename "$base")" "median" "goal"
  against_base "null flat 50000" "$flat" "$tarvo -f makefile"
  against_base "dry flat-dry 50000" "$dry" "$(quiet "$tarvo -n -f makefile")"
  against_base "2000 commands @true" "$exec_tree" "$tarvo -f makefile"
  against_base "macro 5000" "$macro" "$tarvo -f makefile"
  for source in src1.c src25000.c src49999.c; do
    PATH=$limits/touch-cc:$PATH against_base "touch $source of flat 50000" "$touched" \
      "$limits/touch_then $touched $source $tarvo -f makefile"
  done
  pairs=$(( runs * 20 ))
  against_base "start-up, one up-to-date rule" "$one" "$(quiet "$tarvo -f makefile")"
  against_base "start-up: tarvo --version" "$one" "$(quiet "$tarvo --version")"
  exit 0
fi
cores=$(nproc)
# tarvo keeps a build log by default: the first run in a tree records every
# target, and every row times the runs after it.
(cd "$flat" && "$tarvo" -f makefile >/dev/null)
(cd "$exec_tree" && "$tarvo" -f makefile >/dev/null)
printf '%-44s %8s   %s\n' "workload: TARVO against" "median" "goal"
row "null flat 50000: nullfloor ($cores cores)" "<= 0.6" "$flat" "$tarvo -f makefile" "${limits}/nullfloor 50000"
row "null flat 50000: nullfloor (one core)" "<= 1.2" "$flat" \
    "taskset -c 0 $tarvo -f makefile" "taskset -c 0 ${limits}/nullfloor 50000"
row "null flat 50000: make -r" "" "$flat" "$tarvo -f makefile" "make -r -f makefile"
row "null flat 50000 with the log: --no-build-log" "<= 1.10" "$flat" "$tarvo -f makefile" \
    "$tarvo --no-build-log -f makefile"
row "null flat 50000: ninja" "" "$flat" "$tarvo -f makefile" "ninja -f build.ninja"
row "dry flat-dry 50000: make -r -n" "<= 0.3" "$dry" \
    "$(quiet "$tarvo -n -f makefile")" "$(quiet make -r -n -f makefile)"
# 2,000 program starts vary by a tenth from one run to the next on a shared
# machine: the row with a goal takes the full count of pairs (about five
# seconds each), the one without half.
row "2000 commands @true: spawn loop" "<= 1.03" "$exec_tree" "$tarvo -f makefile" \
    "${limits}/spawn 2000 /usr/bin/true"
pairs=$(( (runs + 1) / 2 ))
row "2000 commands @true: make -r" "" "$exec_tree" "$tarvo -f makefile" "make -r -f makefile"
# A start takes a few milliseconds, so its median needs many more pairs to
# settle; they still cost less than one pair of the other rows.
pairs=$(( runs * 20 ))
row "start-up, one up-to-date rule: make -r" "<= 1.0" "$one" "$(quiet "$tarvo -f makefile")" \
    "$(quiet make -r -f makefile)"
row "start-up: tarvo --version: /bin/true" "" "$one" "$(quiet "$tarvo --version")" /bin/true
pairs=$runs
row "macro 5000: make -r" "<= 1.5" "$macro" "$tarvo -f makefile" "make -r -f makefile"
report=$(pair "$flat" "$tarvo -f makefile" "make -r -f makefile")
a=$(median_of '^A peak' 5 <<<"$report")
b=$(median_of '^B peak' 5 <<<"$report")
printf '%-44s %8s   %s\n' "peak memory null flat 50000: make -r" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')" "<= 0.7 ($a MiB against $b MiB)"
# One changed source among 50,000, built serially by a compiler that only
# touches its output: against the null build of the same tree, and against
# make -r on the same change, all three in one rotation.
goal_make=$([ "$cores" -ge 8 ] && echo 0.2 || echo 0.6)
for source in src1.c src25000.c src49999.c; do
  report=$(PATH=$limits/touch-cc:$PATH python3 "$kit/rot.py" -r "$runs" -C "$touched" \
    "$limits/touch_then $touched $source $tarvo -f makefile" "$tarvo -f makefile" \
    "$limits/touch_then $touched_make $source make -r -f makefile")
  printf '%-44s %8s   %s\n' "touch $source of flat 50000: null build" \
    "$(median_of '^A/B wall' 6 <<<"$report")" "<= 1.5"
  printf '%-44s %8s   %s\n' "touch $source of flat 50000: make -r" \
    "$(median_of '^A/C wall' 6 <<<"$report")" "<= $goal_make"
done
