"""python3 -m quelvarwind plot LOG -o OUT [options]: a picture of a log (PNG, SVG or PDF by
the extension of OUT). An NMEA 0183 log is recognised by its content; a CSV log needs the
column options of `windspeed --csv`. Errors are one message and exit status 2, and leave no
output file behind."""
import argparse
import os
import sys
import tempfile

FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}


class Failure(Exception):
    pass


def is_nmea(path: str) -> bool:
    """Whether a log is NMEA 0183 by its first bytes, as windspeed --calibrate tells."""
    from . import _core
    with open(path, "rb") as f:
        head = f.read(_core.log_kind_head)
    return _core.looks_like_nmea(head)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m quelvarwind",
                                     description="Pictures of a wind log.")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("plot", help="draw a log: PNG, SVG or PDF by the extension of OUT")
    p.add_argument("log", metavar="LOG")
    p.add_argument("-o", "--output", metavar="OUT", required=True)
    p.add_argument("--damping", type=float, default=10.0, metavar="SECONDS",
                   help="time constant of the damped (bold) lines (default 10)")
    p.add_argument("--title")
    p.add_argument("--calibration", metavar="FILE",
                   help="the boat's calibration file (TOML), as windspeed --calibration")
    p.add_argument("--calibration-report", action="store_true",
                   help="draw the calibration found from the log instead: the true direction "
                        "through each tack and gybe, as read and corrected")
    p.add_argument("--time-zone", metavar="ZONE",
                   help="the zone a log's times were kept in, where they have none (Europe/Paris, "
                        "+02:00); the picture is in UTC")
    p.add_argument("--variation", type=float, metavar="DEGREES",
                   help="magnetic variation, east positive, for an NMEA log's magnetic heading "
                        "where it gives none")
    for option in ("heading", "speed", "course", "sog", "wind-angle", "wind-dir", "wind-speed",
                   "time", "unit", "wind-unit", "delimiter"):
        p.add_argument("--" + option, metavar="COL" if option not in ("unit", "wind-unit", "delimiter")
                       else option.split("-")[-1].upper())
    args = parser.parse_args(argv)
    prog = "python3 -m quelvarwind plot"
    try:
        draw(args)
    except Failure as error:
        print(f"{prog}: {error}", file=sys.stderr)
        return 2
    return 0


def draw(args) -> None:
    import quelvarwind as qw
    extension = os.path.splitext(args.output)[1].lower()
    if extension not in FORMATS:
        raise Failure(f"{args.output}: the output must end in .png, .svg or .pdf")
    if args.calibration_report and args.calibration is not None:
        raise Failure("--calibration-report finds the calibration from the log: it takes no "
                      "--calibration")
    try:
        nmea = is_nmea(args.log)
    except OSError as error:
        raise Failure(f"cannot read {args.log}: {error.strerror}") from None
    columns = {k: getattr(args, k) for k in ("heading", "speed", "course", "sog", "wind_angle",
                                            "wind_dir", "wind_speed", "time")}
    try:
        if nmea:
            frame = qw.read_nmea(args.log, variation=args.variation, calibration=args.calibration)
        else:
            given = {k: v for k, v in columns.items() if v is not None}
            if not given:
                raise Failure(f"{args.log}: not an NMEA 0183 log; for a CSV log give its columns "
                              "(--heading, --speed, --wind-angle, --wind-speed, ...)")
            frame = qw.read_csv(args.log, unit=args.unit or "kn", wind_unit=args.wind_unit,
                                delimiter=args.delimiter, calibration=args.calibration, **given)
    except (OSError, UnicodeDecodeError) as error:
        raise Failure(f"cannot read {args.log}: {getattr(error, 'strerror', None) or error}") from None
    except ValueError as error:
        raise Failure(str(error).removeprefix("quelvarwind.read_csv: ")
                      .removeprefix("quelvarwind.read_nmea: ")) from None
    if args.time_zone is not None:
        frame = in_zone(frame, args.time_zone)
    if args.calibration_report:
        try:
            found = qw.calibrate(frame)
        except ValueError as error:
            raise Failure(f"{args.log}: {str(error).removeprefix('quelvarwind.calibrate: ')}") from None
        write(qw.plot_calibration(frame, found, name=os.path.basename(args.log), title=args.title),
              args.output, extension)
        return
    speed = [c for c in ("true_speed", "ground_speed") if c in frame.columns]
    if not speed or frame[speed].notna().to_numpy().sum() == 0:
        raise Failure(f"{args.log}: no wind readings to draw")
    try:
        figure = qw.plot(frame, damping=args.damping, title=args.title,
                         name=os.path.basename(args.log))
    except ValueError as error:
        raise Failure(str(error)) from None
    write(figure, args.output, extension)


def write(figure, output: str, extension: str) -> None:
    """The picture written beside the output and moved into place: a failure leaves nothing
    behind."""
    folder = os.path.dirname(os.path.abspath(output))
    try:
        handle, temporary = tempfile.mkstemp(dir=folder, suffix=extension)
    except OSError as error:
        raise Failure(f"cannot write {output}: {error.strerror}") from None
    try:
        with os.fdopen(handle, "wb") as f:
            figure.savefig(f, format=FORMATS[extension], dpi=110)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)  # as any new file, not the temporary's 0600
        os.replace(temporary, output)
    except OSError as error:
        os.unlink(temporary)
        raise Failure(f"cannot write {output}: {error.strerror}") from None
    except BaseException:
        os.unlink(temporary)
        raise


def in_zone(frame, zone: str):
    """A frame whose times were kept in a local zone (read as UTC, having none) moved to
    UTC; a log of times of day moves by the zone's offset."""
    import datetime
    import re as regex
    import pandas as pd
    match = regex.fullmatch(r"([+-])(\d\d):(\d\d)", zone)
    try:
        if match:
            sign = 1 if match.group(1) == "+" else -1
            tz = datetime.timezone(sign * datetime.timedelta(hours=int(match.group(2)),
                                                             minutes=int(match.group(3))))
        else:
            import zoneinfo
            tz = zoneinfo.ZoneInfo(zone)
    except (ValueError, KeyError, OSError):
        raise Failure(f"--time-zone: not a time zone: {zone!r} (Europe/Paris, +02:00)") from None
    index = frame.index
    frame = frame.copy()
    if isinstance(index, pd.DatetimeIndex):
        local = index.tz_localize(None) if index.tz is not None else index
        frame.index = local.tz_localize(tz, ambiguous="NaT", nonexistent="NaT").tz_convert("UTC")
    elif isinstance(index, pd.TimedeltaIndex):
        offset = datetime.datetime(2000, 1, 1, tzinfo=tz).utcoffset()
        frame.index = index - pd.Timedelta(offset)
    else:
        raise Failure("--time-zone: the log has no times")
    return frame

if __name__ == "__main__":
    sys.exit(main())
