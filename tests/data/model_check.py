"""Checks a FITS file with astropy: each argument after the file name is a
Python expression that must be true, evaluated with h (the HDUList, opened
with its checksums verified), np and fits in scope.  Prints each failing
expression (or the exception it raised) and exits 1 when any fails.

    model_check.py out.fits "h['OI_VIS2'].data['VIS2DATA'].shape == (2, 3)"

A file made from others (a merge, a filter) is checked against them:
"--in FILE" options before the expressions open them as src[0], src[1],
..., and t(hdus, extname, **keywords) gives the tables of that EXTNAME
whose header has those values (t(h, 'OI_VIS2', INSNAME='K')).

    model_check.py out.fits --in a.fits -- "len(t(h, 'OI_VIS2')) == 2"
"""
import sys
import warnings

import numpy as np
from astropy.io import fits


def tables(hdus, extname, **keywords):
    return [x for x in hdus[1:] if x.header.get("EXTNAME") == extname and
            all(x.header.get(k) == v for k, v in keywords.items())]


def main():
    path, exprs = sys.argv[1], sys.argv[2:]
    inputs = []
    while exprs[:1] == ["--in"]:
        inputs.append(exprs[1])
        exprs = exprs[2:]
    if exprs[:1] == ["--"]:
        exprs = exprs[1:]
    failed = 0
    with warnings.catch_warnings():
        # A checksum that does not verify is a failure, not a warning.
        warnings.simplefilter("error", fits.verify.VerifyWarning)
        warnings.filterwarnings("error", message=".*[Cc]hecksum.*")
        with fits.open(path, checksum=True) as h:
            src = [fits.open(p) for p in inputs]
            scope = {"h": h, "src": src, "np": np, "fits": fits, "t": tables}
            for expr in exprs:
                try:
                    ok = bool(eval(expr, scope))
                    why = "false"
                except Exception as e:  # report and go on
                    ok, why = False, "%s: %s" % (type(e).__name__, e)
                if not ok:
                    failed += 1
                    print("FAILED (%s): %s" % (why, expr))
            for s in src:
                s.close()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
