"""A fleet's logs as one dask DataFrame: a partition per log, read lazily by the same
readers as ``quelvarwind.read_nmea`` and ``quelvarwind.read_csv``, on the local scheduler
or on a ``dask.distributed`` cluster.

``logs`` is a glob pattern or a list whose items are each one log: a path, or a list of
paths read as one stream merged by their per-line stamps (a ship's instruments, each in
its own file). Each partition is what the pandas form gives for its log, with a ``source``
column naming the log (its path, or its paths joined by " + "), and the columns any log
may have (``lat``, ``lon``, ``sensor``) present in all, empty where a log has none. What
the pandas form keeps in ``attrs`` (a log's notes) does not survive concatenation: read a
log with the pandas form to see what its end says.

``minute_table`` is a fleet's minute means of the wind over the ground, each log read and
reduced to its minutes on the worker that reads it; ``python3 -m quelvarwind.dask`` prints
it as CSV, on a cluster or in this process.
"""
import glob as _glob
import inspect
import os

import numpy as np

import quelvarwind as _qw


def _items(logs) -> list:
    """The logs of a glob pattern (in sorted order) or a list, each a path or a list of them."""
    if isinstance(logs, str):
        found = sorted(_glob.glob(logs))
        if not found:
            raise ValueError(f"quelvarwind.dask: no logs match {logs!r}")
        return found
    items = [list(item) if isinstance(item, (list, tuple)) else item for item in logs]
    if not items:
        raise ValueError("quelvarwind.dask: an empty list of logs")
    return items


def _source(item) -> str:
    return " + ".join(map(str, item)) if isinstance(item, list) else str(item)


# The columns a log of NMEA 0183 may or may not have, and what they hold where it has none.
_NMEA_OPTIONAL = {"lat": np.float64, "lon": np.float64, "heel": np.float64, "sensor": "string"}


def _nmea_part(item, columns, options):
    import pandas as pd
    frame = _qw.read_nmea(item, **options)
    frame.insert(0, "source", pd.Series(_source(item), index=frame.index, dtype="string"))
    if "log" in frame:
        frame["log"] = frame["log"].astype("string")
    elif "log" in columns:  # a log of one file among merged ones
        frame["log"] = pd.Series(pd.NA, index=frame.index, dtype="string")
    for name, dtype in _NMEA_OPTIONAL.items():
        if name not in frame:
            frame[name] = pd.Series(pd.NA if dtype == "string" else np.nan, index=frame.index,
                                    dtype=dtype)
    frame = frame[columns]
    frame.attrs = {}  # the notes: a log's own, read with the pandas form
    return frame


def _paths(items) -> list:
    return [p for item in items for p in (item if isinstance(item, list) else [item])
            if isinstance(p, (str, os.PathLike))]


def check_workers(paths=(), client=None, timeout: float = 30.0) -> None:
    """Asks every worker of a ``dask.distributed`` cluster (``client``'s, else the current
    client's) whether it has the quelvarwind package and can read each of ``paths``, and
    raises RuntimeError naming each worker and what it lacks. A worker without the package
    cannot even load a task of this module, and the cluster would wait for it without end;
    ``read_nmea`` and ``read_csv`` ask before they build their frame where a client is
    current. Waits at most ``timeout`` seconds for the workers' answers."""
    if client is None:
        from distributed import default_client
        client = default_client()
    import concurrent.futures
    workers = list(client.scheduler_info()["workers"])
    if not workers:
        raise RuntimeError("quelvarwind.dask: the cluster has no workers")

    def ask(function, *arguments):
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            try:
                return pool.submit(client.run, function, *arguments).result(timeout)
            except concurrent.futures.TimeoutError:
                raise RuntimeError(f"quelvarwind.dask: the workers did not answer in {timeout:g} s")

    # A lambda, which travels by value: a function of this module could not be loaded where
    # the package is missing, which is what is asked. One round trip for all the paths: a
    # fleet's hundreds of logs are asked about at once.
    lacking = lambda paths: (  # noqa: E731  (os.R_OK is 4)
        __import__("importlib.util").util.find_spec("quelvarwind") is not None,
        [p for p in paths if not __import__("os").access(p, 4)])
    problems = []
    for w, (has_package, unreadable) in ask(lacking, [str(p) for p in paths]).items():
        if not has_package:
            problems.append(f"{w} has no quelvarwind package (install it where the workers "
                            f"run, or put it on their PYTHONPATH)")
        problems += [f"{w} cannot read {p} (each worker reads its logs itself: the paths "
                     f"must be on its machine)" for p in unreadable]
    if problems:
        raise RuntimeError("quelvarwind.dask: " + "; ".join(problems))


def _current_client():
    """The current ``dask.distributed`` client, or None: the local scheduler, here."""
    try:
        from distributed import default_client
        return default_client()
    except (ImportError, ValueError):
        return None


def _check_current_client(items) -> None:
    """check_workers, where a distributed client is current."""
    client = _current_client()
    if client is not None:
        check_workers(_paths(items), client)


def read_nmea(logs, *args, **options):
    """``quelvarwind.read_nmea`` over each of ``logs`` (a glob pattern, or a list of paths
    and of lists of paths merged by their stamps), as a lazy dask DataFrame with a
    partition per log and the same keywords, with the same defaults. ``.compute()`` is what reading each log with
    ``quelvarwind.read_nmea`` and concatenating gives, with a ``source`` column, and with
    ``lat``, ``lon`` and ``sensor`` in every partition. The logs are read where the
    partitions are computed."""
    import dask
    import dask.dataframe as dd
    import pandas as pd
    items = _items(logs)
    _check_current_client(items)
    options = _nmea_options("read_nmea", args, options)
    # The columns and their types, from an empty log read with the same settings.
    import io
    empty = _qw.read_nmea(io.BytesIO(b""), **options)
    meta = pd.DataFrame({"source": pd.Series(dtype="string")})
    if any(isinstance(item, list) for item in items):
        meta["log"] = pd.Series(dtype="string")
    for name in empty.columns:
        meta[name] = pd.Series(dtype=empty[name].dtype)
    for name, dtype in _NMEA_OPTIONAL.items():
        meta[name] = pd.Series(dtype=dtype)
    meta.index = pd.DatetimeIndex([], tz="UTC", name="time")
    columns = list(meta.columns)
    parts = [dask.delayed(_nmea_part)(item, columns, options) for item in items]
    return dd.from_delayed(parts, meta=meta, divisions=None, verify_meta=True)


# The pandas reader's keywords and defaults are this one's: its signature, the logs first.
_READ_NMEA = inspect.signature(_qw.read_nmea)


def _nmea_options(function: str, args, options) -> dict:
    """The keywords for ``quelvarwind.read_nmea`` of arguments given after the logs."""
    try:
        given = _READ_NMEA.bind(None, *args, **options).arguments
    except TypeError as error:
        raise TypeError(f"quelvarwind.dask.{function}: {error} (it takes the arguments of "
                        "quelvarwind.read_nmea)") from None
    return {k: v for k, v in given.items() if k != "path_or_file"}
read_nmea.__signature__ = _READ_NMEA.replace(parameters=[
    inspect.Parameter("logs", inspect.Parameter.POSITIONAL_OR_KEYWORD)] +
    list(_READ_NMEA.parameters.values())[1:])


def _csv_part(item, options):
    import pandas as pd
    frame = _qw.read_csv(item, **options)
    frame.insert(0, "source", pd.Series(str(item), index=frame.index, dtype="string"))
    frame.attrs = {}  # the notes and line numbers: a log's own, read with the pandas form
    return frame


def read_csv(logs, **options):
    """``quelvarwind.read_csv`` over each of ``logs`` (a glob pattern or a list of paths),
    as a lazy dask DataFrame with a partition per log, the keywords those of
    ``quelvarwind.read_csv``. The logs must share one layout: the columns and their types
    are those of the first log's first rows, read at once; the rest is read where the
    partitions are computed."""
    import dask
    import dask.dataframe as dd
    items = _items(logs)
    if any(isinstance(item, list) for item in items):
        raise ValueError("quelvarwind.dask.read_csv: each log is one file (CSV logs are not "
                         "merged)")
    _check_current_client(items)
    meta = _csv_part(_Head(items[0]), options).iloc[:0]
    parts = [dask.delayed(_csv_part)(item, options) for item in items]
    return dd.from_delayed(parts, meta=meta, divisions=None, verify_meta=True)


class _Head:
    """The first lines of a log, as a file object: enough for its header and its columns'
    types, read at once where the frame is built."""

    def __init__(self, path, size: int = 1 << 16):
        with open(path, "rb") as f:
            head = f.read(size)
        end = max(head.rfind(b"\n"), head.rfind(b"\r"))
        self._data = head if len(head) < size or end < 0 else head[:end + 1]
        self.name = str(path)

    def read(self, size: int = -1) -> bytes:
        chunk = self._data if size < 0 else self._data[:size]
        self._data = self._data[len(chunk):]
        return chunk


_MINUTE = 60_000_000_000  # nanoseconds


def _log_minutes(frame, name: str) -> tuple:
    """A log's minute means of the wind over the ground, by anemometer, as plain arrays (what
    a worker sends back, a few kB a log): the anemometers' names, and per minute the index of
    its anemometer among them (-1 where the log names none), the minute's start in
    nanoseconds, the mean's direction and speed, its count of readings, and where the frame
    has quality codes the count of flagged ones (suspect or failed: kept out of the mean), else
    None. Sorted by anemometer, then minute; each minute's readings in their order in the log,
    so that the means are those of grouping the frame with pandas, bit for bit."""
    import pandas as pd
    speed = frame["ground_speed"].to_numpy(np.float64)
    keep = ~np.isnan(speed)
    if isinstance(frame.index, pd.DatetimeIndex):
        kind = "utc" if frame.index.tz is not None else "naive"
    elif isinstance(frame.index, pd.TimedeltaIndex):
        kind = "of day"
    elif not len(frame):
        kind = None
    else:
        raise ValueError(f"quelvarwind.dask: {name} has no times, so no minutes")
    if kind is not None:
        ns = frame.index.asi8
        keep &= ns != np.iinfo(np.int64).min  # a reading without a time is in no minute
    if "sensor" in frame:
        codes, names = pd.factorize(frame["sensor"], sort=True)  # no name: -1, first
        names = [str(n) for n in names]
    else:
        codes, names = np.full(len(frame), -1, dtype=np.int64), []
    flagged = frame["qc"].isin([3, 4]).to_numpy()[keep] if "qc" in frame else None
    codes, speed = codes[keep], speed[keep]
    direction = frame["ground_dir"].to_numpy(np.float64)[keep]
    minute = ns[keep] // _MINUTE * _MINUTE if kind is not None else np.zeros(0, np.int64)
    order = np.lexsort((minute, codes))  # stable: a minute's readings keep their order
    codes, minute, direction, speed = codes[order], minute[order], direction[order], speed[order]
    starts = np.flatnonzero(np.r_[True, (codes[1:] != codes[:-1]) | (minute[1:] != minute[:-1])]) \
        if len(order) else np.zeros(0, np.int64)
    ends = np.r_[starts[1:], len(order)].astype(np.int64)
    if flagged is None:
        means = [_qw.mean_wind(direction[a:b], speed[a:b]) for a, b in zip(starts, ends)]
        counts = None
    else:
        flagged = flagged[order]
        good = ~flagged
        means = [_qw.mean_wind(direction[a:b][good[a:b]], speed[a:b][good[a:b]])
                 for a, b in zip(starts, ends)]
        counts = np.add.reduceat(flagged.astype(np.int64), starts) if len(starts) \
            else np.zeros(0, np.int64)
    return (kind, names, codes[starts].astype(np.int32), minute[starts],
            np.array([m.direction for m in means], dtype=np.float64),
            np.array([m.speed for m in means], dtype=np.float64),
            np.array([m.count for m in means], dtype=np.int64), counts)


def _batch_minutes(batch, options) -> list:
    """The minute means of each log of a batch, read on the worker that runs it."""
    return [_log_minutes(_qw.read_nmea(item, **options), _source(item)) for item in batch]


_MINUTE_COLUMNS = ["source", "sensor", "minute", "ground_dir", "ground_speed", "count"]


def _minute_frame(sources, logs):
    """The fleet's table from the logs' arrays, in the order of ``sources``."""
    import pandas as pd
    kinds = {log[0] for log in logs if log[0] is not None}
    if len(kinds) > 1:
        raise ValueError("quelvarwind.dask: the logs mix dated times and times of day: their "
                         "minutes are not of one clock")
    kind = kinds.pop() if kinds else "utc"
    rows = [len(log[2]) for log in logs]
    source = np.repeat(np.arange(len(logs)), rows)
    names = [np.array(log[1] + [None], dtype=object)[log[2]] for log in logs]  # -1: None
    ns = np.concatenate([log[3] for log in logs]) if logs else np.zeros(0, np.int64)
    if kind == "of day":
        minute = pd.Series(ns.view("timedelta64[ns]"))
    else:
        minute = pd.Series(ns.view("datetime64[ns]"))
        if kind == "utc":
            minute = minute.dt.tz_localize("UTC")
    frame = pd.DataFrame({
        "source": pd.Series(np.array(list(sources), dtype=object)[source], dtype="string"),
        "sensor": pd.Series(np.concatenate(names) if logs else [], dtype="string"),
        "minute": minute,
        "ground_dir": np.concatenate([log[4] for log in logs]) if logs else np.zeros(0),
        "ground_speed": np.concatenate([log[5] for log in logs]) if logs else np.zeros(0),
        "count": np.concatenate([log[6] for log in logs]) if logs else np.zeros(0, np.int64),
    }, columns=_MINUTE_COLUMNS)
    if any(log[7] is not None for log in logs):  # read with quality=True
        frame["flagged"] = np.concatenate([log[7] for log in logs])
    return frame


def minute_table(logs, *args, tasks: int = 0, **options):
    """The fleet's minute means of the wind over the ground (``quelvarwind.mean_wind`` of
    each minute's ``ground_dir`` and ``ground_speed``), by log and anemometer, as one pandas
    DataFrame: ``source`` (the log, named as ``read_nmea`` names it), ``sensor`` (the
    anemometer, <NA> where a log names none), ``minute`` (its start), ``ground_dir``,
    ``ground_speed`` and ``count``; sorted by log (in the order of ``logs``), anemometer and
    minute. ``logs`` and the keywords are those of ``read_nmea``; with ``quality=True`` the
    readings flagged suspect or failed (``qc`` 3 or 4) are left out of the means and counted
    in a ``flagged`` column (a minute of flagged readings only: count 0, NaN). Each log is read and
    reduced to its minutes where it is computed: on the current ``dask.distributed``
    client's workers (asked first, as ``check_workers`` asks), else on dask's local
    scheduler; only the minutes' arrays come back. The logs go in ``tasks`` batches (by
    default eight a worker, to even out the logs' lengths; at most one a log): a task costs
    a cluster a few milliseconds, more than a short log takes to read. The table is the
    same, bit for bit, however many workers and tasks."""
    import dask
    items = _items(logs)
    client = _current_client()
    if client is not None:
        check_workers(_paths(items), client)
    options = _nmea_options("minute_table", args, options)
    if not tasks:
        workers = (len(client.scheduler_info()["workers"]) if client is not None
                   else os.cpu_count() or 1)
        tasks = 8 * workers
    tasks = max(1, min(int(tasks), len(items)))
    bounds = np.linspace(0, len(items), tasks + 1).round().astype(int)
    batches = [items[a:b] for a, b in zip(bounds[:-1], bounds[1:])]
    parts = dask.compute(*[dask.delayed(_batch_minutes, pure=False)(b, options)
                           for b in batches])
    return _minute_frame(map(_source, items), [log for part in parts for log in part])


minute_table.__signature__ = _READ_NMEA.replace(parameters=[
    inspect.Parameter("logs", inspect.Parameter.POSITIONAL_OR_KEYWORD)] +
    list(_READ_NMEA.parameters.values())[1:] +
    [inspect.Parameter("tasks", inspect.Parameter.KEYWORD_ONLY, default=0)])


def minute_means(part):
    """A partition's minute means of the wind over the ground, by source and anemometer: a
    frame of ``read_nmea``'s partitions reduced as ``minute_table`` reduces each log."""
    import pandas as pd
    if not len(part):
        return _minute_frame([], [])
    sources = list(pd.unique(part["source"]))
    logs = [_log_minutes(part[part["source"] == s], s) for s in sources]
    return _minute_frame(sources, logs)


def _main(argv=None) -> int:
    """python3 -m quelvarwind.dask [--scheduler-file FILE | --scheduler ADDRESS] [--unit U]
    SHIP... : each SHIP a folder of its instruments' logs (*.log, merged by their stamps) or
    one log; the fleet's minute means over the ground as CSV, on the cluster given (else in
    this process)."""
    import argparse
    import sys
    parser = argparse.ArgumentParser(prog="python3 -m quelvarwind.dask", description=_main.__doc__)
    parser.add_argument("--scheduler-file", metavar="FILE",
                        help="the file `dask scheduler --scheduler-file` wrote")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler's address")
    parser.add_argument("--unit", default="m/s", choices=list(_qw._core.speed_units),
                        help="the speeds' unit (default %(default)s)")
    parser.add_argument("--timeout", type=float, default=60.0, metavar="SECONDS",
                        help="how long to wait for the scheduler (default %(default)g s)")
    parser.add_argument("ships", nargs="+", metavar="SHIP")
    args = parser.parse_args(argv)
    fleet = [sorted(_glob.glob(os.path.join(s, "*.log"))) if os.path.isdir(s) else s
             for s in args.ships]
    for ship, logs in zip(args.ships, fleet):
        if not logs:
            print(f"python3 -m quelvarwind.dask: {ship} is a folder without *.log files",
                  file=sys.stderr)
            return 2
    client = None
    if args.scheduler_file or args.scheduler:
        from distributed import Client
        client = Client(address=args.scheduler, scheduler_file=args.scheduler_file,
                        timeout=args.timeout)
    try:
        table = minute_table(fleet, unit=args.unit)
    except (RuntimeError, ValueError, OSError) as e:  # what a worker or a log lacks
        print(e, file=sys.stderr)
        return 2
    finally:
        if client is not None:
            client.close()
    sys.stdout.write(table.to_csv(index=False, float_format="%.17g"))
    return 0


if __name__ == "__main__":
    raise SystemExit(_main())
