/*
 * oiscience.h -- the measurements of an OIFITS file as one table, and its
 * granules.
 *
 * The points (oi_points_new) are the long format of a file's data: one row
 * per measured channel of each row of OI_VIS, OI_VIS2, OI_T3 and OI_FLUX,
 * joined to its OI_WAVELENGTH (by INSNAME), its OI_ARRAY stations (by
 * ARRNAME and STA_INDEX) and its OI_TARGET row (by TARGET_ID), with the
 * projected baseline, its position angle and the spatial frequency
 * derived.  The granules (oi_granules_new) sum a file up as an archive
 * indexes it: one row per target, instrument and night.  docs/points.md
 * defines every column of both.
 *
 * Both are an oi_frame: a table of named columns, each one contiguous
 * array of its type, meant to be handed as it is to a plot, a fit or a
 * numpy array.  Numbers keep the meaning they are stored with (EFF_WAVE in
 * m, MJD in days, VISPHI in degrees); each column states its unit once
 * (oi_frame_column_unit).  A double column holds NaN where a row has no
 * value (VIS2DATA on a row of OI_T3, a stored NaN, a quantity that cannot
 * be derived); no column ever holds an infinity or a NaN that the library
 * made by dividing by zero.  Text columns are stored as codes: an int32 a
 * row indexing the column's distinct values (in order of first
 * appearance), so that a colour per baseline or a legend per instrument is
 * a look-up.
 *
 * Conventions, as in oimodel.h:
 *
 *  - Ownership.  A frame is made by oi_points_new or oi_granules_new, owned
 *    by the caller and released with oi_frame_free (NULL is harmless).  It
 *    shares nothing with the file it was made from, nor with the criteria:
 *    either may be changed or freed afterwards.  The arrays and texts a
 *    frame hands out belong to it and stay valid, unchanged, until it is
 *    freed.
 *
 *  - Columns on demand.  A points frame makes each column the first time
 *    it is asked for (so that a plot of V^2 against spatial frequency pays
 *    for those columns only); later calls return the same array.  That is
 *    why the array accessors take a frame that is not const, and why they
 *    can fail (MEMORY_ALLOCATION).  A frame of no rows may give NULL.
 *
 *  - Numbering.  HDU numbers count from 1 with the primary HDU as 1, as
 *    fitsverify and CFITSIO count them; rows and channels count from 1.
 *    Column indexes count from 0: those of a points frame are the values
 *    of oi_points_column, those of a granules frame of oi_granule_column.
 *
 *  - Notes.  What made the library leave points out or mark them (a data
 *    table whose OI_WAVELENGTH is missing, coordinates that are not
 *    finite, a station OI_ARRAY lacks, criteria that keep nothing) is a
 *    note of the frame, with a stable id, a one-line text and the HDU it
 *    concerns.  Nothing is left out without a note, but for what the
 *    criteria select against.
 *
 *  - Status.  A function that can fail takes STATUS *pStatus last, does
 *    nothing when *pStatus is nonzero on entry (returning NULL), keeps the
 *    first failure and leaves *pStatus untouched on success; the reason is
 *    one report line through the report handler (oireport.h).  Codes:
 *    NULL_INPUT_PTR, BAD_COL_NUM (a column index out of range),
 *    BAD_DATATYPE (an accessor of another type than the column's),
 *    MEMORY_ALLOCATION.  A file's odd content is never a failure: it gives
 *    notes.
 *
 *  - Threads.  A frame is used by one thread at a time; frames of one file
 *    may be made in several threads at once if none changes the file.
 *
 * A short example, V^2 against spatial frequency:
 *
 *   oi_frame *p = oi_points_new(f, NULL, &status);      every point
 *   int32_t vis2 = oi_frame_value_code(p, OI_POINTS_KIND, "OI_VIS2");
 *   const int32_t *kind = oi_frame_codes(p, OI_POINTS_KIND, &status);
 *   const double *x = oi_frame_double(p, OI_POINTS_SPATIAL_FREQUENCY, &status);
 *   const double *y = oi_frame_double(p, OI_POINTS_VIS2DATA, &status);
 *   const unsigned char *flag = oi_frame_bool(p, OI_POINTS_FLAG, &status);
 *   for (int64_t i = 0; status == 0 && i < oi_frame_nrows(p); ++i)
 *     if (kind[i] == vis2 && !flag[i]) draw(x[i], y[i]);
 *   oi_frame_free(p);
 */
#ifndef OIEXCHANGE_OISCIENCE_H
#define OIEXCHANGE_OISCIENCE_H

#include <stdint.h>

#include "oimodel.h"
#include "oitransform.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct oi_frame oi_frame;

/* The type of a column's array. */
typedef enum {
  OI_FRAME_INT64 = 0,  /* int64_t a row (oi_frame_int64) */
  OI_FRAME_DOUBLE = 1, /* double a row, NaN for no value (oi_frame_double) */
  OI_FRAME_BOOL = 2,   /* unsigned char a row, 0 or 1 (oi_frame_bool) */
  OI_FRAME_STRING = 3  /* int32_t a row, the code of its text among the
                          column's values (oi_frame_codes, oi_frame_value) */
} oi_frame_type;

/* ---- The points ---- */

/* The columns of a points frame, in order; each is the column's index.
   Names are these in lower case ("vis2data"); units in brackets.  Values
   of a kind (VISAMP ... FLUXERR) are NaN on the rows of the other kinds;
   so are UCOORD and VCOORD on OI_T3 and OI_FLUX rows, and U1COORD ...
   V3COORD on the others. */
typedef enum {
  OI_POINTS_HDU_NUMBER = 0,   /* int64: the data table's HDU (primary = 1) */
  OI_POINTS_KIND,             /* string: OI_VIS, OI_VIS2, OI_T3 or OI_FLUX */
  OI_POINTS_ROW_NUMBER,       /* int64: the row in its table, from 1 */
  OI_POINTS_CHANNEL_NUMBER,   /* int64: the channel in its OI_WAVELENGTH,
                                 from 1 */
  OI_POINTS_TARGET_ID,        /* int64: TARGET_ID as stored (-1 for a table
                                 without one) */
  OI_POINTS_TARGET,           /* string: TARGET of that OI_TARGET row, ""
                                 when there is none */
  OI_POINTS_INSNAME,          /* string: the table's INSNAME */
  OI_POINTS_ARRNAME,          /* string: its ARRNAME, "" for none */
  OI_POINTS_CORRNAME,         /* string: its CORRNAME, "" for none */
  OI_POINTS_STATIONS,         /* string: STA_NAME of each STA_INDEX from
                                 OI_ARRAY, joined by '-' ("A0-G1",
                                 "A0-G1-J2", "U4"); the STA_INDEX number
                                 for one OI_ARRAY lacks ("1-2"); "" for an
                                 OI_FLUX without STA_INDEX */
  OI_POINTS_MJD,              /* double [d] */
  OI_POINTS_INT_TIME,         /* double [s] */
  OI_POINTS_EFF_WAVE,         /* double [m] */
  OI_POINTS_EFF_BAND,         /* double [m] */
  OI_POINTS_UCOORD,           /* double [m]: OI_VIS, OI_VIS2 */
  OI_POINTS_VCOORD,           /* double [m] */
  OI_POINTS_U1COORD,          /* double [m]: OI_T3 */
  OI_POINTS_V1COORD,          /* double [m] */
  OI_POINTS_U2COORD,          /* double [m] */
  OI_POINTS_V2COORD,          /* double [m] */
  OI_POINTS_U3COORD,          /* double [m]: OI_T3, derived: U1 + U2, the
                                 third baseline of the triangle */
  OI_POINTS_V3COORD,          /* double [m]: V1 + V2 */
  OI_POINTS_BASELINE,         /* double [m]: the projected baseline
                                 hypot(u, v); of OI_T3 the longest of its
                                 three; 0 for OI_FLUX; NaN where a
                                 coordinate is not finite */
  OI_POINTS_POSITION_ANGLE,   /* double [deg]: of that baseline, east of
                                 north, atan2(u, v), in [-180, 180]; NaN
                                 for a baseline of length 0 (OI_FLUX
                                 included) or not finite */
  OI_POINTS_SPATIAL_FREQUENCY,/* double [rad^-1]: BASELINE / EFF_WAVE, in
                                 cycles per radian */
  OI_POINTS_VISAMP,           /* double: [the column's TUNIT] */
  OI_POINTS_VISAMPERR,        /* double: [the same] */
  OI_POINTS_VISPHI,           /* double [deg] */
  OI_POINTS_VISPHIERR,        /* double [deg] */
  OI_POINTS_VIS2DATA,         /* double [] */
  OI_POINTS_VIS2ERR,          /* double [] */
  OI_POINTS_T3AMP,            /* double [] */
  OI_POINTS_T3AMPERR,         /* double [] */
  OI_POINTS_T3PHI,            /* double [deg] */
  OI_POINTS_T3PHIERR,         /* double [deg] */
  OI_POINTS_FLUXDATA,         /* double: [the column's TUNIT] */
  OI_POINTS_FLUXERR,          /* double: [the same] */
  OI_POINTS_FLAG,             /* bool: FLAG */
  OI_POINTS_NCOLS             /* the number of columns */
} oi_points_column;

/* The points of f that the criteria keep (NULL: every point), in file
   order: data table by data table, row by row, channel by channel.
   The criteria are those of oi_filter, decided the same way
   (oi_filter_criteria_keeps_name / _value): target, INSNAME, ARRNAME, MJD
   and baseline select rows, wavelength selects channels.  OI_FILTER_FLAGGED
   selects points: set, it keeps the points whose FLAG is false; negated,
   those whose FLAG is true (each point is a row of the table, where
   oi_filter keeps or drops a whole row of a data table).
   Left out, each with a note: the points of a data table without its
   OI_WAVELENGTH (WAVELENGTH_MISSING), or whose per-channel columns do not
   hold a value a channel (CHANNELS_DIFFER), and those of a channel whose
   EFF_WAVE is not a positive number (WAVELENGTH_UNUSABLE): such a point
   has no place on a wavelength or frequency axis; and the points of a
   table without any column of values a channel (COLUMN_MISSING).
   Marked, each with a note: a row whose coordinates are not finite has a
   NaN baseline, position angle and spatial frequency
   (COORDINATES_UNUSABLE); a baseline of length 0 has a NaN position angle
   and a spatial frequency of 0 (BASELINE_ZERO); a frequency beyond a
   double is NaN (FREQUENCY_UNUSABLE); a missing or unusable column gives
   NaN, false or "" (COLUMN_MISSING, COLUMN_UNUSABLE); a
   station number that the array lacks, or a table without its OI_ARRAY,
   gives numbers for names (STATION_UNKNOWN, ARRAY_MISSING); a TARGET_ID
   that OI_TARGET lacks gives the name "" (TARGET_UNKNOWN).
   A file whose data tables hold no usable point gives an empty frame
   noted NO_DATA; criteria that keep none of the points give an empty frame
   noted NO_POINTS.  Units that the tables of one column disagree on leave
   the unit "" with a note (UNIT_DIFFERS).
   The caller owns the frame. */
OI_API oi_frame *oi_points_new(const oi_file *f,
                               const oi_filter_criteria *criteria,
                               STATUS *pStatus) OI_NOEXCEPT;

/* ---- The granules ---- */

/* The columns of a granules frame, in order (see docs/points.md). */
typedef enum {
  OI_GRANULE_TARGET_NAME = 0, /* string: TARGET */
  OI_GRANULE_S_RA,            /* double [deg]: RAEP0 */
  OI_GRANULE_S_DEC,           /* double [deg]: DECEP0 */
  OI_GRANULE_T_MIN,           /* double [d]: the least MJD of its rows */
  OI_GRANULE_T_MAX,           /* double [d]: the greatest */
  OI_GRANULE_T_EXPTIME,       /* double [s]: the least INT_TIME of its
                                 rows */
  OI_GRANULE_EM_MIN,          /* double [m]: the least EFF_WAVE of its
                                 instrument */
  OI_GRANULE_EM_MAX,          /* double [m]: the greatest */
  OI_GRANULE_EM_RES_POWER,    /* double []: the mean of EFF_WAVE / EFF_BAND
                                 over its instrument's channels */
  OI_GRANULE_FACILITY_NAME,   /* string: ARRNAME of its first data table */
  OI_GRANULE_INSTRUMENT_NAME, /* string: INSNAME */
  OI_GRANULE_NB_VIS,          /* int64: its rows of OI_VIS */
  OI_GRANULE_NB_VIS2,         /* int64: of OI_VIS2 */
  OI_GRANULE_NB_T3,           /* int64: of OI_T3 */
  OI_GRANULE_NB_FLUX,         /* int64: of OI_FLUX */
  OI_GRANULE_NB_CHANNELS,     /* int64: the channels of its instrument */
  OI_GRANULE_NIGHT,           /* int64 [d]: the night, as the MJD of the
                                 day it ends on (see oi_granules_new) */
  OI_GRANULE_TARGET_ID,       /* int64: TARGET_ID */
  OI_GRANULE_NCOLS            /* the number of columns */
} oi_granule_column;

/* Flags of oi_granules_new (other bits are ignored). */
#define OI_GRANULES_DEFAULT 0u
/* The night changes at local noon of the array's longitude (from ARRAYX,
   ARRAYY of the data table's OI_ARRAY) rather than at 12h UT. */
#define OI_GRANULES_LOCAL_NOON 1u

/* The granules of f: one row for each target (TARGET_ID), INSNAME and
   night that rows of its data tables have, in order of first appearance.
   A row's night is its MJD rounded to the nearest whole day, a half day
   rounding up (floor(MJD + 0.5)): the night changes at 12h UT.  With
   OI_GRANULES_LOCAL_NOON the MJD is shifted by the array's east longitude
   first (MJD + longitude / 360 degrees), so that the night changes at the
   array's local noon; a table whose array gives no longitude (no OI_ARRAY,
   ARRAYX and ARRAYY both 0 or not finite) keeps 12h UT, with a note
   (LONGITUDE_UNKNOWN).
   Every row counts, flagged or not.  Left out, each with a note: rows
   whose MJD is not finite (MJD_UNUSABLE) and rows whose TARGET_ID
   OI_TARGET lacks (TARGET_UNKNOWN).  The wavelength columns are those of
   the instrument's OI_WAVELENGTH over its channels whose EFF_WAVE is a
   positive number (and, for EM_RES_POWER, whose EFF_BAND is one too);
   without such channels they are NaN (WAVELENGTH_MISSING,
   WAVELENGTH_UNUSABLE, BAND_UNUSABLE).  T_EXPTIME ignores INT_TIMEs that
   are NaN; S_RA and S_DEC are NaN for an OI_TARGET without RAEP0 or
   DECEP0, T_EXPTIME for a table without INT_TIME (COLUMN_MISSING).  A
   file without data gives an empty frame noted NO_DATA.
   The caller owns the frame. */
OI_API oi_frame *oi_granules_new(const oi_file *f, unsigned flags,
                                 STATUS *pStatus) OI_NOEXCEPT;

/* ---- Frames ---- */

OI_API void oi_frame_free(oi_frame *t) OI_NOEXCEPT;
OI_API int64_t oi_frame_nrows(const oi_frame *t) OI_NOEXCEPT;
OI_API int oi_frame_ncols(const oi_frame *t) OI_NOEXCEPT;

/* A column's name ("vis2data"), type, unit (FITS notation: "m", "deg",
   "d", "rad^-1"; "" for a number without unit) and one line saying what
   it holds.  NULL (or OI_FRAME_INT64) for an index out of range. */
OI_API const char *oi_frame_column_name(const oi_frame *t, int col) OI_NOEXCEPT;
OI_API oi_frame_type oi_frame_column_type(const oi_frame *t,
                                          int col) OI_NOEXCEPT;
OI_API const char *oi_frame_column_unit(const oi_frame *t, int col) OI_NOEXCEPT;
OI_API const char *oi_frame_column_meaning(const oi_frame *t,
                                           int col) OI_NOEXCEPT;
/* The index of the column of that name (exact, lower case), or -1. */
OI_API int oi_frame_find_column(const oi_frame *t, const char *name) OI_NOEXCEPT;

/* A column's array, oi_frame_nrows elements, made on the first call.
   BAD_COL_NUM for an index out of range, BAD_DATATYPE for a column of
   another type. */
OI_API const double *oi_frame_double(oi_frame *t, int col,
                                     STATUS *pStatus) OI_NOEXCEPT;
OI_API const int64_t *oi_frame_int64(oi_frame *t, int col,
                                     STATUS *pStatus) OI_NOEXCEPT;
OI_API const unsigned char *oi_frame_bool(oi_frame *t, int col,
                                          STATUS *pStatus) OI_NOEXCEPT;
OI_API const int32_t *oi_frame_codes(oi_frame *t, int col,
                                     STATUS *pStatus) OI_NOEXCEPT;

/* The distinct values of a text column, in order of first appearance:
   their count, the value of a code (NULL for a code out of range), and
   the code of a value (-1 when no row has it).  Known without making the
   column's codes. */
OI_API int32_t oi_frame_value_count(const oi_frame *t, int col) OI_NOEXCEPT;
OI_API const char *oi_frame_value(const oi_frame *t, int col,
                                  int32_t code) OI_NOEXCEPT;
OI_API int32_t oi_frame_value_code(const oi_frame *t, int col,
                                   const char *value) OI_NOEXCEPT;

/* The notes, in the order they were made: a stable upper-case id, a text
   (one line, naming the HDU, its EXTNAME and what was done), and the HDU
   number it concerns (0 for the file as a whole).  NULL / 0 out of
   range. */
OI_API int oi_frame_note_count(const oi_frame *t) OI_NOEXCEPT;
OI_API const char *oi_frame_note_id(const oi_frame *t, int index) OI_NOEXCEPT;
OI_API const char *oi_frame_note_text(const oi_frame *t, int index) OI_NOEXCEPT;
OI_API int oi_frame_note_hdu(const oi_frame *t, int index) OI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_OISCIENCE_H */
