#!/usr/bin/env bash
# The windspeed command where the output cannot be written, and on a live stream: what only
# a real process with real descriptors shows.
#   output_and_streams.sh WINDSPEED WORK_DIR
set -uo pipefail
windspeed=$1
work=$2
mkdir -p "$work"
big=$work/big.csv
for i in $(seq 1 20000); do echo "90,6,45,12"; done > "$big"
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# expect NAME STATUS STDERR_PATTERN: checks the status and standard error of the last run.
expect() {
  local name=$1 want=$2 pattern=$3
  if [ "$status" != "$want" ]; then
    fail "$name: exit status $status, expected $want"
  fi
  if ! grep -qE "$pattern" "$work/err"; then
    fail "$name: standard error does not match '$pattern': $(head -c 300 "$work/err")"
  fi
  if [ "$(grep -c 'cannot write output' "$work/err")" -gt 1 ]; then
    fail "$name: the write error is reported more than once"
  fi
}

if [ -w /dev/full ]; then
  for args in "--csv $big" "90 6 45 12" "--help" "--version"; do
    # shellcheck disable=SC2086
    "$windspeed" $args > /dev/full 2> "$work/err"
    status=$?
    expect "$args > /dev/full" 2 '^windspeed: cannot write output: No space left on device$'
  done
fi

for args in "--csv $big" "90 6 45 12" "--version"; do
  # shellcheck disable=SC2086
  "$windspeed" $args >&- 2> "$work/err"
  status=$?
  expect "$args >&-" 2 '^windspeed: cannot write output: Bad file descriptor$'
done

# A file size limit, with SIGXFSZ ignored so that the write fails with EFBIG.
(trap '' XFSZ; ulimit -f 8; exec "$windspeed" --csv "$big" > "$work/limited.csv") 2> "$work/err"
status=$?
expect "file size limit" 2 '^windspeed: cannot write output: File too large$'

# SIGPIPE ignored: the broken pipe ends the run at once, even on endless input.
status=$( (yes 90,6,45,12 | (trap '' PIPE; "$windspeed" --csv 2> "$work/err"; echo $? > "$work/status") \
  | head -n 1 > /dev/null) ; cat "$work/status")
expect "broken pipe, SIGPIPE ignored" 2 'cannot write output: Broken pipe'

# A live stream: the row comes out while the input is still open. Without that, reading
# the row would wait for the end of the input, which only comes after the row: the read
# times out.
coproc live { exec "$windspeed" --csv 2> "$work/err"; }
pid=$live_PID
in=${live[1]}
echo "90,6,45,12" >&"$in"
row=""
if ! read -r -t 60 header <&"${live[0]}" || ! read -r -t 60 row <&"${live[0]}"; then
  fail "live stream: no row while the input is open"
fi
[ "$row" = "90.0,6.00,45.0,12.00,16.3,8.84,-73.7" ] || fail "live stream: got row '$row'"
exec {in}>&-
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "live stream: exit status $status"

# The same for an NMEA stream: the input sentence and the two added come out at once.
coproc bus { exec "$windspeed" --nmea 2> "$work/err"; }
pid=$bus_PID
in=${bus[1]}
printf '$VWVHW,,T,,M,5.0,N,,K*7F\r\n$WIMWV,180.0,R,5.0,N,A*2F\r\n' >&"$in"
got=""
for _ in 1 2 3 4; do
  if ! read -r -t 60 line <&"${bus[0]}"; then
    fail "live NMEA: no sentence while the input is open"
    break
  fi
  got+="${line%$'\r'};"
done
want='$VWVHW,,T,,M,5.0,N,,K*7F;$WIMWV,180.0,R,5.0,N,A*2F;$IIMWV,180.0,T,10.0,N,A*03;$IIMWD,,T,,M,10.0,N,5.1,M*71;'
[ "$got" = "$want" ] || fail "live NMEA: got '$got'"
exec {in}>&-
wait "$pid"

# Live input into a regular file: each answer is in the file while the input is still open.
coproc tofile { exec "$windspeed" --nmea > "$work/live.nmea" 2> "$work/err"; }
pid=$tofile_PID
in=${tofile[1]}
printf '$VWVHW,,T,,M,5.0,N,,K*7F\r\n$WIMWV,180.0,R,5.0,N,A*2F\r\n' >&"$in"
for _ in $(seq 100); do
  grep -q 'IIMWD' "$work/live.nmea" 2> /dev/null && break
  sleep 0.1
done
grep -q 'IIMWD' "$work/live.nmea" || fail "live NMEA into a file: no answer while the input is open"
exec {in}>&-
wait "$pid"

# A live bus whose sources fall silent: what was held ages by the clock of arrival.
coproc quiet { exec "$windspeed" --nmea --max-age 1 2> "$work/err"; }
pid=$quiet_PID
in=${quiet[1]}
printf '$VWVHW,,T,,M,5.0,N,,K*7F\r\n' >&"$in"
read -r -t 60 line <&"${quiet[0]}"
sleep 2
printf '$WIMWV,180.0,R,5.0,N,A*2F\r\n' >&"$in"
exec {in}>&-
rest=$(cat <&"${quiet[0]}")
wait "$pid"
case $rest in
  *IIMWV*) fail "live NMEA: a speed 2 s old was used with --max-age 1" ;;
esac
grep -q '1 of 1 apparent-wind reading unanswered: 1 stale speed through the water' "$work/err" ||
  fail "live NMEA: no note of the stale speed: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "all checks passed"
