"""How close the true wind that `windspeed --nmea` writes comes to an instrument system's own,
raw and damped with a few time constants, on a log that carries both (an apparent wind as
MWV R, the system's true wind as VWT): the median and 90th percentile of the angle between
ours and the system's VWT that follows the same reading.

    python3 bench/damping_on_a_log.py WINDSPEED LOG [SECONDS ...]

A public log of this kind: samples/plaka.log in the signalk-server npm package
(`npm pack signalk-server`).
"""
import statistics
import subprocess
import sys


def gap(a, b):
    d = abs(a - b) % 360
    return min(d, 360 - d)


def main():
    windspeed, log = sys.argv[1], sys.argv[2]
    constants = [float(x) for x in sys.argv[3:]] or [0, 1, 2, 4, 8]
    for tau in constants:
        out = subprocess.run([windspeed, "--nmea", log, "--talker", "WS", "--damping", str(tau)],
                             capture_output=True, text=True, check=True).stdout
        gaps, pending = [], None
        for line in out.splitlines():
            if line.startswith("$WSMWV,") and line.split(",")[1]:
                pending = float(line.split(",")[1])
            elif line[3:7] == "VWT," and not line.startswith("$WS") and pending is not None:
                f = line.split(",")
                if f[1] and f[2] in ("L", "R"):
                    theirs = float(f[1]) * (-1 if f[2] == "L" else 1)
                    gaps.append(gap(pending, theirs))
                pending = None
        gaps.sort()
        print(f"damping {tau:4g} s: {len(gaps)} pairs, median {statistics.median(gaps):.2f} deg, "
              f"90th percentile {gaps[int(0.9 * len(gaps))]:.2f} deg")


main()
