"""The File: a whole FITS file in memory, its HDUs in order and its OI
tables by kind."""
import gzip
import os
import secrets
import stat
import warnings

import numpy as np

from . import _build, _core, _errors, _science, _transform, _validate
from ._checks import CheckResult, CheckResults
from ._errors import Error, path_text
from ._tables import HDU, KINDS, Note, Table, Targets

__all__ = ["File", "merge"]


def _kind_list(extname, also=""):
    """The property listing the tables of one kind."""
    return property(lambda self: self._kind(extname),
                    doc="The %s tables%s, in file order." % (extname, also))


class File:
    """A whole FITS file in memory, as the library's file model holds it:
    every HDU in file order, every header card as written, every column of
    every binary table as one array.  Made by read(), read_bytes() and
    new().

    ``hdus`` lists the HDUs (HDU, or Table for binary tables); ``header``
    is the primary header; ``vis``, ``vis2``, ``t3``, ``flux``, ``corr``,
    ``inspol``, ``wavelength`` and ``array`` list the OI tables of each
    kind in file order, ``target`` is the OI_TARGET table (or None) and
    ``targets`` its rows by TARGET_ID and by name.  ``f["OI_VIS2"]`` lists
    the HDUs of that EXTNAME, ``f["OI_VIS2", 2]`` is the one with EXTVER 2
    (a table without EXTVER has EXTVER 1, as FITS defines it), ``f[3]``
    the HDU at index 3 (HDU number 4); either raises KeyError (IndexError)
    when there is none.  ``find`` looks OI tables up by INSNAME, ARRNAME
    or CORRNAME.  ``notes`` lists what the reader tolerated.
    ``filter``, ``convert`` and ``fix`` (and oiexchange.merge) make new
    files of it, whose ``log`` says what they did.

    The file's memory stays as long as the File or any array viewing it
    lives; nothing stays open on disk.  The long calls (check, validate,
    filter, convert, fix, merge, write, to_bytes) let other Python threads run
    while the library works, so files may be read, checked and written by
    several threads at once.  A File used from several threads serves one
    of them at a time: the others wait for the call in progress.  Values
    written through its arrays by one thread while a call of another
    reads the file may or may not be seen by that call, as with any numpy
    array shared by threads.
    """

    __slots__ = ("_core", "_log", "__weakref__")

    def __init__(self, core):
        self._core = core
        self._log = []

    def _wrap(self, h):
        # A new object each time (HDUs of the same HDU compare equal): a
        # file of many tables is read without keeping any.
        if h is None:
            return None
        return (Table if h.type == 2 else HDU)(self, h)

    # ---- What the file is ----

    @property
    def name(self):
        """The path the file was read from, "<bytes>" or "<new file>"; a
        path's bytes that are no text in the file system's encoding show
        as \\xHH."""
        return self._core.name

    @property
    def writable(self):
        """True when arrays and headers may be changed (mode="r+", or a
        file from new())."""
        return self._core.writable

    @property
    def revision(self):
        """The OIFITS revision the file follows: 2, 1, or 0 when it holds
        no OI table."""
        return self._core.revision

    @property
    def hdus(self):
        """The HDUs in file order; index 0 is the primary HDU."""
        return [self._wrap(h) for h in self._core.hdus()]

    def __len__(self):
        return self._core.hdu_count()

    def __iter__(self):
        return iter(self.hdus)

    @property
    def header(self):
        """The primary header."""
        return self._wrap(self._core.hdu(0)).header

    def _kind(self, name):
        return [self._wrap(h) for h in self._core.kind(KINDS[name])]

    vis = _kind_list("OI_VIS")
    vis2 = _kind_list("OI_VIS2")
    t3 = _kind_list("OI_T3")
    flux = _kind_list("OI_FLUX", " (OI_SPECTRUM too)")
    corr = _kind_list("OI_CORR")
    inspol = _kind_list("OI_INSPOL")
    wavelength = _kind_list("OI_WAVELENGTH")
    array = _kind_list("OI_ARRAY")

    @property
    def target(self):
        """The OI_TARGET table (the first, should there be more), or None."""
        found = self._kind("OI_TARGET")
        return found[0] if found else None

    @property
    def targets(self):
        """The targets of OI_TARGET by TARGET_ID and by name (Targets)."""
        return Targets(self.target)

    @property
    def log(self):
        """What the merge, filter, conversion or fix that made this file
        did beyond the obvious, as LogEntry(id, text, input) in order:
        tables renamed, targets unified, rows, channels and tables dropped,
        values derived, deviations repaired or left.  Empty for a file read
        or new."""
        return list(self._log)

    @property
    def notes(self):
        """What the reader tolerated in the file, as Note(id, text,
        hdu_number, column)."""
        return [Note(*n) for n in self._core.notes()]

    def _warn_notes(self):
        """One warning summing up the notes that break a rule above the
        severity "note" (the default profile's), of the worst one's class;
        nothing when there is none."""
        counts = {}
        for n in self._core.notes():
            counts[n[0]] = counts.get(n[0], 0) + 1
        if not counts:
            return
        severity = _validate.note_severities(counts)
        kept = dict((i, c) for i, c in counts.items() if severity[i] > _validate.Severity.NOTE)
        if not kept:
            return
        worst = max(severity[i] for i in kept)
        groups = []
        for level in sorted(set(severity[i] for i in kept), reverse=True):
            ids = ", ".join("%d %s" % (c, i) for i, c in kept.items() if severity[i] == level)
            groups.append("%s (%s)" % (ids, level.label))
        total = sum(counts.values())
        text = "%s: read, tolerating what breaks %d rule%s: %s; File.notes lists all %d note%s" % (
            self.name, len(kept), "" if len(kept) == 1 else "s", "; ".join(groups), total,
            "" if total == 1 else "s")
        # Attributed to the line that called read() or read_bytes().
        warnings.warn(_errors.WARNING_CLASSES[worst](text, self.name, kept), stacklevel=3)

    def find(self, kind, name=None, *, insname=None, arrname=None, corrname=None):
        """The first OI table of kind ("OI_VIS2", ...) named name: by any
        of INSNAME, ARRNAME and CORRNAME that a table of the kind has
        (OI_WAVELENGTH by INSNAME, OI_ARRAY by ARRNAME, OI_CORR by
        CORRNAME, OI_VIS2 by INSNAME or ARRNAME, ...); or by the one
        keyword given as insname, arrname or corrname instead.  Names are
        compared exactly, trailing blanks aside.  Without a name the first
        table of the kind.  None when there is none.

        Raises KeyError for a kind that is none of the OI tables',
        TypeError for more than one name or a name that is no str."""
        code = _kind_code("find", kind)
        given = [(key, value) for key, value in ((None, name), ("INSNAME", insname),
                                                 ("ARRNAME", arrname), ("CORRNAME", corrname))
                 if value is not None]
        if len(given) > 1:
            raise Error.TypeError("find: one name is given (name, insname, arrname or "
                                  "corrname), not %d" % len(given))
        if not given:
            return self._wrap(self._core.find(code, None))
        key, value = given[0]
        if not isinstance(value, str):
            raise Error.TypeError("find: a name is a str, not %s" % type(value).__name__)
        return self._wrap(self._core.find_named(code, key, value))

    def __getitem__(self, key):
        hdus = self.hdus
        if isinstance(key, (int, np.integer)) and not isinstance(key, bool):
            try:
                return hdus[key]
            except IndexError:
                raise Error.IndexError("File[%d]: the file has %d HDUs (indexes 0 to %d)"
                                       % (key, len(hdus), len(hdus) - 1)) from None
        if isinstance(key, tuple) and len(key) == 2 and isinstance(key[0], str):
            name, extver = key
            for h in hdus:
                if h.name.upper() == name.upper() and h.extver == extver:
                    return h
            raise Error.KeyError("File[%r]: the file has no HDU %s of EXTVER %r"
                                 % (key, name, extver))
        if isinstance(key, str):
            found = [h for h in hdus if h.name.upper() == key.upper()]
            if not found:
                raise Error.KeyError("File[%r]: the file has no HDU named %s" % (key, key))
            return found
        raise Error.TypeError("File[...]: HDUs are found by index, EXTNAME or (EXTNAME, "
                              "EXTVER), not %s" % type(key).__name__)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False

    def __repr__(self):
        return "<oiexchange.File %r: %d HDUs, revision %d%s>" % (
            self.name, len(self), self.revision,
            "" if self.writable else ", read-only")

    # ---- Writing ----

    def write(self, path, overwrite=False):
        """Writes the file to path (str, bytes or path-like), atomically:
        the file is written in path's folder without a name (or, where the
        file system cannot, under a temporary name) and takes the name only
        once complete, so a failure, even a process killed, leaves no
        partial file and an existing file intact.  An existing path raises Error (a
        FileExistsError) unless overwrite is true; overwrite replaces a
        regular file only, and a symbolic link raises Error even when it
        points to one (nothing is written through a link).  CHECKSUM and
        DATASUM cards are recomputed.  A file read and written unchanged is
        the same file to a FITS reader.

        A path ending in ".gz" is written compressed with gzip (the FITS
        bytes inflate to what a path without it gets), under a temporary
        name in its folder until complete."""
        raw, filename, name = _path(path)
        if raw.lower().endswith(b".gz"):
            _write_gzip(self.to_bytes(), raw, filename, bool(overwrite))
        else:
            self._core.write(raw, bool(overwrite), filename, name)

    def to_bytes(self):
        """The file as write() would write it, as bytes."""
        return self._core.to_bytes()

    # ---- Checks ----

    def check(self):
        """Runs the six conformity checks (on the file's revision-1
        tables) and returns their results (CheckResults: a list of
        CheckResult, with the worst level as ``level``), each breach
        located by its HDU, row and channel numbers as File.validate's
        breaches are."""
        results = self._core.check()
        return CheckResults(CheckResult(*r, hdu_of=self._hdu_of) for r in results)

    def _hdu_of(self, kind, ordinal=None, insname=None):
        """The HDU a check's location names: the table of kind at that
        ordinal (0-based), the OI_WAVELENGTH of an INSNAME, or the
        OI_TARGET; None when it is not there."""
        if insname is not None:
            return self.find(kind, insname=insname)
        tables = self._kind(kind)
        if ordinal is None:
            return tables[0] if tables else None
        return tables[ordinal] if ordinal < len(tables) else None

    def validate(self, profile="default", ignore=(), error=(), warn=(),
                 limit=0, max_per_rule=0):
        """Holds the file to every rule of the validator that applies to
        its revision (oiexchange.rules() lists them) and returns a Report
        of the breaches, each located in the file.

        profile chooses the severities: "default" (each rule at its own),
        "strict" (every warning a breach of the standard; notes stay
        notes) or "lenient" (what real files commonly do let pass).
        ignore, error and warn name rule ids (one str, or several) that
        are not run, are breaches of the standard (NOT_OIFITS), or are
        warnings, whatever the profile says; a rule given to two of them
        is refused.  limit keeps at most that many breaches (the first
        found; the counts still count every one); 0 keeps all.
        max_per_rule keeps at most that many breaches of each rule (the
        first found of each, the rest counted; to_text() lists as many a
        rule); 0 keeps all.  Either bounds the memory a report takes,
        whatever number of breaches the file holds.

        Raises ValueError (an Error) for an unknown profile or rule id.  A
        file that breaks the standard gives a report, not an exception.
        Writes through arrays of a file opened with mode="r+" are seen."""
        overrides, limit, max_per_rule = _validate.arguments(
            profile, ignore, error, warn, limit, max_per_rule)
        # Called from here, so that the library's warnings name the
        # caller's line.
        core = self._core.validate(profile, overrides, limit, max_per_rule)
        return _validate.Report(core, self.name if self._core.named else None)

    # ---- Building ----

    def add_table(self, table, columns=None, header=None, revision=2,
                  nrows=None, position=-1):
        """Adds a binary table and returns it.

        table is an EXTNAME, or a Table of any file to copy.  For the name
        of an OI table ("OI_VIS2", ...) the table is made at the given
        revision with its mandatory keywords and columns (zero-filled
        until given); the number of channels follows from a per-channel
        column given (VIS2DATA, ...), else from the OI_WAVELENGTH that
        INSNAME names.

        columns maps names to values, or to (values, unit): a numpy array
        or sequence whose first axis is the rows.  Its dtype is the
        column's type (bool, uint8, int16, int32, int64, float32, float64,
        complex64, complex128; str or bytes as strings, blank-padded), and
        its other axes the cell's (TDIM for more than one); a sequence of
        1-D arrays of different lengths makes a variable-length column.
        Values for a column the model made are cast to its type.  header
        maps keywords to values, or to (value, comment).  nrows is needed
        only without columns.  position is the index the table takes
        (-1: at the end).  On failure the file is left as it was."""
        return _build.add_table(self, table, columns, header, revision,
                                nrows, position)

    # ---- Filtering and converting ----

    def filter(self, target=None, insname=None, arrname=None, mjd=None,
               wavelength=None, baseline=None, drop_flagged=False,
               exclude_target=None, exclude_insname=None,
               exclude_arrname=None, exclude_mjd=None,
               exclude_wavelength=None, exclude_baseline=None,
               only_flagged=False):
        """A new, editable File holding what the criteria keep; this file
        is not changed.

        A row of the data tables (OI_VIS, OI_VIS2, OI_T3, OI_FLUX) stays
        when every criterion given keeps it:

        ``target``, ``insname``, ``arrname``
            a name, or several (any of them): rows of those targets (names
            compared with blanks and case aside), tables of those
            instruments or arrays;
        ``mjd``, ``baseline``
            a (min, max) pair, both ends included, None for an open end:
            rows whose MJD (days), or projected baseline (metres; of OI_T3
            the longest of its three), is within;
        ``wavelength``
            a (min, max) pair in metres, as EFF_WAVE: the channels within
            stay, in OI_WAVELENGTH and in every per-channel column of
            every table that names it (columns of no standard and
            VISREFMAP included);
        ``drop_flagged``
            true: rows whose channels are all flagged go.

        Each ``exclude_...`` keeps exactly what its criterion drops, and
        ``only_flagged`` only the rows whose channels are all flagged; a
        criterion and its negation are not given together.  OI_CORR and
        CORRINDX follow the data points that stay; tables left empty go,
        and so do the OI_TARGET rows and the OI_ARRAY, OI_WAVELENGTH and
        OI_CORR tables nothing left refers to (a revision-2 file keeps one
        OI_ARRAY).  Without criteria the copy is this file, byte for byte.
        ``log`` of the result lists what was dropped.

        Raises ValueError for criteria that keep no data at all (as oix
        filter refuses them), for a wavelength outside 1e-8 to 1e-3 m (a
        bound in micrometres, as oix filter takes them, is one), and for
        criteria the library refuses (a range whose min exceeds its max, a
        NaN); TypeError for values of the wrong type; ValueError too when
        the file cannot be cut (a per-channel column without its table's
        NWAVE).  Every exception is an Error."""
        given = dict(target=target, insname=insname, arrname=arrname,
                     mjd=mjd, wavelength=wavelength, baseline=baseline,
                     exclude_target=exclude_target,
                     exclude_insname=exclude_insname,
                     exclude_arrname=exclude_arrname,
                     exclude_mjd=exclude_mjd,
                     exclude_wavelength=exclude_wavelength,
                     exclude_baseline=exclude_baseline)
        names, ranges, flagged = _transform.criteria(given, drop_flagged,
                                                     only_flagged, "File.filter")
        made = _made(self._core.filter(names, ranges, flagged))
        if _data_tables(made) == 0 and _data_tables(self) > 0:
            asked = dict(given, drop_flagged=drop_flagged or None,
                         only_flagged=only_flagged or None)
            raise Error.ValueError("File.filter(%s): the criteria keep no data of %s" % (
                ", ".join("%s=%r" % (k, v) for k, v in asked.items() if v is not None),
                self.name))
        return made

    # ---- The measurements as one table, and the granules ----

    def points(self, target=None, insname=None, arrname=None, mjd=None,
               wavelength=None, baseline=None, drop_flagged=False,
               exclude_target=None, exclude_insname=None,
               exclude_arrname=None, exclude_mjd=None,
               exclude_wavelength=None, exclude_baseline=None,
               only_flagged=False):
        """Every measurement of the file as one table (Points): a row per
        measured channel of each row of OI_VIS, OI_VIS2, OI_T3 and OI_FLUX,
        joined to its OI_WAVELENGTH, OI_ARRAY stations and OI_TARGET row,
        with the projected baseline, its position angle and the spatial
        frequency; a mapping of column names to numpy arrays, with
        ``units``, ``notes`` and ``to_pandas()``.  docs/points.md defines
        every column.

        The criteria are those of filter() (wavelengths in metres, as
        EFF_WAVE), decided as the filter decides them, but for the flags,
        which select points: ``drop_flagged`` keeps the points whose FLAG
        is false, ``only_flagged`` those whose FLAG is true.

        What the library left out or marked (a data table without its
        OI_WAVELENGTH, coordinates that are not finite, a station its
        OI_ARRAY lacks) is in ``notes``, each also an oiexchange.OIWarning.
        Raises ValueError when the criteria keep none of the file's
        points (or are refused, as by filter()), TypeError for values of
        the wrong type."""
        given = dict(target=target, insname=insname, arrname=arrname,
                     mjd=mjd, wavelength=wavelength, baseline=baseline,
                     exclude_target=exclude_target,
                     exclude_insname=exclude_insname,
                     exclude_arrname=exclude_arrname,
                     exclude_mjd=exclude_mjd,
                     exclude_wavelength=exclude_wavelength,
                     exclude_baseline=exclude_baseline)
        return _science.points(self, _transform.criteria(given, drop_flagged,
                                                         only_flagged, "File.points"))

    def granules(self, local_noon=False):
        """The file summed up as archives index it (Granules): a row per
        target, INSNAME and night, with target_name, s_ra, s_dec, t_min,
        t_max, t_exptime, em_min, em_max, em_res_power, facility_name,
        instrument_name, nb_vis, nb_vis2, nb_t3, nb_flux, nb_channels,
        night and target_id (docs/points.md).  A row's night is its MJD
        rounded to the nearest whole day (the night changes at 12h UT);
        with ``local_noon`` it changes at local noon of the array's
        longitude (from OI_ARRAY's ARRAYX, ARRAYY).  Notes as for
        points()."""
        return _science.granules(self, local_noon)

    def convert(self, revision, lossy=False, keys=None, fov=None,
                fovtype=None):
        """A new, editable File holding this one in OIFITS revision 1 or
        2; this file is not changed (one already in that revision is
        copied unchanged).

        To revision 2: CONTENT = 'OIFITS2', OI_REVN = 2, and each keyword
        a revision-2 primary header needs, from ``keys`` (a mapping of
        keyword to value: ORIGIN, OBSERVER, INSMODE, DATE-OBS, ... or an
        optional one such as PROG_ID; ARRNAME names the array of data
        tables without one), else from the file, else derived (DATE,
        DATE-OBS, TELESCOP, INSTRUME, OBJECT; ARRNAME when the file has
        one array).  ``fov`` (arcsec) and ``fovtype`` ('FWHM' or 'RADIUS')
        add those columns to every OI_ARRAY that lacks them.  What can be
        neither found, derived nor given raises Error (a KeyError) naming
        every missing value.

        To revision 1: what revision 1 cannot hold (OI_FLUX, OI_CORR and
        OI_INSPOL tables, columns such as CORRINDX_* and VISREFMAP,
        keywords such as AMPTYP) is dropped only when ``lossy`` is true,
        each thing in ``log``; otherwise Error (a ValueError) names all of
        it.  A revision other than 1 or 2, or a keyword no revision-2
        primary header has, raises ValueError."""
        pairs, fov, fovtype = _transform.values(keys, fov, fovtype)
        return _made(self._core.convert(int(revision), bool(lossy), pairs,
                                        fov, fovtype))

    def fix(self, keys=None, fov=None, fovtype=None):
        """A new, editable File holding this one with each deviation
        repaired whose right form follows from the standard and the file;
        this file is not changed (one with nothing to repair comes back
        as a plain copy).

        A revision-2 file (CONTENT = 'OIFITS2', or a classic table at
        OI_REVN 2) is completed as File.convert(2) completes one, from
        ``keys``, ``fov`` and ``fovtype`` where the file cannot give a
        value; OI_SPECTRUM and FLUX take their standard names, a table
        without OI_REVN its revision's, an empty DATE-OBS the date of the
        table's first MJD; narrow strings are widened, TFORM letters put
        in upper case, units and accepted words written as the standard
        spells them; station and target numbers below 1 are renumbered
        from 1 with every reference.  No measured value changes.

        ``log`` of the result says what was done; entries whose id begins
        with "LEFT_" name what only a person can decide, left as it was
        (VELTYP 'UNKNOWN'; LEFT_KEY: a keyword that ``keys`` could give,
        its name first in the text)."""
        pairs, fov, fovtype = _transform.values(keys, fov, fovtype)
        return _made(self._core.fix(pairs, fov, fovtype))

    def remove(self, hdu):
        """Removes an HDU (not the primary one).  Refused (BufferError)
        while an array viewing its data is alive."""
        if not isinstance(hdu, HDU):
            raise Error.TypeError("File.remove: an HDU of the file, not %s"
                                  % type(hdu).__name__)
        if hdu._file is not self:
            raise Error.ValueError("File.remove: the HDU is not one of this file's")
        self._core.remove(hdu._h)


def _kind_code(call, kind):
    """The model's code of a kind of OI table named by its EXTNAME."""
    if not isinstance(kind, str):
        raise Error.TypeError("%s: a kind of OI table is named by a str, not %s"
                              % (call, type(kind).__name__))
    code = KINDS.get(kind.upper())
    if code is None:
        raise Error.KeyError("%s: %r is no kind of OI table (%s)"
                             % (call, kind, ", ".join(KINDS)))
    return code


def _data_tables(f):
    """How many data tables (OI_VIS, OI_VIS2, OI_T3, OI_FLUX) f holds."""
    return sum(len(f._kind(k)) for k in ("OI_VIS", "OI_VIS2", "OI_T3", "OI_FLUX"))


def _write_gzip(data, raw, filename, overwrite):
    """Writes data compressed with gzip to the path raw (bytes), as
    File.write writes: under a temporary name in raw's folder until
    complete, never through a symbolic link, an existing file replaced
    only with overwrite (and then only a regular file, flushed to the disk
    first)."""
    try:
        found = os.lstat(raw)
    except FileNotFoundError:
        found = None
    except OSError as e:
        raise _errors.os_error(e, "write", filename) from None
    shown = os.fsdecode(filename)
    if found is not None:
        if stat.S_ISLNK(found.st_mode):
            raise Error.OSError("cannot write %r: a symbolic link, which is never written "
                                "through" % shown, filename=filename)
        if stat.S_ISDIR(found.st_mode):
            raise Error.IsADirectoryError("cannot write %r: names a folder" % shown,
                                          filename=filename)
        if not overwrite:
            raise Error.FileExistsError(
                "cannot write %r: the file exists, and is replaced only when asked "
                "(overwrite=True)" % shown, filename=filename)
        if not stat.S_ISREG(found.st_mode):
            raise Error.OSError("cannot write %r: not a regular file" % shown,
                                filename=filename)
    folder, base = os.path.split(raw)
    packed = gzip.compress(data, mtime=0)
    temporary = None
    try:
        while temporary is None:
            name = os.path.join(folder, b".%s.%s.tmp" % (base, secrets.token_hex(6).encode()))
            try:
                fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            except FileExistsError:
                continue
            temporary = name
        with os.fdopen(fd, "wb") as out:
            out.write(packed)
            out.flush()
            if found is not None:
                os.fsync(out.fileno())
        if found is not None:
            os.replace(temporary, raw)
        else:
            # A link fails where a file appeared meanwhile: nothing is
            # replaced that was not asked to be.
            os.link(temporary, raw)
            os.unlink(temporary)
        temporary = None
    except OSError as e:
        raise _errors.os_error(e, "write", filename) from None
    finally:
        if temporary is not None:
            try:
                os.unlink(temporary)
            except OSError:
                pass


def _made(result):
    """The File of what a transform returned: its model and its log."""
    core, entries = result
    f = File(core)
    f._log = _transform.log_of(entries)
    return f


def merge(files, tolerance=None, keys=None, fov=None, fovtype=None):
    """One new, editable File holding the data of files (an iterable of
    File, one or more), in their order; they are not changed.

    Targets are unified and renumbered from 1, every TARGET_ID rewritten:
    a target of a later file is one of an earlier file when the names
    agree (trailing blanks aside, else with case and blanks aside) and so
    do the positions (the same EQUINOX, RAEP0/DECEP0 within ``tolerance``
    arcsec, 1 by default); the same name farther apart raises Error (a
    ValueError) rather than join two stars or split one.  OI_ARRAY and
    OI_WAVELENGTH tables of equal content are kept once; one whose name is
    taken by other content is renamed NAME_2, NAME_3, ..., with every
    reference to it.  The OI_CORR tables of one CORRNAME are joined, their
    indices and every CORRINDX shifted.  Every other HDU, and every column
    of no standard, is copied, but an HDU of no OI kind equal to one of an
    earlier file (EXTVER and checksums aside) is kept once.  The primary
    header keeps the keywords the files agree on; TELESCOP, INSTRUME,
    OBSERVER, OBJECT, INSMODE and ORIGIN that differ become 'MULTI',
    DATE-OBS the earliest.

    The merged file is of the highest revision of the files: a revision-1
    file in a revision-2 merge is converted first, as File.convert does,
    with ``keys``, ``fov`` and ``fovtype`` (which also replace the merged
    primary header's values); what it lacks raises Error (a KeyError)
    naming each value.  ``log`` of the result says what the merge did,
    each entry's input the index of the file it concerns."""
    files = list(files)
    for f in files:
        if not isinstance(f, File):
            raise Error.TypeError("merge takes File objects, not %s" % type(f).__name__)
    if tolerance is not None:
        tolerance = float(tolerance)
    pairs, fov, fovtype = _transform.values(keys, fov, fovtype)
    return _made(_core.merge([f._core for f in files], tolerance, pairs, fov,
                             fovtype))


def _path(path):
    """(bytes for the library, the name as given for errors, the name as
    text for messages) of a str, bytes or os.PathLike path, taken
    literally."""
    try:
        given = os.fspath(path)
    except TypeError:
        raise Error.TypeError("a path is a str, bytes or os.PathLike, not %s"
                              % type(path).__name__) from None
    raw = os.fsencode(given)
    if b"\0" in raw:
        raise Error.ValueError("embedded null byte in the path")
    # In messages, as the library's reports name it.
    return raw, given, path_text(raw)
