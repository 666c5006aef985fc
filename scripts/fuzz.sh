#!/usr/bin/env bash
# fuzz.sh [CASES] [SEED]: runs the sanitizer build's zizovez-measure over
# CASES mutated recordings of every format libsndfile writes, mutated command
# lines, hostile runs for plot, calibration files and sound configurations,
# special files as targets, signals at random moments, and sound cards that
# stall, run slow or fast, or vanish; every run
# must end promptly with status 0, 1 or 2 and print only its own lines. A
# memory error ends a run with another status. SEED picks the mutations.
set -euo pipefail
cd "$(dirname "$0")/.."
cases=${1:-300}
seed=${2:-1}
build=build-sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0
measure=$PWD/$build/tools/measure/zizovez-measure
work=$(mktemp -d)
card=""
trap '[ -n "$card" ] && kill "$card" 2> /dev/null; rm -rf "$work"' EXIT

"$build/tests/zizovez-fuzz" "$measure" "$seed" "$cases" "$work"

# Sound cards that misbehave: SPEED STALL-AFTER END-AFTER (seconds of audio).
"$measure" generate --delay 1.0 --pulses 20 --interval 150 "$work/live.wav" 2> /dev/null
failures=0
for fault in "1 -1 -1" "1 1.5 -1" "0.7 -1 -1" "1.6 -1 -1" "1 -1 1.5" "1 0 -1"; do
  "$build/tests/zizovez-fifo-card" "$work/live.wav" 30 $fault > "$work/card.txt" &
  card=$!
  for _ in $(seq 50); do [ -s "$work/card.txt" ] && break; sleep 0.1; done
  began=$(date +%s)
  status=0
  ALSA_CONFIG_PATH=$(head -n 1 "$work/card.txt") timeout -k 5 30 "$measure" --live --seconds 12 --format json \
    > /dev/null 2> "$work/live.err" || status=$?
  took=$(($(date +%s) - began))
  kill "$card" 2> /dev/null || true
  wait "$card" 2> /dev/null || true
  card=""
  odd=$(grep -Ev '^(zizovez-measure: | +-?[0-9]+\.[0-9]{3} ms +[0-9]+ #*$)' "$work/live.err" | head -n 1 || true)
  if [ "$status" -gt 2 ] || [ "$took" -gt 20 ] || [ -n "$odd" ]; then
    echo "FAIL sound card '$fault': status $status after $took s${odd:+, printed: $odd}"
    # What it said last, which an assertion of a library ends with.
    tail -n 3 "$work/live.err" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
done
echo "fuzz.sh: 6 faulty sound cards, $failures failures"
[ "$failures" -eq 0 ]
