#!/usr/bin/env bash
# Makes docs/graph-example.svg, the picture of `tarvo --graph` in the user's
# guide, from the guide's own example (section "Tools for editors and IDEs").
#   docs/graph-picture.sh [TARVO]     TARVO: the tarvo to run (build/default/tarvo)
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
tarvo=$(realpath "${1:-$docs/../build/default/tarvo}")
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-graph-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# The example's makefile, taken from the guide so that the two cannot drift.
awk '/^## Tools for editors and IDEs/ { on = 1 } on && /^```makefile/ { grab = 1; next }
     grab && /^```/ { exit } grab { print }' "$docs/makefiles.md" >makefile
touch main.c util.c version.h
"$tarvo" --graph | dot -Tsvg >"$docs/graph-example.svg"
echo "wrote $docs/graph-example.svg"
