/*
 * oix.h -- what the commands of oix share: exit statuses, the state a
 * command reports under, option parsing, reading an input, writing an
 * output, printing what comes from a file, the criteria of filter and
 * export, and the writing of the science layer's tables, each in a file of
 * its own.  Each command is a file of its own too (oix_info.c,
 * oix_check.c, oix_copy.c, oix_merge.c, oix_filter.c, oix_convert.c, the
 * last three sharing oix_transform.h, and oix_export.c); oix_main.c holds
 * the command table.
 */
#ifndef OIX_H
#define OIX_H

#define _XOPEN_SOURCE 700

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <oicheck.h>
#include <oifile.h>
#include <oiscience.h>
#include <oibridge.h>
#include <oimodel.h>
#include <oireport.h>
#include <oitransform.h>
#include <oivalidate.h>

/* Exit statuses shared by the commands; a higher one wins over several
   files. */
enum {
  EXIT_OK = 0,
  EXIT_FINDING = 1,  /* a file breaks the format (check), what the files
                        hold stops a transform, or a fix leaves something
                        for a person to decide */
  EXIT_UNUSABLE = 2, /* a file cannot be read, or output cannot be written */
  EXIT_USAGE = 64    /* the command line is wrong (EX_USAGE) */
};

/* The worse of two exit statuses. */
static inline int worse(int a, int b) { return a > b ? a : b; }

/* ---- Usage texts ---- */

#define EXIT_STATUS_TEXT                                                    \
  "Exit status: 0 on success, 1 when a file breaks the OIFITS format (or\n" \
  "what the files hold stops a merge, filter or conversion, or a fix\n"    \
  "leaves something for a person to decide), 2 when a file cannot be\n"   \
  "read or the output cannot be written, 64 when the command line is\n"   \
  "wrong.  Over several files the worst one counts.\n"

#define REPORT_OPTIONS_TEXT                                                 \
  "  -q, --quiet    report failures only: no warnings\n"                    \
  "  -v, --verbose  show the library's messages under each failure, and\n"  \
  "                 the reader's notes\n"

/* What the current command is doing, for the report handlers. */
typedef struct {
  const char *command; /* "info", "check", "copy", "merge", ... */
  const char *path;    /* the file being read or written */
  int quiet;           /* no warnings */
  int verbose;         /* the library's error reports and notes too */
  FILE *err;           /* where the report lines go; NULL: standard error */
  int reasons;         /* the library's error reports are the reason a
                          transform fails: shown whatever verbose says */
  int nreasons;        /* how many such lines were shown */
} run_state;

/* ---- Printing what may come from a file (oix_escape.c) ---- */

/* Length of the UTF-8 sequence at s when it is a valid one that prints,
   else 0. */
size_t printable_utf8(const unsigned char *s);
/* Writes text with every byte that could drive a terminal as \xHH. */
void put_escaped(FILE *out, const char *text, int fromFile, int keepNewlines);

/* ---- Reports on standard error (oix_report.c) ---- */

/* One line "oix CMD: FILE: message" in oix's own words. */
void report_file(const run_state *run, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/* Each line of a message of the library, prefixed with the command and
   the file. */
void report_lines(const run_state *run, const char *text);
/* A line of the library's without the name of its function. */
const char *without_function(const char *line);
/* Routes the library's reports (and GLib's warnings) into run's lines. */
void watch_reports(run_state *run);

/* ---- Options (oix_options.c) ---- */

typedef struct {
  char shortName;       /* 0 when the option has no short form */
  const char *longName; /* without the leading "--" */
  int *pFlag;           /* set to 1 when the option is given */
  /* An option that takes a value ("--format json", "--format=json", "-j 4",
     "-j4") hands it to take, which returns NULL or what is wrong with it. */
  const char *(*take)(void *context, const char *value);
  void *context;
} option_spec;

/* Splits argv (after the command word) into options and operands,
   gathered at the front of argv in order; returns their number, or -1
   after printing a usage error.  Sets *pHelp on -h. */
int parse_options(const char *command, int argc, char **argv, const option_spec *specs,
                  int *pHelp);
/* A usage error of command: the message, a hint at --help, EXIT_USAGE. */
int usage_error(const char *command, const char *message);

/* ---- Reading an input (oix_read.c) ---- */

/* Reads the file at run->path (standard input for "-" when stdinDash)
   into the model; NULL after reporting why (also left in why, when not
   NULL). */
oi_file *read_file(const run_state *run, int stdinDash, char *why, size_t size);

/* ---- Writing an output atomically (oix_output.c) ---- */

/* Where an OUT goes.  It is claimed before anything is read, so that an
   existing OUT without --force is refused at once. */
typedef struct {
  char *dir, *base;
  int exists;
  struct stat old;
} destination;

/* Claims run->path as an OUT before anything is read (an existing one
   only with force), then writes f there atomically and releases the claim
   (a NULL f writes nothing).  EXIT_OK, or EXIT_UNUSABLE after reporting
   why. */
int claim_output(const run_state *run, int force, destination *d);
int finish_output(const run_state *run, const oi_file *f, destination *d);
/* What writes an output other than a FITS file to the open stream out:
   0, or 1 after reporting why it failed. */
typedef int (*output_writer)(const run_state *run, FILE *out, const void *what);
/* finish_output for any output: write(run, out, what) writes it; a NULL
   write writes nothing. */
int finish_output_with(const run_state *run, output_writer write, const void *what,
                       destination *d);

/* ---- The criteria of filter and export (oix_criteria.c) ---- */

/* The help of the named criteria, as every command that takes them
   (filter, export) prints it. */
#define CRITERIA_NAMES_TEXT                                                   \
  "      --target NAME       rows of the target NAME (blanks and case\n"     \
  "                          aside)\n"                                       \
  "      --insname NAME      tables of the instrument NAME\n"                \
  "      --arrname NAME      tables of the array NAME\n"                     \
  "      --mjd MIN:MAX       rows whose MJD is in the range (days)\n"        \
  "      --wavelength MIN:MAX\n"                                             \
  "                          channels whose EFF_WAVE is in the range, in\n"  \
  "                          micrometres\n"                                  \
  "      --baseline MIN:MAX  rows whose projected baseline is in the range,\n" \
  "                          in metres (of OI_T3 the longest of its three)\n"

/* A number of the whole of text, finite or infinite but never NaN. */
int parse_number(const char *text, double *pValue);

enum {
  CRITERIA_NAMED = 6,                       /* target ... baseline */
  CRITERIA_SPECS = 2 * CRITERIA_NAMED + 2   /* each and its negation, and
                                               the two of the flags */
};

typedef struct criteria_args criteria_args;

/* One criterion option: which criterion, negated or not. */
typedef struct {
  criteria_args *args;
  oi_filter_criterion which;
  int exclude;
  const char *name; /* the option, for messages */
} criterion_option;

/* The criteria as the options give them. */
struct criteria_args {
  oi_filter_criteria *criteria;
  int given[OI_FILTER_FLAGGED + 1]; /* 0, or 1 + exclude of the first given */
  int clash;                        /* a criterion and its negation */
  const char *twice;                /* a range given twice: its option */
  const char *clashName, *otherName;
  const char *names[OI_FILTER_FLAGGED + 1][2];
  int dropFlagged, onlyFlagged;
  criterion_option options[2 * CRITERIA_NAMED];
  char optionNames[2 * CRITERIA_NAMED][32];
};

/* Makes a's criteria and fills specs with the CRITERIA_SPECS options
   that set them (--target, --exclude-target, ... --drop-flagged,
   --only-flagged; wavelengths in micrometres).  Returns CRITERIA_SPECS,
   or -1 when memory runs out.  a stays where it is while the options are
   parsed; the caller frees a->criteria. */
int criteria_begin(criteria_args *a, option_spec *specs);
/* After parsing: EXIT_OK, the flags set on the criteria, or a usage error
   (printed) for a criterion given with its negation or a range twice. */
int criteria_end(const char *command, criteria_args *a);

/* ---- The science layer's tables (oix_export.c) ---- */

/* How a table is written: CSV (a line "# units: {...}", the column names,
   the rows), JSON lines (a line {"units":{...}}, then an object a row),
   or JSON (the rows as objects of one array, for a file's object). */
enum { TABLE_CSV, TABLE_JSONL, TABLE_JSON };
/* TABLE_CSV ... for "csv", "jsonl", "json"; -1 for another name. */
int table_format(const char *value);
/* Text as a JSON string.  Text of a file (fromFile) is FITS header text,
   a byte a character, so every byte outside printable ASCII is \u00xx
   (its Latin-1 reading); a file name keeps its UTF-8 letters. */
void put_json_text(FILE *out, const char *text, int fromFile);
/* What comes before the rows: the units (those of t unless units gives
   one a column) and, for CSV, the column names, a column "file" first;
   for TABLE_JSON the member "units":{...} of a file's object. */
void put_table_head(FILE *out, const oi_frame *t, const char *const *units, int format);
/* Every row of t, each naming file; 0 (status set) when a column cannot
   be made. */
int put_table_rows(FILE *out, oi_frame *t, int format, const char *file, STATUS *pStatus);
/* The notes of t as a JSON array of {"id", "hdu", "text"}. */
void put_table_notes_json(FILE *out, const oi_frame *t);
/* The notes of t as warnings on standard error, "oix CMD: FILE: ID:
   text" (none with --quiet). */
void report_table_notes(const run_state *run, const oi_frame *t);

/* ---- The commands: argv after the command word ---- */

int cmd_info(int argc, char **argv);      /* oix_info.c */
int cmd_check(int argc, char **argv);     /* oix_check.c */
int cmd_copy(int argc, char **argv);      /* oix_copy.c */
int cmd_merge(int argc, char **argv);     /* oix_merge.c */
int cmd_filter(int argc, char **argv);    /* oix_filter.c */
int cmd_convert(int argc, char **argv);   /* oix_convert.c */
int cmd_export(int argc, char **argv);    /* oix_export.c */
int cmd_fix(int argc, char **argv);       /* oix_fix.c */

#endif /* OIX_H */
