#!/usr/bin/env bash
# The window's share of one core while it measures: 30 s with the gain panel
# hidden, then 30 s with it shown, on a virtual X server, recording a test
# signal from a FIFO-fed ALSA device paced in real time. Expects a built tree
# in build/ (scripts/bench.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/tools/measure/zizovez-measure generate --delay 1.043,1.224 --pulses 360 --interval 200 "$work/signal.wav" 2>/dev/null
build/tests/zizovez-fifo-card "$work/signal.wav" 75 > "$work/card.txt" &
card=$!
for _ in $(seq 50); do [ -s "$work/card.txt" ] && break; sleep 0.1; done
export ALSA_CONFIG_PATH WORK="$work"
ALSA_CONFIG_PATH=$(head -n 1 "$work/card.txt")
mkdir -m 700 -p "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  ticks() { awk "{ print \$14 + \$15 }" "/proc/$1/stat"; }
  share() { awk -v a="$1" -v b="$2" -v hz="$(getconf CLK_TCK)" "BEGIN { printf \"%.2f\", 100 * (b - a) / hz / 30 }"; }
  build/shell/zizovez &
  program=$!
  window=$(xdotool search --sync --onlyvisible --name "Zizovez 1.01" | head -n 1)
  sleep 1
  xdotool mousemove --window "$window" 45 38 click 1   # Start
  sleep 2
  a=$(ticks "$program"); sleep 30; b=$(ticks "$program")
  xdotool mousemove --window "$window" 20 58 click 1   # Show gain control
  sleep 2
  c=$(ticks "$program"); sleep 30; d=$(ticks "$program")
  echo "window while measuring: $(share "$a" "$b") % of one core; with the gain panel shown: $(share "$c" "$d") % (goal 2)"
  xdotool windowfocus --sync "$window" key --window "$window" alt+f
  sleep 0.3
  xdotool key x                                         # File > Exit
  wait "$program"
'
kill "$card" 2>/dev/null || true
wait "$card" 2>/dev/null || true
