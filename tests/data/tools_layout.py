"""Describes the tables of a FITS file, one line each, as read by astropy:

    EXTNAME N rows revision R [extver E] [INSNAME=...] [ARRNAME=...]
        [C channels]

and then one line listing the unflagged channels whose error (VISAMPERR,
VISPHIERR, VIS2ERR, T3AMPERR or T3PHIERR) is negative, as
"TABLE row R channel C" (1-based), or "none".

    tools_layout.py FILE
"""
import sys

import numpy as np
from astropy.io import fits

CHANNEL_COLUMN = {"OI_VIS": "VISAMP", "OI_VIS2": "VIS2DATA", "OI_T3": "T3AMP"}
ERROR_COLUMNS = {"OI_VIS": ("VISAMPERR", "VISPHIERR"),
                 "OI_VIS2": ("VIS2ERR",), "OI_T3": ("T3AMPERR", "T3PHIERR")}


def main():
    negative = []
    with fits.open(sys.argv[1]) as hdul:
        for hdu in hdul[1:]:
            h = hdu.header
            words = [h.get("EXTNAME", "?"), "%d rows" % h["NAXIS2"],
                     "revision %s" % h.get("OI_REVN")]
            if "EXTVER" in h:
                words.append("extver %d" % h["EXTVER"])
            for key in ("INSNAME", "ARRNAME"):
                if key in h:
                    words.append("%s=%s" % (key, h[key]))
            kind = h.get("EXTNAME")
            if kind in CHANNEL_COLUMN:
                words.append("%d channels"
                             % hdu.columns[CHANNEL_COLUMN[kind]].format.repeat)
                flags = np.asarray(hdu.data["FLAG"], dtype=bool)
                bad = np.zeros(flags.shape, dtype=bool)
                for name in ERROR_COLUMNS[kind]:
                    bad |= np.asarray(hdu.data[name]) < 0
                for row, channel in zip(*np.nonzero(bad & ~flags)):
                    negative.append("%s row %d channel %d"
                                    % (kind, row + 1, channel + 1))
            print(" ".join(words))
    print("negative unflagged errors: " + (", ".join(negative) or "none"))


if __name__ == "__main__":
    main()
