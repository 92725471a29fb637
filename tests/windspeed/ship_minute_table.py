"""A research ship's raw files (fixtures/ship: gyro, navigation, two sonic anemometers, each
in its own ISO-stamped file) through `windspeed --nmea FILES... --average 60 --unit m/s`,
against a minute table worked out here on our own: the files read with pynmea2 and by
hand, merged by their stamps, each value fresh for 5 s, the wind over the ground from the
earth-frame geometry of fixtures/earth_frame.py, the means and Yamartino's deviation from
their textbook formulas.

    python3 ship_minute_table.py WINDSPEED FIXTURES_DIR
"""
import math
import shutil
import statistics
import subprocess
import sys
import tempfile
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
def read_ship(folder):
    """Every sonic reading with a wind, worked out on our own: (time, minute, sensor, ground
    dir, ground speed, heading, course, sog m/s, position, relative dir, speed m/s, the
    navigation's age)."""
    events = []  # (time, file, line, kind, values)
    for order, name in enumerate(FILES):
        text = (folder / name).read_bytes().decode("ascii")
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
    found = []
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
        age = max(t - held["heading"][0], t - held["motion"][0])
        found.append((t, math.floor(t / 60) * 60, sensor, direction, ground, heading, course,
                      sog * KNOT, position, relative, speed, age))
    return found


readings = [r[1:11] for r in read_ship(ship)]


def vector_mean(directions, weights):
    x = sum(w * math.sin(math.radians(d)) for d, w in zip(directions, weights)) / len(directions)
    y = sum(w * math.cos(math.radians(d)) for d, w in zip(directions, weights)) / len(directions)
    return math.degrees(math.atan2(x, y)) % 360.0, math.hypot(x, y)


def yamartino(directions):
    s = sum(math.sin(math.radians(d)) for d in directions) / len(directions)
    c = sum(math.cos(math.radians(d)) for d in directions) / len(directions)
    e = math.sqrt(max(0.0, 1.0 - (s * s + c * c)))
    return math.degrees(math.asin(e)) * (1.0 + (2.0 / math.sqrt(3.0) - 1.0) * e ** 3)


def minute_table(readings):
    """Each minute and sensor's means, from (minute, sensor, ...) as read_ship gives them
    after its time."""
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
    return expected


expected = minute_table(readings)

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

# ---- Quality flags on the ship's files with faults planted ------------------------------
# Each planted fault is known here by construction, the navigation's age and the sectors are
# worked out from the lines; the command must flag each with its letter and code, flag
# nothing else, and give the minutes the means of their other readings.
def sonic_line(stamp, name, node, direction, speed, status):
    body = "%s,%s,%06.2f,M,+344.00,+020.63,%s," % (node, direction, speed, status)
    x = 0
    for c in body:
        x ^= ord(c)
    return "%s %s,\x02%s\x03%02X" % (stamp, name, body, x)


def fields_of(line):
    stamp, _, rest = line.partition(" ")
    name, _, message = rest.partition(",\x02")
    body = message.partition("\x03")[0].split(",")
    return stamp, name, body[0], body[1], float(body[2]), body[6]


planted = Path(tempfile.mkdtemp(prefix="ship-planted-"))
for name in ("gyro.log", "nav.log"):
    shutil.copy(ship / name, planted / name)
port = (ship / "port.log").read_text().splitlines()
stbd = (ship / "stbd.log").read_text().splitlines()
SPIKE, STUCK, OUT = 20, range(120, 132), 45  # PORT's seconds, and STBD's
stamp, name, node, direction, speed, status = fields_of(port[SPIKE])
port[SPIKE] = sonic_line(stamp, name, node, direction, speed + 12.0, status)
stuck = fields_of(port[STUCK[0]])
for t in STUCK:
    port[t] = sonic_line(fields_of(port[t])[0], *stuck[1:])
port = [line for t, line in enumerate(port) if not 60 <= t < 120]  # a silent minute
stamp, name, node, direction, speed, status = fields_of(stbd[OUT])
stbd[OUT] = sonic_line(stamp, name, node, direction, 68.0, status)  # taken by the reader (to 75 m/s), beyond the default range (60)
(planted / "port.log").write_text("".join(line + "\r\n" for line in port))
(planted / "stbd.log").write_text("".join(line + "\r\n" for line in stbd))
SECTOR = (238.0, 242.0)  # of STBD: behind the funnel, in this ship's calibration file
(planted / "ship.toml").write_text(
    "[quality]\nnavigation_max_age = 2\n[sensor.STBD]\nsectors = [[%g, %g]]\n" % SECTOR)
LETTERS = "BJSHKP"  # the letters in the order a minute's most frequent cause is chosen
NAMES = ["range", "flat", "spike", "step", "sector", "navigation"]


def planted_flags(r):
    t, sensor, relative, speed, age = r[0], r[2], r[9], r[10], r[11]
    second = round(t - 0.5) % 3600 if sensor == "PORT" else round(t - 0.7) % 3600
    flags = set()
    if speed > 60.0:
        flags.add("B")
    if sensor == "PORT" and second in STUCK:
        flags.add("J")
    if sensor == "PORT" and second == SPIKE:
        flags.add("S")
    if sensor == "STBD" and SECTOR[0] <= relative <= SECTOR[1]:
        flags.add("K")
    if age > 2.0:
        flags.add("P")
    return flags


everything = read_ship(planted)
good = [r[1:11] for r in everything if not planted_flags(r)]
want = minute_table(good)
for key in list(want):
    want[key]["count"] = 0
counts = {}
for r in everything:
    key = (datetime.utcfromtimestamp(r[1]).strftime("%Y-%m-%dT%H:%M:%SZ"), r[2])
    c = counts.setdefault(key, {"count": 0, "rejected": 0, **{n: 0 for n in NAMES}})
    c["count"] += 1
    flags = planted_flags(r)
    c["rejected"] += 1 if flags else 0
    for letter, n in zip(LETTERS, NAMES):
        c[n] += letter in flags
# The spike's code: its apparent wind vector off the mean of its neighbours'.
port_winds = [(r[9], r[10]) for r in everything if r[2] == "PORT"]


def vector(d, v):
    return v * math.sin(math.radians(d)), v * math.cos(math.radians(d))


at = [i for i, r in enumerate(everything) if r[2] == "PORT" and "S" in planted_flags(r)][0]
ports = [r for r in everything if r[2] == "PORT"]
i = ports.index(everything[at])
(ax, ay), (px, py), (nx, ny) = (vector(ports[j][9], ports[j][10]) for j in (i - 1, i, i + 1))
spike_code = 4 if math.hypot(px - (ax + nx) / 2, py - (ay + ny) / 2) > 10.0 else 3

def sigmas(r):
    """The ground wind's direction and speed sigmas of a reading (read_ship's), to first
    order: the gradients by central differences of earth_frame's wind, the inputs' errors
    independent."""
    heading, course, sog, relative, speed = r[5], r[6], r[7], r[9], r[10]
    inputs = [heading, relative, speed, course, sog]
    sd = [0.5, 2.0, math.hypot(0.1, 0.02 * speed), 1.0, 0.1]
    var_d = var_s = 0.0
    for k in range(5):
        h = 1e-5
        up, down = list(inputs), list(inputs)
        up[k] += h
        down[k] -= h
        d1, s1 = wind(up[0], up[1], up[2], up[3], up[4])
        d0, s0 = wind(down[0], down[1], down[2], down[3], down[4])
        gd = ((d1 - d0 + 180.0) % 360.0 - 180.0) / (2 * h)
        gs = (s1 - s0) / (2 * h)
        var_d += (gd * sd[k]) ** 2
        var_s += (gs * sd[k]) ** 2
    return math.sqrt(var_d), math.sqrt(var_s)


run = subprocess.run([windspeed, "--nmea"] + [str(planted / f) for f in FILES] +
                     ["--average", "60", "--unit", "m/s", "--decimals", "9", "--quality",
                      "--calibration", str(planted / "ship.toml"),
                      "--reading-flags", str(planted / "readings.csv")], capture_output=True, check=False)
if run.returncode != 0:
    fail(f"planted: exit status {run.returncode}: {run.stderr.decode()}")
# Each reading with its flags: the planted ones with their letter, code and tests, every
# other one Z and 1.
rows = (planted / "readings.csv").read_text().splitlines()
by_reading = {}
for line in rows[1:]:
    row = dict(zip(rows[0].split(","), line.split(",")))
    t = datetime.fromisoformat(row["time"].replace("Z", "+00:00")).timestamp()
    by_reading[(round(t, 3), row["sensor"])] = row
if len(by_reading) != len(everything):
    fail(f"planted: {len(by_reading)} readings with flags, expected {len(everything)}")
CODES = {"B": 4, "J": 4, "K": 3, "P": 3}
for r in everything:
    row = by_reading.get((round(r[0], 3), r[2]), {})
    flags = planted_flags(r)
    letter = next((x for x in LETTERS if x in flags), "Z")
    code = max((CODES.get(x, 0) for x in flags), default=1)
    if "S" in flags:
        code = max(code, spike_code)
    names = "+".join(n for x, n in zip(LETTERS, NAMES) if x in flags)
    # The ground wind's sigmas, from the default sensors' (0.5 degrees of heading, 2 of the
    # sonic's angle, 0.1 m/s + 2 % of its speed, 1 degree of course, 0.1 m/s of speed over
    # ground), through central differences of our own geometry.
    sd_dir, sd_speed = sigmas(r)
    for column, want_sd in (("ground_dir_sigma", sd_dir), ("ground_speed_sigma", sd_speed)):
        if not abs(float(row.get(column) or "nan") - want_sd) <= 1e-6:
            fail(f"planted reading {r[0]} {r[2]} {column}: {row.get(column)}, expected {want_sd:.9f}")
    if (row.get("flag"), row.get("failed"), row.get("qc")) != (letter, names, str(code)):
        fail(f"planted reading {datetime.utcfromtimestamp(r[0])} {r[2]}: {row}, expected "
             f"{letter} {code} {names}")
lines = run.stdout.decode().splitlines()
header = lines[0].split(",")
table = [dict(zip(header, line.split(","))) for line in lines[1:]]
keys = [(row["window_start"], row["sensor"]) for row in table]
order = sorted(set(counts) | {("2026-06-01T12:01:00Z", "PORT")})
if keys != order:
    fail(f"planted: rows {keys}, expected {order} (by window, then sensor)")
for row in table:
    key = (row["window_start"], row["sensor"])
    c = counts.get(key, {"count": 0, "rejected": 0, **{n: 0 for n in NAMES}})
    for name in ["count", "rejected"] + NAMES:
        column = name if name in ("count", "rejected") else "rejected_" + name
        if row[column] != str(c[name]):
            fail(f"planted {key} {column}: {row[column]}, expected {c[name]}")
    if c["count"] == 0:
        letter, code = "", 9
    elif c["rejected"] == 0:
        letter, code = "Z", 1
    else:
        most = max(range(len(NAMES)), key=lambda k: (c[NAMES[k]], -k))
        letter, code = LETTERS[most], 4 if c["rejected"] == c["count"] else 3
    if (row["flag"], row["qc"]) != (letter, str(code)):
        fail(f"planted {key}: flag {row['flag']} qc {row['qc']}, expected {letter} {code}")
    got_means = want.get(key)
    if got_means is None:
        if row["ground_count"] != "0" or row["ground_dir"] != "":
            fail(f"planted {key}: a window without good readings has means: {row}")
        continue
    mine = [r for r in everything if not planted_flags(r) and
            (datetime.utcfromtimestamp(r[1]).strftime("%Y-%m-%dT%H:%M:%SZ"), r[2]) == key]
    kept = [sigmas(r) for r in mine]
    # The speeds' sample deviation, and the gust: the highest 3-second running mean (over
    # the readings in (t - 3, t]) whose 3 seconds begin in the minute.
    speeds = [r[4] for r in mine]
    gusts = [statistics.fmean([q[4] for q in mine if r[0] - 3 < q[0] <= r[0]])
             for r in mine if r[0] - 3 >= r[1]]
    for column, value in (("ground_speed_sd", statistics.stdev(speeds) if len(speeds) > 1 else 0.0),
                          ("ground_gust", max(gusts))):
        if not abs(float(row[column]) - value) <= 1e-9:
            fail(f"planted {key} {column}: {row[column]}, expected {value:.12f}")
    for column, k in (("ground_dir_sigma", 0), ("ground_speed_sigma", 1)):
        rms = math.sqrt(sum(x[k] ** 2 for x in kept) / len(kept))
        if not abs(float(row[column]) - rms) <= 1e-6:
            fail(f"planted {key} {column}: {row[column]}, expected {rms:.9f}")
    if row["ground_count"] != str(got_means["ground_count"]):
        fail(f"planted {key} ground_count: {row['ground_count']}, expected {got_means['ground_count']}")
    for name in DECIMALS:
        difference = abs(float(row[name]) - got_means[name]) if row[name] else math.inf
        if name in ("ground_dir", "heading", "course", "awa"):
            difference = min(difference, abs(difference - 360.0))
        # Nine decimals, and the position's six (a tenth of a metre).
        if not difference <= (5e-7 if name in ("lat", "lon") else 1e-9):
            fail(f"planted {key} {name}: {row[name]}, expected {got_means[name]:.12f}")
checked_flags = sum(c["rejected"] for c in counts.values())
said = f"{checked_flags} of {len(everything)} readings with a wind flagged by the quality tests"
if said not in run.stderr.decode():
    fail(f"planted: the end does not say {said!r}: {run.stderr.decode()}")
# The spike's own code, and nothing else flagged: the readings' letters from the counts
# above, the spike's code from its minute being all but it good.
spike_minute = [row for row in table if row["window_start"] == "2026-06-01T12:00:00Z"
                and row["sensor"] == "PORT"][0]
if spike_code != 4 or spike_minute["rejected_spike"] != "1":
    fail(f"planted spike: code {spike_code}, minute {spike_minute}")

# Two anemometers compared: with a tight limit every minute both have readings, and none
# rejected, is suspect with U; a minute with rejected readings keeps its most frequent cause.
(planted / "tight.toml").write_text("[quality]\nagreement_speed = 0.1\n")
run = subprocess.run([windspeed, "--nmea"] + [str(ship / f) for f in FILES] +
                     ["--average", "60", "--unit", "m/s", "--quality",
                      "--calibration", str(planted / "tight.toml")], capture_output=True, check=False)
lines = run.stdout.decode().splitlines()
table = [dict(zip(lines[0].split(","), line.split(","))) for line in lines[1:]]
for minute in sorted({row["window_start"] for row in table}):
    pair = [row for row in table if row["window_start"] == minute]
    apart = abs(float(pair[0]["ground_speed"]) - float(pair[1]["ground_speed"])) > 0.1
    for row in pair:
        letter = "P" if row["rejected"] != "0" else "U" if apart else "Z"
        if row["flag"] != letter or row["qc"] != ("1" if letter == "Z" else "3"):
            fail(f"agreement {minute} {row['sensor']}: {row['flag']} {row['qc']}, expected {letter}")
# Each column's unit, beside the table.
done = subprocess.run([windspeed, "--nmea"] + [str(ship / f) for f in FILES] +
                      ["--average", "60", "--unit", "km/h", "--quality", "--units",
                       str(planted / "units.csv")], capture_output=True, check=False)
units = [line.split(",") for line in (planted / "units.csv").read_text().splitlines()]
columns = done.stdout.decode().splitlines()[0].split(",")
unit_of = dict(units[1:])
if units[0] != ["column", "unit"] or [u[0] for u in units[1:]] != columns:
    fail(f"--units: {units[:3]}..., not the table's columns {columns}")
for name, want in (("ground_speed", "km/h"), ("ground_dir", "degree"), ("ground_gust", "km/h"),
                   ("ground_dir_sigma", "degree"), ("lat", "degree_north"), ("count", "1"),
                   ("rejected_spike", "1"), ("aws", "km/h"), ("awa", "degree"), ("qc", "real-time code")):
    if unit_of.get(name) != want:
        fail(f"--units: {name} in {unit_of.get(name)}, expected {want}")

# With the anemometers' height in the calibration, the minute's mean speed at 10 m by the
# logarithmic profile over the open sea (z0 = 0.0002 m): the mean speed times one factor.
(planted / "high.toml").write_text("[wind]\nheight = 20\n")
done = subprocess.run([windspeed, "--nmea"] + [str(ship / f) for f in FILES] +
                      ["--average", "60", "--unit", "m/s", "--decimals", "9", "--quality",
                       "--calibration", str(planted / "high.toml")], capture_output=True, check=False)
rows = done.stdout.decode().splitlines()
factor = math.log(10 / 0.0002) / math.log(20 / 0.0002)
for line in rows[1:]:
    row = dict(zip(rows[0].split(","), line.split(",")))
    if not abs(float(row["ground_speed_10m"]) - float(row["ground_speed"]) * factor) <= 1e-8:
        fail(f"10 m: {row['window_start']} {row['sensor']}: {row['ground_speed_10m']}, expected "
             f"{float(row['ground_speed']) * factor:.9f}")
if "ground_speed_10m" in lines[0] or len(rows) != 7:
    fail(f"10 m: a column without a height, or rows {rows}")

# A second heading source: an inertial system (talker IN) 1.1 degrees off the gyro, in a
# file of its own, from 12:01:40 to 12:02:10. Mixed in, the minutes it touches are flagged
# P for a source changed inside them and name both; chosen away, by talker or by file, the
# minutes are those of the gyro alone to the last digit, and the end counts what was left.
second = []
for line in (ship / "gyro.log").read_text().splitlines():
    stamp, _, sentence = line.partition(" ")
    t = datetime.fromisoformat(stamp.replace("Z", "+00:00")).timestamp() % 3600
    if 100 <= t <= 130:
        heading = float(pynmea2.parse(sentence).heading) + 1.1
        body = "INHDT,%.1f,T" % heading
        x = 0
        for c in body:
            x ^= ord(c)
        later = datetime.utcfromtimestamp(
            datetime.fromisoformat(stamp.replace("Z", "+00:00")).timestamp() + 0.5)
        second.append("%s $%s*%02X" % (later.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z", body, x))
(planted / "ins.log").write_text("".join(line + "\r\n" for line in second))
logs = [str(ship / f) for f in FILES] + [str(planted / "ins.log")]
common = ["--average", "60", "--unit", "m/s", "--decimals", "9", "--quality"]


def run_table(arguments):
    done = subprocess.run([windspeed, "--nmea"] + arguments, capture_output=True, check=False)
    rows = done.stdout.decode().splitlines()
    return {(r["window_start"], r["sensor"]): r
            for r in (dict(zip(rows[0].split(","), x.split(","))) for x in rows[1:])}, done


alone, _ = run_table([str(ship / f) for f in FILES] + common)
mixed, _ = run_table(logs + common)
# Which heading each reading took: the latest before it, of either source.
headings = []
for name, talker in (("gyro.log", "HE"), ("ins.log", "IN")):
    folder = ship if name == "gyro.log" else planted
    for line in (folder / name).read_text().splitlines():
        stamp = line.partition(" ")[0]
        headings.append((datetime.fromisoformat(stamp.replace("Z", "+00:00")).timestamp(),
                         f"{talker} in {name}"))
headings.sort()
used = {}
for r in read_ship(ship):
    source = [h for h in headings if h[0] <= r[0]][-1][1]
    names = used.setdefault((datetime.utcfromtimestamp(r[1]).strftime("%Y-%m-%dT%H:%M:%SZ"), r[2]), [])
    if source not in names:
        names.append(source)
for key, row in mixed.items():
    names = used[key]
    flag = alone[key]["flag"] if len(names) == 1 or alone[key]["rejected"] != "0" else "P"
    want = ("+".join(names), flag, "1" if flag == "Z" else "3")
    if (row["heading_source"], row["flag"], row["qc"]) != want:
        fail(f"mixed headings {key}: {row['heading_source']} {row['flag']} {row['qc']}, expected {want}")
if not any(len(names) > 1 for names in used.values()):
    fail("mixed headings: no minute took both")
for chosen in ("HE", "gyro.log"):
    only, done = run_table(logs + common + ["--heading-source", chosen])
    if only != alone:
        fail(f"--heading-source {chosen}: the table differs from the gyro's alone")
    said = f"{len(second)} heading values from other sources than {chosen} not used"
    if said not in done.stderr.decode():
        fail(f"--heading-source {chosen}: the end does not say {said!r}: {done.stderr.decode()}")

# The log's own true wind beside ours: a log of MWD, VWT and MWV T sentences (talker WI,
# every 10 s; VWT between the first minute's MWD) with the mean of the two anemometers'
# minutes as worked out here, MWV T's and VWT's off the bow by the gyro's latest heading
# (VWT's to port where it is). Agreeing, no minute moves; with one minute's direction
# planted 35 degrees off, or another's speed 4 m/s, those minutes' rows are E, 3 (unless a
# reading of theirs was rejected), every other column as before; reported_direction = 40
# takes the 35 degrees back.
def nmea(body):
    x = 0
    for c in body:
        x ^= ord(c)
    return "$%s*%02X" % (body, x)


gyro = []
for line in (ship / "gyro.log").read_text().splitlines():
    stamp, _, sentence = line.partition(" ")
    gyro.append((datetime.fromisoformat(stamp.replace("Z", "+00:00")).timestamp(),
                 float(pynmea2.parse(sentence).heading)))
minutes = sorted({key[0] for key in expected})


def reported_log(name, planted_minute=None, off_dir=0.0, off_speed=0.0):
    out = []
    for minute in minutes:
        pair = [expected[(minute, sensor)] for sensor in ("PORT", "STBD")]
        direction, _ = vector_mean([p["ground_dir"] for p in pair], [1.0, 1.0])
        speed = statistics.fmean(p["ground_speed"] for p in pair)
        if minute == planted_minute:
            direction, speed = (direction + off_dir) % 360.0, speed + off_speed
        start = datetime.fromisoformat(minute.replace("Z", "+00:00")).timestamp()
        for k in range(6):
            t = start + 5.5 + 10 * k
            heading = [h for h in gyro if h[0] <= t][-1][1]
            off = (direction - heading) % 360.0
            if minute == minutes[-1]:
                body = "WIMWV,%.2f,T,%.3f,N,A" % (off, speed / KNOT)
            elif minute == minutes[0] and k % 2:  # 0-180 off the bow, to port or starboard
                body = "WIVWT,%.2f,%s,%.3f,N,%.3f,M,%.3f,K" % (
                    off if off <= 180 else 360.0 - off, "R" if off <= 180 else "L",
                    speed / KNOT, speed, speed * 3.6)
            else:
                body = "WIMWD,%.2f,T,,M,%.3f,N,%.3f,M" % (direction, speed / KNOT, speed)
            stamp = datetime.utcfromtimestamp(t).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
            out.append(stamp + " " + nmea(body))
    (planted / name).write_text("".join(line + "\r\n" for line in out))
    return str(planted / name)


for minute in minutes:
    for sensor in ("PORT", "STBD"):
        p, q = expected[(minute, sensor)], expected[(minute, "STBD" if sensor == "PORT" else "PORT")]
        d = abs((p["ground_dir"] - q["ground_dir"] + 180.0) % 360.0 - 180.0)
        if not (d < 20 and abs(p["ground_speed"] - q["ground_speed"]) < 2.5):
            fail(f"reported: the anemometers' own minutes {minute} are apart; the controls would not agree")
cases = [("agree.log", None, 0.0, 0.0, [], set()),
         ("direction.log", minutes[0], 35.0, 0.0, [], {minutes[0]}),
         ("direction.log", minutes[0], 35.0, 0.0, ["reported_direction = 40"], set()),
         ("speed.log", minutes[-1], 0.0, 4.0, [], {minutes[-1]})]
for name, minute, off_dir, off_speed, keys, flagged in cases:
    path = reported_log(name, minute, off_dir, off_speed)
    (planted / "reported.toml").write_text("[quality]\n" + "".join(k + "\n" for k in keys))
    table, done = run_table([str(ship / f) for f in FILES] + [path] + common +
                            ["--calibration", str(planted / "reported.toml")])
    if set(table) != set(alone):
        fail(f"reported {name} {keys}: rows {sorted(table)}, expected {sorted(alone)}")
    apart = 0
    for key, row in table.items():
        before = dict(alone[key])
        if key[0] in flagged:
            if before["flag"] != "Z":
                fail(f"reported {name}: the planted minute {key} is {before['flag']} already")
            before["flag"], before["qc"] = "E", "3"
            apart += 1
        if row != before:
            fail(f"reported {name} {keys} {key}: {row}, expected {before}")
    said = f"{6 * len(minutes)} true winds the log reports itself (MWV T, MWD, VWT) compared with ours: " \
           f"{apart} window{'' if apart == 1 else 's'} apart flagged E"
    if said not in done.stderr.decode():
        fail(f"reported {name}: the end does not say {said!r}: {done.stderr.decode()}")
shutil.rmtree(planted)

print(f"{len(expected)} windows of {len(readings)} readings checked")
sys.exit(1 if failures else 0)
