#!/usr/bin/env bash
# The speed goals of the IDE features, paired with ../shared/bench/pair.py:
#   1. a null build of the flat 50,000-target tree by this tree's tarvo
#      against another tarvo (a build of the commit before the events, say):
#      recording positions costs no more than 3 %, with no event function set;
#   2. tarvo --compdb on the flat-dry 50,000 tree against tarvo -n on it:
#      no more than 1.2 times.
#   bench/ide_options.sh NEW_TARVO OLD_TARVO [RUNS]
# Build both with -DCMAKE_BUILD_TYPE=Release. Prints pair.py's tables; the
# last line of each, A/B wall, is the ratio.
set -euo pipefail
new=$(realpath "$1") old=$(realpath "$2") runs=${3:-20}
# The kit of gen.py and pair.py: BENCH_KIT, else ../shared/bench beside the tree.
kit=${BENCH_KIT:-$(dirname "$0")/../../shared/bench}
[ -e "$kit/pair.py" ] || { echo "ide_options.sh: no pair.py in $kit; set BENCH_KIT" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-ide-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$kit/gen.py" flat 50000 "$work/flat" >/dev/null
python3 "$kit/gen.py" flat-dry 50000 "$work/dry" >/dev/null
echo "== null build, flat 50000: A = $new, B = $old"
python3 "$kit/pair.py" -r "$runs" -C "$work/flat" "$new -f makefile" "$old -f makefile"
echo "== flat-dry 50000: A = tarvo --compdb, B = tarvo -n"
python3 "$kit/pair.py" -r "$runs" -C "$work/dry" "$new --compdb -f makefile" "$new -n -f makefile"
