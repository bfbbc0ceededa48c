#!/usr/bin/env bash
# Builds the tarvo command and the libraries it needs (not the tests or the
# benchmarks) and runs the example build with it. JOBS=N sets the build's
# parallelism (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target tarvo_cli
tarvo="$PWD/build/default/tarvo"
cd examples/hello
"$tarvo"
echo "== running the program tarvo built"
./hello
