"""Fixtures of the points and granules (oiscience.h): files whose data the
table must leave out or mark, each with a note, written with astropy (no
CFITSIO).  Unless said otherwise a table is of revision 2, on the array
VLTI (stations A0, B2, C1 as 1-3) and the instrument SPECTRO_K of 4
channels (2.0 ... 2.3 um) of oifits2_tables, 3 rows, mandatory columns
only.

  xs_odd.fits     one data table per fault, in this order (HDU numbers from
                  1, the primary being 1; OI_TARGET 2, OI_ARRAY 3,
                  OI_WAVELENGTH SPECTRO_K 4, ODD_K 5, TINY_K 6):
                   7  OI_VIS2 of INSNAME NO_SUCH: no OI_WAVELENGTH
                   8  OI_VIS2 of ARRNAME NO_SUCH: no OI_ARRAY
                   9  OI_VIS2, coordinates NaN (row 1), infinite (row 2)
                      and zero (row 3)
                  10  OI_VIS2 of ODD_K, whose EFF_WAVE are 0, 2.1 um, NaN
                      and -2.3 um (and EFF_BAND 0 at 2.1 um)
                  11  OI_T3, U2COORD infinite in row 2
                  12  OI_VIS2, STA_INDEX 9 (not in OI_ARRAY) in row 1, and
                      TARGET_ID 7 (not in OI_TARGET) in row 3
                  13  OI_VIS2 whose VIS2DATA and VIS2ERR hold 3 values a
                      row for SPECTRO_K's 4 channels
                  14  OI_VIS of one row on TINY_K (one channel of EFF_WAVE
                      1e-45 m, a float subnormal), baseline 1.4e300 m: a
                      spatial frequency beyond a double
                  15  OI_FLUX without STA_INDEX, MJD NaN in row 2
  xs_noarray.fits no OI_ARRAY at all; OI_VIS2 and OI_T3 (3 rows each)
  xs_many.fits    2000 OI_VIS2 tables of one row each on array VLTI_X,
                  which the file lacks
"""
import numpy as np
from astropy.io import fits

import oifits2_tables as t2

NWAVE = 4

FIXTURES = {
    "xs_odd.fits": "points: a data table per fault, each left out or marked",
    "xs_noarray.fits": "points: no OI_ARRAY, stations by number",
    "xs_many.fits": "points: 2000 data tables naming a missing array",
}


def _primary():
    return t2.primary_hdu(optional=False)


def _base():
    tiny = t2.wavelength_hdu("TINY_K", nwave=1, optional=False,
                             values={"EFF_WAVE": [1e-45], "EFF_BAND": [1e-46]})
    return [
        _primary(),
        t2.target_hdu(optional=False),
        t2.array_hdu(optional=False),
        t2.wavelength_hdu(nwave=NWAVE, optional=False),
        t2.wavelength_hdu("ODD_K", nwave=NWAVE, optional=False, values={
            "EFF_WAVE": [0.0, 2.1e-6, np.nan, -2.3e-6],
            "EFF_BAND": [1e-7, 0.0, 1e-7, 1e-7]}),
        tiny,
    ]


def _odd():
    hdus = _base()
    vis2 = lambda **kw: t2.data_hdu("OI_VIS2", nwave=NWAVE, optional=False, **kw)
    hdus.append(vis2(insname="NO_SUCH"))
    hdus.append(vis2(arrname="NO_SUCH"))
    hdus.append(vis2(values={"UCOORD": [np.nan, np.inf, 0.0],
                             "VCOORD": [1.0, 2.0, 0.0]}))
    hdus.append(vis2(insname="ODD_K"))
    t3 = t2.data_hdu("OI_T3", nwave=NWAVE, optional=False)
    t3.data["U2COORD"][1] = np.inf
    hdus.append(t3)
    hdus.append(vis2(values={"STA_INDEX": np.array([[9, 2], [1, 3], [2, 3]], np.int16),
                             "TARGET_ID": [1, 2, 7]}))
    hdus.append(vis2(forms={"VIS2DATA": "3D", "VIS2ERR": "3D"},
                     values={"VIS2DATA": np.zeros((3, 3)), "VIS2ERR": np.zeros((3, 3))}))
    hdus.append(t2.data_hdu("OI_VIS", insname="TINY_K", nrows=1, nwave=1, optional=False,
                            values={"UCOORD": [1e300], "VCOORD": [1e300]}))
    flux = t2.flux_hdu(nwave=NWAVE, optional=False, drop=("STA_INDEX",))
    flux.data["MJD"][1] = np.nan
    hdus.append(flux)
    return hdus


def _noarray():
    return [_primary(), t2.target_hdu(optional=False),
            t2.wavelength_hdu(nwave=NWAVE, optional=False),
            t2.data_hdu("OI_VIS2", nwave=NWAVE, optional=False),
            t2.data_hdu("OI_T3", nwave=NWAVE, optional=False)]


def _many():
    one = t2.data_hdu("OI_VIS2", arrname="VLTI_X", nrows=1, nwave=NWAVE, optional=False)
    hdus = [_primary(), t2.target_hdu(optional=False), t2.array_hdu(optional=False),
            t2.wavelength_hdu(nwave=NWAVE, optional=False)]
    for i in range(2000):
        h = fits.BinTableHDU(data=one.data.copy(), header=one.header.copy())
        h.header["EXTVER"] = i + 1
        h.data["MJD"][0] = t2.MJD0 + i / 1440.0
        hdus.append(h)
    return hdus


def build(outdir):
    t2.write(outdir, "xs_odd.fits", _odd())
    t2.write(outdir, "xs_noarray.fits", _noarray())
    t2.write(outdir, "xs_many.fits", _many())
