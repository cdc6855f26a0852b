/*
 * exchange.h -- in-memory records of the six OIFITS (revision 1) tables,
 * and the operations on single tables: read, write, copy and release.
 *
 * Conventions shared by every function declared here:
 *
 *  - Status.  Every reader and writer takes a CFITSIO status pointer.  It
 *    does nothing when *pStatus is nonzero on entry, passes the same
 *    pointer to every CFITSIO call (so the first failure stands) and returns
 *    the final *pStatus.  Codes are CFITSIO's (fitsio.h).
 *
 *  - Reports.  A reader or writer that ends with a nonzero status prints
 *    "CFITSIO error in <function>:" and CFITSIO's own report to standard
 *    error, unless oi_hush_errors is nonzero.  END_OF_FILE from a
 *    read_next_* function only means that no further table of that type
 *    follows, and is never reported.  Table revisions other than 1 give a
 *    "WARNING! ..." line on standard output whatever oi_hush_errors holds.
 *    Both are what the default report handler does: a caller can send them
 *    elsewhere with oi_set_report_handler (oireport.h).
 *
 *  - Ownership.  A record owns every array reachable from it; the arrays
 *    are malloc blocks.  The record itself belongs to whoever allocated it.
 *    Readers overwrite the array pointers of the record they fill without
 *    releasing them, so hand them records that hold no arrays.  After a
 *    failed read the record can always be released with its free_oi_*
 *    function (its counts then match its arrays).  Writers only read.
 *
 *  - Layout.  Field names, order, types and text capacities are part of the
 *    binary interface and never change.
 *
 *  - Untrusted files.  The readers check what they read (sizes against the
 *    file, counts against their fields, headers that the FITS standard
 *    forbids or that CFITSIO cannot parse safely) and fail with a status.
 *    Open untrusted bytes as a file, not with fits_open_memfile: CFITSIO's
 *    memory driver trusts a table's declared size and can read past the
 *    caller's buffer.
 *
 *  - Compressed files.  CFITSIO inflates a compressed file (gzip whatever
 *    its name, Unix compress as .Z, bzip2 as .bz2) whole into memory when
 *    it opens it, and every size check then compares against the inflated
 *    bytes.  So a file that the library opens itself (read_oi_fits,
 *    oi_fits_read, the file model's readers) is refused with
 *    MEMORY_ALLOCATION and a report line when it inflates to more than
 *    OI_MAX_INFLATE_FACTOR times its compressed size, or to more than
 *    OI_MAX_INFLATED_BYTES, before anything is kept of it.  The table
 *    readers take a file their caller opened: open untrusted compressed
 *    files through those functions, or bound them first.
 */
#ifndef OIEXCHANGE_EXCHANGE_H
#define OIEXCHANGE_EXCHANGE_H

#include <stdint.h>
#include <fitsio.h>

/* STATUS, OI_API and the bound on compressed input
   (OI_MAX_INFLATE_FACTOR, OI_MAX_INFLATED_BYTES) */
#include "oitypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Every measured value (amplitudes, phases, their errors). */
typedef double DATA;
/** A per-channel flag; 0 is false, nonzero true (readers store 1). */
typedef char BOOL;

/** Nonzero silences the error reports of readers and writers (not the
    revision warnings).  Zero at load; the library never writes it. */
extern OI_API int oi_hush_errors;

/** One OI_ARRAY row: a telescope at a station. */
typedef struct {
  char tel_name[17];    /* TEL_NAME, at most 16 characters */
  char sta_name[17];    /* STA_NAME, at most 16 characters */
  int sta_index;        /* STA_INDEX: the number data rows name stations by */
  float diameter;       /* DIAMETER, m */
  double staxyz[3];     /* STAXYZ: x, y, z, m */
} element;

/** One OI_ARRAY table. */
typedef struct {
  int revision;                /* OI_REVN as read */
  char arrname[FLEN_VALUE];    /* ARRNAME: the key data tables refer to */
  char frame[FLEN_VALUE];      /* FRAME */
  double arrayx;               /* ARRAYX, m */
  double arrayy;               /* ARRAYY, m */
  double arrayz;               /* ARRAYZ, m */
  int nelement;                /* number of rows of elem */
  element *elem;               /* nelement rows, file order */
} oi_array;

/** One OI_TARGET row. */
typedef struct {
  int target_id;        /* TARGET_ID: the number data rows name targets by */
  char target[17];      /* TARGET, at most 16 characters */
  double raep0;         /* RAEP0, deg */
  double decep0;        /* DECEP0, deg */
  float equinox;        /* EQUINOX, yr */
  double ra_err;        /* RA_ERR, deg */
  double dec_err;       /* DEC_ERR, deg */
  double sysvel;        /* SYSVEL, m/s */
  char veltyp[9];       /* VELTYP, at most 8 characters */
  char veldef[9];       /* VELDEF, at most 8 characters */
  double pmra;          /* PMRA, deg/yr */
  double pmdec;         /* PMDEC, deg/yr */
  double pmra_err;      /* PMRA_ERR, deg/yr */
  double pmdec_err;     /* PMDEC_ERR, deg/yr */
  float parallax;       /* PARALLAX, deg */
  float para_err;       /* PARA_ERR, deg */
  char spectyp[17];     /* SPECTYP, at most 16 characters */
} target;

/** The OI_TARGET table. */
typedef struct {
  int revision;         /* OI_REVN as read */
  int ntarget;          /* number of rows of targ */
  target *targ;         /* ntarget rows, file order */
} oi_target;

/** One OI_WAVELENGTH table: the channels of one instrument. */
typedef struct {
  int revision;                /* OI_REVN as read */
  char insname[FLEN_VALUE];    /* INSNAME: the key data tables refer to */
  int nwave;                   /* number of channels (table rows) */
  float *eff_wave;             /* nwave effective wavelengths, m */
  float *eff_band;             /* nwave effective bandwidths, m */
} oi_wavelength;

/** One OI_VIS row: complex visibility on one baseline. */
typedef struct {
  int target_id;        /* TARGET_ID */
  double time;          /* TIME, s */
  double mjd;           /* MJD, day */
  double int_time;      /* INT_TIME, s */
  DATA *visamp;         /* nwave values: VISAMP */
  DATA *visamperr;      /* nwave values: VISAMPERR */
  DATA *visphi;         /* nwave values: VISPHI, deg */
  DATA *visphierr;      /* nwave values: VISPHIERR, deg */
  double ucoord;        /* UCOORD, m */
  double vcoord;        /* VCOORD, m */
  int sta_index[2];     /* STA_INDEX: the baseline's two stations */
  BOOL *flag;           /* nwave flags: FLAG */
} oi_vis_record;

/** One OI_VIS table. */
typedef struct {
  int revision;                /* OI_REVN as read */
  char date_obs[FLEN_VALUE];   /* DATE-OBS, as text */
  char arrname[FLEN_VALUE];    /* ARRNAME; empty when the table names none */
  char insname[FLEN_VALUE];    /* INSNAME */
  int64_t numrec;              /* number of rows of record */
  int nwave;                   /* channels in every row's arrays */
  oi_vis_record *record;       /* numrec rows, file order */
} oi_vis;

/** One OI_VIS2 row: squared visibility on one baseline. */
typedef struct {
  int target_id;        /* TARGET_ID */
  double time;          /* TIME, s */
  double mjd;           /* MJD, day */
  double int_time;      /* INT_TIME, s */
  DATA *vis2data;       /* nwave values: VIS2DATA */
  DATA *vis2err;        /* nwave values: VIS2ERR */
  double ucoord;        /* UCOORD, m */
  double vcoord;        /* VCOORD, m */
  int sta_index[2];     /* STA_INDEX */
  BOOL *flag;           /* nwave flags: FLAG */
} oi_vis2_record;

/** One OI_VIS2 table. */
typedef struct {
  int revision;
  char date_obs[FLEN_VALUE];
  char arrname[FLEN_VALUE];
  char insname[FLEN_VALUE];
  int64_t numrec;
  int nwave;
  oi_vis2_record *record;
} oi_vis2;

/** One OI_T3 row: triple product on a closed triangle of stations. */
typedef struct {
  int target_id;        /* TARGET_ID */
  double time;          /* TIME, s */
  double mjd;           /* MJD, day */
  double int_time;      /* INT_TIME, s */
  DATA *t3amp;          /* nwave values: T3AMP */
  DATA *t3amperr;       /* nwave values: T3AMPERR */
  DATA *t3phi;          /* nwave values: T3PHI, deg */
  DATA *t3phierr;       /* nwave values: T3PHIERR, deg */
  double u1coord;       /* U1COORD, m */
  double v1coord;       /* V1COORD, m */
  double u2coord;       /* U2COORD, m */
  double v2coord;       /* V2COORD, m */
  int sta_index[3];     /* STA_INDEX: the triangle's three stations */
  BOOL *flag;           /* nwave flags: FLAG */
} oi_t3_record;

/** One OI_T3 table. */
typedef struct {
  int revision;
  char date_obs[FLEN_VALUE];
  char arrname[FLEN_VALUE];
  char insname[FLEN_VALUE];
  int64_t numrec;
  int nwave;
  oi_t3_record *record;
} oi_t3;

/* ---- Reading.  The caller opens and closes fptr. ---- */

/** Fills *pTargets from the file's first OI_TARGET table; the caller then
    owns pTargets->targ (release with free_oi_target). */
OI_API STATUS read_oi_target(fitsfile *fptr, oi_target *pTargets,
                             STATUS *pStatus) OI_NOEXCEPT;
/** Fills *pArray from the OI_ARRAY table whose ARRNAME is arrname;
    BAD_HDU_NUM when there is none. */
OI_API STATUS read_oi_array(fitsfile *fptr, char *arrname, oi_array *pArray,
                            STATUS *pStatus) OI_NOEXCEPT;
/** Fills *pArray from the next OI_ARRAY table after the current HDU;
    END_OF_FILE (record untouched, nothing printed) when none follows. */
OI_API STATUS read_next_oi_array(fitsfile *fptr, oi_array *pArray,
                                 STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS read_oi_wavelength(fitsfile *fptr, char *insname,
                                 oi_wavelength *pWave, STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS read_next_oi_wavelength(fitsfile *fptr, oi_wavelength *pWave,
                                      STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS read_next_oi_vis(fitsfile *fptr, oi_vis *pVis, STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS read_next_oi_vis2(fitsfile *fptr, oi_vis2 *pVis2,
                                STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS read_next_oi_t3(fitsfile *fptr, oi_t3 *pT3, STATUS *pStatus) OI_NOEXCEPT;

/* ---- Writing.  Each appends one table to fptr, open for writing.

   Every value is written whole or the writer fails: an integer outside
   the 16 bits of its cell, a text longer than its cell or than a header
   card holds (68 characters, a quote counting twice), or a field without
   a terminator, gives NUM_OVERFLOW; a NaN or infinite keyword real gives
   BAD_F2C.  Keyword reals are written in the shortest text that reads
   back as the same double. ---- */

/** Expands n TFORM templates: a leading '?' becomes the decimal value.
    The caller owns the result and gives it back with free_tform.  Returns
    NULL when memory runs out. */
OI_API char **make_tform(const char **templates, int n, int value) OI_NOEXCEPT;
OI_API void free_tform(char **tform, int n) OI_NOEXCEPT;

OI_API STATUS write_oi_target(fitsfile *fptr, oi_target targets,
                              STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS write_oi_array(fitsfile *fptr, oi_array array, int extver,
                             STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS write_oi_wavelength(fitsfile *fptr, oi_wavelength wave,
                                  int extver, STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS write_oi_vis(fitsfile *fptr, oi_vis vis, int extver,
                           STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS write_oi_vis2(fitsfile *fptr, oi_vis2 vis2, int extver,
                            STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS write_oi_t3(fitsfile *fptr, oi_t3 t3, int extver,
                          STATUS *pStatus) OI_NOEXCEPT;

/* ---- Copying.  Each returns a new malloc'd record sharing no memory with
   the input (NULL when memory runs out); release it with the matching
   free_oi_* function and then free().  An array that the input leaves
   null is null in the copy too, whatever its count says. ---- */

OI_API oi_target *dup_oi_target(const oi_target *pInTab) OI_NOEXCEPT;
OI_API oi_array *dup_oi_array(const oi_array *pInTab) OI_NOEXCEPT;
OI_API oi_wavelength *dup_oi_wavelength(const oi_wavelength *pInTab) OI_NOEXCEPT;
OI_API oi_vis *dup_oi_vis(const oi_vis *pInTab) OI_NOEXCEPT;
OI_API oi_vis2 *dup_oi_vis2(const oi_vis2 *pInTab) OI_NOEXCEPT;
OI_API oi_t3 *dup_oi_t3(const oi_t3 *pInTab) OI_NOEXCEPT;

/* ---- Release.  Each frees the arrays a record owns, never the record
   itself, and changes none of its fields.  A null array is skipped; a
   data table without its row array has nothing else to free. ---- */

OI_API void free_oi_target(oi_target *pTargets) OI_NOEXCEPT;
OI_API void free_oi_array(oi_array *pArray) OI_NOEXCEPT;
OI_API void free_oi_wavelength(oi_wavelength *pWave) OI_NOEXCEPT;
OI_API void free_oi_vis(oi_vis *pVis) OI_NOEXCEPT;
OI_API void free_oi_vis2(oi_vis2 *pVis2) OI_NOEXCEPT;
OI_API void free_oi_t3(oi_t3 *pT3) OI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_EXCHANGE_H */
