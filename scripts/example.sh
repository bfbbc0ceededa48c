#!/usr/bin/env bash
# Builds TARVO and runs the example build with the tarvo command.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 4)"
tarvo="$PWD/build/default/tarvo"
cd examples/hello
"$tarvo"
echo "== running the program tarvo built"
./hello
