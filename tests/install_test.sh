#!/usr/bin/env bash
# Installs TARVO into a temporary prefix, builds examples/embed against the
# installed package twice (find_package and pkg-config), and runs both builds
# of each host on a small makefile, as a host's developer would.
#   install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER "C_FLAGS" GENERATOR
set -euo pipefail
build_dir=$1 source_dir=$2 cc=$3 cflags=$4 generator=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "install_test: $*" >&2; exit 1; }
command -v pkg-config >/dev/null 2>&1 || { echo "install_test: pkg-config is not installed"; exit 77; }

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
for file in bin/tarvo bin/tarvo-lsp include/tarvo/tarvo.h include/tarvo/quernex.h share/man/man1/tarvo.1 \
    share/man/man1/tarvo-lsp.1 share/bash-completion/completions/tarvo; do
  [ -e "$prefix/$file" ] || fail "$file was not installed"
done
version=$("$prefix/bin/tarvo" --version) || fail "the installed tarvo does not run"
[[ $version =~ ^tarvo\ ([^ ]+)\ \(library\ ([^;]+)\; ]] && [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] ||
  fail "the installed tarvo does not load the library of its own version: $version"
[ "$("$prefix/bin/tarvo-lsp" --version)" = "$(echo "$version" | cut -d' ' -f1-2 | sed 's/^tarvo/tarvo-lsp/')" ] ||
  fail "the installed tarvo-lsp does not run"
# The completion as the guide enables it: sourced, which works from any
# prefix, and found by bash-completion through XDG_DATA_DIRS where that is
# installed.
bash --norc -c "source '$prefix/share/bash-completion/completions/tarvo' && complete -p tarvo" |
  grep -q ' -F _tarvo ' || fail "the installed completion does not register _tarvo"
loader=/usr/share/bash-completion/bash_completion
if [ -r "$loader" ]; then
  XDG_DATA_DIRS="$prefix/share" bash --norc -c "source $loader
    if declare -F _comp_load >/dev/null; then _comp_load tarvo; else __load_completion tarvo; fi
    complete -p tarvo" | grep -q ' -F _tarvo ' ||
    fail "bash-completion does not find the installed completion through XDG_DATA_DIRS"
fi

# 1. find_package(tarvo)
cmake -S "$source_dir/examples/embed" -B "$work/cmake-build" -G "$generator" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
  >"$work/configure.log" || { cat "$work/configure.log"; fail "find_package(tarvo) failed"; }
cmake --build "$work/cmake-build" >"$work/build.log" ||
  { cat "$work/build.log"; fail "the CMake build of the example failed"; }

# 2. pkg-config, one compiler command
libdir=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=libdir tarvo)
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -o "$work/embed-pc" "$source_dir/examples/embed/embed.c" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tarvo) \
  -Wl,-rpath,"$libdir" || fail "the pkg-config build of the example failed"

# 3. pkg-config only, for the host with an in-process tool: it calls the tool
# library itself, so it asks for quernex as well.
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -o "$work/tool_host-pc" "$source_dir/examples/embed/tool_host.c" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tarvo quernex) \
  -Wl,-rpath,"$libdir" || fail "the pkg-config build of tool_host failed"
# 4. The host that stops its build from another thread.
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -pthread -o "$work/cancel_host-pc" "$source_dir/examples/embed/cancel_host.c" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tarvo) \
  -Wl,-rpath,"$libdir" || fail "the pkg-config build of cancel_host failed"
# The editor's questions of the build log.
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -o "$work/header_users-pc" "$source_dir/examples/embed/header_users.c" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tarvo) \
  -Wl,-rpath,"$libdir" || fail "the pkg-config build of header_users failed"
# 5. The host that hears its build through the callbacks with context.
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -o "$work/stream_host-pc" "$source_dir/examples/embed/stream_host.c" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tarvo) \
  -Wl,-rpath,"$libdir" || fail "the pkg-config build of stream_host failed"
# 6. The host that builds two projects at once.
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -pthread -o "$work/two_projects-pc" "$source_dir/examples/embed/two_projects.c" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tarvo) \
  -Wl,-rpath,"$libdir" || fail "the pkg-config build of two_projects failed"
[ "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion quernex)" = \
  "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion tarvo)" ] ||
  fail "quernex.pc and tarvo.pc give different versions"

# Both builds run a small makefile, and report a command-line error.
mkdir "$work/project"
cd "$work/project"
printf 'all: out.txt\n\t@echo made $@\nout.txt: in.txt\n\tcp in.txt out.txt\n' >makefile
expected_build='embed: making out.txt
cp in.txt out.txt
embed: making all
made all
embed: status 0'
expected_error="embed: error: undefined switch '-x'
embed: status 1"
for embed in "$work/cmake-build/embed" "$work/embed-pc"; do
  actual=$("$embed" -x | grep '^embed:' || true)
  [ "$actual" = "$expected_error" ] || fail "$embed -x printed:
$actual"
  echo text >in.txt
  rm -f out.txt
  actual=$("$embed") || fail "$embed: the build failed: $actual"
  [ "$actual" = "$expected_build" ] || fail "$embed printed:
$actual
instead of:
$expected_build"
done
# The host with an in-process tool: the tool's output, redirected or not,
# its activity, and the cancellation it asks for.
mkdir "$work/tools"
cd "$work/tools"
printf 'all:\n\t@shout into a file >shout.txt\n\tshout hello world\n\tshout stop\n\tshout never\n' >makefile
expected_tools='tool_host: Shell command
shout hello world
tool_host: Shell command
HELLO WORLD
shout stop
tool_host: Shell command
STOP
tool_host: status 1'
for tool_host in "$work/cmake-build/tool_host" "$work/tool_host-pc"; do
  rm -f shout.txt
  status=0
  actual=$("$tool_host") || status=$?
  [ "$status" = 1 ] || fail "$tool_host ended with $status"
  [ "$actual" = "$expected_tools" ] || fail "$tool_host printed:
$actual
instead of:
$expected_tools"
  [ "$(cat shout.txt)" = "$(printf 'INTO A FILE\r')" ] || fail "shout.txt holds: $(cat -A shout.txt)"
done
# The host that stops its build: a line on its input stops the 30 s
# programs at once, and their targets are cleaned up.
mkdir "$work/stop"
cd "$work/stop"
printf 'all: a b\na:\n\t@sh -c "touch a; exec sleep 30"\nb:\n\t@sh -c "touch b; exec sleep 30"\n' >makefile
for cancel_host in "$work/cmake-build/cancel_host" "$work/cancel_host-pc"; do
  rm -f a b
  start=$(date +%s)
  status=0
  actual=$( (while [ ! -e a ] || [ ! -e b ]; do sleep 0.01; done; echo stop) | "$cancel_host") || status=$?
  [ "$status" = 1 ] || fail "$cancel_host ended with $status: $actual"
  [ $(( $(date +%s) - start )) -lt 20 ] || fail "$cancel_host did not stop its build at once"
  [ ! -e a ] && [ ! -e b ] || fail "$cancel_host left its cut-off targets behind"
  case $actual in *"cancel_host: status 1") ;; *) fail "$cancel_host printed: $actual" ;; esac
done
# The host that keeps programs' standard error apart: what the program
# writes there reaches the host's standard error, the rest its output.
mkdir "$work/streams"
cd "$work/streams"
printf 'all:\n\t@sh -c "echo out; echo err >&2"\n' >makefile
expected_streams='stream_host: making all
out
stream_host: targets 1, pieces on standard error 1, status 0'
for stream_host in "$work/cmake-build/stream_host" "$work/stream_host-pc"; do
  actual=$("$stream_host" 2>errors.txt) || fail "$stream_host: the build failed: $actual"
  [ "$actual" = "$expected_streams" ] || fail "$stream_host printed:
$actual
instead of:
$expected_streams"
  [ "$(cat errors.txt)" = err ] || fail "$stream_host wrote to standard error: $(cat errors.txt)"
done
# Two projects with makefiles of one name, built at once from a third
# directory: each build finds its own files and makes its own.
mkdir -p "$work/projects/lua" "$work/projects/zlib"
cd "$work/projects"
printf 'all: lib.a\n\t@echo lua done\nlib.a:\n\t@echo lua > lib.a\n' >lua/makefile
printf 'all: lib.a\n\t@echo zlib done\nlib.a:\n\t@echo zlib > lib.a\n' >zlib/makefile
expected_projects='== lua: targets 2, status 0
lua done
== zlib: targets 2, status 0
zlib done'
for two_projects in "$work/cmake-build/two_projects" "$work/two_projects-pc"; do
  rm -f lua/lib.a zlib/lib.a
  actual=$("$two_projects" lua zlib) || fail "$two_projects: a build failed: $actual"
  [ "$actual" = "$expected_projects" ] || fail "$two_projects printed:
$actual
instead of:
$expected_projects"
  [ "$(cat lua/lib.a)" = lua ] && [ "$(cat zlib/lib.a)" = zlib ] && [ ! -e lib.a ] ||
    fail "$two_projects made its files in the wrong place"
done
# The targets that read a header, from the log of a build by the installed
# tarvo whose compiler writes a depfile as gcc's -MMD -MF does.
mkdir -p "$work/headers"
cd "$work/headers"
printf 'cat "$3" > "$4"; printf "%%s: %%s h.h\\n" "$4" "$3" > "$2"\n' >cc.sh
printf 'all: a.o b.o\n.c.o:\n\tsh cc.sh -MF $*.d $< $@\n' >makefile
printf 'a\n' >a.c
printf 'b\n' >b.c
printf 'h\n' >h.h
"$prefix/bin/tarvo" >/dev/null || fail "the installed tarvo did not build the headers project"
expected_users='a.o
    a.c
    h.h
b.o
    b.c
    h.h'
cd "$work"
for header_users in "$work/cmake-build/header_users" "$work/header_users-pc"; do
  actual=$("$header_users" headers ./h.h) || fail "$header_users: no answer: $actual"
  [ "$actual" = "$expected_users" ] || fail "$header_users printed:
$actual
instead of:
$expected_users"
done
echo "install_test: both builds of the example work"
