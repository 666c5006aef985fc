#!/usr/bin/env bash
# Engine benchmark, then a timed run of zizovez-measure over one hour of audio.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

build/bench/engine_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

hour=build/hour.wav
if [ ! -f "$hour" ]; then
  build/tools/measure/zizovez-measure generate --pulses 18000 --interval 200 \
    --delay 0.5,1,1.5,2 --noise 0.01 "$hour"
fi
cat "$hour" > /dev/null  # from the page cache, as a second run would read it

# The whole measurement against the bare band-pass kernel over the same
# frames, both in this invocation: ratios, since machines are shared and noisy.
best() { sort -n | head -n 1; }
measure() {
  for run in 1 2 3; do
    /usr/bin/time -f "%e" "$@" build/tools/measure/zizovez-measure "$hour" 2>&1 >/dev/null | tail -n 1
  done | best
}
read -r kernel fastest < <(taskset -c 0 build/bench/bare_kernel "$hour" 2>/dev/null)
one=$(measure taskset -c 0)
two=$(measure)
awk -v k="$kernel" -v f="$fastest" -v one="$one" -v two="$two" 'BEGIN {
  printf "one hour of audio: bare kernel %.3f s on one core (%.3f s with four groups at once);\n", k, f
  printf "zizovez-measure %.3f s on one core, %.3f s on all\n", one, two
  printf "ratio on one core: %.2f (goal 1.5); on two cores: %.2f (goal 1.0)\n", one / k, two / k
  printf "against the faster kernel: %.2f on one core, %.2f on two\n", one / f, two / f
}'

# Memory over ten hours: the hour ten times over, as one WAV stream through a
# pipe whose header announces the longest length a WAV can.
rss=$( { head -c 4 "$hour"; printf '\xff\xff\xff\xff'; head -c 40 "$hour" | tail -c +9; printf '\xf0\xff\xff\xff'
         for i in 1 2 3 4 5 6 7 8 9 10; do tail -c +45 "$hour"; done; } |
  /usr/bin/time -f "%M" build/tools/measure/zizovez-measure /dev/stdin 2>&1 >/dev/null | tail -n 1)
echo "ten hours of audio through a pipe: max RSS $((rss / 1024)) MiB (goal below 32)"
bash scripts/window-cpu.sh
