#!/usr/bin/env bash
# Installs what building and testing TARVO needs, when something is missing:
# a compiler, CMake, Ninja, Python (the layer checks), GNU make (the
# jobserver tests run tarvo inside it and under it), GoogleTest,
# pkg-config (the install test), man with groff (the manual page test),
# clangd (the compilation database test), Graphviz (the graph test) and
# distcc with its daemon (the distributed build test), patchelf (a faster
# start of the tarvo command), bash-completion (the install test loads
# the completion through it), nlohmann-json (tarvo-lsp's JSON) and Neovim
# (tarvo-lsp's test with a real editor); for the Windows pass, mingw-w64's
# compiler of the posix thread variant, wine with its 64-bit loader, and
# GoogleTest's sources. Does nothing when all are there.
set -euo pipefail
missing=()
command -v c++ >/dev/null || missing+=(g++)
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v make >/dev/null || missing+=(make)
command -v python3 >/dev/null || missing+=(python3)
command -v pkg-config >/dev/null || missing+=(pkgconf)
command -v man >/dev/null || missing+=(man-db)
command -v groff >/dev/null || missing+=(groff-base)
command -v distccd >/dev/null || missing+=(distcc)
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v clangd >/dev/null || missing+=(clangd)
command -v dot >/dev/null || missing+=(graphviz)
command -v patchelf >/dev/null || missing+=(patchelf)
[ -e /usr/share/bash-completion/bash_completion ] || missing+=(bash-completion)
[ -e /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
command -v nvim >/dev/null || missing+=(neovim)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wineboot >/dev/null || missing+=(wine)
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || missing+=(wine64)
[ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
