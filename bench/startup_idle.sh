#!/usr/bin/env bash
# Start-up time and idle cost of the editor, measured by hand on a Release
# build (cmake --preset bench && cmake --build --preset bench --target tobra).
#  - Start-up: a run under SDL's dummy driver ends as soon as the main loop
#    would first wait in the pump, so its wall time (warm, median of 9 runs)
#    bounds the start-up to the first blocking wait from above; `vips
#    --version` in the same run is the floor any program of this kind pays.
#  - Idle: CPU time the program uses over 20 s on an idle desktop under a
#    private X server, as a share of one core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/bench/bin/tobra}
[ -x "$exe" ] || { echo "no $exe: build the bench preset's tobra first" >&2; exit 1; }
# Scratch inside the build folder, never directly under the system's
# temporary folder.
mkdir -p "$(dirname "$exe")/../scratch"
scratch=$(mktemp -d "$(dirname "$exe")/../scratch/startup-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config TMPDIR=$scratch

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall() {  # seconds of one run of the command
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

SDL_VIDEODRIVER=dummy "$exe" >/dev/null 2>&1 || true  # warm the caches
tobra_s=$(for i in $(seq 9); do SDL_VIDEODRIVER=dummy wall "$exe"; done | median)
vips_s=$(for i in $(seq 9); do wall vips --version; done | median)
printf 'start-up to the first wait: tobra %.3f s, vips --version %.3f s, ratio %.1f\n' \
  "$tobra_s" "$vips_s" "$(echo "$tobra_s / $vips_s" | bc -l)"

Xvfb :77 -screen 0 1280x1024x24 -noreset >/dev/null 2>&1 &
xpid=$!
sleep 1
DISPLAY=:77 "$exe" >/dev/null 2>&1 &
pid=$!
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep 20
after=$(ticks)
kill -TERM "$pid"
wait "$pid" || true
kill "$xpid"
hz=$(getconf CLK_TCK)
printf 'idle: %d ticks in 20 s = %.3f %% of one core\n' "$((after - before))" \
  "$(echo "($after - $before) * 100 / ($hz * 20)" | bc -l)"
