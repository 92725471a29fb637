#!/usr/bin/env bash
# Fuzzes WindSpeed, the windspeed command's CSV modes, its NMEA filter, the readers of time
# with the column mode's --time, --damping and --average, the calibration file's reader, the
# merge of several logs and the sonic anemometers' lines, one after the other:
#   bash fuzz/run.sh [SECONDS] [FUZZER...]
# SECONDS for each (default 60; 0 runs the first until stopped); FUZZER windspeed_fuzzer,
# csv_fuzzer, nmea_fuzzer, time_fuzzer, calibration_fuzzer, merge_fuzzer or sonic_fuzzer
# (default all seven). Builds the "fuzz" preset with clang, starts from the seed
# corpus in fuzz/ and keeps what it finds in build/fuzz/corpus/FUZZER. Exits non-zero on any
# crash or failed check.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
fuzzers=("$@")
[ ${#fuzzers[@]} -eq 0 ] && fuzzers=(windspeed_fuzzer csv_fuzzer nmea_fuzzer time_fuzzer calibration_fuzzer merge_fuzzer sonic_fuzzer)
build=${QWS_FUZZ_BUILD:-$root/build/fuzz}
cmake -S "$root" -B "$build" --preset fuzz >/dev/null
cmake --build "$build" --target "${fuzzers[@]}" -j "$(nproc)"
for fuzzer in "${fuzzers[@]}"; do
  case $fuzzer in
    windspeed_fuzzer) seeds=$root/fuzz/corpus max_len=4096 ;;
    csv_fuzzer) seeds=$root/fuzz/csv_corpus max_len=16384 ;;
    nmea_fuzzer) seeds=$root/fuzz/nmea_corpus max_len=4096 ;;
    time_fuzzer) seeds=$root/fuzz/time_corpus max_len=4096 ;;
    calibration_fuzzer) seeds=$root/fuzz/calibration_corpus max_len=4096 ;;
    merge_fuzzer) seeds=$root/fuzz/merge_corpus max_len=8192 ;;
    sonic_fuzzer) seeds=$root/fuzz/sonic_corpus max_len=4096 ;;
    *) echo "unknown fuzzer $fuzzer" >&2; exit 2 ;;
  esac
  mkdir -p "$build/corpus/$fuzzer" "$build/artifacts"
  args=(-max_len="$max_len" -artifact_prefix="$build/artifacts/$fuzzer-")
  [ "$seconds" != 0 ] && args+=(-max_total_time="$seconds" -print_final_stats=1)
  echo "==> $fuzzer" >&2
  "$build/fuzz/$fuzzer" "${args[@]}" "$build/corpus/$fuzzer" "$seeds"
done
