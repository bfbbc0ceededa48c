#!/usr/bin/env bash
# Builds TARVO twice, normally and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite in both; then
# builds the test program with ThreadSanitizer and runs the tests of many
# builds at once under it; last, cross-builds the unit tests, tarvo.dll and
# tarvo.exe for Windows and runs their tests under wine. JOBS=N sets the parallelism of the builds and of
# the tests (default: the number of processors).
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
cmake --build --preset tsan -j "$jobs" --target tarvo_tests
echo "== tsan tests (many builds at once, parallel builds, shared job slots, programs beside the build, the language server)"
ctest --preset tsan -j "$jobs" -R '^(ManyRuns|Threads|Parallel|Jobserver|ParallelOutOfMemory|ParallelEvents|Programs|ProgramTest|SpawnAndWait|TermWatchList|RunDirectory|RunDirectories|LspProtocol|EditorRead)\.'
echo "== windows build (mingw-w64)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "== windows tests (the unit tests, tarvo.dll as an IDE loads it, tarvo.exe; under wine)"
# wine itself now and then fails to start a process under load (the test
# then fails at once, with no output): such a test is run up to twice more.
ctest --preset windows -j "$jobs" --repeat until-pass:3
