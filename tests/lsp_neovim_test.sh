#!/usr/bin/env bash
# Runs tests/lsp_neovim_test.lua in a headless Neovim against tarvo-lsp, in
# a project of its own. usage: lsp_neovim_test.sh TARVO_LSP SOURCE_DIR
set -euo pipefail
server=$1
source=$2
command -v nvim >/dev/null || { echo "nvim is missing: scripts/setup.sh installs it" >&2; exit 1; }
project=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$project" "$home"' EXIT
cd "$project"
printf 'CC = gcc\n' >defs.mk
printf 'include defs.mk\nEARLY = x$(LATE)\nLATE = y\nall:\n\t$(CC) -o all\n' >makefile
# No configuration, plugins or shada of the person running the tests.
HOME=$home XDG_CONFIG_HOME=$home XDG_DATA_HOME=$home XDG_STATE_HOME=$home \
  TARVO_LSP=$server PROJECT=$project \
  timeout 60 nvim --headless --clean -n -c "luafile $source/tests/lsp_neovim_test.lua"
