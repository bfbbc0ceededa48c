#!/usr/bin/env bash
# Parallel builds against the peers, paired with the kit's pair.py:
#   200 independent compiles of small C files with cc -c, then a link:
#     tarvo -j15 against make -r -j15 and ninja -j15, and each against its
#     own serial run (the speed-ups);
#   2,000 targets whose command is true (gen.py exec 2000), -j15.
# Usage: bench/parallel_build.sh [TARVO] [RUNS]   (TARVO: build/default/tarvo)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tarvo="$(realpath "${1:-$root/build/default/tarvo}")"
runs="${2:-10}"
kit="${TARVO_BENCH_KIT:-$root/../shared/bench}"
[ -d "$kit" ] || kit=/work/shared/bench
work="${TMPDIR:-/tmp}/tarvo-parallel-bench"
jobs=15
mkdir -p "$work"

# The C project: f1.c .. f199.c and main.c, the same rules for every tool.
c="$work/cc-200"
source "$root/bench/cc_project.sh"
write_cc_project "$c"
{
  echo "rule cc"
  echo "  command = cc -c \$in -o \$out"
  echo "rule link"
  echo "  command = cc -o \$out \$in"
  for o in $objects; do echo "build $o: cc ${o%.o}.c"; done
  echo "build app: link $objects"
} >"$c/build.ninja"

clean='rm -f *.o app .ninja_log .ninja_deps'
pair() {  # LABEL A B
  echo "== $1"
  python3 "$kit/pair.py" -r "$runs" -C "$c" "sh -c '$clean; exec $2 >/dev/null'" "sh -c '$clean; exec $3 >/dev/null'"
}
pair "200 compiles: tarvo -j$jobs / make -r -j$jobs" "$tarvo -j$jobs -f makefile" "make -r -j$jobs -f makefile"
pair "200 compiles: tarvo -j$jobs / ninja -j$jobs" "$tarvo -j$jobs -f makefile" "ninja -j$jobs"
pair "200 compiles: tarvo -j$jobs / tarvo serial" "$tarvo -j$jobs -f makefile" "$tarvo -f makefile"
pair "200 compiles: make -r -j$jobs / make -r serial" "make -r -j$jobs -f makefile" "make -r -f makefile"
(cd "$c" && sh -c "$clean" && "$tarvo" -j$jobs -f makefile >/dev/null && ./app && echo "app built by tarvo -j$jobs runs")

e="$work/exec-2000"
[ -f "$e/makefile" ] || python3 "$kit/gen.py" exec 2000 "$e" >/dev/null
echo "== 2,000 true targets: tarvo -j$jobs / make -r -j$jobs"
python3 "$kit/pair.py" -r "$runs" -C "$e" "$tarvo -j$jobs -f makefile" "make -r -j$jobs -f makefile"
