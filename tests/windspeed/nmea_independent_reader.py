"""Every sentence `windspeed --nmea` writes, read by an independent NMEA reader (pynmea2)
with its checksum checked, and its fields checked for range; the input's own lines must
come out unchanged and in order.

    python3 nmea_independent_reader.py WINDSPEED FIXTURES_DIR
"""
import subprocess
import sys
from pathlib import Path

import pynmea2

windspeed, fixtures = sys.argv[1], Path(sys.argv[2])
failures = 0
written = 0


def fail(message):
    global failures
    failures += 1
    print("FAILED:", message, file=sys.stderr)


def without_stamp(text):
    """Our sentence without the per-line stamp it carries: a tag block (its own checksum
    checked here) or an ISO 8601 time and a space."""
    if text.startswith("\\"):
        block, _, rest = text[1:].partition("\\")
        content, _, given = block.partition("*")
        x = 0
        for c in content:
            x ^= ord(c)
        if given != "%02X" % x:
            fail(f"{text}: tag block checksum {given}, expected {x:02X}")
        return rest
    head, space, rest = text.partition(" ")
    return rest if space and head[:1].isdigit() else text


for name in ("sailing.nmea", "research.nmea", "messy.nmea", "stamped.nmea", "tagged.nmea"):
    for options in ([], ["--ground"], ["--talker", "WS"], ["--replace"], ["--max-age", "0.5"]):
        source = (fixtures / name).read_bytes()
        run = subprocess.run([windspeed, "--nmea", str(fixtures / name)] + options,
                             capture_output=True, check=False)
        if run.returncode != 0:
            fail(f"{name} {options}: exit status {run.returncode}")
        given = source.splitlines(keepends=True)
        talker = options[1] if options[:1] == ["--talker"] else "II"
        at = 0
        for line in run.stdout.splitlines(keepends=True):
            if at < len(given) and (line == given[at] or line == given[at] + b"\r\n"):
                at += 1
                continue
            if "--replace" in options and at < len(given):
                # Dropped: the input's own true wind.
                while at < len(given) and (given[at].startswith(b"$IIMWV,300.0,T") or b"$IIVWT" in given[at]):
                    at += 1
                if at < len(given) and (line == given[at] or line == given[at] + b"\r\n"):
                    at += 1
                    continue
            text = without_stamp(line.decode("ascii").rstrip("\r\n"))
            written += 1
            if len(text) > 82:
                fail(f"{name} {options}: longer than 82 characters: {text}")
            try:
                s = pynmea2.parse(text, check=True)
            except pynmea2.ParseError as error:
                fail(f"{name} {options}: {text}: {error}")
                continue
            if s.talker != talker:
                fail(f"{text}: talker {s.talker}, expected {talker}")
            if s.sentence_type == "MWV":
                if s.reference != "T" or s.status != "A" or s.wind_speed_units not in "NMKS":
                    fail(f"{text}: not a true wind MWV")
                if s.wind_angle is not None and not 0 <= float(s.wind_angle) < 360:
                    fail(f"{text}: angle out of 0..360")
                if float(s.wind_speed) < 0:
                    fail(f"{text}: negative speed")
            elif s.sentence_type == "MWD":
                for value in (s.direction_true, s.direction_magnetic):
                    if value not in (None, "") and not 0 <= float(value) < 360:
                        fail(f"{text}: direction out of 0..360")
                knots, metres = float(s.wind_speed_knots), float(s.wind_speed_meters)
                if abs(knots * 1852 / 3600 - metres) > 0.051:
                    fail(f"{text}: knots and m/s disagree")
            elif s.sentence_type == "VWT":
                f = text.split("*")[0].split(",")
                if f[2] not in ("L", "R") or not 0 <= float(f[1]) <= 180 or f[4] != "N":
                    fail(f"{text}: not a true wind VWT")
                if abs(float(f[3]) * 1.852 - float(f[7])) > 0.051 * 3.6:
                    fail(f"{text}: knots and km/h disagree")
            else:
                fail(f"{text}: unexpected sentence {s.sentence_type}")
        if at != len(given) and "--replace" not in options:
            fail(f"{name} {options}: input lines missing from the output after line {at}")

if written == 0:
    fail("no sentences were written")
if failures:
    sys.exit(1)
print(f"{written} sentences read back")
