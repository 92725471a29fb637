"""read_nmea and calibrate against the command on several logs (merged by their stamps, or
read apart) and on readings that come before a log's first time."""
import io
import os
import subprocess

import pytest

import quelvarwind as qw
from nmea_lines import sentence

pd = pytest.importorskip("pandas")


def stamped(path, heading, seconds=5):
    """A boat's log with an ISO 8601 stamp on each line, one reading a second from 12:00:00:
    its heading (HDT, 90 degrees and a degree more each second) where `heading`, its log
    (VHW) and the apparent wind (MWV)."""
    with open(path, "w", newline="") as f:
        for i in range(seconds):
            bodies = ([f"IIHDT,{90.0 + i:.1f},T"] if heading else []) + [
                "IIVHW,,T,,M,6.00,N,,K", "WIMWV,45.0,R,12.00,N,A"]
            f.write("".join(f"2026-06-01T12:00:{i:02d}.00Z {sentence(b)}" for b in bodies))


def run(windspeed, *args):
    return subprocess.run([windspeed, *map(str, args)], capture_output=True, text=True)


def test_a_heading_is_shared_only_by_logs_merged_as_one_boats(windspeed, tmp_path):
    # Two logs of identical times, the second without any heading.
    stamped(tmp_path / "gyro.nmea", heading=True)
    stamped(tmp_path / "wind.nmea", heading=False)
    # Merged by their stamps (one boat's instruments, each in its file), as the command
    # merges them: the wind log's readings take the gyro's heading of that second.
    merged = qw.read_nmea([tmp_path / "gyro.nmea", tmp_path / "wind.nmea"])
    wind = merged[merged["log"] == str(tmp_path / "wind.nmea")]
    assert wind["heading"].tolist() == [90.0, 91.0, 92.0, 93.0, 94.0]
    out = run(windspeed, "--nmea", tmp_path / "gyro.nmea", tmp_path / "wind.nmea").stdout
    mwd = [line.split(",")[1] for line in out.splitlines() if "$IIMWD," in line]
    assert mwd == [f"{d:.1f}" for d in merged["true_dir"]]
    # Read apart, one after the other (in one process, and as dask's partitions): a log
    # without any heading has no true direction, whatever was read before it.
    for first in ("gyro.nmea", "wind.nmea"):
        qw.read_nmea(tmp_path / first)
        alone = qw.read_nmea(tmp_path / "wind.nmea")
        assert alone["heading"].isna().all() and alone["true_dir"].isna().all()
        assert alone["true_speed"].notna().all()
    pytest.importorskip("dask.dataframe")
    import quelvarwind.dask as qwd
    parts = qwd.read_nmea([str(tmp_path / "gyro.nmea"), str(tmp_path / "wind.nmea")]).compute()
    apart = parts[parts["source"] == str(tmp_path / "wind.nmea")]
    assert len(apart) == 5 and apart["true_dir"].isna().all()


def test_logs_to_calibrate_from_are_read_apart_as_the_command_reads_them(windspeed, tmp_path):
    # Two sails of identical times, one with a gyro's true heading, the other a magnetic
    # compass's only: the magnetic log's readings are left out (no variation), never
    # answered with the other log's true heading of the same second.
    from sailing_simulator import simulate, write_nmea
    log = simulate(3, hours=1.0, compass_offset=2.0, angle_offset=1.5)
    write_nmea(log, tmp_path / "true.nmea")
    write_nmea(log.assign(heading=(log.heading - 7.0) % 360.0), tmp_path / "magnetic.nmea",
               magnetic=True)
    said = f"{len(log)} readings with a magnetic heading only, beside true ones elsewhere, left out"
    both = run(windspeed, "--calibrate", tmp_path / "true.nmea", tmp_path / "magnetic.nmea")
    assert both.returncode == 0 and said in both.stderr, both.stderr
    found = qw.calibrate([str(tmp_path / "true.nmea"), str(tmp_path / "magnetic.nmea")])
    assert any(said in note for note in found.notes), found.notes
    assert found.toml("2 logs") == both.stdout
    # Logs of times of day (no dates, no stamps) and dated ones cannot share a timeline.
    days = tmp_path / "days.nmea"
    days.write_text(sentence("GPGGA,100000.00,5000.00,N,00100.00,W,1,08,1.0,10.0,M,,M,,")
                    + sentence("IIHDT,90.0,T") + sentence("IIVHW,,T,,M,6.00,N,,K")
                    + sentence("WIMWV,45.0,R,12.00,N,A"))
    words = "the logs mix dated times with times of day: they cannot be put on one timeline"
    assert words in run(windspeed, "--calibrate", tmp_path / "true.nmea", days).stderr
    with pytest.raises(ValueError, match=words):
        qw.calibrate([str(tmp_path / "true.nmea"), str(days)])


def test_a_log_named_twice_is_refused_as_the_command_refuses_it(windspeed, tmp_path):
    stamped(tmp_path / "gyro.nmea", heading=True)
    os.link(tmp_path / "gyro.nmea", tmp_path / "linked.nmea")
    for again in ("gyro.nmea", "./gyro.nmea", "linked.nmea"):
        done = subprocess.run([windspeed, "--nmea", "gyro.nmea", again], capture_output=True,
                              text=True, cwd=tmp_path)
        assert done.returncode == 2 and done.stdout == ""
        cwd = os.getcwd()
        os.chdir(tmp_path)
        try:
            for function in (qw.read_nmea, qw.calibrate):
                with pytest.raises(ValueError) as refused:
                    function(["gyro.nmea", again])
                assert str(refused.value) == f"quelvarwind.{function.__name__}: " + done.stderr.strip()
        finally:
            os.chdir(cwd)
    # One file object named twice: refused too.
    f = io.BytesIO((tmp_path / "gyro.nmea").read_bytes())
    with pytest.raises(ValueError, match="named before it: each log is read once"):
        qw.read_nmea([f, f])


def early_log(path, before):
    """A log whose first time (RMC) comes after `before` apparent-wind readings with the
    heading and the log before them; then four seconds of readings, the wind veering."""
    with open(path, "w", newline="") as f:
        f.write(sentence("IIHDT,80.0,T") + sentence("IIVHW,,T,,M,5.00,N,,K"))
        f.write("".join(sentence(f"WIMWV,{30.0 + 30 * (k % 2):.1f},R,{10.0 + 4 * (k % 2):.2f},N,A")
                        for k in range(before)))
        for i in range(4):
            f.write(sentence(f"GPRMC,1200{i:02d}.00,A,5000.000,N,00100.000,W,6.0,90.0,010626,,")
                    + sentence(f"IIHDT,{90.0 + i:.1f},T") + sentence("IIVHW,,T,,M,6.00,N,,K")
                    + sentence(f"WIMWV,{45.0 + 5 * i:.1f},R,12.00,N,A"))


@pytest.mark.parametrize("damping", [0, 2])
@pytest.mark.parametrize("before", [2, 1000])
def test_readings_before_the_first_time_have_the_commands_answers_and_times(windspeed, tmp_path,
                                                                           damping, before):
    # Up to the engine's hold, readings before the first time are read as of it: in the
    # frame at that time, in the command's table in its first second. Beyond it they have no
    # time: NaT in the frame, left out of the command's means (and both say why).
    log = tmp_path / "early.nmea"
    early_log(log, before)
    frame = qw.read_nmea(log, damping=damping)
    filtered = run(windspeed, "--nmea", log, "--damping", damping)
    written = [line.split(",") for line in filtered.stdout.splitlines() if line.startswith("$IIMWV,")]
    assert [(w[1], w[3]) for w in written] == [
        (f"{a % 360:.1f}", f"{s:.2f}") for a, s in zip(frame["true_angle"], frame["true_speed"])]
    table = pd.read_csv(io.StringIO(run(windspeed, "--nmea", log, "--damping", damping,
                                        "--average", 1).stdout))
    held = before + 2 <= 1000  # lines before the first time the engine holds
    timed = frame[frame.index.notna()]
    assert frame.index.isna().sum() == (0 if held else before)
    assert len(timed) == (before + 4 if held else 4)
    seconds = timed.groupby(timed.index.floor("1s"))
    assert [t.strftime("%Y-%m-%dT%H:%M:%SZ") for t in seconds.groups] == table["window_start"].tolist()
    assert seconds.size().tolist() == table["count"].tolist()
    means = seconds.apply(lambda g: qw.mean_wind(g.true_dir, g.true_speed))
    assert [f"{m.direction:.1f}" for m in means] == [f"{d:.1f}" for d in table["true_dir"]]
    assert [f"{m.speed:.2f}" for m in means] == [f"{s:.2f}" for s in table["true_speed"]]
    if not held:
        said = f"{before} apparent-wind readings came before the log's first time"
        assert any(note.startswith(said) for note in frame.attrs["notes"])
        assert f"{before} apparent-wind readings without a time" in filtered.stderr + run(
            windspeed, "--nmea", log, "--average", 1).stderr
