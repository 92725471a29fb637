"""The correction chain on a race: a log made from a known steady true wind, its sensors
off as real ones are (the vane 3 degrees off the centreline and reading 4 % light, the log
wheel 6 % slow, the mast heeling the vane, the boat slipping to leeward), through
windspeed --nmea. Without the calibration the true direction jumps on every tack; with
the same values in a calibration file it is the true wind again, to print resolution."""
import io
import math
import subprocess

import pytest

TWD, TWS = 270.0, 14.0
OFFSET, FACTOR, BOAT, K = 3.0, 0.96, 0.94, 9.0


def nmea(body):
    checksum = 0
    for c in body.encode():
        checksum ^= c
    return f"${body}*{checksum:02X}\r\n"


def race(path, heel_name="HEEL", heel_sign=1):
    """Tacks every minute between 225 and 315; what each sensor reads."""
    lines = []
    for i in range(600):
        heading = 225.0 if (i // 60) % 2 == 0 else 315.0
        stw = 6.5
        theta = math.radians(TWD - heading)            # the true wind off the bow
        heel = 15.0 if math.sin(theta) < 0 else -15.0  # wind from port: starboard rail down
        leeway = K * heel / stw ** 2
        x = TWS * math.cos(theta) + stw                # the apparent wind, in the bow's frame
        y = TWS * math.sin(theta) + stw * math.tan(math.radians(leeway))
        y_vane = y * math.cos(math.radians(heel))      # what the heeled vane sees
        awa = math.degrees(math.atan2(y_vane, x)) + OFFSET
        aws = math.hypot(x, y_vane) / (1 / FACTOR)
        t = 36000 + i
        lines.append(nmea(f"GPRMC,{t // 3600:02d}{t // 60 % 60:02d}{t % 60:02d}.00,A,5000.00,N,"
                          f"00100.00,W,6.5,{heading:.1f},010626,,,A"))
        lines.append(nmea(f"HEHDT,{heading:.3f},T"))
        lines.append(nmea(f"VWVHW,,T,,M,{stw * BOAT:.4f},N,,K"))
        lines.append(nmea(f"IIXDR,C,12.0,C,AIRTEMP,A,{heel * heel_sign:.3f},D,{heel_name},"
                          f"A,0.5,D,TRIM"))
        lines.append(nmea(f"WIMWV,{awa % 360:.4f},R,{aws:.4f},N,A"))
    path.write_text("".join(lines))
    return path


def calibration(path, invert=False):
    path.write_text(f"""[wind]
angle_offset = {OFFSET}
speed_factor = {1 / FACTOR}

[boat_speed]
factor = {1 / BOAT}

[heel]
correct_wind = true
invert = {"true" if invert else "false"}

[leeway]
k = {K}
""")
    return path



def directions(windspeed, log, *options):
    run = subprocess.run([windspeed, "--nmea", str(log), *options], capture_output=True,
                         text=True, check=True)
    mwd = [line.split(",") for line in run.stdout.splitlines() if line.startswith("$IIMWD,")]
    return [float(f[1]) for f in mwd], [float(f[5]) for f in mwd], run.stderr


@pytest.mark.parametrize("heel_name,sign,invert", [("HEEL", 1, False), ("ROLL", -1, True)])
def test_the_calibration_removes_what_the_sensors_put_in(windspeed, tmp_path, heel_name, sign,
                                                         invert):
    log = race(tmp_path / "race.nmea", heel_name, sign)
    raw, _, said = directions(windspeed, log)
    assert said == ""
    # Without it: the direction jumps by degrees on every tack.
    assert max(raw) - min(raw) > 4
    fixed, speeds, said = directions(windspeed, log, "--calibration",
                                     str(calibration(tmp_path / "boat.toml", invert)))
    assert len(fixed) == 600
    assert all(abs(d - TWD) <= 0.1 for d in fixed), (min(fixed), max(fixed))
    assert all(abs(s - TWS) <= 0.1 for s in speeds), (min(speeds), max(speeds))
    assert said.splitlines() == [
        f"{log}: calibration applied: wind angle offset 3, wind speed factor "
        f"{1 / FACTOR:g}, boat speed factor {1 / BOAT:g}, heel, leeway k 9"]


def test_without_a_fresh_heel_the_heel_steps_wait_and_the_end_says_so(windspeed, tmp_path):
    log = race(tmp_path / "race.nmea")
    lines = [l for l in log.read_text().splitlines(keepends=True) if "XDR" not in l]
    log.write_text("".join(lines))
    fixed, _, said = directions(windspeed, log, "--calibration",
                                str(calibration(tmp_path / "boat.toml")))
    assert len(fixed) == 600
    assert "600 of 600 readings without a fresh heel: the heel and leeway corrections not " \
           "applied to them" in said


def test_read_nmea_applies_a_calibration_file_or_dict_as_the_command_does(windspeed, tmp_path):
    pytest.importorskip("pandas")
    import quelvarwind as qw
    log = race(tmp_path / "race.nmea")
    boat = calibration(tmp_path / "boat.toml")
    fixed, _, said = directions(windspeed, log, "--calibration", str(boat))
    frame = qw.read_nmea(log, calibration=boat)
    assert [f"{d:.1f}" for d in frame.true_dir] == [f"{d:.1f}" for d in fixed]
    # The apparent wind as corrected is the true apparent wind the sensors were made from.
    assert "apparent_angle" in frame.columns and "true_speed_10m" not in frame.columns
    assert "apparent_angle" not in qw.read_nmea(log).columns
    assert frame.attrs["notes"] == [line.split(": ", 1)[1] for line in said.splitlines()]
    as_dict = {"wind": {"angle_offset": OFFSET, "speed_factor": 1 / FACTOR},
               "boat_speed": {"factor": 1 / BOAT}, "heel": {"correct_wind": True},
               "leeway": {"k": K}}
    assert (qw.read_nmea(log, calibration=as_dict).true_dir == frame.true_dir).all()
    # A dict's key is named by its section and key: the TOML made of it has lines of its own.
    with pytest.raises(ValueError, match=r"read_nmea: calibration: wind.angel_offset: not a key"):
        qw.read_nmea(log, calibration={"wind": {"angel_offset": 1}})
    bad = tmp_path / "bad.toml"
    bad.write_text("[leeway]\nk = -1\n")
    with pytest.raises(ValueError, match=r"bad.toml:2: leeway.k: a number from 0 to 100"):
        qw.read_nmea(log, calibration=bad)
    # Other text than ASCII in comments only (a space of another script is refused).
    bad.write_text("# d\u00e9calage de la girouette\n[wind]\nangle_offset = 3.0 # \u00e0 tribord\n",
                   encoding="utf-8")
    assert (qw.read_nmea(log, calibration=bad).true_dir == qw.read_nmea(
        log, calibration={"wind": {"angle_offset": 3.0}}).true_dir).all()
    bad.write_text("[wind]\nangle_offset\u3000= 3.0\n", encoding="utf-8")
    with pytest.raises(ValueError, match=r"bad.toml:2: only ASCII outside comments"):
        qw.read_nmea(log, calibration=bad)


def test_read_csv_takes_heel_from_its_column(windspeed, tmp_path):
    pytest.importorskip("pandas")
    import quelvarwind as qw
    log = tmp_path / "heeled.csv"
    log.write_text("hdg,bsp,awa,aws,heel\n90,6,-40,14,15\n90,6,-40,14,\n")
    boat = tmp_path / "boat.toml"
    boat.write_text("[heel]\ncorrect_wind = true\n")
    args = [windspeed, "--csv", str(log), "--heading", "hdg", "--speed", "bsp", "--wind-angle",
            "awa", "--wind-speed", "aws", "--heel", "heel", "--calibration", str(boat)]
    run = subprocess.run(args, capture_output=True, text=True, check=True)
    header, *rows = [line.split(",") for line in run.stdout.splitlines()]
    assert header[-5:] == ["true_angle", "true_dir", "true_speed", "apparent_angle",
                           "apparent_speed"]
    frame = qw.read_csv(log, heading="hdg", speed="bsp", wind_angle="awa", wind_speed="aws",
                        heel="heel", calibration=boat)
    assert list(frame.columns[-5:]) == header[-5:]
    assert [[f"{r.true_angle:.1f}", f"{r.true_dir:.1f}", f"{r.true_speed:.2f}",
             f"{r.apparent_angle:.1f}", f"{r.apparent_speed:.2f}"]
            for r in frame.itertuples()] == [row[-5:] for row in rows]
    # The corrected apparent wind: a vane heeled 15 degrees saw cos 15 of the wind across.
    x, y = 14 * math.cos(math.radians(-40)), 14 * math.sin(math.radians(-40)) / math.cos(math.radians(15))
    assert frame.apparent_angle[0] == pytest.approx(math.degrees(math.atan2(y, x)), abs=1e-9)
    assert frame.apparent_speed[0] == pytest.approx(math.hypot(x, y), abs=1e-9)
    plain = qw.true_wind(90, 6, -40, 14)
    # The heeled row's apparent wind was seen by a tilted vane: more wind across the boat.
    assert frame.true_angle[0] < plain.angle and frame.true_angle[1] == pytest.approx(plain.angle)
    assert frame.attrs["notes"][-1].endswith("1 of 2 readings without a fresh heel: the heel and "
                                             "leeway corrections not applied to them")


def test_the_array_functions_take_a_calibration():
    import numpy as np
    import quelvarwind as qw
    boat = {"wind": {"angle_offset": 10.0}, "heel": {"correct_wind": True}}
    # At rest the true wind is the apparent: the vane's 10 degrees off, and a vane heeled 60
    # degrees saw half the wind across the boat.
    w = qw.true_wind(0.0, 0.0, 100.0, 5.0, calibration=boat, heel=60.0)
    assert w.angle == pytest.approx(90.0, abs=1e-12) and w.speed == pytest.approx(10.0, abs=1e-12)
    many = qw.true_wind(np.array([0.0, 90.0]), 0.0, 100.0, 5.0, calibration=boat, heel=[60.0, 0.0])
    assert many.speed.shape == (2,) and many.speed[1] == pytest.approx(5.0)
    # No heel where a step needs one: that step waits, the rest is applied.
    assert qw.true_wind(0.0, 0.0, 100.0, 5.0, calibration=boat).angle == pytest.approx(90.0)
    g = qw.ground_wind(0.0, 90.0, 5.0, 100.0, 5.0, calibration={"wind": {"angle_offset": 10.0}})
    # Moving east at 5 with 5 from 90 off the bow (after the offset): a calm over the ground.
    assert g.speed < 1e-12
    with pytest.raises(ValueError, match="calibration: wind.speed_factor: a number from 0.5"):
        qw.true_wind(0.0, 5.0, 40.0, 10.0, calibration={"wind": {"speed_factor": 9}})


def test_ground_wind_looks_the_upwash_up_at_the_true_wind_speed():
    import numpy as np
    import quelvarwind as qw
    boat = {"upwash": {"speeds": [6, 12], "angles": [60], "table": [[2], [8]]}}
    # Along the heading at 5 kn, 10 kn of apparent wind 60 degrees off the bow: the wind over
    # the ground is sqrt(75) = 8.66 kn before the upwash (not the apparent 10 kn), so the
    # table gives 2 + (8.66 - 6) = 4.66 degrees; the wind worked out again from the turned
    # apparent wind, by hand.
    tws = math.sqrt(75.0)
    awa = math.radians(60.0 - (2.0 + (tws - 6.0)))
    x, y = 10.0 * math.cos(awa) - 5.0, 10.0 * math.sin(awa)
    g = qw.ground_wind(0.0, 0.0, 5.0, 60.0, 10.0, calibration=boat)
    assert g.angle == pytest.approx(math.degrees(math.atan2(y, x)), abs=1e-9)
    assert g.speed == pytest.approx(math.hypot(x, y), abs=1e-9)
    # The same as the true wind with the boat's speed through the water.
    w = qw.true_wind(0.0, 5.0, 60.0, 10.0, calibration=boat)
    assert g.angle == pytest.approx(w.angle, abs=1e-12)
    many = qw.ground_wind(np.zeros(2), 0.0, 5.0, 60.0, 10.0, calibration=boat)
    assert many.angle[1] == pytest.approx(g.angle, abs=1e-12)


def test_a_calibration_that_is_not_a_file_is_refused_by_name(tmp_path):
    import quelvarwind as qw
    with pytest.raises(ValueError, match=f"^quelvarwind.read_nmea: {tmp_path}: not a regular file$"):
        qw.read_nmea(io.BytesIO(b""), calibration=tmp_path)
