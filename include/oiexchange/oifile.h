/*
 * oifile.h -- the dataset of one OIFITS file: whole-file reading and
 * writing, lookups, release and a text summary.
 *
 * A dataset owns its targets' array, every record in its five lists (each
 * a malloc block, with the arrays it owns), the list links and the two
 * index tables, but not the indexes' keys or values, which point into the
 * records.  free_oi_fits releases all of it and leaves the oi_fits itself,
 * with its fields unchanged, to its owner.
 *
 * The status and error-report conventions of exchange.h hold here too; the
 * whole-file functions report under "read_oi_fits" and "write_oi_fits"
 * after the report of the table reader or writer that failed.
 */
#ifndef OIEXCHANGE_OIFILE_H
#define OIEXCHANGE_OIFILE_H

#include <glib.h>
#include "exchange.h"

#ifdef __cplusplus
extern "C" {
#endif

/** All OIFITS tables of one file. */
typedef struct {
  int numArray;               /* length of arrayList */
  int numWavelength;          /* length of wavelengthList */
  int numVis;                 /* length of visList */
  int numVis2;                /* length of vis2List */
  int numT3;                  /* length of t3List */
  oi_target targets;          /* the OI_TARGET table, held by value */
  GList *arrayList;           /* oi_array *, file order */
  GList *wavelengthList;      /* oi_wavelength *, file order */
  GList *visList;             /* oi_vis *, file order */
  GList *vis2List;            /* oi_vis2 *, file order */
  GList *t3List;              /* oi_t3 *, file order */
  GHashTable *arrayHash;      /* arrname -> oi_array * (or NULL if missing) */
  GHashTable *wavelengthHash; /* insname -> oi_wavelength * (or NULL) */
} oi_fits;

/** A per-record release function, as handed to the list release. */
typedef void (*free_func)(gpointer);

/** The text buffer shared by format_oi_fits_summary and
    format_check_result: each call overwrites what the last one returned. */
extern OI_API GString *pGStr;

/** Sets up an empty dataset (empty lists, empty indexes).  targets is not
    touched: fill it before the dataset is used or released. */
OI_API void init_oi_fits(oi_fits *pOi) OI_NOEXCEPT;

/** Reads every OIFITS table of filename into *pOi, which must hold
    nothing.  If the file cannot be opened *pOi is untouched; after any
    later failure it holds what was read and free_oi_fits releases it.  A
    dataset zeroed beforehand (oi_fits data = {0}) can therefore always be
    released with free_oi_fits, whatever the outcome.

    filename is read by CFITSIO with its extended file-name syntax, not as
    a plain path: "x.fits[1]" selects an HDU or filters rows, "x.fits(y)"
    names a template or an output file that the read creates, "-" and
    "stdin" are the standard input, "http://", "ftp://", "mem://" and other
    prefixes choose a driver (a read can fetch over the network), and a
    name that does not exist is tried again with ".gz" and other suffixes.
    Never hand it a name from untrusted input; oi_fits_read takes a path
    literally. */
OI_API STATUS read_oi_fits(const char *filename, oi_fits *pOi,
                           STATUS *pStatus) OI_NOEXCEPT;

/** Reads like read_oi_fits, with the same outcomes for *pOi, from the file
    at path taken literally: the one file of exactly that name, with no
    extended syntax, driver, URL, filter or other name tried.  A file that
    is not a regular file (a directory, a FIFO, a device) is refused
    without waiting, like one that does not exist or cannot be opened, with
    FILE_NOT_OPENED and the reason in the report.  A gzip-compressed file
    is read inflated.  Reports under "oi_fits_read". */
OI_API STATUS oi_fits_read(const char *path, oi_fits *pOi,
                           STATUS *pStatus) OI_NOEXCEPT;

/** Writes the dataset to a new file.  The name follows CFITSIO's extended
    syntax, as read_oi_fits's does: an existing file is never replaced
    unless the name begins with '!', which makes CFITSIO delete whatever has
    that name first (a device too, for a privileged user); a name ending in
    ".gz" is written compressed, "x.fits(t.tpl)" takes a template, "mem://"
    and "stdout" are not files.  Never build such a name from untrusted
    input.  A file that did not reach the disk whole (a full disk, a
    file-size limit) fails with WRITE_ERROR even where CFITSIO saw no error:
    a plain disk file's size once closed must be that of the tables written.
    After any failure the partly written file stays on disk. */
OI_API STATUS write_oi_fits(const char *filename, oi_fits oi,
                            STATUS *pStatus) OI_NOEXCEPT;

/** Releases everything the dataset owns. */
OI_API void free_oi_fits(oi_fits *pOi) OI_NOEXCEPT;

/* Lookups return pointers into the dataset, valid until it is released;
   NULL when nothing matches (a table without its row array holds no
   rows to match). */
OI_API oi_array *oi_fits_lookup_array(const oi_fits *pOi, const char *arrname) OI_NOEXCEPT;
OI_API element *oi_fits_lookup_element(const oi_fits *pOi,
                                       const char *arrname, int staIndex) OI_NOEXCEPT;
OI_API oi_wavelength *oi_fits_lookup_wavelength(const oi_fits *pOi,
                                                const char *insname) OI_NOEXCEPT;
OI_API target *oi_fits_lookup_target(const oi_fits *pOi, int targetId) OI_NOEXCEPT;

/** The summary text, held by pGStr until the next format call.  A
    wavelength table without its eff_wave array shows no wavelength range,
    as one without channels does. */
OI_API const char *format_oi_fits_summary(const oi_fits *pOi) OI_NOEXCEPT;
OI_API void print_oi_fits_summary(const oi_fits *pOi) OI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_OIFILE_H */
