"""Prints the dataset summary of an OIFITS file, computed from astropy's
reading of it, in the text of the library's format_oi_fits_summary.

    records_summary.py FILE

Only what the summary shows is taken: the tables of each type in file
order, found by their exact EXTNAME among the binary tables; the name
keywords; row counts; the repeat count of a data table's first
per-channel column; and, for each OI_WAVELENGTH table, the shortest and
longest EFF_WAVE in single precision, widened and scaled to nanometres.
"""
import sys

import numpy as np
from astropy.io import fits

TYPES = ("OI_ARRAY", "OI_WAVELENGTH", "OI_VIS", "OI_VIS2", "OI_T3")
CHANNEL_COLUMN = {"OI_VIS": "VISAMP", "OI_VIS2": "VIS2DATA", "OI_T3": "T3AMP"}
# The single-precision value nearest 1e11: the start of the search for the
# shortest wavelength.
NO_SHORTEST = np.float32(1e11)


def column(hdu, name):
    for col in hdu.columns:
        if col.name.upper() == name:
            return col
    raise KeyError(name)


def wavelength_range(hdu):
    shortest, longest = NO_SHORTEST, np.float32(0.0)
    values = hdu.data.field(column(hdu, "EFF_WAVE").name)
    for value in np.asarray(values, dtype=np.float32):
        # Strict comparisons: a NaN is never taken.
        if value < shortest:
            shortest = value
        if value > longest:
            longest = value
    return 1e9 * float(shortest), 1e9 * float(longest)


def summary(hdul):
    tables = {kind: [] for kind in TYPES}
    for hdu in hdul[1:]:
        if isinstance(hdu, fits.BinTableHDU):
            name = hdu.header.get("EXTNAME")
            if name in tables:
                tables[name].append(hdu)

    out = ["OIFITS data:\n"]
    out.append("  %d OI_ARRAY tables:\n" % len(tables["OI_ARRAY"]))
    for hdu in tables["OI_ARRAY"]:
        out.append("    ARRNAME='%s'  %d elements\n"
                   % (hdu.header["ARRNAME"], hdu.header["NAXIS2"]))
    out.append("  %d OI_WAVELENGTH tables:\n" % len(tables["OI_WAVELENGTH"]))
    for hdu in tables["OI_WAVELENGTH"]:
        low, high = wavelength_range(hdu)
        out.append("    INSNAME='%s'  %d channels  %7.1f-%7.1fnm\n"
                   % (hdu.header["INSNAME"], hdu.header["NAXIS2"], low, high))
    for kind in ("OI_VIS", "OI_VIS2", "OI_T3"):
        out.append("  %d %s tables:\n" % (len(tables[kind]), kind))
        for hdu in tables[kind]:
            nwave = column(hdu, CHANNEL_COLUMN[kind]).format.repeat
            out.append("    INSNAME='%s'  ARRNAME='%s'  DATE_OBS=%s\n"
                       "     %5d records x %3d wavebands\n"
                       % (hdu.header["INSNAME"], hdu.header.get("ARRNAME", ""),
                          hdu.header["DATE-OBS"], hdu.header["NAXIS2"], nwave))
    return "".join(out)


def main():
    with fits.open(sys.argv[1]) as hdul:
        sys.stdout.write(summary(hdul))
    return 0


if __name__ == "__main__":
    sys.exit(main())
