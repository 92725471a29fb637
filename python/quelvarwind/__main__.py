"""python3 -m quelvarwind plot LOG -o OUT [options]: a picture of a log (PNG, SVG or PDF by
the extension of OUT). An NMEA 0183 log is recognised by its content; a CSV log needs the
column options of `windspeed --csv`. Errors are one message and exit status 2, and leave no
output file behind."""
import argparse
import os
import re as regex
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


def parser() -> argparse.ArgumentParser:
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
    p.add_argument("--time-format", metavar="FMT",
                   help="a CSV log's times' form, strftime's fields, as windspeed --time-format "
                        "(\"%%d/%%m/%%y %%H:%%M:%%S\")")
    p.add_argument("--time-zone", metavar="ZONE",
                   help="the zone of a CSV log's times written without one, as windspeed "
                        "--time-zone: an offset (+02:00) or a zone's name (Europe/Paris; dated "
                        "times only); the picture is in UTC")
    p.add_argument("--variation", metavar="D",
                   help="degrees east (or 1.3E, 1.3W), as windspeed --variation, for an NMEA "
                        "log's magnetic heading where it gives none")
    for option in ("heading", "speed", "course", "sog", "wind-angle", "wind-dir", "wind-speed",
                   "time", "unit", "wind-unit", "delimiter"):
        p.add_argument("--" + option, metavar="COL" if option not in ("unit", "wind-unit", "delimiter")
                       else option.split("-")[-1].upper())
    return parser


def main(argv=None) -> int:
    args = parser().parse_args(argv)
    prog = "python3 -m quelvarwind plot"
    try:
        draw(args)
    except Failure as error:
        print(f"{prog}: {error}", file=sys.stderr)
        return 2
    return 0


# The readers' keywords the options give, by the options' names, for what they say.
KEYWORDS = {"time_format": "--time-format", "time_zone": "--time-zone", "unit": "--unit",
            "wind_unit": "--wind-unit", "delimiter": "--delimiter", "variation": "--variation"}


def read(args):
    """The log as the readers give it, read with the options as the command reads them."""
    import quelvarwind as qw
    from . import _core
    try:
        nmea = is_nmea(args.log)
    except OSError as error:
        raise Failure(f"cannot read {args.log}: {error.strerror}") from None
    columns = {k: getattr(args, k) for k in ("heading", "speed", "course", "sog", "wind_angle",
                                            "wind_dir", "wind_speed", "time")}
    for option in ("time_format", "time_zone"):
        if nmea and getattr(args, option) is not None:
            raise Failure(f"{KEYWORDS[option]} is for a CSV log's time column (--time): "
                          f"{args.log} is an NMEA 0183 log, whose times are UTC")
    if not nmea and args.variation is not None:
        raise Failure(f"--variation is for an NMEA 0183 log's magnetic heading: {args.log} is "
                      "a CSV log")
    if args.variation is not None and _core.read_variation(args.variation) is None:
        raise Failure(f"--variation: {_core.variation_words}, not {args.variation!r}")
    try:
        if nmea:
            return qw.read_nmea(args.log, variation=args.variation, calibration=args.calibration)
        given = {k: v for k, v in columns.items() if v is not None}
        if not given:
            raise Failure(f"{args.log}: not an NMEA 0183 log; for a CSV log give its columns "
                          "(--heading, --speed, --wind-angle, --wind-speed, ...)")
        return qw.read_csv(args.log, unit=args.unit or "kn", wind_unit=args.wind_unit,
                           delimiter=args.delimiter, calibration=args.calibration,
                           time_format=args.time_format, time_zone=args.time_zone, **given)
    except (OSError, UnicodeDecodeError) as error:
        raise Failure(f"cannot read {args.log}: {getattr(error, 'strerror', None) or error}") from None
    except ValueError as error:
        said = str(error).removeprefix("quelvarwind.read_csv: ").removeprefix(
            "quelvarwind.read_nmea: ")
        keyword = regex.match(r"(\w+)\b", said)
        if keyword and keyword.group(1) in KEYWORDS:
            said = KEYWORDS[keyword.group(1)] + said[keyword.end():]
        raise Failure(said) from None


def draw(args) -> None:
    import quelvarwind as qw
    extension = os.path.splitext(args.output)[1].lower()
    if extension not in FORMATS:
        raise Failure(f"{args.output}: the output must end in .png, .svg or .pdf")
    if args.calibration_report and args.calibration is not None:
        raise Failure("--calibration-report finds the calibration from the log: it takes no "
                      "--calibration")
    frame = read(args)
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
        notes = frame.attrs.get("notes", [])
        more = f" (and {len(notes) - 1} more)" if len(notes) > 1 else ""
        said = f"; the reader says {notes[0]}{more}" if notes else ""
        raise Failure(f"{args.log}: no wind readings to draw{said}")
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


if __name__ == "__main__":
    sys.exit(main())
