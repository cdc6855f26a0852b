/*
 * oitransform.h -- merging, filtering, converting and fixing whole OIFITS
 * files on the file model (oimodel.h): functions from files to new files
 * that keep every reference between the tables whole (TARGET_ID, ARRNAME,
 * INSNAME, CORRNAME, CORRINDX, the channels of every per-channel column).
 *
 * Conventions shared by every function declared here (those of oimodel.h):
 *
 *  - Ownership.  oi_merge, oi_filter, oi_convert and oi_fix return a new
 *    file that the caller owns (release it with oi_file_free) and never
 *    change their inputs.  Option and criteria handles, and logs, are made by their _new
 *    function, owned by the caller and released with their _free function
 *    (NULL is harmless).  A NULL options or criteria handle means the
 *    defaults.
 *
 *  - Status.  A function that can fail takes STATUS *pStatus last, does
 *    nothing when *pStatus is nonzero on entry, keeps the first failure and
 *    leaves *pStatus untouched on success.  The reason of a failure is one
 *    report line through the report handler (oireport.h), "oi_merge: ..."
 *    and the like, naming what is wrong or missing.  Codes:
 *      BAD_OPTION       an option out of its domain (a revision other than
 *                       1 or 2, a range whose minimum exceeds its maximum,
 *                       a NaN), a conversion that would drop what the older
 *                       revision cannot hold while lossy is off, a merge
 *                       whose inputs give one target name to far-apart
 *                       positions;
 *      KEY_NO_EXIST     a conversion that lacks values the file cannot give
 *                       (each named in the report);
 *      NUM_OVERFLOW     a merged name or count that no longer fits its
 *                       column or type;
 *      BAD_DIMEN        a per-channel column without its table's NWAVE;
 *      MEMORY_ALLOCATION, NULL_INPUT_PTR as everywhere.
 *
 *  - The log.  What a transform did beyond the obvious (a table renamed, a
 *    target unified under another spelling, a column or keyword left out,
 *    rows, channels and tables dropped, values derived) is appended to the
 *    oi_transform_log attached to its options, one entry each, with a
 *    stable id.  Nothing is dropped without an entry, except what the
 *    criteria of a filter select against (rows, channels and tables the
 *    criteria reject have entries too, counted per table).  A call that
 *    fails leaves the log as it was.
 *
 *  - Threads.  Handles are used by one thread at a time.
 *
 * The rules where the format leaves a choice (how targets are unified, the
 * suffix of renamed tables, columns present in some inputs only, what a
 * filter drops besides what it is asked to) are given with each function
 * below and in docs/transform.md.
 */
#ifndef OIEXCHANGE_OITRANSFORM_H
#define OIEXCHANGE_OITRANSFORM_H

#include <stdint.h>

#include "oimodel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The log ---- */

typedef struct oi_transform_log oi_transform_log;

/* A new, empty log; NULL when memory runs out, reported under the
   function's name as every export reports it. */
OI_API oi_transform_log *oi_transform_log_new(void) OI_NOEXCEPT;
OI_API void oi_transform_log_free(oi_transform_log *log) OI_NOEXCEPT;
OI_API void oi_transform_log_clear(oi_transform_log *log) OI_NOEXCEPT;
OI_API int oi_transform_log_count(const oi_transform_log *log) OI_NOEXCEPT;
/* An entry's id, its text (one line, no newline), and the input it
   concerns: the position of the file in oi_merge's list, or -1 (filter,
   convert, or the merged file as a whole).  Texts belong to the log and
   stay valid until it is cleared or freed.  The ids:
     merge    TARGET_UNIFIED    a target matched one of an earlier input
                                under another spelling of its name
              TARGET_DIFFERS    a matched target's other columns differ;
                                the first input's row is kept
              TARGET_RENUMBERED an input's TARGET_IDs were rewritten
              TARGET_MISSING    a TARGET_ID that names no target of its
                                input, numbered past every target
              TABLE_SHARED      an OI_ARRAY, OI_WAVELENGTH or OI_INSPOL
                                equal to one kept already, or an HDU of no
                                OI kind equal to an earlier input's: kept
                                once
              TABLE_RENAMED     a name clash: the table and every reference
                                to it renamed
              CORR_JOINED       an OI_CORR appended to the merged one of its
                                CORRNAME, its indices shifted
              INSPOL_JOINED     an OI_INSPOL appended to an earlier one
              COLUMN_DROPPED    a column that not every joined table has,
                                or whose tables disagree, left out
              UNIT_DIFFERS      joined columns with different TUNITs
              KEYWORD_DROPPED   a primary keyword the inputs do not agree on
              KEYWORD_MULTI     a primary keyword set to 'MULTI'
              KEYWORD_SET       a primary keyword given a merged value
              PRIMARY_DATA_DROPPED  the primary array of a later input
              EXTVER_CHANGED    an HDU renumbered to keep EXTNAME/EXTVER
                                pairs apart
              INPUT_CONVERTED   a revision-1 input converted to revision 2
     filter   ROWS_DROPPED      rows of a table dropped (count and why)
              CHANNELS_DROPPED  channels of an OI_WAVELENGTH and of every
                                table that names it dropped
              TABLE_DROPPED     a table dropped (rejected, emptied, or no
                                longer referenced)
              TABLE_KEPT        the one OI_ARRAY a revision-2 file keeps
                                though nothing left names it
              TARGET_DROPPED    OI_TARGET rows dropped
              CORR_ROWS_DROPPED correlations of data points that are gone
     convert  KEYWORD_SET       a keyword given a value (derived or from
                                the options)
              KEYWORD_REMOVED   a keyword of the other revision removed
              REVN_CHANGED      OI_REVN rewritten in the tables
              ARRNAME_SET       ARRNAME given to data tables without one
              COLUMN_ADDED      a column added (FOV, FOVTYPE)
              TABLE_DROPPED, COLUMN_DROPPED, KEYWORD_DROPPED
                                (lossy only) what the older revision
                                cannot hold
     fix      what was repaired:
              TABLE_RENAMED     OI_SPECTRUM renamed OI_FLUX
              COLUMN_RENAMED    FLUX renamed FLUXDATA
              REVN_SET          OI_REVN given to a table without one (or
                                with one that is no integer), and in a
                                revision-1 file a table not at 1 set to 1
              KEYWORD_SET, ARRNAME_SET, REVN_CHANGED, COLUMN_ADDED
                                as convert, for a revision-2 file
              DATE_OBS_SET      an empty or missing DATE-OBS of a table set
                                from its earliest MJD; one of the old form
                                DD/MM/YY written as the date FITS reads
                                it as, where the table's MJD agrees
              STRING_WIDENED    string columns widened to the standard's
                                width
              TFORM_UPPER       TFORM letters put in upper case
              UNIT_SET          a missing TUNIT set to the standard's unit
              UNIT_RESPELLED    a TUNIT respelled (sec as s, year as yr)
              VALUE_RESPELLED   an accepted word in another case or with
                                blanks written as the standard has it
              TARGETS_RENUMBERED, STATIONS_RENUMBERED
                                numbers below 1 shifted to begin at 1,
                                every reference with them
              kept on purpose:
              KEPT              a DATE-OBS with a time of day; a TIME
                                column in OI_FLUX
              left for a person to decide (ids that begin with LEFT_):
              LEFT_KEY          a keyword value revision 2 needs that the
                                file cannot give and the conversion
                                options can: the text begins with the
                                keyword and a colon ("INSMODE: ...")
              LEFT_VALUE        a value that nothing gives (a missing
                                keyword or column, CALSTAT, the unit of
                                fluxes)
              LEFT_UNKNOWN      a value that is none the standard accepts
                                and no spelling of one (VELTYP 'UNKNOWN',
                                a unit of another size, a DATE that is no
                                FITS date)
              LEFT_NUMBERS      numbers below 1 that cannot be renumbered
                                (the text says why)
              LEFT_REVISION     a table of revision 2 (OI_FLUX, OI_CORR,
                                OI_INSPOL) in a file of revision 1 */
OI_API const char *oi_transform_log_id(const oi_transform_log *log,
                                       int index) OI_NOEXCEPT;
OI_API const char *oi_transform_log_text(const oi_transform_log *log,
                                         int index) OI_NOEXCEPT;
OI_API int oi_transform_log_input(const oi_transform_log *log,
                                  int index) OI_NOEXCEPT;

/* ---- Converting between revisions ---- */

typedef struct oi_convert_options oi_convert_options;

/* New options: nothing given, lossy off, no log.  NULL when memory runs
   out, reported under the function's name. */
OI_API oi_convert_options *oi_convert_options_new(void) OI_NOEXCEPT;
OI_API void oi_convert_options_free(oi_convert_options *o) OI_NOEXCEPT;
/* A value for a keyword of the primary header of a revision-2 file
   (ORIGIN, DATE, DATE-OBS, TELESCOP, INSTRUME, OBSERVER, OBJECT, INSMODE,
   or any optional one such as AUTHOR or PROG_ID), written as a string.
   It replaces what the file holds and what would be derived.  Also ARRNAME:
   the array of data tables that have none.  BAD_OPTION for another name,
   and for an empty (or blank) value of a keyword a revision-2 file must
   have (the mandatory ones, and ARRNAME); a value is refused (BAD_KEYCHAR,
   NUM_OVERFLOW) when no card could hold it. */
OI_API STATUS oi_convert_options_set_key(oi_convert_options *o,
                                         const char *key, const char *value,
                                         STATUS *pStatus) OI_NOEXCEPT;
/* FOV (arcsec, finite and positive) and FOVTYPE ('FWHM' or 'RADIUS') for
   every OI_ARRAY that lacks the columns, when converting to revision 2.
   Without them the columns (optional in revision 2) are not added. */
OI_API STATUS oi_convert_options_set_fov(oi_convert_options *o, double fov,
                                         const char *fovtype,
                                         STATUS *pStatus) OI_NOEXCEPT;
/* Nonzero: a conversion to revision 1 drops what revision 1 cannot hold
   (and logs each thing); zero (the default): it fails, naming them. */
OI_API void oi_convert_options_set_lossy(oi_convert_options *o,
                                         int lossy) OI_NOEXCEPT;
/* The log entries go to (borrowed: it must outlive the calls that use
   these options); NULL: none. */
OI_API void oi_convert_options_set_log(oi_convert_options *o,
                                       oi_transform_log *log) OI_NOEXCEPT;

/* A copy of f in the given revision (1 or 2).  A file already in that
   revision (or holding no OI table) is copied unchanged.
   1 to 2: CONTENT = 'OIFITS2'; OI_REVN = 2 in the six classic tables;
   every mandatory primary keyword that the file lacks, from the options,
   else derived: DATE the day of the conversion (UTC), DATE-OBS the
   earliest DATE-OBS of the data tables, TELESCOP the ARRNAME of the one
   OI_ARRAY ('MULTI' for several), INSTRUME the INSNAME of the one
   OI_WAVELENGTH ('MULTI' for several), OBJECT the one target ('MULTI' for
   several); ARRNAME on data tables without one when the file holds one
   OI_ARRAY (or the option gives it); FOV and FOVTYPE when the options give
   them.  ORIGIN, OBSERVER and INSMODE cannot be derived.  What can be
   neither found, derived nor taken from the options fails with
   KEY_NO_EXIST, the report naming every missing value at once (a file
   without OI_ARRAY fails the same way: an array cannot be made up).
   2 to 1: OI_REVN = 1, CONTENT removed; OI_FLUX, OI_CORR and OI_INSPOL
   tables, the revision-2 columns (CATEGORY, FOV, FOVTYPE, CORRINDX_*,
   VISREFMAP, RVIS, RVISERR, IVIS, IVISERR) and keywords (CORRNAME, AMPTYP,
   PHITYP, AMPORDER, PHIORDER) are dropped only with lossy set, each
   logged; without it the call fails with BAD_OPTION, naming all of them.
   Columns and keywords of no standard are kept. */
OI_API oi_file *oi_convert(const oi_file *f, int revision,
                           const oi_convert_options *options,
                           STATUS *pStatus) OI_NOEXCEPT;

/* ---- Merging ---- */

typedef struct oi_merge_options oi_merge_options;

/* New options: a tolerance of 1 arcsec, no conversion values, no log.
   NULL when memory runs out, reported under the function's name. */
OI_API oi_merge_options *oi_merge_options_new(void) OI_NOEXCEPT;
OI_API void oi_merge_options_free(oi_merge_options *o) OI_NOEXCEPT;
/* How far apart (arcsec, finite, >= 0) two positions of a target may be
   for the names to be taken as one target. */
OI_API STATUS oi_merge_options_set_tolerance(oi_merge_options *o,
                                             double arcsec,
                                             STATUS *pStatus) OI_NOEXCEPT;
/* The conversion applied to revision-1 inputs when the merged file is of
   revision 2; its keyword values also replace the merged primary header's.
   Copied: c may be freed afterwards.  Its log is not used (the merge
   logs). */
OI_API STATUS oi_merge_options_set_convert(oi_merge_options *o,
                                           const oi_convert_options *c,
                                           STATUS *pStatus) OI_NOEXCEPT;
OI_API void oi_merge_options_set_log(oi_merge_options *o,
                                     oi_transform_log *log) OI_NOEXCEPT;

/* One file holding the data of files[0..n-1] (n >= 1), in their order.
   The merged file's revision is the highest of the inputs'; revision-1
   inputs of a revision-2 merge are converted first (as oi_convert, with
   the options' conversion values), and the merge fails as the conversion
   would.  HDUs follow the inputs' order: the first input's, then what each
   later one adds.
   - Targets: one OI_TARGET.  A target of a later input is the target of
     an earlier one with the same name (trailing blanks aside, else
     compared after folding case and removing blanks: "HD 100546" is
     "hd100546") whose position agrees: same EQUINOX, RAEP0/DECEP0 within
     the tolerance.  A name that matches but lies farther fails the merge
     (BAD_OPTION) rather than joining two stars or splitting one.  Targets
     are numbered from 1 in order of first appearance, and every TARGET_ID
     of every data table and OI_INSPOL is rewritten; the row of the
     first appearance is kept.  A TARGET_ID that names no target of its
     input is numbered past every target (logged): it names none in the
     merged file either, and never another's.
   - OI_ARRAY and OI_WAVELENGTH: a table equal to one kept already (the
     same standard keyword values, compared as values, and the same
     columns: names, forms, units, data bit for bit) is kept once.  One of
     a name already taken, with other content, is renamed NAME_2, NAME_3,
     ... (the first such name that no table of that kind of any input
     has), and every reference to it (ARRNAME, INSNAME keywords, the
     INSNAME cells of OI_INSPOL) is rewritten.
   - OI_CORR: the tables of one CORRNAME are joined into one (their rows
     one after the other, NDATA the sum), and the IINDX/JINDX of each and
     the CORRINDX_* of every table that names it shifted by the NDATA of
     those before it: their data points stay distinct.
   - OI_INSPOL: one equal to one kept already is kept once; one with the
     same ARRNAME, NPOL, ORIENT, MODEL and columns that describes an
     INSNAME an earlier one describes is appended to it (rows equal to one
     there left out), so that each instrument stays described by one
     table.
   - Data tables (OI_VIS, OI_VIS2, OI_T3, OI_FLUX) and every other HDU are
     copied whole, references rewritten, non-standard columns and keywords
     included, each with the notes the reader made of it
     (oi_file_note_*).  An HDU of no OI kind (an image, a table of no
     standard) equal to one of an earlier input, every card but EXTVER,
     CHECKSUM and DATASUM and its data, is kept once.  An HDU whose
     EXTNAME and EXTVER an earlier one has gets the next free EXTVER.
   - Joined tables (OI_TARGET, OI_CORR, OI_INSPOL) keep the columns that
     every one of them has (strings as wide as the widest, numbers in the
     widest type; numbers of different TSCAL/TZERO unscaled, in a type
     that holds the value of each exactly); a column that some lack, or of
     another kind, is left out and logged.  A mandatory column is never
     left out: where one cannot be joined, or scaled numbers have no type
     that holds them all, the merge fails with BAD_DATATYPE, naming the
     column.
   - The primary header is the first input's (its primary array too;
     that of a later input is logged and left out).  A keyword is kept
     when every input has it with the same value; of those that differ or
     are missing somewhere, TELESCOP, INSTRUME, OBSERVER, OBJECT, INSMODE
     and ORIGIN become 'MULTI', DATE-OBS becomes the earliest, DATE the
     day of the merge, and the others are left out, each logged.
     TELESCOP and OBJECT are 'MULTI' whenever the merged file holds
     several arrays or targets.  COMMENT and HISTORY cards are the first
     input's.  Values given in the conversion options replace all this. */
OI_API oi_file *oi_merge(const oi_file *const *files, int n,
                         const oi_merge_options *options,
                         STATUS *pStatus) OI_NOEXCEPT;

/* ---- Filtering ---- */

typedef struct oi_filter_criteria oi_filter_criteria;

/* The criteria of a filter.  Each one set keeps what it selects; negated,
   it keeps what it does not select.  A row is kept when every criterion
   set keeps it. */
typedef enum {
  OI_FILTER_TARGET = 0,     /* rows whose target's name is one of the names
                               (compared as targets are when merging) */
  OI_FILTER_INSNAME = 1,    /* tables whose INSNAME is one of the names */
  OI_FILTER_ARRNAME = 2,    /* tables whose ARRNAME is one of the names */
  OI_FILTER_MJD = 3,        /* rows with min <= MJD <= max (days) */
  OI_FILTER_WAVELENGTH = 4, /* channels with min <= EFF_WAVE <= max (m) */
  OI_FILTER_BASELINE = 5,   /* rows with min <= projected baseline <= max
                               (m): sqrt(U^2 + V^2); in OI_T3 the longest of
                               its three; 0 in OI_FLUX */
  OI_FILTER_FLAGGED = 6     /* rows with at least one unflagged channel */
} oi_filter_criterion;

/* New criteria: none set (a filter that keeps everything).  NULL when
   memory runs out, reported under the function's name. */
OI_API oi_filter_criteria *oi_filter_criteria_new(void) OI_NOEXCEPT;
OI_API void oi_filter_criteria_free(oi_filter_criteria *c) OI_NOEXCEPT;
/* Adds a name to OI_FILTER_TARGET, OI_FILTER_INSNAME or OI_FILTER_ARRNAME
   (names of one criterion are alternatives).  INSNAME and ARRNAME are
   compared exactly, trailing blanks aside.  BAD_OPTION for another
   criterion. */
OI_API STATUS oi_filter_criteria_add_name(oi_filter_criteria *c,
                                          oi_filter_criterion which,
                                          const char *name,
                                          STATUS *pStatus) OI_NOEXCEPT;
/* Sets the range of OI_FILTER_MJD, OI_FILTER_WAVELENGTH or
   OI_FILTER_BASELINE, both ends included; an end may be infinite.
   BAD_OPTION for a NaN, min > max, or another criterion. */
OI_API STATUS oi_filter_criteria_set_range(oi_filter_criteria *c,
                                           oi_filter_criterion which,
                                           double min, double max,
                                           STATUS *pStatus) OI_NOEXCEPT;
/* Sets OI_FILTER_FLAGGED (nonzero) or unsets it. */
OI_API void oi_filter_criteria_set_flagged(oi_filter_criteria *c,
                                           int on) OI_NOEXCEPT;
/* Negates a criterion (nonzero) or not; a criterion not set stays without
   effect.  BAD_OPTION for a value that is no criterion. */
OI_API STATUS oi_filter_criteria_negate(oi_filter_criteria *c,
                                        oi_filter_criterion which,
                                        int negate,
                                        STATUS *pStatus) OI_NOEXCEPT;
OI_API void oi_filter_criteria_set_log(oi_filter_criteria *c,
                                       oi_transform_log *log) OI_NOEXCEPT;

/* Whether the criteria keep what bears a name, as oi_filter decides it:
   OI_FILTER_TARGET a target's name (NULL for a row whose target is
   unknown), OI_FILTER_INSNAME and OI_FILTER_ARRNAME a table's keyword
   (NULL for a table without it).  1 when kept (always, for a criterion
   not set; NULL criteria keep everything), 0 when not, -1 for a
   criterion that takes no name.  For callers that select as the filter
   does without making a filtered file (oiscience.h). */
OI_API int oi_filter_criteria_keeps_name(const oi_filter_criteria *c,
                                         oi_filter_criterion which,
                                         const char *name) OI_NOEXCEPT;
/* The same for a number: OI_FILTER_MJD (days), OI_FILTER_WAVELENGTH (m) and
   OI_FILTER_BASELINE (m) keep a value in their range (NaN is in none), and
   OI_FILTER_FLAGGED takes a flag (nonzero: flagged): set, it keeps what is
   not flagged; negated, what is.  -1 for a criterion that takes no number. */
OI_API int oi_filter_criteria_keeps_value(const oi_filter_criteria *c,
                                          oi_filter_criterion which,
                                          double value) OI_NOEXCEPT;

/* A copy of f holding what the criteria keep.
   - Which rows: the row criteria apply to the data tables (OI_VIS,
     OI_VIS2, OI_T3, OI_FLUX).  OI_FILTER_TARGET also applies to the rows
     of OI_TARGET and OI_INSPOL, OI_FILTER_INSNAME to the OI_WAVELENGTH
     tables and the rows of OI_INSPOL, OI_FILTER_ARRNAME to the OI_ARRAY
     and OI_INSPOL tables; a table without the keyword is not one of the
     names.  A row whose MJD, coordinates or target is unknown (NaN, no
     such target) is not in the range or among the names.
   - Channels: OI_FILTER_WAVELENGTH cuts the rows of each OI_WAVELENGTH and
     the channels of every per-channel column of every table that names it
     (as oi_file_keep_channels: non-standard columns of NWAVE elements
     included, VISREFMAP keeping its submatrix), and of the OI_INSPOL rows
     of that INSNAME.  OI_FILTER_FLAGGED looks at the channels kept.
   - Correlations: a data point (a channel of a row that a CORRINDX_*
     column indexes) that the filter removes leaves its OI_CORR: the
     correlations that involve it are dropped, the points after it are
     renumbered, NDATA shrinks, and every CORRINDX_* naming that OI_CORR is
     rewritten.
   - Dropped besides: data and OI_INSPOL tables the filter leaves without
     rows or channels; OI_TARGET rows, OI_ARRAY, OI_WAVELENGTH and OI_CORR
     tables (an OI_TARGET left without rows too) that tables of the input
     referred to and none of the output does; but a revision-2 file that
     still holds a data table keeps its first OI_ARRAY when it would keep
     none (the revision requires one; logged as TABLE_KEPT).  Rows of
     OI_ARRAY (stations) are never dropped.  What was empty or unreferenced in the input stays,
     so that criteria which keep everything give an unchanged copy.  The
     primary header and every other HDU are kept as they are.
   BAD_DIMEN when a per-channel column to be cut lacks its table's NWAVE
   (nothing is returned). */
OI_API oi_file *oi_filter(const oi_file *f, const oi_filter_criteria *criteria,
                          STATUS *pStatus) OI_NOEXCEPT;

/* ---- Fixing ---- */

typedef struct oi_fix_options oi_fix_options;

/* New options: no values, no log.  NULL when memory runs out. */
OI_API oi_fix_options *oi_fix_options_new(void) OI_NOEXCEPT;
OI_API void oi_fix_options_free(oi_fix_options *o) OI_NOEXCEPT;
/* The values a revision-2 file needs that it cannot give itself: the
   keywords of the primary header, the ARRNAME of data tables that name
   none, FOV and FOVTYPE, as oi_convert takes them from c.  Copied: c may
   be freed afterwards.  Its lossy setting and its log are not used. */
OI_API STATUS oi_fix_options_set_convert(oi_fix_options *o,
                                         const oi_convert_options *c,
                                         STATUS *pStatus) OI_NOEXCEPT;
OI_API void oi_fix_options_set_log(oi_fix_options *o,
                                   oi_transform_log *log) OI_NOEXCEPT;

/* A copy of f with each deviation repaired whose right form follows from
   the standard and the file, each repair logged (ids above) and each kind
   of repair named in a HISTORY card of the primary header:
   - a revision-2 file (CONTENT = 'OIFITS2', or a table of the classic six
     at OI_REVN 2) is completed as oi_convert completes one: the primary
     header (values from the options first, else the file's, else
     derived), ARRNAME on data tables, OI_REVN = 2 in the classic tables
     (OI_FLUX, OI_CORR and OI_INSPOL stay at 1), FOV and FOVTYPE when the
     options give them;
   - OI_SPECTRUM is renamed OI_FLUX, a column FLUX FLUXDATA; a table
     without OI_REVN gets its revision's (1 for OI_FLUX);
   - an empty or missing DATE-OBS of a table is the date of its earliest
     MJD (else of the file's); one with a time of day is kept;
   - string columns narrower than the standard are widened (the text of
     each cell kept), TFORM letters put in upper case (every other
     keyword of the column kept), units respelled where the standard
     fixes one spelling (sec as s, year as yr, a missing one set), words
     with accepted values in another case or with blanks written in the
     standard's form (FRAME 'Geocentric', VELDEF ' OPTICAL');
   - station and target numbers below 1 are shifted to begin at 1, and
     every reference to them with them (TARGET_ID of every data table and
     OI_INSPOL, STA_INDEX of those on the array).
   What cannot be repaired without a guess is left as it is and logged,
   one entry each, with an id beginning LEFT_ (a value no option gives,
   VELTYP 'UNKNOWN'): the call succeeds all the same.  No measured value,
   error, flag, coordinate or time changes: only the bytes of renumbered
   ids and widened strings do.  A file with nothing to repair comes back
   as a plain copy (it writes the same bytes); otherwise the result is
   read back from its bytes, so that its notes are those of the fixed
   file. */
OI_API oi_file *oi_fix(const oi_file *f, const oi_fix_options *options,
                       STATUS *pStatus) OI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_OITRANSFORM_H */
