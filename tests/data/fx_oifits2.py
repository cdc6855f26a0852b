"""Revision-2 fixtures of the whole-file model, its validator and the tools
on it: small files written with astropy (no CFITSIO), named in FIXTURES
below with what each is for, so that a test can iterate over them.

Unless a fixture says otherwise, a file is the default observation of
oifits2_tables (targets 1 HD 100546 and 2 HD 101531, array VLTI of three
stations, instrument SPECTRO_K of NWAVE = 4 channels, DATE-OBS 2023-03-05,
three rows per data table, those of OI_T3 the one triangle at three
times) in this order:
primary header, OI_TARGET, OI_ARRAY, OI_WAVELENGTH, OI_CORR (when a table
names it), the data tables, OI_INSPOL.  "full" means every optional
column and keyword of the table is present, "bare" that none is.  The
primary DATE-OBS carries a time of day (2023-03-05T02:10:00), as FITS
allows there; only the tables' DATE-OBS are dates alone.

Valid revision-2 files (VALID): every reference resolves, every
per-channel column has its NWAVE, CORRINDX ranges lie within NDATA and do
not overlap, fitsverify reports nothing.

  o2_full          the nine tables, each full, and a full primary header;
                   OI_VIS2 row 3 channel 4 is flagged and holds a NaN with
                   the payload 0x7ff8000000000123, OI_VIS VISPHI row 1
                   channel 1 is -0.0: a bit-for-bit copy keeps both
  o2_bare          the nine tables, each bare, and only the mandatory
                   primary keywords; OI_CORR and OI_INSPOL have no
                   optional parts, and no table names the OI_CORR
  o2_<t>_full      for t in target, array, vis, vis2, t3, flux: table t
  o2_<t>_bare      full (bare), every other table bare; the files of the
                   classic tables also hold an OI_VIS2; a full data table
                   comes with the OI_CORR its CORRINDX cells point into;
                   no OI_INSPOL
  o2_visrefmap     two instruments, SPECTRO_K2 (2 channels) and
                   SPECTRO_K5 (5 channels), each with a full OI_VIS:
                   VISREFMAP 4L with TDIM (2,2) and 25L with TDIM (5,5);
                   stored element a + W*b is T when a = (b + 1) mod W
  o2_corrindx      two OI_CORRs: CORR_A (NDATA 60, named by OI_VIS and
                   OI_FLUX) and CORR_B (NDATA 28, by OI_VIS2 and OI_T3),
                   each with the pair (1, NDATA); a second, bare OI_VIS2
                   names none
  o2_extras        columns of no standard beside the standard ones:
                   OI_VIS VISDATA and VISERR 4M (Jy), OPD_DISP 6D (m),
                   GDELAY_ASTROMETRY D (m); OI_VIS2 E_U 3D; OI_T3
                   SPEC_COUNTS 12E with TDIM (4,3); OI_FLUX PHOT_RAW PE()
                   (cells of 1, 2, 3 elements); OI_ARRAY MNTSTA J;
                   OI_WAVELENGTH POLAR 1A; and keywords of no standard:
                   TELESCOP in OI_ARRAY, HIERARCH ESO QC cards, a COMMENT,
                   a HISTORY, a continued long string and EXTVER in the
                   tables; CHECKSUM and DATASUM in every HDU
  o2_primary_cards a primary header of 400 HIERARCH cards (strings,
                   integers, floats, logicals), 20 COMMENT and 20 HISTORY
                   cards, blank cards, three string values continued over
                   CONTINUE cards; CHECKSUM/DATASUM in every HDU
  o2_images        a reconstructed image as the primary array (16 x 16
                   float32 with a sky WCS, a NaN and a -0.0 pixel) before
                   bare OI tables (OI_VIS2 and OI_T3 the data), then the
                   parameter tables IMAGE-OI INPUT PARAM and IMAGE-OI
                   OUTPUT PARAM (keywords only, no columns), an int16
                   image stored with BZERO 32768
                   (unsigned pixels 0..65535), a 4 x 8 x 8 float64 cube

Tolerance cases (what real files do; each should give a note):

  o2_tol_revn1         CONTENT = 'OIFITS2' but OI_REVN = 1 on every
                       table (full tables)
  o2_tol_flux_no_revn  OI_FLUX without OI_REVN
  o2_tol_flux_column   OI_FLUX with FLUX instead of FLUXDATA
  o2_tol_flux_time     OI_FLUX with a TIME column (zeros, in s) last
  o2_tol_spectrum      OI_SPECTRUM, the draft name, instead of OI_FLUX
  o2_tol_dateobs_time  DATE-OBS '2023-03-05T02:10:33.500' in every data
                       table and OI_INSPOL
  o2_tol_dateobs_empty DATE-OBS '' in every data table and OI_INSPOL
                       (fitsverify reports each as an error)
  o2_tol_narrow        TARGET 14A, TEL_NAME 3A, STA_NAME 2A, SPECTYP 6A,
                       every cell of TARGET filling its 14 characters
  o2_long_names        names of 17 to 32 characters: TARGET and SPECTYP
                       32A, targets 'HD 100546 COMPANION CANDIDATE B' and
                       '... C' (equal in their first 16 characters),
                       SPECTYP of 29 and 27; ARRNAME of 25, CORRNAME of
                       17 and two instruments
                       'SPECTROGRAPH_K_MEDIUM_RES_P1' and '..._P2' (28,
                       equal in the first 16): cutting names to 16
                       characters makes duplicates
  o2_no_target         only OI_CORR and OI_INSPOL after the primary
                       header: no OI_TARGET, no OI_ARRAY, no OI_WAVELENGTH
                       (the OI_INSPOL references resolve nowhere)
"""
import numpy as np
from astropy.io import fits

import oifits2_tables as t2

NWAVE = 4
DATA_TABLES = ("OI_VIS", "OI_VIS2", "OI_T3", "OI_FLUX")
SHORT = {"target": "OI_TARGET", "array": "OI_ARRAY", "vis": "OI_VIS",
         "vis2": "OI_VIS2", "t3": "OI_T3", "flux": "OI_FLUX"}

FIXTURES = {
    "o2_full.fits": "nine full tables, full primary, a NaN payload, -0.0",
    "o2_bare.fits": "nine bare tables, mandatory primary keywords only",
    "o2_visrefmap.fits": "VISREFMAP with TDIM (2,2) and (5,5)",
    "o2_corrindx.fits": "CORRINDX columns into two OI_CORRs",
    "o2_extras.fits": "columns and keywords of no standard in every table",
    "o2_primary_cards.fits": "HIERARCH, COMMENT, HISTORY, CONTINUE, "
                             "CHECKSUM in a large primary header",
    "o2_images.fits": "image HDUs and parameter tables beside OI tables",
    "o2_tol_revn1.fits": "CONTENT OIFITS2 with OI_REVN = 1 tables",
    "o2_tol_flux_no_revn.fits": "OI_FLUX without OI_REVN",
    "o2_tol_flux_column.fits": "FLUX instead of FLUXDATA",
    "o2_tol_flux_time.fits": "a TIME column in OI_FLUX",
    "o2_tol_spectrum.fits": "OI_SPECTRUM instead of OI_FLUX",
    "o2_tol_dateobs_time.fits": "DATE-OBS with a time of day",
    "o2_tol_dateobs_empty.fits": "empty DATE-OBS",
    "o2_tol_narrow.fits": "TARGET 14A, TEL_NAME 3A, STA_NAME 2A",
    "o2_long_names.fits": "names of 17-32 characters, equal in the first 16",
    "o2_no_target.fits": "OI_CORR and OI_INSPOL only, no OI_TARGET",
}
for _short, _extname in SHORT.items():
    FIXTURES["o2_%s_full.fits" % _short] = "%s full, the rest bare" % _extname
    FIXTURES["o2_%s_bare.fits" % _short] = "%s bare, the rest bare" % _extname

VALID = {"o2_full.fits", "o2_bare.fits", "o2_visrefmap.fits",
         "o2_corrindx.fits", "o2_extras.fits", "o2_primary_cards.fits",
         "o2_images.fits"}
VALID |= set(n for n in FIXTURES if n.endswith(("_full.fits", "_bare.fits")))


def numbered(hdus):
    """hdus with EXTVER 1, 2, ... on the tables whose EXTNAME repeats, so
    that no two HDUs share a name and version."""
    names = [h.header.get("EXTNAME") for h in hdus]
    seen = {}
    for hdu, name in zip(hdus, names):
        if name is not None and names.count(name) > 1:
            seen[name] = seen.get(name, 0) + 1
            hdu.header["EXTVER"] = seen[name]
    return hdus


def nan_with_payload():
    return np.frombuffer(bytes.fromhex("7ff8000000000123"), ">f8")[0]


def oifits2(full=(), data=DATA_TABLES, inspol=True, primary=None,
            corr_always=True, **table_args):
    """The HDUs of a default file: the tables named in full are full, the
    others bare; data: the data tables, in order; an OI_CORR is there when
    a table names it or corr_always; table_args: extra builder arguments
    by EXTNAME (a dict each)."""
    corr = t2.CorrIndex()

    def args(extname):
        merged = {}
        if extname != "OI_INSPOL":   # it has no optional parts
            merged["optional"] = extname in full
        merged.update(table_args.get(extname, {}))
        return merged

    hdus = [primary or t2.primary_hdu(optional="PRIMARY" in full),
            t2.target_hdu(**args("OI_TARGET")),
            t2.array_hdu(**args("OI_ARRAY")),
            t2.wavelength_hdu(nwave=NWAVE, **args("OI_WAVELENGTH"))]
    tables = []
    for extname in data:
        if extname == "OI_FLUX":
            tables.append(t2.flux_hdu(nwave=NWAVE, corr=corr,
                                      **args(extname)))
        else:
            tables.append(t2.data_hdu(extname, nwave=NWAVE, corr=corr,
                                      **args(extname)))
    if corr.ndata or corr_always:
        hdus.append(t2.corr_hdu(max(corr.ndata, 4)))
    hdus += tables
    if inspol:
        hdus.append(t2.inspol_hdu(nwave=NWAVE, **args("OI_INSPOL")))
    return hdus


def _full():
    nan = nan_with_payload()
    vis2 = t2.observation(3, NWAVE)[2]
    vis2[2, 3] = nan
    vis2_err = np.full((3, NWAVE), 0.02)
    vis2_err[2, 3] = np.nan
    flag = np.zeros((3, NWAVE), dtype=bool)
    flag[2, 3] = True
    phi = t2.observation(3, NWAVE)[3]
    phi[0, 0] = -0.0
    every = ("PRIMARY", "OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH") + \
        DATA_TABLES + ("OI_INSPOL",)
    return oifits2(full=every, OI_VIS2={"values": {
        "VIS2DATA": vis2, "VIS2ERR": vis2_err, "FLAG": flag}},
        OI_VIS={"values": {"VISPHI": phi}})


def _visrefmap():
    corr = t2.CorrIndex()
    hdus = [t2.primary_hdu(), t2.target_hdu(), t2.array_hdu()]
    vis = []
    for nwave in (2, 5):
        name = "SPECTRO_K%d" % nwave
        hdus.append(t2.wavelength_hdu(name, nwave=nwave))
        vis.append(t2.data_hdu("OI_VIS", insname=name, nwave=nwave,
                               corr=corr))
    return numbered(hdus + [t2.corr_hdu(corr.ndata)] + vis)


def _corrindx():
    corr_a, corr_b = t2.CorrIndex(), t2.CorrIndex()
    tables = [
        t2.data_hdu("OI_VIS", nwave=NWAVE, corrname="CORR_A", corr=corr_a),
        t2.flux_hdu(nwave=NWAVE, corrname="CORR_A", corr=corr_a),
        t2.data_hdu("OI_VIS2", nwave=NWAVE, corrname="CORR_B", corr=corr_b),
        t2.data_hdu("OI_T3", nwave=NWAVE, nrows=2, corrname="CORR_B",
                    corr=corr_b),
        t2.data_hdu("OI_VIS2", nwave=NWAVE, optional=False),
    ]
    assert (corr_a.ndata, corr_b.ndata) == (60, 28)
    return numbered([t2.primary_hdu(), t2.target_hdu(), t2.array_hdu(),
                     t2.wavelength_hdu(nwave=NWAVE),
                     t2.corr_hdu(corr_a.ndata, "CORR_A"),
                     t2.corr_hdu(corr_b.ndata, "CORR_B")] + tables)


def _extras():
    rows = 3
    k = np.arange(NWAVE)
    visdata = (10.0 * np.exp(1j * np.radians(5.0 * k))[None, :] *
               np.linspace(1.0, 0.6, rows)[:, None])
    phot = np.empty(rows, dtype=object)
    for r in range(rows):
        phot[r] = np.arange(1.0, r + 2.0, dtype=np.float32) * 1000.0
    table_keys = [("EXTVER", 1), ("HIERARCH ESO QC VIS2 MEAN", 0.734),
                  ("HIERARCH ESO QC FLAG", True),
                  ("COMMENT", "reduced with the default recipe"),
                  ("HISTORY", "calibrated against HD 101531"),
                  ("LONGSTRN", "OGIP 1.0"),
                  ("QC_NOTE", "a note long enough to need continuing over "
                              "more than one card of eighty characters")]
    extra = {
        "OI_VIS": [("VISDATA", "4M", "Jy", visdata),
                   ("VISERR", "4M", "Jy",
                    np.full_like(visdata, 0.2 + 0.2j)),
                   ("OPD_DISP", "6D", "m", np.full((rows, 6), 1.5e-6)),
                   ("GDELAY_ASTROMETRY", "D", "m", [2.1e-6, -0.4e-6, 1.7e-6])],
        "OI_VIS2": [("E_U", "3D", None, [[0.6, 0.8, 0.0]] * rows)],
        "OI_T3": [("SPEC_COUNTS", "12E", "adu",
                   np.arange(12.0).reshape(1, 3, 4) * [[[1.0]]],
                   {"dim": "(4,3)"})],
        "OI_FLUX": [("PHOT_RAW", "PE()", "adu", phot)],
        "OI_ARRAY": [("MNTSTA", "J", None, [1, 2, 3])],
        "OI_WAVELENGTH": [("POLAR", "1A", None, ["N"] * NWAVE)],
    }
    args = {}
    for extname in ("OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH") + DATA_TABLES:
        keys = list(table_keys)
        if extname == "OI_ARRAY":
            keys.append(("TELESCOP", "VLTI"))
        args[extname] = {"extra": extra.get(extname, ()), "keys": keys}
    args["OI_T3"]["nrows"] = 1
    return oifits2(full=DATA_TABLES, **args)


def _primary_cards():
    hdu = t2.primary_hdu(optional=True)
    header = hdu.header
    header.append(("COMMENT", "header of a pipeline product"))
    for i in range(400):
        unit = i % 4
        name = "HIERARCH ESO INS%d SUB%d PAR%d" % (i // 40, i % 10, i)
        value = ["value %d" % i, i - 200, 0.125 * i - 7.0, i % 3 == 0][unit]
        header.append((name, value, "parameter %d" % i))
        if i % 20 == 19:
            header.append(("COMMENT", "after parameter %d" % i))
            header.append(("HISTORY", "step %d of the pipeline" % (i // 20)))
            header.append(("", ""))
    header.append(("LONGSTRN", "OGIP 1.0", "long strings continued"))
    for i in range(3):
        header.append(("LONGSTR%d" % i,
                       "a string value continued over several cards, "
                       "number %d, " % i * 4, "continued"))
    return oifits2(primary=hdu)


def _images():
    image = np.linspace(0.0, 1.0, 256, dtype=np.float32).reshape(16, 16)
    image[0, 0] = np.nan
    image[15, 15] = -0.0
    primary = t2.primary_hdu(optional=False, data=image)
    for name, value in [("CTYPE1", "RA---SIN"), ("CTYPE2", "DEC--SIN"),
                        ("CRPIX1", 8.5), ("CRPIX2", 8.5),
                        ("CRVAL1", 165.0806), ("CRVAL2", -70.1953),
                        ("CDELT1", -1.0e-7), ("CDELT2", 1.0e-7),
                        ("CUNIT1", "deg"), ("CUNIT2", "deg"),
                        ("BUNIT", "Jy/pixel"), ("HDUNAME", "RECONSTRUCTED")]:
        primary.header[name] = value
    inputs = fits.BinTableHDU(name="IMAGE-OI INPUT PARAM")
    for name, value in [("TARGET", "HD 100546"), ("WAVE_MIN", 2.0e-6),
                        ("WAVE_MAX", 2.3e-6), ("USE_VIS", "NONE"),
                        ("USE_VIS2", "ALL"), ("USE_T3", "ALL"),
                        ("INIT_IMG", "INITIAL"), ("MAXITER", 200),
                        ("RGL_NAME", "mem_prior"), ("AUTO_WGT", True),
                        ("RGL_WGT", 1.0e4)]:
        inputs.header[name] = value
    outputs = fits.BinTableHDU(name="IMAGE-OI OUTPUT PARAM")
    for name, value in [("LAST_IMG", "RECONSTRUCTED"), ("NITER", 142),
                        ("CONVERGE", True), ("CHISQ", 1.07)]:
        outputs.header[name] = value
    counts = fits.ImageHDU(np.arange(0, 65536, 4096, dtype=np.uint16)
                           .reshape(4, 4), name="INITIAL")
    cube = fits.ImageHDU(np.linspace(-1.0, 1.0, 256).reshape(4, 8, 8),
                         name="CUBE")
    return (oifits2(primary=primary, inspol=False, data=("OI_VIS2", "OI_T3"))
            + [inputs, outputs, counts, cube])


def _tolerances():
    files = {}
    every = ("OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH") + DATA_TABLES
    revn1 = dict((e, {"revn": 1}) for e in every)
    files["o2_tol_revn1.fits"] = oifits2(full=every + ("OI_INSPOL",),
                                         **revn1)
    files["o2_tol_flux_no_revn.fits"] = oifits2(data=("OI_FLUX",),
                                                OI_FLUX={"revn": None})
    files["o2_tol_flux_column.fits"] = oifits2(
        data=("OI_FLUX",), OI_FLUX={"rename": {"FLUXDATA": "FLUX"}})
    files["o2_tol_flux_time.fits"] = oifits2(data=("OI_FLUX",), OI_FLUX={
        "extra": [("TIME", "D", "s", [0.0, 0.0, 0.0])]})
    files["o2_tol_spectrum.fits"] = oifits2(
        data=("OI_VIS2", "OI_FLUX"), OI_FLUX={"extname": "OI_SPECTRUM"})
    for name, date in [("o2_tol_dateobs_time.fits", "2023-03-05T02:10:33.500"),
                       ("o2_tol_dateobs_empty.fits", "")]:
        files[name] = oifits2(**dict((e, {"date": date}) for e in
                                     DATA_TABLES + ("OI_INSPOL",)))
    files["o2_tol_narrow.fits"] = oifits2(
        data=("OI_VIS2",), inspol=False,
        OI_TARGET={"rows": ((1, "HD 100546 AB C", "SCI"),
                            (2, "HD 101531 ABCD", "CAL")),
                   "forms": {"TARGET": "14A", "SPECTYP": "6A"}},
        OI_ARRAY={"forms": {"TEL_NAME": "3A", "STA_NAME": "2A"}})
    return files


def _long_names():
    arrname = "VLTI_AUXILIARY_TELESCOPES"
    corrname = "CORR_K_MEDIUM_RES"
    names = ["SPECTROGRAPH_K_MEDIUM_RES_P1", "SPECTROGRAPH_K_MEDIUM_RES_P2"]
    corr = t2.CorrIndex()
    hdus = [t2.primary_hdu(),
            t2.target_hdu(rows=((1, "HD 100546 COMPANION CANDIDATE B", "SCI"),
                                (2, "HD 100546 COMPANION CANDIDATE C", "SCI")),
                          forms={"TARGET": "32A", "SPECTYP": "32A"},
                          values={"SPECTYP": ["B9Vne+sh (circumstellar disc)",
                                              "M5V: (companion, uncertain)"]}),
            t2.array_hdu(arrname)]
    tables = []
    for name in names:
        hdus.append(t2.wavelength_hdu(name, nwave=NWAVE))
        tables.append(t2.data_hdu("OI_VIS2", insname=name, arrname=arrname,
                                  nwave=NWAVE, corrname=corrname, corr=corr))
    hdus.append(t2.corr_hdu(corr.ndata, corrname))
    return numbered(hdus + tables)


def _no_target():
    return [t2.primary_hdu(), t2.corr_hdu(12), t2.inspol_hdu(nwave=NWAVE)]


def files():
    """Every fixture's HDUs and whether its checksums are written, by file
    name."""
    out = {"o2_full.fits": (_full(), True),
           "o2_bare.fits": (oifits2(), False),
           "o2_visrefmap.fits": (_visrefmap(), False),
           "o2_corrindx.fits": (_corrindx(), False),
           "o2_extras.fits": (_extras(), True),
           "o2_primary_cards.fits": (_primary_cards(), True),
           "o2_images.fits": (_images(), False),
           "o2_long_names.fits": (_long_names(), False),
           "o2_no_target.fits": (_no_target(), False)}
    for name, hdus in _tolerances().items():
        out[name] = (hdus, False)
    for short, extname in SHORT.items():
        data = (extname,) if extname in DATA_TABLES else ("OI_VIS2",)
        for kind, full in (("full", (extname,)), ("bare", ())):
            out["o2_%s_%s.fits" % (short, kind)] = (
                oifits2(full=full, data=data, inspol=False,
                        corr_always=False), False)
    assert set(out) == set(FIXTURES), set(out) ^ set(FIXTURES)
    return out


def build(outdir):
    for name, (hdus, checksum) in sorted(files().items()):
        t2.write(outdir, name, hdus, checksum=checksum)
