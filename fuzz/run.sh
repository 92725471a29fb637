#!/usr/bin/env bash
# Fuzzes WindSpeed: bash fuzz/run.sh [SECONDS] (default 60; 0 runs until stopped).
# Builds the "fuzz" preset with clang, starts from the seed corpus in fuzz/corpus and keeps
# what it finds in build/fuzz/corpus. Exits non-zero on any crash or failed check.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=${QWS_FUZZ_BUILD:-$root/build/fuzz}
cmake -S "$root" -B "$build" --preset fuzz >/dev/null
cmake --build "$build" --target windspeed_fuzzer -j "$(nproc)"
mkdir -p "$build/corpus" "$build/artifacts"
args=(-max_total_time="$seconds" -max_len=4096 -artifact_prefix="$build/artifacts/" -print_final_stats=1)
[ "$seconds" = 0 ] && args=(-max_len=4096 -artifact_prefix="$build/artifacts/")
"$build/fuzz/windspeed_fuzzer" "${args[@]}" "$build/corpus" "$root/fuzz/corpus"
