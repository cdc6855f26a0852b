/*
 * oivalidate.h -- the validator: every rule of OIFITS revisions 1 and 2
 * applied to a file model (oimodel.h), each breach located in the file.
 *
 * A rule has a stable upper-case id ("COLUMN_UNIT"), a default severity, a
 * one-line text, a longer text saying what it checks and why, and the
 * revisions it applies to.  The six checks of oicheck.h are rules too
 * (TARGET_NAME_UNIQUE, TARGET_PRESENT, STATION_PRESENT, ERROR_NEGATIVE,
 * T3AMP_NORMALISED, WAVELENGTH_ORDER), run by the same code on the file's
 * revision-1 view (oi_file_to_oi_fits), so they find exactly what the
 * functions of oicheck.h find.  What the model reader tolerated (its notes,
 * oi_file_note_*) comes back as breaches of rules named after the notes
 * ("FLUX_COLUMN_NAME", "DATE_OBS_EMPTY", ...).
 *
 * A table whose rows hold no bytes (NAXIS1 = 0: no column, or columns of
 * no elements) is judged by its first row, since every row is the same
 * (a header of a few cards may count 2^40 of them); the revision-1 view
 * gives it no rows, as it does any table whose records oi_file_to_oi_fits
 * refuses as far larger than the table.
 *
 * The revision a file is held to: 2 when its primary header says CONTENT =
 * 'OIFITS2' or one of its six classic tables says OI_REVN >= 2, otherwise
 * 1.  (So an OI_FLUX in a file that is revision 1 by those signs is a
 * breach, where oi_file_revision would call the file revision 2.)
 *
 * Conventions, as in oimodel.h:
 *
 *  - Handles.  oi_profile and oi_report are opaque and owned by whoever
 *    made them (oi_profile_new, oi_validate), released with
 *    oi_profile_free and oi_report_free.  A report shares nothing with the
 *    file or the profile it came from: either may be freed first.  An
 *    oi_breach is borrowed from its report, and its texts with it, until
 *    the report is freed.  Rule texts are static.
 *
 *  - Status.  A function that can fail takes STATUS *pStatus last, does
 *    nothing when *pStatus is nonzero on entry, keeps the first failure and
 *    leaves *pStatus untouched on success; the reason goes through the
 *    report handler (oireport.h).
 *
 *  - Memory.  A report keeps every breach unless its profile limits them
 *    (oi_profile_set_limit, oi_profile_set_rule_limit).  oi_validate_to
 *    hands each breach to the caller as it is found and oi_validate_write
 *    writes the report as it goes: both hold one breach at a time,
 *    whatever the file holds.
 *
 *  - Threads.  A report or profile is used by one thread at a time;
 *    different files may be validated in different threads at once, with
 *    the same profile if no thread changes it meanwhile.
 *
 * A short example:
 *
 *   STATUS status = 0;
 *   oi_file *f = oi_file_read("night.fits", 0, &status);
 *   oi_report *r = oi_validate(f, NULL, &status);     default profile
 *   for (int64_t i = 0; i < oi_report_breach_count(r); ++i) {
 *     const oi_breach *b = oi_report_breach(r, i);
 *     printf("%s HDU %d: %s\n", oi_breach_rule(b), oi_breach_hdu_number(b),
 *            oi_breach_message(b));
 *   }
 *   char *json = oi_report_format(r, OI_FORMAT_JSON, "night.fits", &status);
 *   free(json);
 *   oi_report_free(r);
 *   oi_file_free(f);
 */
#ifndef OIEXCHANGE_OIVALIDATE_H
#define OIEXCHANGE_OIVALIDATE_H

#include <stdint.h>

#include "oimodel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How bad a breach is.  The three above NOTE equal the oi_breach_level
   values of oicheck.h.  A note is information and never fails a file. */
typedef enum {
  OI_SEVERITY_OFF = -1,       /* in a profile: the rule is not run */
  OI_SEVERITY_NOTE = 0,       /* allowed, worth knowing */
  OI_SEVERITY_WARNING = 1,    /* valid, but may cause problems for readers */
  OI_SEVERITY_NOT_OIFITS = 2, /* does not conform to the OIFITS standard */
  OI_SEVERITY_NOT_FITS = 3    /* does not conform to the FITS standard */
} oi_severity;

/* The name of a severity: "off", "note", "warning", "not_oifits",
   "not_fits" (as the JSON report writes them), or "" for another value. */
OI_API const char *oi_severity_name(oi_severity severity) OI_NOEXCEPT;

/* Bits of oi_rule_revisions. */
#define OI_RULE_REVISION1 1u
#define OI_RULE_REVISION2 2u

/* Formats of reports and of the table of rules. */
#define OI_FORMAT_TEXT 0
#define OI_FORMAT_JSON 1
#define OI_FORMAT_MARKDOWN 2 /* the table of rules only */
#define OI_FORMAT_JSONL 3    /* reports only: a JSON line a breach */

/* ---- The rules ---- */

/* Rules in the order they are run and reported, 0 to oi_rule_count() - 1.
   Out of range: NULL, OI_SEVERITY_OFF and 0. */
OI_API int oi_rule_count(void) OI_NOEXCEPT;
OI_API const char *oi_rule_id(int index) OI_NOEXCEPT;
/* The severity of the default profile (and of the lenient one). */
OI_API oi_severity oi_rule_severity(int index) OI_NOEXCEPT;
OI_API oi_severity oi_rule_lenient_severity(int index) OI_NOEXCEPT;
/* OI_RULE_REVISION1 | OI_RULE_REVISION2: the revisions it applies to. */
OI_API unsigned oi_rule_revisions(int index) OI_NOEXCEPT;
/* One line: what the rule asks of a file. */
OI_API const char *oi_rule_text(int index) OI_NOEXCEPT;
/* A paragraph: what exactly is checked, and why. */
OI_API const char *oi_rule_why(int index) OI_NOEXCEPT;
/* The clause or table of the standard the rule and its severity rest on
   ("OIFITS 2 paper, table 3: TARGET_ID >= 1", "FITS 4.0, section
   4.1.2.1"), or where none does, why the rule is a warning. */
OI_API const char *oi_rule_basis(int index) OI_NOEXCEPT;
/* The index of the rule with this id (exact), or -1. */
OI_API int oi_rule_find(const char *id) OI_NOEXCEPT;
/* The table of rules as text (OI_FORMAT_TEXT: one line a rule, "ID
   severity revisions text", as oix check --list-rules prints it) or as
   the documentation page (OI_FORMAT_MARKDOWN: docs/rules.md, each rule
   with its severities in every profile and its why).  A malloc block the
   caller frees; BAD_OPTION for another format. */
OI_API char *oi_rules_format(int format, STATUS *pStatus) OI_NOEXCEPT;

/* ---- Profiles ---- */

typedef struct oi_profile oi_profile;

/* A profile by name (NULL: "default"):
     "default"  each rule at its default severity;
     "strict"   every breach an error: a rule whose default is a warning
                is raised to OI_SEVERITY_NOT_OIFITS (notes stay notes);
     "lenient"  what real files commonly do is let pass: each rule at its
                lenient severity (the model's tolerances become warnings
                or notes).
   BAD_OPTION for another name.  The caller owns the profile. */
OI_API oi_profile *oi_profile_new(const char *name, STATUS *pStatus) OI_NOEXCEPT;
/* Sets one rule's severity (OI_SEVERITY_OFF: not run); BAD_OPTION for an
   unknown rule id or a severity outside OFF..NOT_FITS. */
OI_API STATUS oi_profile_set_severity(oi_profile *p, const char *rule,
                                      oi_severity severity,
                                      STATUS *pStatus) OI_NOEXCEPT;
/* The severity the profile gives a rule, or OI_SEVERITY_OFF for an
   unknown id. */
OI_API oi_severity oi_profile_severity(const oi_profile *p,
                                       const char *rule) OI_NOEXCEPT;
/* Keeps at most max breaches in a report (the first found); those beyond
   are only counted.  0, the default, keeps every one. */
OI_API void oi_profile_set_limit(oi_profile *p, int64_t max) OI_NOEXCEPT;
/* Keeps at most max breaches of each rule (the first found of each);
   those beyond are only counted.  0, the default, keeps every one.  The
   text format lists as many a rule (20 when the profile sets none). */
OI_API void oi_profile_set_rule_limit(oi_profile *p, int64_t max) OI_NOEXCEPT;
/* NULL is harmless. */
OI_API void oi_profile_free(oi_profile *p) OI_NOEXCEPT;

/* ---- Validating ---- */

typedef struct oi_report oi_report;
typedef struct oi_breach oi_breach;

/* Applies every rule that the profile runs (NULL: the default profile) and
   that applies to the file's revision.  The caller owns the report.  Fails
   only when the file cannot be looked at (MEMORY_ALLOCATION, or what the
   revision-1 view refuses: a table of more than 2^31 rows); a file that
   breaks the standard is a report, not a failure. */
OI_API oi_report *oi_validate(const oi_file *f, const oi_profile *p,
                              STATUS *pStatus) OI_NOEXCEPT;
/* NULL is harmless. */
OI_API void oi_report_free(oi_report *r) OI_NOEXCEPT;

/* Receives one breach as the validator finds it.  The breach and its texts
   are valid only until the sink returns.  The sink returns 0 to go on; any
   other value stops the validation, which then fails with that value as
   its status.  It must not throw. */
typedef int (*oi_breach_sink)(const oi_breach *b, void *context);

/* Validates as oi_validate does, but hands each breach to sink (with
   context) as soon as it is complete instead of keeping it: in the order
   found, which is the order of the rules' groups (the six checks first)
   and, within a group, of the file, rather than the report's rule order.
   A profile's limits hold: breaches beyond them are only counted.  A NULL
   sink makes a report of the counts alone, formatting no breach.  The
   report returned (the caller owns it) has the revision, the counts and
   the six checks, and keeps no breach. */
OI_API oi_report *oi_validate_to(const oi_file *f, const oi_profile *p,
                                 oi_breach_sink sink, void *context,
                                 STATUS *pStatus) OI_NOEXCEPT;

/* Receives a report's text a piece at a time (a piece ends within a line
   or at its newline), to write as it comes.  Returns 0 to go on; any other
   value stops, and the call fails with that value as its status. */
typedef int (*oi_text_sink)(const char *text, void *context);

/* Validates f and hands the report, named filename, to sink as it is
   made, in a format of oi_report_format: JSON and JSONL with every breach
   beyond the profile's limits counted and its breaches in the order
   oi_validate_to finds them, as soon as found; text, which lists the
   rules in order, from a report that keeps at most the profile's rule
   limit of each rule (20 when it sets none).  Each format ends its last
   line with a newline (JSON too: one object, one line).  Holds a bounded
   number of breaches at a time in every format.  Returns the report as
   oi_validate_to does (the caller owns it).  BAD_OPTION for another
   format. */
OI_API oi_report *oi_validate_write(const oi_file *f, const oi_profile *p, int format,
                                    const char *filename, oi_text_sink sink,
                                    void *context, STATUS *pStatus) OI_NOEXCEPT;

/* The revision the file was held to: 1 or 2. */
OI_API int oi_report_revision(const oi_report *r) OI_NOEXCEPT;
/* Breaches of a severity found, kept or only counted (NOTE..NOT_FITS). */
OI_API int64_t oi_report_count(const oi_report *r,
                               oi_severity severity) OI_NOEXCEPT;
/* The worst severity found, OI_SEVERITY_OFF when nothing was found. */
OI_API oi_severity oi_report_worst(const oi_report *r) OI_NOEXCEPT;
/* Breaches of the rule of that index found, kept or only counted; 0 out
   of range. */
OI_API int64_t oi_report_rule_count(const oi_report *r, int rule) OI_NOEXCEPT;
/* Breaches kept, in the order of the rules and, within a rule, of the
   file; and one of them (NULL out of range). */
OI_API int64_t oi_report_breach_count(const oi_report *r) OI_NOEXCEPT;
OI_API const oi_breach *oi_report_breach(const oi_report *r,
                                         int64_t index) OI_NOEXCEPT;

/* A breach.  Where a field does not apply: hdu -1, hdu number, card,
   row and channel 0, extname, column, found and expected NULL, extver 0.
   HDUs, cards, rows and channels are numbered from 1 in every report, as
   FITS, fitsverify and CFITSIO number them (the primary HDU is HDU 1);
   only oi_breach_hdu gives an index, for oi_file_hdu. */
OI_API const char *oi_breach_rule(const oi_breach *b) OI_NOEXCEPT;
OI_API oi_severity oi_breach_severity(const oi_breach *b) OI_NOEXCEPT;
/* The HDU's index in the file, as oi_file_hdu counts (0: the primary). */
OI_API int oi_breach_hdu(const oi_breach *b) OI_NOEXCEPT;
/* The HDU's number, as the reports, fitsverify and CFITSIO give it: its
   index + 1 (1: the primary), 0 for a breach of the file as a whole. */
OI_API int oi_breach_hdu_number(const oi_breach *b) OI_NOEXCEPT;
/* The 1-based number of the header card the breach concerns, in its HDU's
   header as written (the card of a keyword), or 0. */
OI_API int oi_breach_card(const oi_breach *b) OI_NOEXCEPT;
OI_API const char *oi_breach_extname(const oi_breach *b) OI_NOEXCEPT;
OI_API int oi_breach_extver(const oi_breach *b) OI_NOEXCEPT;
OI_API const char *oi_breach_column(const oi_breach *b) OI_NOEXCEPT;
/* 1-based row of the table, and channel of a per-channel column. */
OI_API int64_t oi_breach_row(const oi_breach *b) OI_NOEXCEPT;
OI_API int oi_breach_channel(const oi_breach *b) OI_NOEXCEPT;
/* The value found and what the rule expected, as text. */
OI_API const char *oi_breach_found(const oi_breach *b) OI_NOEXCEPT;
OI_API const char *oi_breach_expected(const oi_breach *b) OI_NOEXCEPT;
/* One line in words; never NULL. */
OI_API const char *oi_breach_message(const oi_breach *b) OI_NOEXCEPT;

/* The report as text, as one JSON object or as JSON lines, naming
   filename (NULL: no name; the JSON "file" is then null).  A malloc block
   the caller frees.
     Text: the six checks as oix check has always printed them (a line
   "FILE: 6 checks: ...", then one line per check with its report), then
   a line "FILE: N more rules: ..." and one line per breach of the other
   rules, "FILE: severity RULE: where: message", at most the profile's
   rule limit per rule, 20 when it sets none (then a line saying how many
   more).  Text from the file, in the checks' reports too, has its control
   characters and bytes outside ASCII as \xHH: each line is one line.
     JSON: {"file", "revision", "breaches": [{"rule", "severity",
   "hdu_number", "extname", "extver", "card_number", "column",
   "row_number", "channel_number", "found", "expected", "message"}, ...],
   "counts": {"note", "warning", "not_oifits", "not_fits"}, "worst"},
   every kept breach, null where a field does not apply ("worst" null when
   nothing was found); numbers counted from 1 (hdu_number 1 is the primary
   HDU); on one line, without a final newline.  Text from the file is
   escaped: control characters and bytes outside ASCII as \u00XX.
     JSONL: a line for each kept breach, {"file", "rule", ...} with the
   fields of a breach of the JSON, then a summary line {"file",
   "revision", "counts", "worst", "unlisted"}, where "unlisted" maps the
   id of each rule with breaches only counted to their number ({} when
   none); each line ends with a newline.
   BAD_OPTION for another format. */
OI_API char *oi_report_format(const oi_report *r, int format,
                              const char *filename,
                              STATUS *pStatus) OI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_OIVALIDATE_H */
