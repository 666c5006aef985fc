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
# frames, taken in turns in five rounds of this invocation: ratios, since
# machines are shared and noisy. The figure sets the fastest run of each kind
# against the other (a busy neighbour only ever slows a run down); the
# median round, whose two runs are seconds apart, and the spread of the
# rounds say how much the machine's noise moved them.
microseconds() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "bench: $* failed" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}
rounds=""
for round in 1 2 3 4 5; do
  read -r k f < <(taskset -c 0 build/bench/bare_kernel "$hour" 2>/dev/null)
  one=$(microseconds taskset -c 0 build/tools/measure/zizovez-measure "$hour")
  two=$(microseconds build/tools/measure/zizovez-measure "$hour")
  rounds+="$k $f $one $two"$'\n'
done
awk 'function median(a, n,   i, j, t) {
  for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  return a[(n + 1) / 2]
}
NF == 4 {
  ++n; k[n] = $1; f[n] = $2; one[n] = $3 / 1e6; two[n] = $4 / 1e6
  r1[n] = one[n] / k[n]; r2[n] = two[n] / k[n]
  if (n == 1 || k[n] < K) K = k[n]; if (n == 1 || f[n] < F) F = f[n]
  if (n == 1 || one[n] < ONE) ONE = one[n]; if (n == 1 || two[n] < TWO) TWO = two[n]
} END {
  lo1 = hi1 = r1[1]; lo2 = hi2 = r2[1]
  for (i = 2; i <= n; ++i) {
    if (r1[i] < lo1) lo1 = r1[i]; if (r1[i] > hi1) hi1 = r1[i]
    if (r2[i] < lo2) lo2 = r2[i]; if (r2[i] > hi2) hi2 = r2[i]
  }
  printf "one hour of audio, fastest of %d rounds: bare kernel %.3f s on one core (%.3f s with four groups at once);\n", n, K, F
  printf "zizovez-measure %.3f s on one core, %.3f s on all\n", ONE, TWO
  printf "ratio on one core: %.2f (goal 1.5); on two cores: %.2f (goal 1.0)\n", ONE / K, TWO / K
  printf "against the faster kernel: %.2f on one core, %.2f on two\n", ONE / F, TWO / F
  printf "median round: %.2f on one core, %.2f on two; the rounds ranged %.2f-%.2f and %.2f-%.2f\n", median(r1, n), median(r2, n), lo1, hi1, lo2, hi2
}' <<< "$rounds"

# Memory over ten hours: the hour ten times over, as one WAV stream through a
# pipe whose header announces the longest length a WAV can.
rss=$( { head -c 4 "$hour"; printf '\xff\xff\xff\xff'; head -c 40 "$hour" | tail -c +9; printf '\xf0\xff\xff\xff'
         for i in 1 2 3 4 5 6 7 8 9 10; do tail -c +45 "$hour"; done; } |
  /usr/bin/time -f "%M" build/tools/measure/zizovez-measure /dev/stdin 2>&1 >/dev/null | tail -n 1)
echo "ten hours of audio through a pipe: max RSS $((rss / 1024)) MiB (goal below 32)"
bash scripts/window-cpu.sh
