"""A research ship's raw files (fixtures/ship: gyro, navigation, two sonic anemometers, each
in its own ISO-stamped file) through `windspeed --nmea FILES... --average 60 --unit m/s`,
against a minute table worked out here on our own: the files read with pynmea2 and by
hand, merged by their stamps, each value fresh for 5 s, the wind over the ground from the
earth-frame geometry of fixtures/earth_frame.py, the means and Yamartino's deviation from
their textbook formulas.

    python3 ship_minute_table.py WINDSPEED FIXTURES_DIR
"""
import math
import subprocess
import sys
from datetime import datetime
from pathlib import Path

import pynmea2

windspeed, fixtures = sys.argv[1], Path(sys.argv[2])
sys.path.insert(0, str(fixtures))
from earth_frame import wind  # noqa: E402

ship = fixtures / "ship"
FILES = ["gyro.log", "nav.log", "port.log", "stbd.log"]
MAX_AGE = 5.0
KNOT = 1852.0 / 3600.0
GOOD = {"00", "60"}
failures = []


def fail(message):
    failures.append(message)
    print("FAILED:", message, file=sys.stderr)


# ---- The files, read on our own ------------------------------------------------------
events = []  # (time, file, line, kind, values)
for order, name in enumerate(FILES):
    text = (ship / name).read_bytes().decode("ascii")
    for number, line in enumerate(text.splitlines(), 1):
        head, _, rest = line.partition(" ")
        try:
            t = datetime.fromisoformat(head.replace("Z", "+00:00")).timestamp()
        except ValueError:
            continue  # the navigation log's first line
        if "\x02" in rest:
            sensor, _, message = rest.partition(",\x02")
            body, _, given = message.partition("\x03")
            x = 0
            for c in body:
                x ^= ord(c)
            fields = body.rstrip(",").split(",")
            if given != "%02X" % x or fields[-1] not in GOOD or not fields[1]:
                continue  # garbled, a fault, or no direction: no wind
            events.append((t, order, number, "wind",
                           (sensor, float(fields[1]), float(fields[2]))))
            continue
        sentence = pynmea2.parse(rest, check=True)
        if sentence.sentence_type == "HDT":
            events.append((t, order, number, "heading", float(sentence.heading)))
        elif sentence.sentence_type == "RMC":
            events.append((t, order, number, "position", (sentence.latitude, sentence.longitude)))
        elif sentence.sentence_type == "VTG":
            events.append((t, order, number, "motion",
                           (float(sentence.true_track), float(sentence.spd_over_grnd_kts))))
events.sort(key=lambda e: (e[0], e[1], e[2]))

held = {}
readings = []  # (minute, sensor, ground dir, ground speed, heading, course, sog m/s, position,
#                 apparent angle, apparent speed m/s)
for t, _, _, kind, value in events:
    if kind != "wind":
        held[kind] = (t, value)
        continue

    def fresh(what):
        got = held.get(what)
        return got[1] if got is not None and t - got[0] <= MAX_AGE else None

    heading, motion, position = fresh("heading"), fresh("motion"), fresh("position")
    if heading is None or motion is None:
        continue
    sensor, relative, speed = value
    course, sog = motion
    direction, ground = wind(heading, relative, speed, course, sog * KNOT)
    readings.append((math.floor(t / 60) * 60, sensor, direction, ground, heading, course,
                     sog * KNOT, position, relative, speed))


def vector_mean(directions, weights):
    x = sum(w * math.sin(math.radians(d)) for d, w in zip(directions, weights)) / len(directions)
    y = sum(w * math.cos(math.radians(d)) for d, w in zip(directions, weights)) / len(directions)
    return math.degrees(math.atan2(x, y)) % 360.0, math.hypot(x, y)


def yamartino(directions):
    s = sum(math.sin(math.radians(d)) for d in directions) / len(directions)
    c = sum(math.cos(math.radians(d)) for d in directions) / len(directions)
    e = math.sqrt(max(0.0, 1.0 - (s * s + c * c)))
    return math.degrees(math.asin(e)) * (1.0 + (2.0 / math.sqrt(3.0) - 1.0) * e ** 3)


expected = {}
for minute, sensor in sorted({(r[0], r[1]) for r in readings}):
    rows = [r for r in readings if r[0] == minute and r[1] == sensor]
    directions, speeds = [r[2] for r in rows], [r[3] for r in rows]
    mean_dir, vector_speed = vector_mean(directions, speeds)
    course, _ = vector_mean([r[5] for r in rows], [r[6] for r in rows])
    heading, _ = vector_mean([r[4] for r in rows], [1.0] * len(rows))
    position = [r[7] for r in rows if r[7] is not None][-1]
    apparent, _ = vector_mean([r[8] for r in rows], [r[9] for r in rows])
    expected[(datetime.utcfromtimestamp(minute).strftime("%Y-%m-%dT%H:%M:%SZ"), sensor)] = {
        "count": len(rows), "ground_count": len(rows),
        "ground_dir": mean_dir, "ground_speed": sum(speeds) / len(rows),
        "ground_vector_speed": vector_speed, "ground_dir_sd": yamartino(directions),
        "heading": heading, "course": course, "sog": sum(r[6] for r in rows) / len(rows),
        "lat": position[0], "lon": position[1],
        "awa": (apparent + 180.0) % 360.0 - 180.0, "aws": sum(r[9] for r in rows) / len(rows)}

# ---- The command ---------------------------------------------------------------------
run = subprocess.run([windspeed, "--nmea"] + [str(ship / f) for f in FILES] +
                     ["--average", "60", "--unit", "m/s"], capture_output=True, check=False)
if run.returncode != 0:
    fail(f"exit status {run.returncode}: {run.stderr.decode()}")
lines = run.stdout.decode().splitlines()
header = lines[0].split(",")
got = {}
for line in lines[1:]:
    row = dict(zip(header, line.split(",")))
    got[(row["window_start"], row["sensor"])] = row
if set(got) != set(expected):
    fail(f"windows {sorted(got)}, expected {sorted(expected)}")
DECIMALS = {"ground_dir": 1, "ground_speed": 2, "ground_vector_speed": 2, "ground_dir_sd": 1,
            "heading": 1, "course": 1, "sog": 2, "lat": 6, "lon": 6, "awa": 1, "aws": 2}
for key, want in expected.items():
    row = got.get(key, {})
    for name in ("count", "ground_count"):
        if row.get(name) != str(want[name]):
            fail(f"{key} {name}: {row.get(name)}, expected {want[name]}")
    for name, decimals in DECIMALS.items():
        text = row.get(name, "")
        step = 10.0 ** -decimals
        difference = abs(float(text) - want[name]) if text else math.inf
        if name in ("ground_dir", "heading", "course", "awa"):
            difference = min(difference, abs(difference - 360.0))
        # Print resolution: half a step, and a hair for the rounding of each side.
        if not difference <= 0.5 * step + 1e-9:
            fail(f"{key} {name}: {text}, expected {want[name]:.{decimals + 3}f}")
    for name in ("true_count",):
        if row.get(name) != "0":
            fail(f"{key} {name}: {row.get(name)}, expected 0 (no speed through the water)")

notes = run.stderr.decode()
for said in ('2 sonic anemometer readings with a fault status not used (status "04": 2)',
             "1 sentence with a wrong checksum passed on but not used, the first on line 101 "
             "of " + str(ship / "stbd.log")):
    if said not in notes:
        fail(f"the end does not say {said!r}: {notes}")

# One sensor chosen: only its rows, the other's readings counted.
run = subprocess.run([windspeed, "--nmea"] + [str(ship / f) for f in FILES] +
                     ["--average", "60", "--anemometer", "PORT"], capture_output=True, check=False)
rows = run.stdout.decode().splitlines()[1:]
if len(rows) != 3 or not all(r.split(",")[1] == "PORT" for r in rows):
    fail(f"--anemometer PORT gave rows {rows}")
if '179 readings of other anemometers ("STBD") passed on unanswered, as --anemometer "PORT" asked' \
        not in run.stderr.decode():
    fail(f"--anemometer PORT: the end said {run.stderr.decode()!r}")

# A log without stamps cannot be merged: said, nothing written, exit 2.
run = subprocess.run([windspeed, "--nmea", str(ship / "gyro.log"), str(fixtures / "sailing.nmea")],
                     capture_output=True, check=False)
if run.returncode != 2 or run.stdout or b"no per-line time stamps" not in run.stderr:
    fail(f"an unstamped log merged: status {run.returncode}, {run.stderr.decode()!r}")

print(f"{len(expected)} windows of {len(readings)} readings checked")
sys.exit(1 if failures else 0)
