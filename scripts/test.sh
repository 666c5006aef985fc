#!/usr/bin/env bash
# Installs what is missing, builds (warnings are errors), and runs every
# test: once in an optimised build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. The
# second build leaves out the run-time choice of vector instructions, so the
# portable code path is tested too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIZOVEZ_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
bash scripts/check-package.sh build

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZIZOVEZ_WERROR=ON -DZIZOVEZ_SANITIZE=ON -DZIZOVEZ_BENCHMARKS=OFF \
  -DZIZOVEZ_VECTOR_CLONES=OFF
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
# A short run of the fuzz harness over the sanitizer build.
bash scripts/fuzz.sh 300 1

# A build without the window (no Qt) still makes and installs the measurer
# and its manual page, the installed measurer measures, and its package
# holds the measurer alone.
cmake -S . -B build-nowindow -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIZOVEZ_WERROR=ON -DZIZOVEZ_WINDOW=OFF -DZIZOVEZ_BENCHMARKS=OFF
cmake --build build-nowindow -j "$jobs" --target zizovez-measure man-zizovez-measure.1 package-changelog
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build-nowindow --prefix "$prefix" > /dev/null
test -f "$prefix/share/man/man1/zizovez-measure.1.gz"
"$prefix/bin/zizovez-measure" generate --delay 1.0 --pulses 3 "$prefix/check.wav" 2> /dev/null
"$prefix/bin/zizovez-measure" "$prefix/check.wav" 2> /dev/null | grep -q '^3,.*,0.997732,0.997732,.*,ok,'
echo "Build without the window: zizovez-measure installed and measuring."
bash scripts/check-package.sh build-nowindow
