"""Checks the output of a transform against its inputs with astropy: each
expression after "--" must be true, evaluated with h (the output's
HDUList), src (the inputs' HDULists, in the order given with --in), np and
fits in scope, and the helper t(hdus, extname, **keywords): the tables of
that EXTNAME whose header has those values (t(h, 'OI_VIS2', INSNAME='K')).
Prints each failing expression (or the exception it raised) and exits 1
when any fails.

    transform_check.py out.fits --in a.fits --in b.fits -- \\
        "np.array_equal(h['OI_TARGET'].data['TARGET_ID'], [1, 2, 3])"
"""
import sys

import numpy as np
from astropy.io import fits


def tables(hdus, extname, **keywords):
    return [x for x in hdus[1:] if x.header.get("EXTNAME") == extname and
            all(x.header.get(k.replace("_", "-") if k == "DATE_OBS" else k) == v
                for k, v in keywords.items())]


def main(args):
    out, inputs = args[0], []
    rest = args[1:]
    while rest and rest[0] == "--in":
        inputs.append(rest[1])
        rest = rest[2:]
    if not rest or rest[0] != "--":
        sys.exit(__doc__)
    exprs = rest[1:]
    failed = 0
    with fits.open(out) as h:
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
    main(sys.argv[1:])
