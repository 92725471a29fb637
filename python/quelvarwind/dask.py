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

    # Lambdas, which travel by value: a function of this module could not be loaded where
    # the package is missing, which is what is asked.
    has_package = lambda: __import__("importlib.util").util.find_spec("quelvarwind") is not None  # noqa: E731
    readable = lambda path: __import__("os").access(path, 4)  # noqa: E731  (os.R_OK)
    problems = [f"{w} has no quelvarwind package (install it where the workers run, or "
                f"put it on their PYTHONPATH)"
                for w, ok in ask(has_package).items() if not ok]
    for path in paths:
        for w, ok in ask(readable, str(path)).items():
            if not ok:
                problems.append(f"{w} cannot read {path} (each worker reads its logs itself: "
                                f"the paths must be on its machine)")
    if problems:
        raise RuntimeError("quelvarwind.dask: " + "; ".join(problems))


def _check_current_client(items) -> None:
    """check_workers, where a distributed client is current."""
    try:
        from distributed import default_client
        client = default_client()
    except (ImportError, ValueError):
        return  # no cluster: the local scheduler, in this process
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
    try:
        given = _READ_NMEA.bind(None, *args, **options).arguments
    except TypeError as error:
        raise TypeError(f"quelvarwind.dask.read_nmea: {error} (it takes the arguments of "
                        "quelvarwind.read_nmea)") from None
    options = {k: v for k, v in given.items() if k != "path_or_file"}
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


def minute_means(part):
    """A partition's minute means of the wind over the ground, by source and sensor: the
    recipe of docs/python.md, as a fleet's table."""
    import pandas as pd
    winds = part.dropna(subset=["ground_speed"])
    rows = []
    keys = ["source"] + (["sensor"] if "sensor" in winds else [])
    for key, group in winds.groupby(keys + [winds.index.floor("1min")], sort=True):
        mean = _qw.mean_wind(group.ground_dir, group.ground_speed)
        rows.append((*key, mean.direction, mean.speed, mean.count))
    return pd.DataFrame(rows, columns=keys + ["minute", "ground_dir", "ground_speed", "count"])


def _main(argv=None) -> int:
    """python3 -m quelvarwind.dask [--scheduler-file FILE | --scheduler ADDRESS] [--unit U]
    SHIP... : each SHIP a folder of its instruments' logs (*.log, merged by their stamps) or
    one log; the fleet's minute means over the ground as CSV, on the cluster given (else in
    this process)."""
    import argparse
    import sys
    parser = argparse.ArgumentParser(prog="python3 -m quelvarwind.dask", description=_main.__doc__)
    parser.add_argument("--scheduler-file")
    parser.add_argument("--scheduler")
    parser.add_argument("--unit", default="m/s")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("ships", nargs="+")
    args = parser.parse_args(argv)
    fleet = [sorted(_glob.glob(os.path.join(s, "*.log"))) if os.path.isdir(s) else s
             for s in args.ships]
    client = None
    if args.scheduler_file or args.scheduler:
        from distributed import Client
        client = Client(address=args.scheduler, scheduler_file=args.scheduler_file,
                        timeout=args.timeout)
    try:
        frame = read_nmea(fleet, unit=args.unit)
        import pandas as pd
        meta = pd.DataFrame({"source": pd.Series(dtype="string"), "sensor": pd.Series(dtype="string"),
                             "minute": pd.Series(dtype="datetime64[ns, UTC]"),
                             "ground_dir": pd.Series(dtype=float), "ground_speed": pd.Series(dtype=float),
                             "count": pd.Series(dtype=int)})
        table = frame.map_partitions(minute_means, meta=meta).compute()
    except RuntimeError as e:
        print(e, file=sys.stderr)
        return 2
    finally:
        if client is not None:
            client.close()
    sys.stdout.write(table.to_csv(index=False, float_format="%.17g"))
    return 0


if __name__ == "__main__":
    raise SystemExit(_main())
