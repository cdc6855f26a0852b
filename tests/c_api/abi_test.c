/*
 * abi_test.c -- the public headers as a C99 caller sees them.
 *
 * Compiled as strict C99 with every warning an error, so the headers must
 * be plain C.  The compile-time part pins the binary interface: each record
 * field's type (a pointer to the field must be comparable with a pointer to
 * the stated type without a cast, which C allows only for compatible
 * types), each field's offset (the previous field's end rounded up to the
 * field's alignment, so fields stand in this order with nothing between
 * them) and each record's size.  Every exported function is assigned to a
 * pointer of its stated type.  The run-time part calls a few functions
 * through the shared library.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exchange.h"
#include "oifile.h"
#include "oicheck.h"
#include "oireport.h"

/* C99 has no static assertion.  GCC and Clang take C11's under
   __extension__ without a pedantic diagnostic; elsewhere a negative array
   size does the job. */
#if defined(__GNUC__)
#define ABI_ASSERT(cond, what) __extension__ _Static_assert(cond, what)
#else
/* Pasting with ## does not expand its operands, so ABI_CAT passes them through a second macro;
   __LINE__ becomes a number there before ABI_CAT2 joins it on. */
#define ABI_CAT2(a, b) a##b
#define ABI_CAT(a, b) ABI_CAT2(a, b)
#define ABI_ASSERT(cond, what) \
  typedef char ABI_CAT(abi_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

/* ---- Basic types ---- */

ABI_ASSERT(sizeof(STATUS) == 4, "STATUS is 32 bits");
/* Were STATUS unsigned, the cast of -1 would wrap to its largest value and the comparison would be
   false. The size test above cannot tell the two apart. */
ABI_ASSERT((STATUS)-1 < 0, "STATUS is signed");
ABI_ASSERT(sizeof(BOOL) == 1, "BOOL is one byte");
/* The condition itself cannot be false, since sizeof does not evaluate the comparison and takes
   the size of its int result. The test lies in whether the comparison compiles. char, signed char
   and unsigned char are three distinct types, so a size test alone would not settle this one. */
ABI_ASSERT(sizeof((char *)0 == (BOOL *)0) != 0, "BOOL is a plain char");
ABI_ASSERT(sizeof((double *)0 == (DATA *)0) != 0, "DATA is a double");
ABI_ASSERT(sizeof(int) == 4, "int fields are 32 bits");
/* The 71st byte is for the terminating null, which is why the keyword fields below are char[71]. */
ABI_ASSERT(FLEN_VALUE == 71, "keyword texts hold 70 characters");

/* ---- Layout helpers ---- */

struct align_int { char c; int v; };
/* In each of these structs v follows a single char, so its offset is the padding its alignment
   calls for, and offsetof yields that alignment. It is measured because platforms differ: a double
   in a struct is aligned to 8 bytes on most 64-bit systems but to 4 on 32-bit x86 Linux. */
struct align_float { char c; float v; };
struct align_double { char c; double v; };
struct align_int64 { char c; int64_t v; };
struct align_ptr { char c; void *v; };
struct align_enum { char c; oi_breach_level v; };
#define A_CHAR 1
#define A_INT offsetof(struct align_int, v)
#define A_FLOAT offsetof(struct align_float, v)
#define A_DOUBLE offsetof(struct align_double, v)
#define A_INT64 offsetof(struct align_int64, v)
#define A_PTR offsetof(struct align_ptr, v)
#define A_ENUM offsetof(struct align_enum, v)

/* Integer division drops the remainder, so n moves up to the next multiple of a and stays put if
   it is one already. For a = 4, 34 gives 37 / 4 * 4 = 36, and 36 gives 39 / 4 * 4 = 36. */
#define ROUND_UP(n, a) (((n) + (a) - 1) / (a) * (a))
/* The null pointer is not dereferenced, because sizeof only looks at the type of its operand. The
   result is the offset of the first byte after the field, before any padding. */
#define FIELD_END(T, f) (offsetof(T, f) + sizeof(((T *)0)->f))

/* Field f of T has type `type`. */
#define TYPE_OF(T, f, type) \
  ABI_ASSERT(sizeof((type *)0 == &((T *)0)->f) != 0, #T "." #f " type")
/* Anchors the chain of offsets for a record. Each NEXT computes its offset from the field named as
   prev, so the lines for a record must name the fields in declaration order, each prev being the
   field of the line before. */
#define FIRST(T, f, type)                                        \
  TYPE_OF(T, f, type);                                           \
  ABI_ASSERT(offsetof(T, f) == 0, #T "." #f " comes first")
/* Field f of T, of `type` with alignment `align`, follows field prev. */
#define NEXT(T, prev, f, type, align)                                  \
  TYPE_OF(T, f, type);                                                 \
  ABI_ASSERT(offsetof(T, f) == ROUND_UP(FIELD_END(T, prev), (align)), \
             #T "." #f " follows " #T "." #prev)
/* Field f is the last; T has the alignment `align` of its widest field. */
#define LAST(T, f, align)                                     \
  ABI_ASSERT(sizeof(T) == ROUND_UP(FIELD_END(T, f), (align)), \
             #T " ends with " #f)

/* TYPE_OF appends a star to the type it is given, and "char[71] *" is not valid C, so array types
   need a one-word name. A pointer to an array carries the length in its type, so a char[17] field
   does not pass as text71. */
typedef char text71[71];
typedef char text17[17];
typedef char text9[9];
typedef double double3[3];
typedef int int2[2];
typedef int int3[3];
typedef char *text_slots[10];

/* ---- exchange.h ---- */

FIRST(element, tel_name, text17);
NEXT(element, tel_name, sta_name, text17, A_CHAR);
NEXT(element, sta_name, sta_index, int, A_INT);
NEXT(element, sta_index, diameter, float, A_FLOAT);
NEXT(element, diameter, staxyz, double3, A_DOUBLE);
/* With 8-byte aligned doubles: the two names fill bytes 0 to 33, sta_index starts at 36, diameter
   at 40 and staxyz at 48, which ends the record at 72. */
LAST(element, staxyz, A_DOUBLE);

FIRST(oi_array, revision, int);
NEXT(oi_array, revision, arrname, text71, A_CHAR);
NEXT(oi_array, arrname, frame, text71, A_CHAR);
NEXT(oi_array, frame, arrayx, double, A_DOUBLE);
NEXT(oi_array, arrayx, arrayy, double, A_DOUBLE);
NEXT(oi_array, arrayy, arrayz, double, A_DOUBLE);
NEXT(oi_array, arrayz, nelement, int, A_INT);
NEXT(oi_array, nelement, elem, element *, A_PTR);
/* The alignment is that of the double fields and not of elem, the last one. Where pointers are 4
   bytes and doubles are aligned to 8, the record can need padding after elem. */
LAST(oi_array, elem, A_DOUBLE);

FIRST(target, target_id, int);
/* The field has the same name as its struct tag. C keeps member names in a separate name space, so
   the macros can take the word once as T and once as f. */
NEXT(target, target_id, target, text17, A_CHAR);
NEXT(target, target, raep0, double, A_DOUBLE);
NEXT(target, raep0, decep0, double, A_DOUBLE);
NEXT(target, decep0, equinox, float, A_FLOAT);
NEXT(target, equinox, ra_err, double, A_DOUBLE);
NEXT(target, ra_err, dec_err, double, A_DOUBLE);
NEXT(target, dec_err, sysvel, double, A_DOUBLE);
NEXT(target, sysvel, veltyp, text9, A_CHAR);
NEXT(target, veltyp, veldef, text9, A_CHAR);
NEXT(target, veldef, pmra, double, A_DOUBLE);
NEXT(target, pmra, pmdec, double, A_DOUBLE);
NEXT(target, pmdec, pmra_err, double, A_DOUBLE);
NEXT(target, pmra_err, pmdec_err, double, A_DOUBLE);
NEXT(target, pmdec_err, parallax, float, A_FLOAT);
NEXT(target, parallax, para_err, float, A_FLOAT);
NEXT(target, para_err, spectyp, text17, A_CHAR);
/* With 8-byte doubles spectyp covers bytes 136 to 152, and the size is rounded from 153 up to 160.
   Without that tail padding the doubles of the next element in a targ array would be misaligned. */
LAST(target, spectyp, A_DOUBLE);

FIRST(oi_target, revision, int);
NEXT(oi_target, revision, ntarget, int, A_INT);
NEXT(oi_target, ntarget, targ, target *, A_PTR);
LAST(oi_target, targ, A_PTR);

FIRST(oi_wavelength, revision, int);
NEXT(oi_wavelength, revision, insname, text71, A_CHAR);
NEXT(oi_wavelength, insname, nwave, int, A_INT);
NEXT(oi_wavelength, nwave, eff_wave, float *, A_PTR);
NEXT(oi_wavelength, eff_wave, eff_band, float *, A_PTR);
LAST(oi_wavelength, eff_band, A_PTR);

/* The three data tables share their header layout. */
#define DATA_TABLE(T, Row)                          \
  FIRST(T, revision, int);                          \
  NEXT(T, revision, date_obs, text71, A_CHAR);      \
  NEXT(T, date_obs, arrname, text71, A_CHAR);       \
  NEXT(T, arrname, insname, text71, A_CHAR);        \
  NEXT(T, insname, numrec, int64_t, A_INT64);       \
  NEXT(T, numrec, nwave, int, A_INT);               \
  NEXT(T, nwave, record, Row *, A_PTR);             \
  LAST(T, record, A_INT64)

/* Covers only the four leading fields the row types have in common, so it has no LAST. The line
   after each use must continue with int_time as its prev. */
#define DATA_ROW_START(Row)                          \
  FIRST(Row, target_id, int);                        \
  NEXT(Row, target_id, time, double, A_DOUBLE);      \
  NEXT(Row, time, mjd, double, A_DOUBLE);            \
  NEXT(Row, mjd, int_time, double, A_DOUBLE)

DATA_ROW_START(oi_vis_record);
NEXT(oi_vis_record, int_time, visamp, DATA *, A_PTR);
NEXT(oi_vis_record, visamp, visamperr, DATA *, A_PTR);
NEXT(oi_vis_record, visamperr, visphi, DATA *, A_PTR);
NEXT(oi_vis_record, visphi, visphierr, DATA *, A_PTR);
NEXT(oi_vis_record, visphierr, ucoord, double, A_DOUBLE);
NEXT(oi_vis_record, ucoord, vcoord, double, A_DOUBLE);
NEXT(oi_vis_record, vcoord, sta_index, int2, A_INT);
NEXT(oi_vis_record, sta_index, flag, BOOL *, A_PTR);
LAST(oi_vis_record, flag, A_DOUBLE);
/* On a 64-bit platform the three texts end at byte 217, numrec starts at 224, nwave at 232 and
   record at 240, for a size of 248. The row count is 64 bits wide while nwave stays an int. */
DATA_TABLE(oi_vis, oi_vis_record);

DATA_ROW_START(oi_vis2_record);
NEXT(oi_vis2_record, int_time, vis2data, DATA *, A_PTR);
NEXT(oi_vis2_record, vis2data, vis2err, DATA *, A_PTR);
NEXT(oi_vis2_record, vis2err, ucoord, double, A_DOUBLE);
NEXT(oi_vis2_record, ucoord, vcoord, double, A_DOUBLE);
NEXT(oi_vis2_record, vcoord, sta_index, int2, A_INT);
NEXT(oi_vis2_record, sta_index, flag, BOOL *, A_PTR);
LAST(oi_vis2_record, flag, A_DOUBLE);
DATA_TABLE(oi_vis2, oi_vis2_record);

DATA_ROW_START(oi_t3_record);
NEXT(oi_t3_record, int_time, t3amp, DATA *, A_PTR);
NEXT(oi_t3_record, t3amp, t3amperr, DATA *, A_PTR);
NEXT(oi_t3_record, t3amperr, t3phi, DATA *, A_PTR);
NEXT(oi_t3_record, t3phi, t3phierr, DATA *, A_PTR);
NEXT(oi_t3_record, t3phierr, u1coord, double, A_DOUBLE);
NEXT(oi_t3_record, u1coord, v1coord, double, A_DOUBLE);
NEXT(oi_t3_record, v1coord, u2coord, double, A_DOUBLE);
NEXT(oi_t3_record, u2coord, v2coord, double, A_DOUBLE);
NEXT(oi_t3_record, v2coord, sta_index, int3, A_INT);
/* Three station indices take 12 bytes, not the 8 of the two-station rows. With 8-byte pointers
   they end at 108, so flag starts at 112 after four bytes of padding. */
NEXT(oi_t3_record, sta_index, flag, BOOL *, A_PTR);
LAST(oi_t3_record, flag, A_DOUBLE);
DATA_TABLE(oi_t3, oi_t3_record);

/* ---- oifile.h ---- */

FIRST(oi_fits, numArray, int);
NEXT(oi_fits, numArray, numWavelength, int, A_INT);
NEXT(oi_fits, numWavelength, numVis, int, A_INT);
NEXT(oi_fits, numVis, numVis2, int, A_INT);
NEXT(oi_fits, numVis2, numT3, int, A_INT);
/* The target table is embedded by value, unlike the lists after it, so any change to the size of
   oi_target moves each later field. Its alignment is that of its pointer member. With 8-byte
   pointers it occupies bytes 24 to 39. */
NEXT(oi_fits, numT3, targets, oi_target, A_PTR);
NEXT(oi_fits, targets, arrayList, GList *, A_PTR);
NEXT(oi_fits, arrayList, wavelengthList, GList *, A_PTR);
NEXT(oi_fits, wavelengthList, visList, GList *, A_PTR);
NEXT(oi_fits, visList, vis2List, GList *, A_PTR);
NEXT(oi_fits, vis2List, t3List, GList *, A_PTR);
NEXT(oi_fits, t3List, arrayHash, GHashTable *, A_PTR);
NEXT(oi_fits, arrayHash, wavelengthHash, GHashTable *, A_PTR);
LAST(oi_fits, wavelengthHash, A_PTR);

/* ---- oicheck.h ---- */

ABI_ASSERT(OI_BREACH_NONE == 0 && OI_BREACH_WARNING == 1 &&
               OI_BREACH_NOT_OIFITS == 2 && OI_BREACH_NOT_FITS == 3,
           "severity values");
FIRST(oi_check_result, level, oi_breach_level);
NEXT(oi_check_result, level, description, char *, A_PTR);
NEXT(oi_check_result, description, numBreach, int, A_INT);
/* The ten pointers are stored in the record itself, so their number is part of the layout. With
   8-byte pointers they run from byte 24 to 103 and chunk follows at 104. */
NEXT(oi_check_result, numBreach, location, text_slots, A_PTR);
NEXT(oi_check_result, location, chunk, GStringChunk *, A_PTR);
LAST(oi_check_result, chunk, A_PTR);

/* ---- oireport.h ---- */

ABI_ASSERT(OI_REPORT_ERROR == 0 && OI_REPORT_WARNING == 1 &&
               OI_REPORT_NOTE == 2,
           "report kinds");

/* ---- Exported functions and data, by their stated types ---- */

typedef STATUS (*named_array_reader)(fitsfile *, char *, oi_array *,
                                     STATUS *);
/* One type for the six checks lets them sit in a single array, whose initialiser then verifies
   each signature. */
typedef oi_breach_level (*check_function)(oi_fits *, oi_check_result *);

/* The real test happens at compile time: an initialiser whose type differs from the header's
   declaration is diagnosed, and warnings are errors here. The return value counts the addresses
   found non-null, plus one for release, and main compares it with a fixed sum. A new function
   needs a typed pointer, an entry in the array and a higher sum in main. */
static int check_signatures(void) {
  STATUS (*rt)(fitsfile *, oi_target *, STATUS *) = read_oi_target;
  named_array_reader ra = read_oi_array;
  STATUS (*rna)(fitsfile *, oi_array *, STATUS *) = read_next_oi_array;
  STATUS (*rw)(fitsfile *, char *, oi_wavelength *, STATUS *) =
      read_oi_wavelength;
  STATUS (*rnw)(fitsfile *, oi_wavelength *, STATUS *) =
      read_next_oi_wavelength;
  STATUS (*rv)(fitsfile *, oi_vis *, STATUS *) = read_next_oi_vis;
  STATUS (*rv2)(fitsfile *, oi_vis2 *, STATUS *) = read_next_oi_vis2;
  STATUS (*rt3)(fitsfile *, oi_t3 *, STATUS *) = read_next_oi_t3;
  char **(*mt)(const char **, int, int) = make_tform;
  void (*ft)(char **, int) = free_tform;
  /* The writers take their record by value, so its size and layout are part of the calling
     convention and not only of the data. */
  STATUS (*wt)(fitsfile *, oi_target, STATUS *) = write_oi_target;
  STATUS (*wa)(fitsfile *, oi_array, int, STATUS *) = write_oi_array;
  STATUS (*ww)(fitsfile *, oi_wavelength, int, STATUS *) = write_oi_wavelength;
  STATUS (*wv)(fitsfile *, oi_vis, int, STATUS *) = write_oi_vis;
  STATUS (*wv2)(fitsfile *, oi_vis2, int, STATUS *) = write_oi_vis2;
  STATUS (*wt3)(fitsfile *, oi_t3, int, STATUS *) = write_oi_t3;
  oi_target *(*dt)(const oi_target *) = dup_oi_target;
  oi_array *(*da)(const oi_array *) = dup_oi_array;
  oi_wavelength *(*dw)(const oi_wavelength *) = dup_oi_wavelength;
  oi_vis *(*dv)(const oi_vis *) = dup_oi_vis;
  oi_vis2 *(*dv2)(const oi_vis2 *) = dup_oi_vis2;
  oi_t3 *(*dt3)(const oi_t3 *) = dup_oi_t3;
  void (*fta)(oi_target *) = free_oi_target;
  void (*fa)(oi_array *) = free_oi_array;
  void (*fw)(oi_wavelength *) = free_oi_wavelength;
  void (*fv)(oi_vis *) = free_oi_vis;
  void (*fv2)(oi_vis2 *) = free_oi_vis2;
  void (*ft3)(oi_t3 *) = free_oi_t3;
  void (*io)(oi_fits *) = init_oi_fits;
  STATUS (*ro)(const char *, oi_fits *, STATUS *) = read_oi_fits;
  STATUS (*rp)(const char *, oi_fits *, STATUS *) = oi_fits_read;
  STATUS (*wo)(const char *, oi_fits, STATUS *) = write_oi_fits;
  void (*fo)(oi_fits *) = free_oi_fits;
  oi_array *(*la)(const oi_fits *, const char *) = oi_fits_lookup_array;
  element *(*le)(const oi_fits *, const char *, int) = oi_fits_lookup_element;
  oi_wavelength *(*lw)(const oi_fits *, const char *) =
      oi_fits_lookup_wavelength;
  target *(*lt)(const oi_fits *, int) = oi_fits_lookup_target;
  const char *(*fs)(const oi_fits *) = format_oi_fits_summary;
  void (*ps)(const oi_fits *) = print_oi_fits_summary;
  void (*icr)(oi_check_result *) = init_check_result;
  void (*fcr)(oi_check_result *) = free_check_result;
  char *(*fmt)(oi_check_result *) = format_check_result;
  void (*pcr)(oi_check_result *) = print_check_result;
  oi_report_handler (*srh)(oi_report_handler, void *, void **) =
      oi_set_report_handler;
  oi_report_handler drh = oi_default_report_handler;
  check_function checks[] = {check_unique_targets, check_targets_present,
                             check_elements_present, check_flagging,
                             check_t3amp, check_waveorder};
  int *hush = &oi_hush_errors;
  /* This points to the whole table and not to its first entry, so a table declared with a length
     other than four would not be compatible. The four entries match the four severity values
     asserted above. */
  const char *const (*levels)[4] = &oi_breach_level_desc;
  GString **text = &pGStr;
  /* free_func is only a type, with no exported object to take the address of. Declaring a null
     pointer of it shows that the header provides it as a pointer type. */
  free_func release = (free_func)0;

  /* The addresses come from the shared library; counting the non-null
     ones keeps every assignment above alive. */
  typedef void (*any_function)(void);
  /* C lets a function pointer be converted to another function pointer type as long as it is not
     called through the wrong one. These are only compared with null. */
  const any_function functions[] = {
      (any_function)rt,  (any_function)ra,  (any_function)rna,
      (any_function)rw,  (any_function)rnw, (any_function)rv,
      (any_function)rv2, (any_function)rt3, (any_function)mt,
      (any_function)ft,  (any_function)wt,  (any_function)wa,
      (any_function)ww,  (any_function)wv,  (any_function)wv2,
      (any_function)wt3, (any_function)dt,  (any_function)da,
      (any_function)dw,  (any_function)dv,  (any_function)dv2,
      (any_function)dt3, (any_function)fta, (any_function)fa,
      (any_function)fw,  (any_function)fv,  (any_function)fv2,
      (any_function)ft3, (any_function)io,  (any_function)ro,
      (any_function)wo,  (any_function)fo,  (any_function)la,
      (any_function)le,  (any_function)lw,  (any_function)lt,
      (any_function)fs,  (any_function)ps,  (any_function)icr,
      (any_function)fcr, (any_function)fmt, (any_function)pcr,
      (any_function)srh, (any_function)drh, (any_function)rp};
  /* Data addresses have their own array because ISO C defines no conversion between function
     pointers and void pointers. */
  const void *data[] = {(const void *)hush, (const void *)levels,
                        (const void *)text};
  int n = 0;
  size_t i;
  for (i = 0; i < sizeof functions / sizeof functions[0]; ++i)
    n += functions[i] != 0;
  for (i = 0; i < sizeof checks / sizeof checks[0]; ++i) n += checks[i] != 0;
  for (i = 0; i < sizeof data / sizeof data[0]; ++i) n += data[i] != 0;
  n += release == 0;
  return n;
}

/* ---- Run time ---- */

static int failures = 0;

/* A failed check is counted and the program goes on, so code after a CHECK cannot rely on its
   condition. The do-while wrapper makes the macro a single statement that takes a semicolon, also
   under an unbraced if. */
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
              #cond);                                                 \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

int main(void) {
  oi_fits oi;
  oi_fits untouched, before;
  STATUS status = 0;
  oi_vis empty_vis;
  oi_vis *copy;
  const char *summary;

  /* The terms are the entries of functions, checks and data, then the one added for the null
     release pointer. */
  CHECK(check_signatures() == 45 + 6 + 3 + 1);

  /* The globals as the library is loaded. */
  CHECK(oi_hush_errors == 0);
  /* This has to come before the summary is formatted further down, since pGStr is expected to be
     set after that call. */
  CHECK(pGStr == NULL);
  /* Indexing with the enumerators ties the order of the texts to the severity values. */
  CHECK(strcmp(oi_breach_level_desc[OI_BREACH_NONE], "No error") == 0);
  CHECK(strcmp(oi_breach_level_desc[OI_BREACH_NOT_FITS],
               "Does not conform to the FITS standard") == 0);

  /* An empty dataset built in memory, summarised and released. */
  init_oi_fits(&oi);
  /* Fills in a consistent empty target table, zero rows and no array, before the dataset is handed
     to the summary and the release. */
  oi.targets.revision = 1;
  oi.targets.ntarget = 0;
  oi.targets.targ = NULL;
  CHECK(oi.numArray == 0 && oi.numWavelength == 0 && oi.numVis == 0 &&
        oi.numVis2 == 0 && oi.numT3 == 0);
  CHECK(oi.arrayList == NULL && oi.t3List == NULL);
  /* A null GList is GLib's empty list, but a hash table has to exist even when empty. The lookup
     below goes to such an empty dataset and must report a miss. */
  CHECK(oi.arrayHash != NULL && oi.wavelengthHash != NULL);
  CHECK(oi_fits_lookup_array(&oi, "VLTI") == NULL);
  summary = format_oi_fits_summary(&oi);
  /* 13 is the length of the expected heading with its newline. The terminator is left out, so any
     text may follow. */
  CHECK(summary != NULL && strncmp(summary, "OIFITS data:\n", 13) == 0);
  /* The summary is the text buffer of the shared GString and not a separate block, so it is not
     freed here. */
  CHECK(pGStr != NULL && summary == pGStr->str);
  free_oi_fits(&oi);

  /* A file that cannot be opened: FILE_NOT_OPENED, dataset untouched. */
  memset(&untouched, 0x5a, sizeof untouched);
  /* Copies the padding bytes too, which a struct assignment need not preserve; the memcmp below
     compares the full size. */
  memcpy(&before, &untouched, sizeof before);
  oi_hush_errors = 1;
  CHECK(read_oi_fits("/nonexistent-dir/none.fits", &untouched, &status) ==
        FILE_NOT_OPENED);
  CHECK(status == FILE_NOT_OPENED);
  /* The pattern leaves meaningless addresses in the pointer fields, so this dataset must not be
     passed to free_oi_fits. */
  CHECK(memcmp(&untouched, &before, sizeof before) == 0);
  oi_hush_errors = 0;

  /* A copy of a table without rows, released by the caller. */
  memset(&empty_vis, 0, sizeof empty_vis);
  strcpy(empty_vis.insname, "INS");
  /* A wavelength count with zero rows shows that the copy takes nwave from the header, not from
     any row data. */
  empty_vis.nwave = 3;
  copy = dup_oi_vis(&empty_vis);
  CHECK(copy != NULL);
  /* CHECK does not stop on a null copy, so the accesses below need their own guard. */
  if (copy) {
    CHECK(copy->numrec == 0 && copy->nwave == 3);
    CHECK(strcmp(copy->insname, "INS") == 0);
    /* The order matters: free_oi_vis releases what the record holds but not the record, which is
       then freed separately. The other way round it would read freed memory. */
    free_oi_vis(copy);
    free(copy);
  }

  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  /* The count itself is not used as exit status, because POSIX systems pass on only its low 8 bits
     and 256 failures would look like success. */
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
