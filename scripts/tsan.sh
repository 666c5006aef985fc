#!/usr/bin/env bash
# The threads under ThreadSanitizer: live capture through PortAudio and ALSA
# (the driver's thread, the capture ring, the stop sequence), and a recording
# read and filtered ahead on a second core. A build of its own, without the
# window and without the run-time choice of vector instructions (its
# resolvers run before the sanitizer is set up); CI runs it after the test
# command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIZOVEZ_WERROR=ON -DZIZOVEZ_THREAD_SANITIZE=ON \
  -DZIZOVEZ_WINDOW=OFF -DZIZOVEZ_BENCHMARKS=OFF -DZIZOVEZ_VECTOR_CLONES=OFF
cmake --build build-tsan -j "$jobs" --target live_tests measure_tests zizovez-measure zizovez-fifo-card
# The sound libraries are not built with the sanitizer: what they do on
# their own threads is theirs (suppressed by name); any report in our code
# fails the run.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
# (Not the test that stops generate at a set moment: the sanitizer slows the
# generating tenfold, past the time that test allows.)
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^(LiveCapture|Devices|CommandLine)\.' \
  -E 'CtrlCLeavesNoFilesBehind'
# A recording on disk is read ahead on a second core.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-tsan/tools/measure/zizovez-measure generate --pulses 400 --interval 100 --noise 0.01 "$work/run.wav" 2> /dev/null
build-tsan/tools/measure/zizovez-measure "$work/run.wav" > "$work/rows.csv" 2> /dev/null || test $? -eq 1
test "$(wc -l < "$work/rows.csv")" -eq 401
echo "tsan.sh: the live and read-ahead paths ran clean under ThreadSanitizer"
