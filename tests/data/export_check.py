"""Reads what oix export or oix info --granules wrote as a pandas or JSON
user would, and compares it with the tables points_reference.py builds
from the files with astropy: every column, its unit, and every value (a
stored number as it reads back, bit for bit, a derived one within 1e-12
relative; no value as NaN).

    export_check.py [--granules] [--local-noon] [--criteria JSON] OUT IN...

OUT is the output (.csv: pandas.read_csv(OUT, comment="#"); .jsonl: a
line of units, then an object a row; .json: an object per file and
line, the granules in it); IN the files it was made of, in order.
--criteria gives the reference's criteria as JSON (ranges as lists).
Differences are printed, one line each; the exit status is 1 when there
is one.
"""
import json
import sys

import numpy as np
import pandas as pd

import points_reference as ref


# The columns whose unit is the file's, and the kind of table they come
# from: a file without rows of that kind says nothing of their unit.
FILE_UNITS = {"visamp": "OI_VIS", "visamperr": "OI_VIS", "fluxdata": "OI_FLUX",
              "fluxerr": "OI_FLUX"}


def _reference(paths, granules, local_noon, criteria):
    tables, units = [], None
    for p in paths:
        if granules:
            t, u = ref.granules(p, local_noon)
        else:
            t, u = ref.points(p, criteria)
        t = dict(t)
        t["file"] = np.full(len(next(iter(t.values()))), p)
        tables.append((t, u))
        units = units or dict(u)
    if not granules:
        for name, kind in FILE_UNITS.items():
            seen = [u[name] for t, u in tables if kind in set(t["kind"])]
            units[name] = seen[0] if seen and len(set(seen)) == 1 else ""
    names = ["file"] + [n for n in tables[0][0] if n != "file"]
    out = {n: np.concatenate([t[n] for t, _ in tables]) for n in names}
    return out, dict({"file": ""}, **units)


def _read_csv(path, spec):
    with open(path) as f:
        first = f.readline()
    if not first.startswith("# units: "):
        return None, None, ["the first line gives no units: %r" % first[:60]]
    units = json.loads(first[len("# units: "):])
    text = [n for n, code in spec.items() if code == "U"]
    df = pd.read_csv(path, comment="#", float_precision="round_trip",
                     dtype={n: str for n in text}, keep_default_na=False,
                     na_values={n: [""] for n in spec if spec[n] == "f"})
    return {n: df[n].to_numpy() for n in df.columns}, units, []


def _read_jsonl(path):
    with open(path) as f:
        lines = [json.loads(line) for line in f]
    units = lines[0].get("units")
    rows = lines[1:]
    names = list(units)
    return {n: [r[n] for r in rows] for n in names}, units, []


def _read_json(path, paths):
    with open(path) as f:
        objects = [json.loads(line) for line in f]
    problems = []
    if [o["file"] for o in objects] != list(paths):
        problems.append("files %s" % [o["file"] for o in objects])
    units = dict({"file": ""}, **objects[0]["units"])
    columns = {n: [] for n in units}
    for o in objects:
        for g in o["granules"]:
            columns["file"].append(o["file"])
            for n in units:
                if n != "file":
                    columns[n].append(g[n])
    return columns, units, problems


def main(argv):
    args = argv[1:]
    granules = local_noon = False
    criteria = None
    while args and args[0].startswith("--"):
        opt = args.pop(0)
        if opt == "--granules":
            granules = True
        elif opt == "--local-noon":
            local_noon = True
        elif opt == "--criteria":
            criteria = {k: tuple(v) if isinstance(v, list) else v
                        for k, v in json.loads(args.pop(0)).items()}
    out, paths = args[0], args[1:]
    want, want_units = _reference(paths, granules, local_noon, criteria)
    spec = dict(("file", "U") if n == "file" else (n, c)
                for n, c, _ in [("file", "U", "")] + (ref.GRANULE_COLUMNS if granules
                                                      else ref.COLUMNS))
    if out.endswith(".csv"):
        got, units, problems = _read_csv(out, spec)
    elif out.endswith(".jsonl"):
        got, units, problems = _read_jsonl(out)
    else:
        got, units, problems = _read_json(out, paths)
    if not out.endswith(".csv"):
        # JSON has no infinity: a number that is none is null.
        for name, w in want.items():
            if spec[name] == "f":
                want[name] = np.where(np.isfinite(w), w, np.nan)
    if got is not None:
        if units != want_units:
            problems.append("units %s, expected %s" % (units, want_units))
        if list(got) != list(want):
            problems.append("columns %s, expected %s" % (list(got), list(want)))
        for name, w in want.items():
            g = got.get(name)
            if g is None:
                continue
            if spec[name] == "f":
                g = np.array([np.nan if x is None else x for x in g], dtype=np.float64)
            elif spec[name] == "b":
                g = np.array([x in (True, "true") for x in g])
            elif spec[name] == "i":
                g = np.array(g, dtype=np.int64)
            else:
                g = np.array(["" if x is None else x for x in g], dtype=str)
            if g.shape != w.shape:
                problems.append("%s: %d rows, expected %d" % (name, len(g), len(w)))
            elif spec[name] == "f":
                # Stored values bit for bit, derived ones within 1e-12.
                derived = name in (ref.GRANULE_DERIVED if granules else ref.DERIVED)
                close = np.abs(g - w) <= 1e-12 * np.abs(w) if derived else g == w
                same = close | (np.isnan(g) & np.isnan(w))
                if not same.all():
                    i = int(np.nonzero(~same)[0][0])
                    problems.append("%s: row %d holds %r, expected %r" % (name, i, g[i], w[i]))
            elif not np.array_equal(g, w):
                i = int(np.nonzero(g != w)[0][0])
                problems.append("%s: row %d holds %r, expected %r" % (name, i, g[i], w[i]))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
