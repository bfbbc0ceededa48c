#!/usr/bin/env bash
# A build that moves its compiles to another machine: distccd on 127.0.0.1
# stands for it. tarvo -j 4 builds a small C project whose makefile says
# CC = distcc cc; DISTCC_FALLBACK=0 makes a compile that does not reach the
# daemon fail instead of running locally. The programs must work and the
# daemon's log must show every compile.
# Usage: distcc_test.sh TARVO   (exit 77: distccd is not installed)
set -euo pipefail
tarvo="$(realpath "$1")"
command -v distccd >/dev/null && command -v distcc >/dev/null || { echo "distcc not installed"; exit 77; }
work="$(mktemp -d)"
daemon=""
finish() {
  if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
log="$work/distccd.log"
# Run by root, the daemon changes to a user of its own, who must write the log.
chmod 755 "$work"
: >"$log"
chmod 666 "$log"
# A child of this script that never detaches, so that its pid is known.
distccd --daemon --no-detach --allow 127.0.0.1 --listen 127.0.0.1 --port "$port" \
  --log-file "$log" --log-level info --jobs 4 &
daemon=$!
for _ in $(seq 1 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done

mkdir -p "$work/.distcc"
cd "$work"
names="main one two three four five"
for n in one two three four five; do
  printf 'int %s(void) { return %d; }\n' "$n" "${#n}" >"$n.c"
done
printf 'int one(void); int two(void); int three(void); int four(void); int five(void);\n' >main.c
printf 'int main(void) { return one() + two() + three() + four() + five() == 19 ? 0 : 1; }\n' >>main.c
printf '#include <stdio.h>\nint main(void) { puts("hello from distcc"); return 0; }\n' >hello.c
{
  echo "CC = distcc cc"
  echo "all: app hello"
  echo "app: main.obj one.obj two.obj three.obj four.obj five.obj"
  printf '\tcc -o app $**\n'
  echo "hello: hello.obj"
  printf '\tcc -o hello $**\n'
  echo ".c.obj:"
  printf '\t$(CC) -c $< -o $@\n'
} >makefile
DISTCC_HOSTS="127.0.0.1:$port" DISTCC_FALLBACK=0 DISTCC_DIR="$work/.distcc" "$tarvo" -j 4
./app
[ "$(./hello)" = "hello from distcc" ]
for n in $names hello; do
  grep -q "COMPILE_OK.*$n.c" "$log" || { echo "the daemon did not compile $n.c:"; cat "$log"; exit 1; }
done
[ "$(grep -c COMPILE_OK "$log")" -eq 7 ] || { cat "$log"; exit 1; }
echo "all 7 compiles ran on the daemon"
