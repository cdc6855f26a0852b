"""Checks a FITS file with astropy: each argument after the file name is a
Python expression that must be true, evaluated with h (the HDUList, opened
with its checksums verified), np and fits in scope.  Prints each failing
expression (or the exception it raised) and exits 1 when any fails.

    model_check.py out.fits "h['OI_VIS2'].data['VIS2DATA'].shape == (2, 3)"
"""
import sys
import warnings

import numpy as np
from astropy.io import fits


def main():
    path, exprs = sys.argv[1], sys.argv[2:]
    failed = 0
    with warnings.catch_warnings():
        # A checksum that does not verify is a failure, not a warning.
        warnings.simplefilter("error", fits.verify.VerifyWarning)
        warnings.filterwarnings("error", message=".*[Cc]hecksum.*")
        with fits.open(path, checksum=True) as h:
            for expr in exprs:
                try:
                    ok = bool(eval(expr, {"h": h, "np": np, "fits": fits}))
                    why = "false"
                except Exception as e:  # report and go on
                    ok, why = False, "%s: %s" % (type(e).__name__, e)
                if not ok:
                    failed += 1
                    print("FAILED (%s): %s" % (why, expr))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
