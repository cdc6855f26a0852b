"""Finds, with astropy alone, what each conformity check must report for
one OIFITS file, so that the checks run on real files are compared with an
answer that neither CFITSIO nor the library's readers produced.

Usage: check_oracle.py FILE

Prints, for each check in a fixed order, a line "<check> <count>" followed
by one line per kept location (the first nine, then "[List truncated]"
once there are ten or more), each prefixed by "  ".
"""
import sys

import numpy as np
from astropy.io import fits


def tables(hdul, extname):
    return [h for h in hdul[1:]
            if isinstance(h, fits.BinTableHDU)
            and h.header.get("EXTNAME") == extname]


def rows(table):
    return table.data if table.data is not None else []


def report(name, locations):
    print("%s %d" % (name, len(locations)))
    kept = locations[:9]
    if len(locations) >= 10:
        kept.append("[List truncated]")
    for text in kept:
        print("  " + text[:70])


def main(path):
    hdul = fits.open(path)
    targets = tables(hdul, "OI_TARGET")[0]
    data = [(kind, tables(hdul, kind)) for kind in ("OI_VIS", "OI_VIS2", "OI_T3")]

    seen, found = set(), []
    for row in rows(targets):
        name = row["TARGET"].rstrip()
        if name in seen:
            found.append("TARGET_ID=%d  TARGET='%s'" % (row["TARGET_ID"], name))
        seen.add(name)
    report("check_unique_targets", found)

    ids = set(int(t) for t in rows(targets)["TARGET_ID"]) if len(rows(targets)) else set()
    found = []
    for kind, tabs in data:
        for ordinal, tab in enumerate(tabs, 1):
            for r, row in enumerate(rows(tab), 1):
                if int(row["TARGET_ID"]) not in ids:
                    found.append("%s #%d record %d" % (kind, ordinal, r))
    report("check_targets_present", found)

    # A data table's array is the first OI_ARRAY bearing its ARRNAME.
    stations = {}
    for arr in tables(hdul, "OI_ARRAY"):
        stations.setdefault(arr.header["ARRNAME"],
                            set(int(s) for s in rows(arr)["STA_INDEX"]))
    found = []
    for kind, tabs in data:
        for ordinal, tab in enumerate(tabs, 1):
            arrname = tab.header.get("ARRNAME", "")
            if not arrname:
                continue
            known = stations.get(arrname, set())
            for r, row in enumerate(rows(tab), 1):
                for s in row["STA_INDEX"]:
                    if int(s) not in known:
                        found.append("%s #%d record %d" % (kind, ordinal, r))
    report("check_elements_present", found)

    errors = {"OI_VIS": ("VISAMPERR", "VISPHIERR"), "OI_VIS2": ("VIS2ERR",),
              "OI_T3": ("T3AMPERR", "T3PHIERR")}
    found = []
    for kind, tabs in data:
        for ordinal, tab in enumerate(tabs, 1):
            for r, row in enumerate(rows(tab), 1):
                flag = np.atleast_1d(row["FLAG"])
                negative = np.zeros(flag.shape, dtype=bool)
                for column in errors[kind]:
                    negative |= np.atleast_1d(row[column]).astype(np.float64) < 0
                for j in np.nonzero(negative & ~flag)[0]:
                    found.append("%s #%d record %d channel %d"
                                 % (kind, ordinal, r, j + 1))
    report("check_flagging", found)

    found = []
    for ordinal, tab in enumerate(tables(hdul, "OI_T3"), 1):
        for r, row in enumerate(rows(tab), 1):
            flag = np.atleast_1d(row["FLAG"])
            amp = np.atleast_1d(row["T3AMP"]).astype(np.float64)
            err = np.atleast_1d(row["T3AMPERR"]).astype(np.float64)
            for j in np.nonzero((amp - 1.0 > err) & ~flag)[0]:
                found.append("OI_T3 #%d record %d channel %d" % (ordinal, r, j + 1))
    report("check_t3amp", found)

    found = []
    for tab in tables(hdul, "OI_WAVELENGTH"):
        w = np.asarray(rows(tab)["EFF_WAVE"], dtype=np.float32)
        for i in range(1, len(w)):
            if w[i - 1] > w[i] or (i + 1 < len(w) and w[i] > w[i + 1]):
                found.append("OI_WAVELENGTH INSNAME=%s channel %d"
                             % (tab.header["INSNAME"], i + 1))
    report("check_waveorder", found)


if __name__ == "__main__":
    main(sys.argv[1])
