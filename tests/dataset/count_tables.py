"""Prints what astropy sees in one FITS file, for the corpus test.

One line "<EXTNAME> <n>" per OIFITS table type, counting the binary-table
extensions whose EXTNAME is exactly that name, then "OI_TARGET_ROWS <n>",
the row count of the first OI_TARGET table (0 when there is none).
"""
import sys

from astropy.io import fits

KINDS = ["OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH", "OI_VIS", "OI_VIS2",
         "OI_T3"]


def main():
    counts = dict((kind, 0) for kind in KINDS)
    target_rows = None
    with fits.open(sys.argv[1], memmap=False) as hdus:
        for hdu in hdus[1:]:
            if not isinstance(hdu, fits.BinTableHDU):
                continue
            name = hdu.header.get("EXTNAME")
            if name in counts:
                counts[name] += 1
            if name == "OI_TARGET" and target_rows is None:
                target_rows = hdu.header["NAXIS2"]
    for kind in KINDS:
        print("%s %d" % (kind, counts[kind]))
    print("OI_TARGET_ROWS %d" % (target_rows or 0))


if __name__ == "__main__":
    main()
