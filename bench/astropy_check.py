"""The six conformity checks of the library, done with astropy and numpy.

    astropy_check.py [--totals] FILE...

For each file it reads the OIFITS tables and prints one line per check, as
a user would who checks an archive without the library.  With --totals it
prints instead, at the end, "CHECK COUNT" with the number of breaches each
check found over all files, which the benchmark compares with what the
library finds, so both are known to do the same work.

The rules are those of the library's checks: duplicate target names; data
rows naming a missing TARGET_ID; station indexes missing from the array a
table names (every index, when the array itself is missing; none when the
table names no array); unflagged channels with a negative error; unflagged
T3AMP above 1 by more than its error; and wavelengths out of ascending
order, counted per channel as the library counts them.
"""
import sys
from collections import Counter

import numpy as np
from astropy.io import fits

CHECKS = ["check_unique_targets", "check_targets_present",
          "check_elements_present", "check_flagging", "check_t3amp",
          "check_waveorder"]
DATA_TABLES = ("OI_VIS", "OI_VIS2", "OI_T3")
ERRORS = {"OI_VIS": ("VISAMPERR", "VISPHIERR"), "OI_VIS2": ("VIS2ERR",),
          "OI_T3": ("T3AMPERR", "T3PHIERR")}


def text(header, key):
    value = header.get(key, "")
    return value.rstrip() if isinstance(value, str) else str(value)


def check_file(path):
    tables = {name: [] for name in ("OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH")
              + DATA_TABLES}
    with fits.open(path) as hdul:
        for hdu in hdul[1:]:
            name = hdu.header.get("EXTNAME")
            if name in tables:
                tables[name].append((hdu.header, hdu.data))

        found = dict.fromkeys(CHECKS, 0)
        header, targets = tables["OI_TARGET"][0]
        names = np.array(targets["TARGET"]) if targets is not None else np.array([])
        ids = np.array(targets["TARGET_ID"]) if targets is not None else np.array([], int)
        found["check_unique_targets"] = len(names) - len(np.unique(names))

        stations = {}
        for header, data in tables["OI_ARRAY"]:
            arrname = text(header, "ARRNAME")
            if arrname not in stations:   # the first table of a name counts
                stations[arrname] = (np.array(data["STA_INDEX"])
                                     if data is not None else np.array([], int))

        for kind in DATA_TABLES:
            for header, data in tables[kind]:
                if data is None or len(data) == 0:
                    continue
                tid = np.array(data["TARGET_ID"])
                found["check_targets_present"] += int(
                    np.count_nonzero(~np.isin(tid, ids)))
                arrname = text(header, "ARRNAME")
                if arrname:
                    sta = np.array(data["STA_INDEX"])
                    if arrname in stations:
                        found["check_elements_present"] += int(
                            np.count_nonzero(~np.isin(sta, stations[arrname])))
                    else:
                        found["check_elements_present"] += sta.size
                unflagged = ~np.array(data["FLAG"], dtype=bool)
                negative = np.zeros(unflagged.shape, dtype=bool)
                for column in ERRORS[kind]:
                    negative |= np.array(data[column]) < 0
                found["check_flagging"] += int(
                    np.count_nonzero(negative & unflagged))
                if kind == "OI_T3":
                    amp = np.array(data["T3AMP"])
                    err = np.array(data["T3AMPERR"])
                    found["check_t3amp"] += int(
                        np.count_nonzero(unflagged & (amp - 1.0 > err)))

        for header, data in tables["OI_WAVELENGTH"]:
            if data is None or len(data) < 2:
                continue
            wave = np.array(data["EFF_WAVE"], dtype=np.float32)
            drop = wave[:-1] > wave[1:]          # drop[k]: channel k+1 < k
            # Channel i (from the second) breaches when it is below the one
            # before it or above the one after it.
            breach = drop.copy()
            breach[:-1] |= drop[1:]
            found["check_waveorder"] += int(np.count_nonzero(breach))
    return found


def main(argv):
    totals_only = "--totals" in argv
    files = [a for a in argv if a != "--totals"]
    totals = Counter()
    for path in files:
        found = check_file(path)
        totals.update(found)
        if not totals_only:
            failed = sum(1 for c in CHECKS if found[c])
            print("%s: %d checks: %d passed, %d failed"
                  % (path, len(CHECKS), len(CHECKS) - failed, failed))
            for c in CHECKS:
                print("%s: %s" % (c, "%d breaches" % found[c] if found[c]
                                  else "passed"))
    if totals_only:
        for c in CHECKS:
            print(c, totals[c])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
