"""Builds every test fixture into the folder given as the only argument.

Fixtures are written with astropy, which does not use CFITSIO, so the
library's readers are tested against files made independently of them.
Each area of the test suite keeps its own builder in a module fx_<area>.py
beside this script; such a module defines build(outdir).
"""
import glob
import importlib
import os
import sys


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    for path in sorted(glob.glob(os.path.join(here, "fx_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        importlib.import_module(name).build(outdir)


if __name__ == "__main__":
    main()
