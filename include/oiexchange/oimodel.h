/*
 * oimodel.h -- a whole FITS file in memory, losslessly: every HDU in file
 * order, every header card verbatim, every column of every binary table as
 * one contiguous array.  Serves OIFITS revisions 1 and 2 (and anything else
 * a file holds beside them), and is what the validator, the transforms, the
 * Python 3 package and oix stand on.
 *
 * Conventions shared by every function declared here:
 *
 *  - Handles.  oi_file, oi_hdu and oi_column are opaque.  An oi_file is
 *    owned by whoever made it (oi_file_read*, oi_file_new, the transforms)
 *    and released with oi_file_free.  HDU and column handles are borrowed
 *    from their file: valid until the file is freed, or until that HDU or
 *    column is removed.  Adding an HDU or a column does not invalidate the
 *    handles of the others.  Text returned as const char * belongs to the
 *    handle it came from and stays valid as long as the handle, unless the
 *    function says otherwise.
 *
 *  - Status.  A function that can fail takes STATUS *pStatus last, does
 *    nothing when *pStatus is nonzero on entry (it then returns 0, NULL or
 *    the status), keeps the first failure, and leaves *pStatus untouched on
 *    success.  Codes are CFITSIO's (fitsio.h) where one fits: FILE_NOT_OPENED,
 *    READ_ERROR, WRITE_ERROR, MEMORY_ALLOCATION, KEY_NO_EXIST, COL_NOT_FOUND,
 *    BAD_TFORM, NOT_BTABLE, BAD_ROW_NUM, BAD_COL_NUM, NUM_OVERFLOW,
 *    FILE_NOT_CREATED, ...  The reason is in the report (below).
 *
 *  - Reports.  Failures and notes go through the library's report handler
 *    (oireport.h), never straight to a file descriptor.
 *
 *  - Threads.  One file is used by one thread at a time; different files
 *    may be used by different threads at once.  The library keeps no
 *    hidden global state for the model.
 *
 *  - Names are literal paths: no CFITSIO extended syntax, no drivers, URLs
 *    or filters.  Standard input has its own entry point.
 *
 *  - Untrusted files.  The reader checks every count and size against the
 *    bytes the file really holds before allocating, and refuses what the
 *    FITS standard forbids; a hostile file gives a status, never a crash,
 *    a hang, or an allocation far beyond its size.
 *
 * A short example:
 *
 *   STATUS status = 0;
 *   oi_file *f = oi_file_read("night.fits", 0, &status);
 *   oi_hdu *vis2 = oi_file_find(f, OI_KIND_VIS2, NULL);
 *   const double *v2 = oi_table_column_double(vis2, "VIS2DATA", &status);
 *   int64_t n = oi_table_nrows(vis2) * oi_column_repeat(
 *       oi_table_find_column(vis2, "VIS2DATA"));
 *   ...
 *   oi_file_write(f, "copy.fits", 0, &status);   atomic, refuses to replace
 *   oi_file_free(f);
 */
#ifndef OIEXCHANGE_OIMODEL_H
#define OIEXCHANGE_OIMODEL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "oitypes.h"
#include "oireport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct oi_file oi_file;      /* a whole FITS file in memory */
typedef struct oi_hdu oi_hdu;        /* one HDU of it, borrowed */
typedef struct oi_column oi_column;  /* one column of a binary table, borrowed */

typedef enum {
  OI_HDU_PRIMARY = 0,     /* the primary HDU (any image, or none) */
  OI_HDU_IMAGE = 1,       /* an IMAGE extension */
  OI_HDU_BINTABLE = 2,    /* a BINTABLE extension */
  OI_HDU_ASCII_TABLE = 3, /* a TABLE extension, kept whole */
  OI_HDU_OTHER = 4        /* any other extension, kept whole */
} oi_hdu_type;

/* The kinds of OI table (oi_kind), the stored types of columns
   (oi_type) and the types of header values (oi_value_type) are in
   oitypes.h. */

/* ---- Reading and writing whole files ---- */

/* Reading flags (none yet; other bits are ignored). */
#define OI_READ_DEFAULT 0u

/* Reads every HDU of the file at path (a literal path; a gzip-compressed
   file is inflated, within the bound documented in exchange.h).  The
   caller owns the result (release with oi_file_free); NULL on failure. */
OI_API oi_file *oi_file_read(const char *path, unsigned flags,
                             STATUS *pStatus) OI_NOEXCEPT;
/* The same, from an open stream (standard input), read as the reader
   needs its bytes and judged as they arrive: a first block (inflated, when
   the stream is gzip-compressed) that is no FITS primary header fails at
   once with NO_SIMPLE, however much follows.  A stream is held to the
   bounds of a compressed file (exchange.h): it is read no further than
   OI_MAX_INFLATED_BYTES, and a compressed one inflates to no more than
   OI_MAX_INFLATE_FACTOR times the compressed bytes read so far; past
   either bound, or when an HDU claims more bytes than the first allows,
   the read fails with MEMORY_ALLOCATION and says so.  Bytes after the
   last HDU are read to the end of the stream, within that bound. */
OI_API oi_file *oi_file_read_stream(FILE *in, unsigned flags,
                                    STATUS *pStatus) OI_NOEXCEPT;
/* The same, from bytes in memory (copied; the caller keeps its buffer). */
OI_API oi_file *oi_file_read_memory(const void *data, size_t size,
                                    unsigned flags, STATUS *pStatus) OI_NOEXCEPT;

/* Writing flags.  Every write is atomic: the file is written in the
   target's folder as an unnamed file (O_TMPFILE; where the file system has
   none, under a temporary name), checked, and only then given the target's
   name, so a failure leaves no partial file and an existing target intact.
   A process killed while it writes leaves nothing behind, where the file
   system has unnamed files; a file that replaces another has a temporary
   name (complete) only for the moment before it is renamed into place.
   A file that replaces another is flushed to the disk (fsync) before it
   takes the name, so that a crash leaves the old file or the new one; a
   new file is left to the system's write-back unless OI_WRITE_SYNC asks
   for the flush too. */
#define OI_WRITE_DEFAULT 0u
#define OI_WRITE_REPLACE 1u   /* replace an existing regular file at path;
                                 a symbolic link there is refused, even one
                                 to a regular file: nothing is written
                                 through a link */
#define OI_WRITE_SYNC 2u      /* flush a new file to the disk as well */

/* Writes the file to path.  Without OI_WRITE_REPLACE an existing path fails
   with FILE_NOT_CREATED.  Where a header had CHECKSUM / DATASUM they are
   recomputed so that they verify. */
OI_API STATUS oi_file_write(const oi_file *f, const char *path, unsigned flags,
                            STATUS *pStatus) OI_NOEXCEPT;
/* Writes the file to an open stream (standard output); not atomic. */
OI_API STATUS oi_file_write_stream(const oi_file *f, FILE *out,
                                   STATUS *pStatus) OI_NOEXCEPT;
/* The bytes the file is written as, in one block that the caller owns
   (release with free()) in *pBytes, their count in *pSize.  On failure
   neither is touched. */
OI_API STATUS oi_file_write_memory(const oi_file *f, void **pBytes, size_t *pSize,
                                   STATUS *pStatus) OI_NOEXCEPT;

/* A new file holding only a minimal primary header (SIMPLE, BITPIX = 8,
   NAXIS = 0, EXTEND = T).  The caller owns it. */
OI_API oi_file *oi_file_new(STATUS *pStatus) OI_NOEXCEPT;
/* A deep copy that shares nothing with f.  The caller owns it. */
OI_API oi_file *oi_file_copy(const oi_file *f, STATUS *pStatus) OI_NOEXCEPT;
/* Releases the file and everything borrowed from it.  NULL is harmless. */
OI_API void oi_file_free(oi_file *f) OI_NOEXCEPT;

/* The OIFITS revision the file follows: 2 when the primary header says
   CONTENT = 'OIFITS2' or any table says OI_REVN >= 2, or the file holds an
   OI_FLUX, OI_CORR or OI_INSPOL table; 1 when it holds OI tables otherwise;
   0 when it holds none. */
OI_API int oi_file_revision(const oi_file *f) OI_NOEXCEPT;

/* ---- HDUs ---- */

/* HDUs in file order; index 0 is the primary HDU. */
OI_API int oi_file_hdu_count(const oi_file *f) OI_NOEXCEPT;
OI_API oi_hdu *oi_file_hdu(const oi_file *f, int index) OI_NOEXCEPT;
/* The position of h in its file, or -1. */
OI_API int oi_hdu_index(const oi_hdu *h) OI_NOEXCEPT;

/* The OI tables of one kind, in file order. */
OI_API int oi_file_kind_count(const oi_file *f, oi_kind kind) OI_NOEXCEPT;
OI_API oi_hdu *oi_file_kind_hdu(const oi_file *f, oi_kind kind,
                                int ordinal) OI_NOEXCEPT;
/* The first table of a kind whose naming keyword (ARRNAME of OI_ARRAY,
   INSNAME of OI_WAVELENGTH, CORRNAME of OI_CORR) equals name; with a NULL
   name, the first table of the kind.  NULL when there is none. */
OI_API oi_hdu *oi_file_find(const oi_file *f, oi_kind kind,
                            const char *name) OI_NOEXCEPT;

OI_API oi_hdu_type oi_hdu_get_type(const oi_hdu *h) OI_NOEXCEPT;
OI_API oi_kind oi_hdu_kind(const oi_hdu *h) OI_NOEXCEPT;
/* EXTNAME, or "" when there is none (the primary HDU). */
OI_API const char *oi_hdu_extname(const oi_hdu *h) OI_NOEXCEPT;
/* EXTVER, or 0 when the header has none. */
OI_API int oi_hdu_extver(const oi_hdu *h) OI_NOEXCEPT;
/* OI_REVN, or 0 when the header has none. */
OI_API int oi_hdu_revision(const oi_hdu *h) OI_NOEXCEPT;
/* The table a data table refers to by name: OI_KIND_ARRAY by ARRNAME,
   OI_KIND_WAVELENGTH by INSNAME, OI_KIND_CORR by CORRNAME, OI_KIND_TARGET
   the file's first OI_TARGET.  NULL when the name is missing or resolves to
   nothing.  Links follow the names as they are now (edits included). */
OI_API oi_hdu *oi_hdu_link(const oi_hdu *h, oi_kind kind) OI_NOEXCEPT;

/* Images and other HDUs kept whole: the data bytes as stored (big-endian),
   and their geometry. */
OI_API int oi_hdu_bitpix(const oi_hdu *h) OI_NOEXCEPT;
OI_API int oi_hdu_naxis(const oi_hdu *h) OI_NOEXCEPT;
OI_API int64_t oi_hdu_axis(const oi_hdu *h, int axis) OI_NOEXCEPT; /* 1-based */
OI_API int64_t oi_hdu_data_size(const oi_hdu *h) OI_NOEXCEPT;      /* bytes, no fill */
OI_API const void *oi_hdu_raw_data(const oi_hdu *h) OI_NOEXCEPT;   /* NULL for tables */

/* ---- Header cards and keywords ---- */

/* Every card of the header in order, END excluded: 80 characters each,
   NUL-terminated, as they will be written (structural cards of an edited
   table carry their new values). */
OI_API int oi_hdu_card_count(const oi_hdu *h) OI_NOEXCEPT;
OI_API const char *oi_hdu_card(const oi_hdu *h, int index) OI_NOEXCEPT;
/* A card's keyword (for HIERARCH cards the name after "HIERARCH "), its
   value type, its value as text (strings unquoted, '' undoubled, trailing
   blanks removed; numbers as written), and its comment. */
OI_API const char *oi_hdu_card_keyword(const oi_hdu *h, int index) OI_NOEXCEPT;
OI_API oi_value_type oi_hdu_card_type(const oi_hdu *h, int index) OI_NOEXCEPT;
OI_API const char *oi_hdu_card_value(const oi_hdu *h, int index) OI_NOEXCEPT;
OI_API const char *oi_hdu_card_comment(const oi_hdu *h, int index) OI_NOEXCEPT;

/* The index of the first card with this keyword (exact, upper case), or -1. */
OI_API int oi_hdu_find_key(const oi_hdu *h, const char *key) OI_NOEXCEPT;
/* Typed look-ups of the first card of that name.  KEY_NO_EXIST when there is
   none; BAD_INTKEY, BAD_DOUBLEKEY, BAD_LOGICALKEY or VALUE_UNDEFINED when
   its value is not of that kind.  An integer value reads as a double, a
   float without fraction as an integer; a string look-up gives the text of
   any value, and joins a long string continued on CONTINUE cards. */
OI_API const char *oi_hdu_key_string(const oi_hdu *h, const char *key,
                                     STATUS *pStatus) OI_NOEXCEPT;
OI_API int64_t oi_hdu_key_int(const oi_hdu *h, const char *key,
                              STATUS *pStatus) OI_NOEXCEPT;
OI_API double oi_hdu_key_double(const oi_hdu *h, const char *key,
                                STATUS *pStatus) OI_NOEXCEPT;
OI_API int oi_hdu_key_logical(const oi_hdu *h, const char *key,
                              STATUS *pStatus) OI_NOEXCEPT;

/* Setting a keyword replaces the value (and the comment, when comment is
   not NULL) of its first card, or appends a card.  Doubles are written so
   that they read back to the same value.  A value that does not fit a card
   whole fails (BAD_KEYCHAR for characters a header cannot hold, NUM_OVERFLOW
   for a value too long, BAD_F2C for a double that is not finite); nothing
   is ever cut.
   A card and the CONTINUE cards right after it (a long string) go
   together: setting the keyword replaces them all with its one new card,
   and removing it removes them all, since readers join a CONTINUE card to
   the value before it whatever that value ends in.  A string that ends in
   '&' (the mark of a string that goes on) is written as it is, on its card
   alone, where no CONTINUE card follows it: readers then take the '&' for
   the last character of the value, and it reads back exactly (a CONTINUE
   card appended after it with oi_hdu_append_card continues it on purpose).
   Of the forms that would spell the value over several cards, each is read
   differently by one reader or another.
   Structural keywords (SIMPLE, XTENSION, BITPIX, NAXISn, PCOUNT, GCOUNT,
   TFIELDS, THEAP and the column keywords TTYPEn, TFORMn, TUNITn, TDIMn) are
   derived from the model and refused here with BAD_OPTION (use the column
   functions).  Other column keywords (TNULLn, TSCALn, TZEROn, TDISPn, ...)
   may be set; the column then reads them at once. */
OI_API STATUS oi_hdu_set_key_string(oi_hdu *h, const char *key,
                                    const char *value, const char *comment,
                                    STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS oi_hdu_set_key_int(oi_hdu *h, const char *key, int64_t value,
                                 const char *comment, STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS oi_hdu_set_key_double(oi_hdu *h, const char *key, double value,
                                    const char *comment, STATUS *pStatus) OI_NOEXCEPT;
OI_API STATUS oi_hdu_set_key_logical(oi_hdu *h, const char *key, int value,
                                     const char *comment, STATUS *pStatus) OI_NOEXCEPT;
/* Removes every card of that name, each with the CONTINUE cards right
   after it; KEY_NO_EXIST when there is none. */
OI_API STATUS oi_hdu_remove_key(oi_hdu *h, const char *key,
                                STATUS *pStatus) OI_NOEXCEPT;
/* Appends a raw card (up to 80 characters, padded with blanks): COMMENT,
   HISTORY and the like.  Refused when it is not a legal card. */
OI_API STATUS oi_hdu_append_card(oi_hdu *h, const char *card,
                                 STATUS *pStatus) OI_NOEXCEPT;

/* ---- Binary tables ---- */

OI_API int64_t oi_table_nrows(const oi_hdu *h) OI_NOEXCEPT;
OI_API int oi_table_ncols(const oi_hdu *h) OI_NOEXCEPT;
/* Columns in order, 0-based. */
OI_API oi_column *oi_table_column(const oi_hdu *h, int index) OI_NOEXCEPT;
/* The first column whose TTYPE matches in any letter case, or NULL. */
OI_API oi_column *oi_table_find_column(const oi_hdu *h,
                                       const char *ttype) OI_NOEXCEPT;
/* A standard column of an OI table by its standard name, allowing the
   spellings real files use instead (FLUX for FLUXDATA in OI_FLUX), or NULL. */
OI_API oi_column *oi_table_standard_column(const oi_hdu *h,
                                           const char *ttype) OI_NOEXCEPT;
/* The values of a standard column converted to double (TSCAL / TZERO
   applied; logical as 0 or 1), nrows x repeat of them, kept by the column
   until its data change.  COL_NOT_FOUND when the table has no such column,
   BAD_DATATYPE for strings, bits, complex and variable-length columns. */
OI_API const double *oi_table_column_double(oi_hdu *h, const char *ttype,
                                            STATUS *pStatus) OI_NOEXCEPT;

/* ---- Columns ---- */

OI_API const char *oi_column_name(const oi_column *c) OI_NOEXCEPT;   /* TTYPE */
/* The position of the column in its table, 0-based. */
OI_API int oi_column_index(const oi_column *c) OI_NOEXCEPT;
OI_API const char *oi_column_tform(const oi_column *c) OI_NOEXCEPT;  /* as in the header */
OI_API const char *oi_column_unit(const oi_column *c) OI_NOEXCEPT;   /* TUNIT, or "" */
OI_API oi_type oi_column_type(const oi_column *c) OI_NOEXCEPT;
/* Elements a row: characters of a string, bits of a bit column, elements
   of a numeric cell; 1 for a variable-length column (one descriptor). */
OI_API int64_t oi_column_repeat(const oi_column *c) OI_NOEXCEPT;
/* Bytes of one element in memory (a complex value is one element). */
OI_API size_t oi_column_element_size(const oi_column *c) OI_NOEXCEPT;
/* Bytes of one row of the column in memory. */
OI_API size_t oi_column_row_bytes(const oi_column *c) OI_NOEXCEPT;
/* The cell's shape: TDIM when it agrees with the repeat count, else
   { repeat }.  Returns the number of axes (fastest first, as TDIM) and
   stores at most maxdims of them. */
OI_API int oi_column_dims(const oi_column *c, int64_t *dims,
                          int maxdims) OI_NOEXCEPT;
/* Nonzero when the header has a TDIM card for the column, whether or not
   it agrees (oi_column_keyword(c, "TDIM") gives its text): what tells a
   cell of one element declared TDIM = '(1)' from a plain scalar. */
OI_API int oi_column_has_tdim(const oi_column *c) OI_NOEXCEPT;
/* TNULL: nonzero when the column has one, stored in *tnull. */
OI_API int oi_column_tnull(const oi_column *c, int64_t *tnull) OI_NOEXCEPT;
/* TSCAL and TZERO (1 and 0 when absent): nonzero when either is present. */
OI_API int oi_column_scaling(const oi_column *c, double *scale,
                             double *zero) OI_NOEXCEPT;
/* The value text of any other column keyword of this column, by its name
   without the number ("TDISP", "TUCD", "TCOMM", ...), or NULL. */
OI_API const char *oi_column_keyword(const oi_column *c,
                                     const char *base) OI_NOEXCEPT;

/* The column's data: nrows x row_bytes, row-major, native byte order, in
   the type stored on disk (variable-length columns: nrows pairs of int64,
   element count and heap offset).  May be NULL for an empty column. */
OI_API const void *oi_column_data(const oi_column *c) OI_NOEXCEPT;
/* The same, for writing in place; drops any converted copy. */
OI_API void *oi_column_data_mut(oi_column *c) OI_NOEXCEPT;
/* The values converted to double (see oi_table_column_double). */
OI_API const double *oi_column_as_double(oi_column *c,
                                         STATUS *pStatus) OI_NOEXCEPT;
/* The values converted to int64 (integers, logical; BAD_DATATYPE for a
   float, string, complex, bit or variable-length column). */
OI_API const int64_t *oi_column_as_int64(oi_column *c,
                                         STATUS *pStatus) OI_NOEXCEPT;
/* A string cell with trailing blanks removed, cut at a NUL, copied into
   buf (size bytes with the terminator).  Returns its full length. */
OI_API size_t oi_column_string(const oi_column *c, int64_t row, char *buf,
                               size_t size) OI_NOEXCEPT;
/* Sets a string cell (padded with blanks); a text longer than the column's
   width fails with NUM_OVERFLOW rather than being cut. */
OI_API STATUS oi_column_set_string(oi_column *c, int64_t row,
                                   const char *text, STATUS *pStatus) OI_NOEXCEPT;
/* A variable-length cell: the element type stored in the heap (the letter
   after P or Q), and the row's elements in native order (logical as 1 or
   0, bits packed as stored) with their count.  The elements are decoded
   into one buffer per column: the pointer stays valid until the next call
   for that column or until its data change.  BAD_HEAP_PTR when the
   descriptor (edited through oi_column_data_mut) points outside the heap;
   an empty cell gives a count of 0 and may give NULL. */
OI_API oi_type oi_column_varlen_type(const oi_column *c) OI_NOEXCEPT;
OI_API const void *oi_column_varlen_cell(oi_column *c, int64_t row,
                                         int64_t *count,
                                         STATUS *pStatus) OI_NOEXCEPT;
/* Sets a variable-length cell to count elements (native order, of the
   column's heap type: logical as bytes, 0 false; bits packed) by appending
   them to the table's heap; the array the cell held before stays in the
   heap.  NUM_OVERFLOW when a P descriptor cannot address the heap any
   more (4 GB).  A TFORM maximum "(n)" grows to count when needed. */
OI_API STATUS oi_column_set_varlen_cell(oi_column *c, int64_t row,
                                        const void *elements, int64_t count,
                                        STATUS *pStatus) OI_NOEXCEPT;

/* ---- Editing ---- */

/* The functions that add an HDU insert it at position (-1: at the end; 0
   is refused with BAD_HDU_NUM, the primary HDU stays first) and return it.
   On failure the file is left as it was. */
/* An empty binary table named extname with nrows zero-filled rows and no
   columns. */
OI_API oi_hdu *oi_file_add_table(oi_file *f, const char *extname,
                                 int64_t nrows, int position,
                                 STATUS *pStatus) OI_NOEXCEPT;
/* An OI table of kind at the given revision, with its mandatory keywords
   (empty or zero values) and mandatory columns (zero-filled), per-channel
   columns of nwave channels. */
OI_API oi_hdu *oi_file_add_oi_table(oi_file *f, oi_kind kind, int revision,
                                    int64_t nrows, int nwave, int position,
                                    STATUS *pStatus) OI_NOEXCEPT;
/* A deep copy of an HDU of any file (f itself included), with the notes
   the reader made of it (what it tolerated holds of the copy too). */
OI_API oi_hdu *oi_file_copy_hdu(oi_file *f, const oi_hdu *src, int position,
                                STATUS *pStatus) OI_NOEXCEPT;
/* Removes the HDU at index (not the primary HDU); its handle becomes
   invalid.  Tables that named it link to nothing afterwards. */
OI_API STATUS oi_file_remove_hdu(oi_file *f, int index,
                                 STATUS *pStatus) OI_NOEXCEPT;

/* Adds a zero-filled column (-1: at the end).  tform is a FITS TFORM
   ("D", "12E", "16A", "1PD(40)"...); tunit may be NULL. */
OI_API oi_column *oi_table_add_column(oi_hdu *h, const char *ttype,
                                      const char *tform, const char *tunit,
                                      int position, STATUS *pStatus) OI_NOEXCEPT;
/* Sets TDIM; dims must multiply to the repeat count. */
OI_API STATUS oi_column_set_dims(oi_column *c, const int64_t *dims, int ndims,
                                 STATUS *pStatus) OI_NOEXCEPT;
/* Sets TUNIT (NULL or "" removes it). */
OI_API STATUS oi_column_set_unit(oi_column *c, const char *tunit,
                                 STATUS *pStatus) OI_NOEXCEPT;
/* Renames the column (TTYPE); COL_NOT_UNIQUE when another column of the
   table has that name in any letter case. */
OI_API STATUS oi_column_set_name(oi_column *c, const char *ttype,
                                 STATUS *pStatus) OI_NOEXCEPT;
/* Removes the column at index (its handle becomes invalid); the cards of
   the columns after it are renumbered. */
OI_API STATUS oi_table_remove_column(oi_hdu *h, int index,
                                     STATUS *pStatus) OI_NOEXCEPT;
/* Grows (zero-filled rows at the end) or shrinks the table. */
OI_API STATUS oi_table_set_nrows(oi_hdu *h, int64_t nrows,
                                 STATUS *pStatus) OI_NOEXCEPT;
/* Keeps the rows whose byte in keep (nrows of them) is nonzero, in order. */
OI_API STATUS oi_table_keep_rows(oi_hdu *h, const unsigned char *keep,
                                 STATUS *pStatus) OI_NOEXCEPT;
/* Keeps the channels whose byte in keep (nwave of them) is nonzero, in every
   per-channel column of the table: standard ones (BAD_DIMEN when one does
   not have nwave elements, and nothing is cut) and any other column of
   numbers or logicals whose repeat is nwave (nwave > 1: a scalar column
   cannot be told from one channel), or whose TDIM has nwave on its first
   axis (a matrix such as VISREFMAP, nwave x nwave, keeps its submatrix).
   Strings, bits and variable-length columns are never cut. */
OI_API STATUS oi_table_keep_channels(oi_hdu *h, const unsigned char *keep,
                                     int64_t nwave, STATUS *pStatus) OI_NOEXCEPT;
/* Keeps the channels whose byte in keep is nonzero (one byte a row of the
   OI_WAVELENGTH table wave): the rows of wave, and the channels of every
   table that names it by INSNAME, as oi_table_keep_channels cuts them.
   Every table is checked before any is cut (BAD_DIMEN when a per-channel
   column does not have the table's NWAVE elements). */
OI_API STATUS oi_file_keep_channels(oi_file *f, oi_hdu *wave,
                                    const unsigned char *keep,
                                    STATUS *pStatus) OI_NOEXCEPT;

/* ---- Notes: what the reader tolerated ---- */

/* Each note has a stable upper-case id, a text, and the HDU index and
   column name it concerns (-1 / NULL when none, or when the HDU was
   removed since).  Notes come in file order.  The ids:
     OIFITS2_REVN1       CONTENT = 'OIFITS2' but a revision-1 table
     REVN_MISSING        an OI table without OI_REVN, or not an integer
     SPECTRUM_EXTNAME    OI_SPECTRUM read as OI_FLUX
     FLUX_COLUMN_NAME    FLUX read as FLUXDATA
     FLUX_TIME_COLUMN    a TIME column in OI_FLUX (kept)
     DATE_OBS_TIME       a table's DATE-OBS with a time of day
     DATE_OBS_EMPTY      a table's DATE-OBS empty
     STRING_NARROW       a standard string column narrower than the standard
     TFORM_CASE          a TFORM in lower case (read as upper case, kept)
     TDIM_MISMATCH       a TDIM that does not describe the repeat count
                         (set aside: the cell reads as a vector)
     LOGICAL_VALUE       logical cells neither 'T' nor 'F' (read as 0,
                         written back as read)
     ROW_PADDING         row bytes no column describes (kept)
     KEYWORD_VALUE_INVALID  cards whose value is no FITS value (kept), or
                         a TNULL / TSCAL / TZERO that is no number (ignored)
     HEADER_NOT_ASCII    cards with bytes above ASCII (kept)
     SKIPPED_BYTES       bytes between two HDUs that are no HDU (left out:
                         the reader goes on at the next block that begins
                         an extension's header; the note is the later HDU's)
     TRAILING_BYTES      bytes after the last HDU that are no HDU (left out) */
OI_API int oi_file_note_count(const oi_file *f) OI_NOEXCEPT;
OI_API const char *oi_file_note_id(const oi_file *f, int index) OI_NOEXCEPT;
OI_API const char *oi_file_note_text(const oi_file *f, int index) OI_NOEXCEPT;
OI_API int oi_file_note_hdu(const oi_file *f, int index) OI_NOEXCEPT;
OI_API const char *oi_file_note_column(const oi_file *f,
                                       int index) OI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_OIMODEL_H */
