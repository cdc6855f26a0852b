"""Writes the small OIFITS files of the Python tests into the folder given
as the only argument.

Run under an interpreter with astropy (Debian's /usr/bin/python3): the files
are made without CFITSIO, so the modules are tested on files that the
library itself did not write.

  small.fits     OI_TARGET (ALPHA, BETA), OI_ARRAY A1 (stations 1 and 2),
                 OI_WAVELENGTH I1 (3 ascending channels), OI_VIS2 (2 rows)
                 and OI_T3 (1 row), all of them consistent: every check
                 passes.
  faulty.fits    one or more breaches for each of the six checks, and more
                 than ten for the wavelength order, so that the reports
                 carry the truncation line.
  no_t3.fits     small.fits without its OI_T3 table.
  no_target.fits an OI_ARRAY table but no OI_TARGET: the read fails once
                 the file is open.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, os.pardir, os.pardir, "tests", "data"))
from oifits_tables import (array_hdu, data_hdu, target_hdu,  # noqa: E402
                           wavelength_hdu, write)

DATE = "2024-05-01"
EXTVER = [("EXTVER", 1)]


def array_table(arrname, stations):
    """stations: (sta_index, tel_name, sta_name) triples."""
    return array_hdu(
        arrname, [(tel, sta, index) for index, tel, sta in stations],
        xyz=(1.0, 2.0, 3.0), keys=EXTVER,
        values={"STAXYZ": [[float(s[0]), 2.0 * s[0], -0.5]
                           for s in stations]})


def wavelength_table(insname, waves):
    return wavelength_hdu(insname, waves, band=5e-8, keys=EXTVER)


def data_table(extname, arrname, insname, rows, nwave, values):
    """rows: dicts of one row's cells, keyed by lower-case column name;
    values: whole columns by TTYPE."""
    n = len(rows)
    columns = dict((key.upper(), np.array([r[key] for r in rows]))
                   for key in rows[0])
    columns["MJD"] = [60431.0] * n
    columns.update(values)
    return data_hdu(extname, insname, arrname, DATE, n, nwave,
                    values=columns, keys=EXTVER)


def vis2_table(arrname, insname, rows, nwave):
    """rows: dicts with target_id, sta_index (2), vis2err, flag."""
    n = len(rows)
    return data_table("OI_VIS2", arrname, insname, rows, nwave, {
        "VIS2DATA": np.full((n, nwave), 0.5),
        "UCOORD": [10.0] * n,
        "VCOORD": [20.0] * n,
    })


def t3_table(arrname, insname, rows, nwave):
    """rows: dicts with target_id, sta_index (3), t3amp, t3amperr, flag."""
    n = len(rows)
    return data_table("OI_T3", arrname, insname, rows, nwave, {
        "T3PHI": np.zeros((n, nwave)),
        "T3PHIERR": np.ones((n, nwave)),
        "U1COORD": [1.0] * n,
        "V1COORD": [2.0] * n,
        "U2COORD": [3.0] * n,
        "V2COORD": [4.0] * n,
    })


def build(outdir):
    stations = [(1, "T1", "S1"), (2, "T2", "S2")]
    good3 = [False] * 3
    small = [
        target_hdu([(1, "ALPHA"), (2, "BETA")]),
        array_table("A1", stations),
        wavelength_table("I1", [1.5e-6, 1.6e-6, 1.7e-6]),
        vis2_table("A1", "I1", [
            dict(target_id=1, sta_index=[1, 2], vis2err=[0.1] * 3,
                 flag=good3),
            dict(target_id=2, sta_index=[2, 1], vis2err=[0.1] * 3,
                 flag=good3),
        ], 3),
        t3_table("A1", "I1", [
            dict(target_id=1, sta_index=[1, 2, 1], t3amp=[0.9] * 3,
                 t3amperr=[0.1] * 3, flag=good3),
        ], 3),
    ]
    write(outdir, "small.fits", small)
    write(outdir, "no_t3.fits", small[:-1])

    # Twelve falling channels: eleven wavelength-order breaches.
    nwave = 12
    good = [False] * nwave
    write(outdir, "faulty.fits", [
        # A repeated name (the later row is the breach); case differs in
        # the third, which is no repeat.
        target_hdu([(1, "ALPHA"), (2, "ALPHA"), (3, "alpha")]),
        array_table("A1", stations),
        wavelength_table("I1", list(np.linspace(2.4e-6, 1.3e-6, nwave))),
        vis2_table("A1", "I1", [
            # Target 9 and station 7 do not exist; a negative error in an
            # unflagged channel, and one in a flagged channel.
            dict(target_id=9, sta_index=[1, 7],
                 vis2err=[-0.1, -0.1] + [0.1] * (nwave - 2),
                 flag=[False, True] + [False] * (nwave - 2)),
        ], nwave),
        t3_table("A1", "I1", [
            # 1.5 - 1 exceeds 0.4 in the first channel only.
            dict(target_id=1, sta_index=[1, 2, 2],
                 t3amp=[1.5] * nwave,
                 t3amperr=[0.4] + [0.6] * (nwave - 1), flag=good),
        ], nwave),
    ])

    write(outdir, "no_target.fits", [array_table("A1", stations)])


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    build(sys.argv[1])
