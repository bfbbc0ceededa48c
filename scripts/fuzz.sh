#!/usr/bin/env bash
# Builds the fuzzers with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (build/fuzz) and runs each of them for SECONDS (default 60) on a working
# copy of its seed corpus, with the shared dictionary. Stops at the first
# harness that finds a fault; its input is left in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD  # absolute: the whole-run harnesses work in a scratch directory
seconds=${1:-60}
jobs=$(( $(nproc 2>/dev/null || echo 4) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVO_FUZZ=ON -DTARVO_TESTS=OFF -DTARVO_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target makefile_reader_fuzz whole_run_fuzz parallel_run_fuzz expansion_fuzz \
  depfile_fuzz lsp_server_fuzz
mkdir -p build/fuzz/findings
for harness in makefile_reader whole_run parallel_run expansion depfile lsp_server; do
  work=$root/build/fuzz/corpus/$harness
  mkdir -p "$work"
  cp -n fuzz/corpus/$harness/* "$work"/ 2>/dev/null || true
  echo "== $harness for ${seconds}s"
  ASAN_OPTIONS=abort_on_error=1 \
    "$root/build/fuzz/fuzz/${harness}_fuzz" -dict="$root/fuzz/makefile.dict" -max_len=4096 -timeout=20 \
    -rss_limit_mb=4096 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$root/build/fuzz/findings/${harness}-" "$work"
done
