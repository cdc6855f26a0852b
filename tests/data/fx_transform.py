"""Fixtures of merge, filter and convert: small files written with astropy
(no CFITSIO), one or two for each rule, named in FIXTURES with what each
is for.  Unless said otherwise a file is of revision 2, with the array VLTI
(stations A0, B2, C1 as 1-3) and the instrument SPECTRO_K of 4 channels
(2.0, 2.1, 2.2, 2.3 um) of oifits2_tables, and only mandatory columns.

Merging (xm_):
  xm_a          targets 1 'HD 100546', 2 'HD 101531' (with MAG_K, a column
                of no standard); OI_VIS2 of 3 rows (targets 1, 2, 1; with
                VIS2_RAW 4D, of no standard), OI_T3 of 2 rows (2, 1);
                primary OBSERVER 'Observer A', PROG_ID, AUTHOR,
                DATE-OBS 2023-03-05T02:10:00
  xm_b          targets 5 'HD 999', 7 'hd100546' (0.5 arcsec east of 'HD
                100546', another SPECTYP), 9 'HD 101531' (as in xm_a), no
                MAG_K; arrays VLTI (stations U1-U3: not xm_a's) and VLTI_2
                (D0, H0, G1); the instrument of xm_a; OI_VIS2 on VLTI
                (targets 5, 7, 9), OI_T3 on VLTI_2 (9, 7); primary OBSERVER
                'Observer B', PROG_ID as xm_a, no AUTHOR, DATE-OBS
                2023-03-01T00:00:00, HIERARCH ESO QC ONLY B
  xm_far        'HD100546' 10 arcsec north of xm_a's 'HD 100546'
  xm_equinox    'HD 100546' at xm_a's position, EQUINOX 1950
  xm_corr_a     OI_VIS2 of 3 rows naming CORR_K (CORRINDX 1, 5, 9), CORR_K
                of NDATA 12 with the pairs (1, 2), (5, 12); an OI_INSPOL of
                SPECTRO_K valid from MJD 60010.09 to 60010.15
  xm_corr_b     OI_VIS2 of 2 rows naming CORR_K (1, 5), CORR_K of NDATA 8
                with (1, 8), (3, 4), (2, 7); an OI_INSPOL as xm_corr_a's but
                a day later
  xm_rev1       revision 1: the target 'HD 100546' at xm_a's position,
                VLTI, SPECTRO_K of 4 channels, OI_VIS2 of 2 rows; an empty
                primary header
  xm_scaled_target
                targets 1 'HD 100546' (xm_a's position), 2 'HD 7' (RA 7.5,
                dec 7.25), RAEP0 stored as J with TSCAL 1e-7; OI_VIS2 of 2
                rows (targets 2, 1)
  xm_scaled_corr
                xm_corr_b with CORR stored as I with TSCAL 2^-15: the
                correlations -3277, -6554, -9830 / 32768

Converting (xc_, revision 1):
  xc_rev1       primary OBSERVER 'Someone' only; one target 'HD 100546';
                VLTI; SPECTRO_K of 3 channels; OI_VIS2 without ARRNAME
                (DATE-OBS 2024-01-03), OI_T3 on VLTI (2024-01-02)
  xc_arrays     two arrays, VLTI and CHARA; OI_VIS2 without ARRNAME
  xc_noarray    no OI_ARRAY; OI_VIS2 without ARRNAME

Filtering (xf_):
  xf_rows       targets 1 'HD 100546', 2 'HD 101531', 3 'HD 999'; OI_VIS2
                of 6 rows: targets 1, 2, 3, 1, 2, 3, MJD 60000.0 + 0.1 a
                row, baselines 10, 20, ... 60 m, row 3 flagged in every
                channel, row 5 in channels 1 and 2, VIS2_RAW 4D (per
                channel, of no standard) and AIRMASS D (of no standard);
                OI_T3 of 4 rows, targets 1, 1, 2, 3, whose three baselines
                are 30/10/31.6, 30/20/50, 10/50/40 and 20/15/35 m (longest
                31.6, 50, 50, 35); OI_FLUX of 2 rows, targets 1, 2
"""
import os

import numpy as np
from astropy.io import fits

import oifits2_tables as t2
import oifits_tables as t1
from fx_bridge import cards, column_card
from fx_oifits2 import numbered

NWAVE = 4
RA = [165.0806, 165.4725]
DEC = [-70.1953, -69.9012]

FIXTURES = {
    "xm_a.fits": "merge: targets, arrays, primary keywords (first input)",
    "xm_b.fits": "merge: unified, renumbered and new targets, renamed arrays",
    "xm_far.fits": "merge: a target name 10 arcsec away",
    "xm_equinox.fits": "merge: a target name of another EQUINOX",
    "xm_corr_a.fits": "merge: OI_CORR and OI_INSPOL joined (first input)",
    "xm_corr_b.fits": "merge: OI_CORR and OI_INSPOL joined (second input)",
    "xm_rev1.fits": "merge: a revision-1 input of a revision-2 merge",
    "xm_scaled_target.fits": "merge: a scaled RAEP0 joined to unscaled ones",
    "xm_scaled_corr.fits": "merge: a scaled CORR joined to an unscaled one",
    "xc_rev1.fits": "convert: revision 1 to 2, values derived and given",
    "xc_arrays.fits": "convert: two arrays, a data table without ARRNAME",
    "xc_noarray.fits": "convert: no OI_ARRAY",
    "xf_rows.fits": "filter: rows by target, MJD, baseline and flags",
}


def _primary(**values):
    keys = values.pop("keys", ())
    return t2.primary_hdu(optional=False, values=values, keys=keys)


def _merge_a():
    return [
        _primary(OBSERVER="Observer A",
                 keys=[("PROG_ID", "0110.C-0123(A)"), ("AUTHOR", "A. N. Author")]),
        t2.target_hdu(optional=False, values={"RAEP0": RA, "DECEP0": DEC},
                      extra=[("MAG_K", "E", None, [5.5, 6.25])]),
        t2.array_hdu(optional=False),
        t2.wavelength_hdu(nwave=NWAVE, optional=False),
        t2.data_hdu("OI_VIS2", nrows=3, nwave=NWAVE, optional=False,
                    values={"TARGET_ID": [1, 2, 1]},
                    extra=[("VIS2_RAW", "4D", None,
                            np.arange(12.0).reshape(3, 4))]),
        t2.data_hdu("OI_T3", nrows=2, nwave=NWAVE, optional=False,
                    values={"TARGET_ID": [2, 1]}),
    ]


def _merge_b():
    vlti_ut = (("UT1", "U1", 1), ("UT2", "U2", 2), ("UT3", "U3", 3))
    vlti_2 = (("AT4", "D0", 1), ("AT5", "H0", 2), ("AT6", "G1", 3))
    primary = _primary(OBSERVER="Observer B", keys=[
        ("PROG_ID", "0110.C-0123(A)"), ("HIERARCH ESO QC ONLY B", 1.5)])
    primary.header["DATE-OBS"] = "2023-03-01T00:00:00"
    return [
        primary,
        t2.target_hdu(rows=((5, "HD 999", "SCI"), (7, "hd100546", "SCI"),
                            (9, "HD 101531", "CAL")), optional=False,
                      values={"RAEP0": [10.0, RA[0] + 0.5 / 3600.0, RA[1]],
                              "DECEP0": [-5.0, DEC[0], DEC[1]],
                              "SPECTYP": ["A0V", "B9V", "K0III"]}),
        t2.array_hdu("VLTI", stations=vlti_ut, optional=False),
        t2.array_hdu("VLTI_2", stations=vlti_2, optional=False),
        t2.wavelength_hdu(nwave=NWAVE, optional=False),
        t2.data_hdu("OI_VIS2", nrows=3, nwave=NWAVE, optional=False,
                    values={"TARGET_ID": [5, 7, 9]}),
        t2.data_hdu("OI_T3", arrname="VLTI_2", nrows=2, nwave=NWAVE,
                    optional=False, values={"TARGET_ID": [9, 7]}),
    ]


def _one_target(name, ra, dec, equinox=2000.0):
    return [
        _primary(OBSERVER="Observer C"),
        t2.target_hdu(rows=((1, name, "SCI"),), optional=False,
                      values={"RAEP0": [ra], "DECEP0": [dec],
                              "EQUINOX": [equinox]}),
        t2.array_hdu(optional=False),
        t2.wavelength_hdu(nwave=NWAVE, optional=False),
        t2.data_hdu("OI_VIS2", nrows=1, nwave=NWAVE, optional=False,
                    values={"TARGET_ID": [1]}),
    ]


def _merge_corr(nrows, pairs, corr, mjd_shift):
    index = t2.CorrIndex()
    vis2 = t2.data_hdu("OI_VIS2", nrows=nrows, nwave=NWAVE, optional=False,
                       keys=[("CORRNAME", "CORR_K")], extra=[
                           ("CORRINDX_VIS2DATA", "J", None,
                            index.take(nrows, NWAVE))])
    inspol = t2.inspol_hdu(nwave=NWAVE, values={
        "MJD_OBS": [t2.MJD0 - 0.01 + mjd_shift] * 3,
        "MJD_END": [t2.MJD0 + 0.05 + mjd_shift] * 3})
    return [
        _primary(),
        t2.target_hdu(optional=False),
        t2.array_hdu(optional=False),
        t2.wavelength_hdu(nwave=NWAVE, optional=False),
        t2.corr_hdu(index.ndata, pairs=pairs, values={"CORR": corr}),
        vis2, inspol,
    ]


# Raw values of the scaled columns, and the scaling cards written into the
# headers afterwards (astropy would store the physical values otherwise).
RA_SCALE = 1.0e-7
CORR_SCALE = 2.0 ** -15
CORR_RAW = [-3277, -6554, -9830]


def _scaled_target():
    hdus = _one_target("HD 100546", RA[0], DEC[0])
    hdus[1] = t2.target_hdu(
        rows=((1, "HD 100546", "SCI"), (2, "HD 7", "SCI")), optional=False,
        values={"RAEP0": [int(round(ra / RA_SCALE)) for ra in (RA[0], 7.5)],
                "DECEP0": [DEC[0], 7.25]}, forms={"RAEP0": "J"})
    hdus[4] = t2.data_hdu("OI_VIS2", nrows=2, nwave=NWAVE, optional=False,
                          values={"TARGET_ID": [2, 1]})
    return hdus


def _scaled_corr():
    hdus = _merge_corr(2, [(1, 8), (3, 4), (2, 7)], CORR_RAW, 1.0)
    hdus[4] = t2.corr_hdu(8, pairs=[(1, 8), (3, 4), (2, 7)],
                          values={"CORR": CORR_RAW}, forms={"CORR": "I"})
    return hdus


# (HDU index, TTYPE, keyword, value) of the cards added once written.
SCALING = {
    "xm_scaled_target.fits": [(1, "RAEP0", "TSCAL", "1.0E-7")],
    "xm_scaled_corr.fits": [(4, "CORR", "TSCAL", repr(CORR_SCALE))],
}


def _merge_rev1():
    return [fits.PrimaryHDU(),
            t1.target_hdu(rows=((1, "HD 100546"),),
                          values={"RAEP0": [RA[0]], "DECEP0": [DEC[0]]}),
            t1.array_hdu("VLTI", stations=t2.STATIONS),
            t1.wavelength_hdu("SPECTRO_K", t2.waves(NWAVE)),
            t1.data_hdu("OI_VIS2", "SPECTRO_K", arrname="VLTI", nrows=2,
                        nwave=NWAVE)]


def _convert(arrays, arrname_t3="VLTI"):
    primary = fits.PrimaryHDU()
    primary.header["OBSERVER"] = "Someone"
    hdus = [primary, t1.target_hdu(rows=((1, "HD 100546"),))]
    hdus += [t1.array_hdu(name, stations=t2.STATIONS) for name in arrays]
    hdus += [t1.wavelength_hdu("SPECTRO_K", [2.0e-6, 2.1e-6, 2.2e-6]),
             t1.data_hdu("OI_VIS2", "SPECTRO_K", date="2024-01-03", nrows=2,
                         nwave=3)]
    if arrname_t3:
        hdus.append(t1.data_hdu("OI_T3", "SPECTRO_K", arrname=arrname_t3,
                                date="2024-01-02", nrows=1, nwave=3))
    return hdus


def _filter_rows():
    targets = ((1, "HD 100546", "SCI"), (2, "HD 101531", "CAL"),
               (3, "HD 999", "SCI"))
    flag = np.zeros((6, NWAVE), dtype=bool)
    flag[2, :] = True
    flag[4, :2] = True
    vis2 = t2.data_hdu("OI_VIS2", nrows=6, nwave=NWAVE, optional=False, values={
        "TARGET_ID": [1, 2, 3, 1, 2, 3],
        "MJD": 60000.0 + 0.1 * np.arange(6),
        "UCOORD": [10.0, 0.0, 30.0, 0.0, 50.0, 36.0],
        "VCOORD": [0.0, 20.0, 0.0, 40.0, 0.0, 48.0],
        "VIS2DATA": 0.01 * np.arange(24.0).reshape(6, 4),
        "FLAG": flag}, extra=[
            ("VIS2_RAW", "4D", None, 100.0 + np.arange(24.0).reshape(6, 4)),
            ("AIRMASS", "D", None, 1.0 + 0.1 * np.arange(6))])
    t3 = t2.data_hdu("OI_T3", nrows=4, nwave=NWAVE, optional=False, values={
        "TARGET_ID": [1, 1, 2, 3],
        "MJD": 60000.0 + 0.1 * np.arange(4),
        "U1COORD": [30.0, 30.0, 10.0, 20.0], "V1COORD": [0.0] * 4,
        "U2COORD": [0.0, 20.0, -50.0, 15.0], "V2COORD": [10.0, 0.0, 0.0, 0.0]})
    flux = t2.flux_hdu(nrows=2, nwave=NWAVE, optional=False,
                       values={"TARGET_ID": [1, 2]})
    return [_primary(), t2.target_hdu(rows=targets, optional=False),
            t2.array_hdu(optional=False),
            t2.wavelength_hdu(nwave=NWAVE, optional=False), vis2, t3, flux]


def files():
    out = {
        "xm_a.fits": _merge_a(),
        "xm_b.fits": _merge_b(),
        "xm_far.fits": _one_target("HD100546", RA[0], DEC[0] + 10.0 / 3600.0),
        "xm_equinox.fits": _one_target("HD 100546", RA[0], DEC[0], 1950.0),
        "xm_corr_a.fits": _merge_corr(3, [(1, 2), (5, 12)], [0.1, 0.2], 0.0),
        "xm_corr_b.fits": _merge_corr(2, [(1, 8), (3, 4), (2, 7)],
                                      [-0.1, -0.2, -0.3], 1.0),
        "xm_rev1.fits": _merge_rev1(),
        "xm_scaled_target.fits": _scaled_target(),
        "xm_scaled_corr.fits": _scaled_corr(),
        "xc_rev1.fits": _convert(["VLTI"]),
        "xc_arrays.fits": _convert(["VLTI", "CHARA"], arrname_t3=None),
        "xc_noarray.fits": _convert([], arrname_t3=None),
        "xf_rows.fits": _filter_rows(),
    }
    assert set(out) == set(FIXTURES), set(out) ^ set(FIXTURES)
    return out


def build(outdir):
    for name, hdus in sorted(files().items()):
        hdus = numbered(hdus)
        t2.write(outdir, name, hdus)
        for index, ttype, key, value in SCALING.get(name, ()):
            cards(os.path.join(outdir, name), index,
                  [column_card(key, hdus[index], ttype, value)])
