#!/usr/bin/env bash
# Instructions per call of WindSpeed, the plain reference and the solver alone, and of the
# numeric library's true and ground winds with and without the correction chain, counted by
# callgrind (repeatable on a busy machine): the difference between runs of 10000 and 30000
# calls, divided by 20000, so start-up and the table of readings cancel out.
#   bench/callgrind.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
calls=$build/bench/windspeed_calls
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$calls" "$1" "$2" 2>&1 |
    sed -n 's/.*Collected : //p'
}
declare -A per_call
for impl in library plain solver winds chain; do
  low=$(count "$impl" 10000)
  high=$(count "$impl" 30000)
  per_call[$impl]=$(( (high - low) / 20000 ))
  printf '%-8s %6d instructions per call\n' "$impl" "${per_call[$impl]}"
done
awk -v l="${per_call[library]}" -v p="${per_call[plain]}" \
  'BEGIN { printf "plain / library: %.1fx fewer instructions\n", p / l }'
awk -v c="${per_call[chain]}" -v w="${per_call[winds]}" \
  'BEGIN { printf "correction chain / true and ground winds: %.2fx the instructions\n", c / w }'
