"""A research ship's raw files with faults planted in them, and what the quality tests must
say of each reading and each minute, worked out here from what was planted and written.

One file per instrument, every line after an ISO 8601 stamp: the gyro (HEHDT), an inertial
system as a second heading source (INHDT, 1.1 degrees off the gyro, taking over when the
gyro is switched off), the navigation receiver (RMC and VTG, knots), and two sonic
anemometers writing their own ASCII messages (PORT in m/s; STBD in m/s or knots), whole
degrees off the bow. Faults, each in a minute of its own:

- spikes: a PORT reading 14 m/s off its neighbours (S, 4), two readings 13 m/s off (S, 4
  each) and one 7.5 m/s off steady neighbours (S, 3);
- a stuck anemometer: STBD repeating one message for 12 seconds, or its speed alone (J, 4);
- a wind through the superstructure: the wind backs to 330 degrees for a minute and the
  flow reaches STBD through the sector configured for it (K, 3);
- a heading source change: the gyro switched off half way through a minute, the inertial
  system on ten seconds before (the minute P, 3; the readings good);
- out-of-range readings with a valid checksum: PORT 65 m/s, 99.99 m/s and -1 m/s, STBD a
  direction of 999 (B, 4);
- stale navigation: the receiver quiet for three seconds (P, 3 where the course or speed
  is more than 2 s old);
- two anemometers disagreeing: STBD turned 60 degrees on its mount for a minute (both
  minutes U, 3; the readings good);
- a minute with no PORT readings at all (its row with counts 0 and qc 9).

Variants: the line end, HDT lines with an empty heading, a repeated line (the same stamp
twice), PORT silent for the log's last two minutes (their rows qc 9), a heading that goes quiet for eight seconds (readings without a heading: no wind; the
ones with a heading 2 to 5 s old P), STBD in knots beside PORT in m/s.

The oracle does not use the library: each reading's true wind over the ground is worked
out here from the values as written (the heading, course and speed last written before
it) and the minute means are numpy's vector means of the readings expected good."""
import math
import random
from datetime import datetime, timedelta, timezone

import numpy as np

START = datetime(2026, 6, 1, 0, 0, 0, tzinfo=timezone.utc)
KNOT = 1852.0 / 3600.0  # m/s
MAX_AGE = 5.0  # seconds before the engine takes a value as stale
NAVIGATION_MAX_AGE = 2.0  # the quality tests' default
SECTOR = (285.0, 350.0)  # STBD's, clockwise off the bow
CALIBRATION = "[sensor.STBD]\nsectors = [[%g, %g]]\n" % SECTOR
LETTERS = "BJSHKP"  # the reading tests, in the order a reading's letter is chosen
NAMES = {"B": "range", "J": "flat", "S": "spike", "H": "step", "K": "sector", "P": "navigation"}

# The minutes of the faults (of MINUTES).
MINUTES = 14
SPIKE, STUCK, SECTOR_MINUTE, SOURCE, RANGE, STALE, DISAGREE, EMPTY, QUIET = 1, 2, 3, 5, 6, 7, 9, 10, 12


def stamp(t):
    return (START + timedelta(seconds=t)).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def nmea(body):
    x = 0
    for c in body:
        x ^= ord(c)
    return "$%s*%02X" % (body, x)


def sonic(name, node, direction, speed, unit, status):
    body = "%s,%s,%06.2f,%s,+344.00,+020.63,%s," % (node, direction, speed, unit, status)
    x = 0
    for c in body:
        x ^= ord(c)
    return "%s,\x02%s\x03%02X" % (name, body, x)


def minutes_of(degrees, width):
    whole = int(degrees)
    return "%0*d%07.4f" % (width, whole, (degrees - whole) * 60.0)


def flags_of(expect):
    """A reading's letter, code and failed tests from what the tests must find in it."""
    flag = next((c for c in LETTERS if c in expect), "Z")
    qc = max(expect.values()) if expect else 1
    return flag, qc, "+".join(NAMES[c] for c in LETTERS if c in expect)


def without_navigation(expect):
    """What a CSV log's row shows of a reading's faults: its navigation is on its row."""
    return {c: code for c, code in expect.items() if c != "P"}


class Ship:
    """The files (name -> text) and the planted truth: `headings`, `navigation` (time,
    value) as written, `readings` (one dict per anemometer reading, with what the tests must
    say of it)."""

    def __init__(self, seed, ending="\r\n", empty_fields=False, repeated=False, quiet=False,
                 stbd_knots=False, stuck_speed=False, port_ends=False):
        rng = random.Random(seed)
        self.seed = seed
        self.quiet = quiet
        seconds = MINUTES * 60
        gyro, ins, nav, port, stbd = [], [], ["NAV logger started, 1 Hz"], [], []
        self.headings, self.navigation, self.readings = [], [], []
        lat, lon = 50.0 + 10.0 / 60.0, -(4.0 + 5.0 / 60.0)
        phase = rng.uniform(0, 2 * math.pi)
        base_wind = rng.uniform(240, 255)

        def heading_at(t):
            return (45.0 + 10.0 * math.sin(2 * math.pi * t / 120.0 + phase)) % 360.0

        def sog_at(t):
            return 10.0 + 0.3 * math.sin(2 * math.pi * t / 90.0)

        def wind_from(t):
            # Backing to 330 over the first 4 s of the sector's minute, back over its last 4.
            into = t - SECTOR_MINUTE * 60
            if 0 <= into < 60:
                ramp = min(1.0, into / 4.0, (60 - into) / 4.0)
                return base_wind + ramp * (330.0 - base_wind)
            return base_wind

        gyro_off = SOURCE * 60 + 30
        ins_on = SOURCE * 60 + 20
        empty_hdt = {SPIKE * 60 + 40, STALE * 60 + 50, 11 * 60 + 15} if empty_fields else set()
        # The heading (by then the inertial system's) quiet for eight seconds.
        quiet_heading = set(range(QUIET * 60 + 20, QUIET * 60 + 28)) if quiet else set()
        stale_nav = set(range(STALE * 60 + 20, STALE * 60 + 23))
        stuck_from = STUCK * 60 + 24
        stuck_line = None
        for t in range(seconds):
            h = heading_at(t + 0.05)
            if t < gyro_off and t not in quiet_heading:
                if t in empty_hdt:
                    gyro.append("%s %s" % (stamp(t + 0.05), nmea("HEHDT,,T")))
                else:
                    text = "%.1f" % h
                    gyro.append("%s %s" % (stamp(t + 0.05), nmea("HEHDT,%s,T" % text)))
                    self.headings.append((t + 0.05, float(text)))
            if t >= ins_on and t not in quiet_heading:
                text = "%.1f" % ((heading_at(t + 0.15) + 1.1) % 360.0)
                ins.append("%s %s" % (stamp(t + 0.15), nmea("INHDT,%s,T" % text)))
                self.headings.append((t + 0.15, float(text)))
            cog, sog = (heading_at(t + 0.3) + 3.0) % 360.0, sog_at(t + 0.3)
            if t not in stale_nav:
                when = START + timedelta(seconds=t + 0.3)
                cog_text, sog_text = "%.1f" % cog, "%.1f" % sog
                rmc = "GPRMC,%s,A,%s,N,%s,W,%s,%s,%s,,,A" % (
                    when.strftime("%H%M%S.") + "%02d" % (when.microsecond // 10000),
                    minutes_of(lat, 2), minutes_of(-lon, 3), sog_text, cog_text,
                    when.strftime("%d%m%y"))
                nav.append("%s %s" % (stamp(t + 0.3), nmea(rmc)))
                vtg = "GPVTG,%s,T,,M,%s,N,%.1f,K,A" % (cog_text, sog_text, sog * 1.852)
                nav.append("%s %s" % (stamp(t + 0.3), nmea(vtg)))
                if repeated and t == 11 * 60 + 40:
                    nav.append(nav[-1])  # the logger wrote a line twice
                self.navigation.append((t + 0.3, float(cog_text), float(sog_text)))
            run = sog * KNOT
            lat += run * math.cos(math.radians(cog)) / 6371000.0 * 180.0 / math.pi
            lon += run * math.sin(math.radians(cog)) / (6371000.0 * math.cos(math.radians(lat))) * 180.0 / math.pi

            for lines, name, node, at, status in ((port, "PORT", "A", 0.5, "60"),
                                                  (stbd, "STBD", "B", 0.7, "00")):
                tr = t + at
                minute = t // 60
                if name == "PORT" and (minute == EMPTY or (port_ends and minute >= MINUTES - 2)):
                    continue  # PORT switched off for a minute (and, ending, for the last two)
                frm, speed = wind_from(tr) + rng.gauss(0, 4), 9.0 + rng.gauss(0, 0.6)
                if name == "PORT" and abs(t - (SPIKE * 60 + 43)) <= 1:
                    frm, speed = wind_from(tr), 9.0  # a steady wind round the suspect spike
                course = (heading_at(tr) + 3.0) % 360.0
                ax = -speed * math.sin(math.radians(frm)) - sog_at(tr) * KNOT * math.sin(math.radians(course))
                ay = -speed * math.cos(math.radians(frm)) - sog_at(tr) * KNOT * math.cos(math.radians(course))
                relative = (math.degrees(math.atan2(-ax, -ay)) - heading_at(tr)) % 360.0
                apparent = math.hypot(ax, ay)
                expect = {}
                if name == "STBD" and minute == DISAGREE:
                    relative -= 60.0  # turned on its mount
                if name == "PORT" and t == SPIKE * 60 + 17:
                    apparent += 14.0
                    expect["S"] = 4
                if name == "PORT" and t in (SPIKE * 60 + 28, SPIKE * 60 + 29):
                    apparent += 13.0  # a spike of two readings
                    expect["S"] = 4
                if name == "PORT" and t == SPIKE * 60 + 43:
                    apparent += 7.5
                    expect["S"] = 3
                if name == "PORT" and t == RANGE * 60 + 33:
                    apparent = 65.0
                    expect["B"] = 4
                if name == "PORT" and t == RANGE * 60 + 47:
                    apparent = 99.99  # what some write for a reading they could not take
                    expect["B"] = 4
                if name == "PORT" and t == RANGE * 60 + 55:
                    apparent = -1.0  # a negative speed
                    expect["B"] = 4
                angle = round(relative) % 360
                if name == "STBD" and t == RANGE * 60 + 12:
                    angle = 999  # a direction beyond a turn
                    expect["B"] = 4
                knots = name == "STBD" and stbd_knots
                written = round(apparent / KNOT if knots else apparent, 2)
                line = sonic(name, node, "%03d" % angle, written, "N" if knots else "M", status)
                if name == "STBD" and stuck_from <= t < stuck_from + 12:
                    if stuck_line is None:
                        stuck_line = (line, angle, written)
                    if stuck_speed:  # the speed alone stuck, the direction still read
                        written = stuck_line[2]
                        line = sonic(name, node, "%03d" % angle, written, "N" if knots else "M", status)
                    else:
                        line, angle, written = stuck_line
                    expect["J"] = 4
                speed_ms = written * KNOT if knots else written
                if name == "STBD" and (SECTOR[0] <= angle <= SECTOR[1]):
                    expect["K"] = 3
                lines.append("%s %s" % (stamp(tr), line))
                self.readings.append(dict(sensor=name, time=tr, angle=float(angle),
                                          speed=speed_ms, expect=expect))
                if repeated and name == "PORT" and t == 11 * 60 + 10:
                    lines.append(lines[-1])  # the same message twice, the same stamp
                    self.readings.append(dict(self.readings[-1], expect={}))
        self.files = {}
        for name, lines in (("gyro.log", gyro), ("ins.log", ins), ("nav.log", nav),
                            ("port.log", port), ("stbd.log", stbd)):
            self.files[name] = "".join(line + ending for line in lines)
        self._work_out()

    def _work_out(self):
        """Each reading's wind over the ground and navigation age from the values written
        before it; its expected flags; the minutes' expected flags."""
        headings = sorted(self.headings)
        navigation = sorted(self.navigation)
        ht = np.array([h[0] for h in headings])
        nt = np.array([n[0] for n in navigation])
        for r in self.readings:
            i = np.searchsorted(ht, r["time"], side="left") - 1
            j = np.searchsorted(nt, r["time"], side="left") - 1
            r["wind"] = False
            if i < 0 or j < 0:
                continue
            heading_age = r["time"] - headings[i][0]
            nav_age = r["time"] - navigation[j][0]
            if heading_age > MAX_AGE or nav_age > MAX_AGE:
                continue  # stale: no wind
            r["wind"] = True
            heading = headings[i][1]
            cog, sog = navigation[j][1], navigation[j][2] * KNOT
            if max(heading_age, nav_age) > NAVIGATION_MAX_AGE:
                r["expect"]["P"] = 3
            toward = math.radians(heading + r["angle"])
            tx = -r["speed"] * math.sin(toward) + sog * math.sin(math.radians(cog))
            ty = -r["speed"] * math.cos(toward) + sog * math.cos(math.radians(cog))
            r["ground_speed"] = math.hypot(tx, ty)
            r["ground_dir"] = math.degrees(math.atan2(-tx, -ty)) % 360.0
            r["heading"], r["sog"] = heading, sog
            r["cog"], r["sog_knots"] = cog, navigation[j][2]
        for r in self.readings:
            flag, qc, failed = flags_of(r["expect"])
            r["flag"], r["qc"], r["failed"] = flag, qc, failed

    def sources_changed(self, minute):
        """Whether the heading's source changes among the minute's readings with a wind."""
        gyro_off, ins_on = SOURCE * 60 + 30, SOURCE * 60 + 20
        return minute == SOURCE and gyro_off > ins_on

    def csv(self, sensor, ending="\n"):
        """One anemometer's readings as a CSV log with the navigation each was worked out
        from on its row (an empty heading where it had none fresh), its wind speed column
        named by the sensor; speeds over ground in knots, the wind's in m/s."""
        lines = ["time,heading,cog,sog,awa,%s" % sensor]
        for r in self.readings:
            if r["sensor"] != sensor:
                continue
            if r["wind"]:
                lines.append("%s,%.1f,%.1f,%.1f,%03d,%.2f" % (
                    stamp(r["time"]), r["heading"], r["cog"], r["sog_knots"], r["angle"], r["speed"]))
            else:
                lines.append("%s,,,,%03d,%.2f" % (stamp(r["time"]), r["angle"], r["speed"]))
        return "".join(line + ending for line in lines)

    def minutes(self, columns=False):
        """{(minute start seconds, sensor): expected row} with flag, qc, counts and the
        oracle's means of the good readings. `columns`: as a CSV log of one anemometer
        gives them (no navigation ages, no sources, no second anemometer)."""
        out = {}
        for sensor in ("PORT", "STBD"):
            for minute in range(MINUTES):
                rs = [r for r in self.readings if r["sensor"] == sensor and r["wind"] and
                      minute * 60 <= r["time"] < minute * 60 + 60]
                expect = [(r, without_navigation(r["expect"]) if columns else r["expect"]) for r in rs]
                good = [r for r, e in expect if not e]
                row = dict(count=len(rs), rejected=len(rs) - len(good))
                by = {c: sum(1 for r, e in expect if c in e) for c in LETTERS}
                row["by"] = by
                if not rs:
                    row.update(flag="", qc=9)
                elif good != rs:
                    most = max(LETTERS, key=lambda c: (by[c], -LETTERS.index(c)))
                    row.update(flag=most, qc=4 if not good else 3)
                elif self.sources_changed(minute) and not columns:
                    row.update(flag="P", qc=3)
                elif minute == DISAGREE and not columns:
                    row.update(flag="U", qc=3)
                else:
                    row.update(flag="Z", qc=1)
                if good:
                    d = np.radians([r["ground_dir"] for r in good])
                    s = np.array([r["ground_speed"] for r in good])
                    x, y = np.mean(s * np.sin(d)), np.mean(s * np.cos(d))
                    row["ground_dir"] = math.degrees(math.atan2(x, y)) % 360.0
                    row["ground_speed"] = float(np.mean(s))
                    row["ground_vector_speed"] = math.hypot(x, y)
                    hd = np.radians([r["heading"] for r in good])
                    row["heading"] = math.degrees(math.atan2(np.mean(np.sin(hd)), np.mean(np.cos(hd)))) % 360.0
                    row["sog"] = float(np.mean([r["sog"] for r in good]))
                row["ground_count"] = len(good)
                out[(minute * 60, sensor)] = row
        return out

    def write(self, folder):
        paths = []
        for name, text in self.files.items():
            path = folder / name
            path.write_bytes(text.encode())
            paths.append(path)
        return paths
