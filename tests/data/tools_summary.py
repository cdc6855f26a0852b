"""Prints the listing `oix info FILE` prints of a FITS file, computed from
astropy's reading of it, without its notes (what the library's reader
tolerated, which astropy cannot tell):

    tools_summary.py FILE

The first line gives the file's OIFITS revision (2 when the primary
header says CONTENT = 'OIFITS2', an OI table has OI_REVN 2 or more, or the
file holds OI_FLUX, OI_CORR or OI_INSPOL; 1 when it holds other OI tables;
none otherwise) and its HDU count; the second the primary header's
CONTENT, TELESCOP and INSTRUME; then one line per HDU: OI tables (binary
tables named by one of the nine EXTNAMEs) with their revision, EXTVER,
name keywords, rows and channels (the repeat count of the table's first
per-channel column, else the rows of the OI_WAVELENGTH it names), images
with BITPIX, axes and bytes, other tables with their rows, columns and
bytes.
"""
import sys

from astropy.io import fits

OI_TABLES = ("OI_TARGET", "OI_ARRAY", "OI_WAVELENGTH", "OI_VIS", "OI_VIS2",
             "OI_T3", "OI_FLUX", "OI_CORR", "OI_INSPOL")
ALIASES = {"OI_SPECTRUM": "OI_FLUX"}
REVISION_2_ONLY = ("OI_FLUX", "OI_CORR", "OI_INSPOL")
# The column whose repeat count is the channel count, with the other names
# real files give it.
CHANNELS = {"OI_VIS": ("VISAMP",), "OI_VIS2": ("VIS2DATA",),
            "OI_T3": ("T3AMP",), "OI_FLUX": ("FLUXDATA", "FLUX"),
            "OI_INSPOL": ("JXX",)}
NAME_KEYS = ("ARRNAME", "INSNAME", "CORRNAME")


def plural(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def key(header, name):
    if name not in header:
        return "%s (none)" % name
    value = header[name]
    if isinstance(value, str):
        return "%s '%s'" % (name, value.rstrip())
    return "%s %s" % (name, value)


def kind(hdu):
    if not isinstance(hdu, fits.BinTableHDU):
        return None
    name = hdu.header.get("EXTNAME")
    name = ALIASES.get(name, name)
    return name if name in OI_TABLES else None


def data_bytes(header):
    naxis = header.get("NAXIS", 0)
    cells = 1
    for i in range(1, naxis + 1):
        cells *= header["NAXIS%d" % i]
    if naxis == 0:
        cells = 0
    return abs(header["BITPIX"]) // 8 * header.get("GCOUNT", 1) * (
        header.get("PCOUNT", 0) + cells)


def image(header):
    if header.get("NAXIS", 0) == 0 or data_bytes(header) == 0:
        return "no data"
    axes = " x ".join(str(header["NAXIS%d" % i])
                      for i in range(1, header["NAXIS"] + 1))
    return "BITPIX %d, %s, %d bytes" % (header["BITPIX"], axes,
                                        data_bytes(header))


def named(word, header):
    name = header.get("EXTNAME")
    return "%s '%s'" % (word, name) if name else word


def channels(hdu, table, hdul):
    for name in CHANNELS.get(table, ()):
        for col in hdu.columns:
            if col.name.upper() == name:
                return col.format.repeat
    insname = hdu.header.get("INSNAME")
    for other in hdul:
        if kind(other) == "OI_WAVELENGTH" and other.header.get("INSNAME") == insname:
            return other.header["NAXIS2"]
    return None


def oi_table(hdu, table, hdul):
    h = hdu.header
    words = h["EXTNAME"]
    words += (" revision %d" % h["OI_REVN"]) if "OI_REVN" in h else ", no OI_REVN"
    if "EXTVER" in h:
        words += ", EXTVER %d" % h["EXTVER"]
    for name in NAME_KEYS:
        if name in h:
            words += ", " + key(h, name)
    rows = h["NAXIS2"]
    if table == "OI_WAVELENGTH":
        return words + ": " + plural(rows, "channel")
    words += ": " + plural(rows, "row")
    nwave = channels(hdu, table, hdul) if table in CHANNELS else None
    if nwave is not None:
        words += ", " + plural(nwave, "channel")
    return words


def line(index, hdu, hdul):
    h = hdu.header
    if index == 0:
        what = "primary: " + image(h)
    elif kind(hdu):
        what = oi_table(hdu, kind(hdu), hdul)
    elif isinstance(hdu, fits.ImageHDU):
        what = named("IMAGE", h) + ": " + image(h)
    elif isinstance(hdu, fits.BinTableHDU):
        what = "%s: %s, %s, %d bytes" % (named("BINTABLE", h),
                                         plural(h["NAXIS2"], "row"),
                                         plural(h["TFIELDS"], "column"),
                                         data_bytes(h))
    elif isinstance(hdu, fits.TableHDU):
        what = "%s: %d bytes" % (named("TABLE", h), data_bytes(h))
    else:
        what = "extension %s: %d bytes" % (key(h, "XTENSION"), data_bytes(h))
    return "HDU %d: %s\n" % (index + 1, what)


def revision(hdul):
    tables = [(kind(hdu), hdu.header.get("OI_REVN")) for hdu in hdul[1:]
              if kind(hdu)]
    if not tables:
        return 0
    if hdul[0].header.get("CONTENT") == "OIFITS2":
        return 2
    for table, revn in tables:
        if table in REVISION_2_ONLY or (isinstance(revn, int) and revn >= 2):
            return 2
    return 1


def listing(hdul):
    n = len(hdul)
    r = revision(hdul)
    out = [("OIFITS revision %d, %s\n" % (r, plural(n, "HDU"))) if r
           else "no OIFITS tables, %s\n" % plural(n, "HDU")]
    p = hdul[0].header
    out.append("primary header: %s, %s, %s\n" % (
        key(p, "CONTENT"), key(p, "TELESCOP"), key(p, "INSTRUME")))
    out += [line(i, hdu, hdul) for i, hdu in enumerate(hdul)]
    return "".join(out)


def main():
    with fits.open(sys.argv[1]) as hdul:
        sys.stdout.write(listing(hdul))
    return 0


if __name__ == "__main__":
    sys.exit(main())
