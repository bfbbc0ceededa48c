#!/usr/bin/env bash
# Wall times of builds inside builds, sharing job slots through the
# jobserver or not: three nested GNU makes of eight 0.3 s jobs each (24 jobs,
# 7.2 s of work), and the largest number of jobs that ran at once, read from
# the jobs' log. With 4 slots shared the best is 1.8 s at 4 at once.
#   tarvo -j4 (pool)             the makes take tarvo's slots
#   tarvo -j4 --jobserver-style=fifo   the same through a FIFO (nested tarvos:
#                                GNU make 4.3 reads only the pipe)
#   tarvo -j4, makes cut off     MAKEFLAGS taken from each make: serial makes
#   tarvo -j4, makes -j4 each    no sharing: up to 12 at once
#   make -j4 (GNU, the peer)     the same nesting under GNU make
#   make -j4 -> +tarvo           tarvo as a client of make's pool, beside two
#                                jobs of make's own
# Usage: bench/jobserver.sh [TARVO] [RUNS]   (TARVO: build/default/tarvo)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tarvo="$(realpath "${1:-$root/build/default/tarvo}")"
runs="${2:-3}"
work="${TMPDIR:-/tmp}/tarvo-jobserver-bench"
rm -rf "$work" && mkdir -p "$work" && cd "$work"

jobs='$(N)0 $(N)1 $(N)2 $(N)3 $(N)4 $(N)5 $(N)6 $(N)7'
printf 'all: %s\n%s:\n\t@echo start $@ >> log; sleep 0.3; echo end $@ >> log\n' "$jobs" "$jobs" >inner.mk
nested() {  # FILE LINE: a tarvo makefile running LINE N=1, 2, 3
  { echo "all: m1 m2 m3"; for i in 1 2 3; do printf 'm%d:\n\t%s N=%d\n' "$i" "$2" "$i"; done; } >"$1"
}
nested pool.tm "make -s -f inner.mk"
nested cut.tm "env -u MAKEFLAGS make -s -f inner.mk"
nested own.tm "make -s -j4 -f inner.mk"
for i in 1 2 3; do printf 'all: %s\n%s:\n\t@sh -c "echo start $@ >> log; sleep 0.3; echo end $@ >> log"\n' \
  "${jobs//\$(N)/t$i}" "${jobs//\$(N)/t$i}" >"m$i.tm"; done
nested tarvos.tm "$tarvo -f \$@.tm"
printf 'all: m1 m2 m3\nm1 m2 m3:\n\t$(MAKE) -s -f inner.mk N=$@\n' >peer.mk
printf 'all: x y t\nx y:\n\t@echo start $@ >> log; sleep 1; echo end $@ >> log\nt:\n\t+@%s -f m1.tm\n' "$tarvo" >client.mk

most_at_once() {
  awk '/^start/ { n++; if (n > m) m = n } /^end/ { n-- } END { print m + 0 }' log
}
measure() {  # LABEL COMMAND...
  local label=$1 best="" t0 t1 ms
  shift
  for _ in $(seq "$runs"); do
    rm -f log
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  printf '%-34s best of %d: %5d ms, %2d at once\n' "$label" "$runs" "$best" "$(most_at_once)"
}
measure "tarvo -j4 (pool)" "$tarvo" -j4 -f pool.tm
measure "tarvo -j4, nested tarvos, fifo" "$tarvo" -j4 --jobserver-style=fifo -f tarvos.tm
measure "tarvo -j4, makes cut off" "$tarvo" -j4 -f cut.tm
measure "tarvo -j4, makes -j4 each" "$tarvo" -j4 -f own.tm
measure "make -j4 (GNU, the peer)" make -s -j4 -f peer.mk
measure "make -j4 -> +tarvo (8 jobs) + 2" make -s -j4 -f client.mk
