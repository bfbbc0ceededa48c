#!/usr/bin/env bash
# Builds TARVO twice, normally and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite in both; then
# builds the tests with ThreadSanitizer and runs those of programs running
# beside the build's thread (parallel builds, the watcher, many runs at once).
# JOBS=N sets the parallelism of the builds and of the tests (default: the
# number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}
for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
echo "== tsan build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
echo "== tsan tests"
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1" ./build/tsan/tests/tarvo_tests \
  --gtest_filter='Parallel*:Programs*:ProgramTest*:SpawnAndWait*:TermWatchList*:Threads*' --gtest_brief=1
