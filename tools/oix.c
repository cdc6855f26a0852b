/*
 * oix.c -- command-line front end to the oiexchange library: list, check,
 * copy, merge, filter and convert OIFITS files.
 *
 *   oix info [-q] [-v] FILE...          every HDU of each file, and what the
 *                                       reader tolerated
 *   oix check [OPTION]... FILE...       every rule of the validator on each
 *                                       file (the six checks among them)
 *   oix copy [-f] [-q] [-v] IN OUT      copy IN to OUT, losing nothing
 *   oix merge [OPTION]... -o OUT IN...  the files IN as one file OUT
 *   oix filter [CRITERION]... IN OUT    what of IN the criteria keep
 *   oix convert --revision N IN OUT     IN in the other revision
 *
 * The tool is an ordinary caller of the library: it includes the public
 * headers only and links the shared object.  Every file is read into the
 * file model (oimodel.h), whatever its revision; check validates it
 * (oivalidate.h) and prints the library's report; merge, filter and
 * convert call oitransform.h and print its log of what they did, one line
 * an entry, "FILE: ID: what".  check -j N reads and
 * validates the files in N threads, each with its own report handler and
 * its output kept in memory until the files before it are printed, so
 * that the output comes in the order of the FILEs whatever the threads do.
 *
 * Reports.  Standard output carries what was asked for (listings, check
 * results); standard error carries one line per failure, "oix CMD: FILE:
 * what is wrong", in words.  The library's own messages come through a
 * report handler that oix installs: its warnings (and GLib's warnings about
 * missing tables) become lines "oix CMD: FILE: ...", which --quiet drops;
 * its error reports and the reader's notes are shown only with --verbose,
 * each line prefixed the same way.  Every byte that comes from a file
 * (names and values in listings and reports, the library's messages), and
 * every FILE operand, is printed with the characters that could drive a
 * terminal escaped as \xHH.
 *
 * Exit statuses, the same in every command: 0 success, 1 a finding (a file
 * breaks the format, or what the files hold stops a transform: a value
 * revision 2 needs that no option gives, say), 2 a file that cannot be
 * used (an input that cannot be read, an output that cannot be written),
 * 64 a usage error (as sysexits' EX_USAGE).  Over several files the worst
 * one counts: 2 before 1.
 *
 * File names.  Every operand is a plain path, but for "-", which info and
 * check read from standard input.  Inputs are read with oi_file_read, which
 * takes its path literally and refuses, without waiting, what is not a
 * regular file.  Every OUT (of copy, merge, filter and convert) is written
 * into a private folder that oix makes beside it, under a name of its own,
 * and renamed onto OUT once it has been written and closed (and, when it
 * replaces a file, flushed to the disk); so a failed command leaves an
 * existing OUT as it was and nothing behind.
 */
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
#include <oibridge.h>
#include <oimodel.h>
#include <oireport.h>
#include <oitransform.h>
#include <oivalidate.h>

#ifndef OIX_VERSION
#define OIX_VERSION "unknown"
#endif

/* Exit statuses shared by the commands; a higher one wins over several
   files. */
enum {
  EXIT_OK = 0,
  EXIT_FINDING = 1,  /* a file breaks the format (check), or what the files
                        hold stops a transform */
  EXIT_UNUSABLE = 2, /* a file cannot be read, or output cannot be written */
  EXIT_USAGE = 64    /* the command line is wrong (EX_USAGE) */
};

/* ---- Usage texts ---- */

#define EXIT_STATUS_TEXT                                                    \
  "Exit status: 0 on success, 1 when a file breaks the OIFITS format (or\n" \
  "what the files hold stops a merge, filter or conversion), 2 when a\n"    \
  "file cannot be read or the output cannot be written, 64 when the\n"     \
  "command line is wrong.  Over several files the worst one counts.\n"

#define REPORT_OPTIONS_TEXT                                                 \
  "  -q, --quiet    report failures only: no warnings\n"                    \
  "  -v, --verbose  show the library's messages under each failure, and\n"  \
  "                 the reader's notes\n"

static const char kMainUsage[] =
    "Usage: oix COMMAND [OPTION]... FILE...\n"
    "List, check, copy, merge, filter and convert OIFITS files (revisions 1\n"
    "and 2).\n"
    "\n"
    "Commands:\n"
    "  info FILE...              list every HDU of each file\n"
    "  check FILE...             validate each file against every rule\n"
    "  copy [-f] IN OUT          copy IN to a new file OUT, losing nothing\n"
    "  merge -o OUT IN...        merge the files IN into a new file OUT\n"
    "  filter [CRITERION]... IN OUT\n"
    "                            write what of IN the criteria keep to OUT\n"
    "  convert --revision N IN OUT\n"
    "                            write IN in OIFITS revision N to OUT\n"
    "Each command also takes -q (--quiet) and -v (--verbose).\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help; 'oix COMMAND --help' shows the help\n"
    "                 of one command\n"
    "      --version  show the version\n"
    "\n"
    "Every FILE is a plain path: CFITSIO's extended file-name syntax\n"
    "(\"x.fits[1]\", \"mem://\", a leading \"!\") is not interpreted,\n"
    "and what is not a regular file is refused.  info and check read the\n"
    "FILE \"-\" from standard input; name a file called \"-\" as \"./-\".\n"
    "Use \"--\" before other operands that begin with \"-\".\n"
    "\n"
    "Results go to standard output.  Each failure is one line on standard\n"
    "error, \"oix COMMAND: FILE: what is wrong\"; warnings about a file\n"
    "(such as a data table naming an array the file lacks) are lines of\n"
    "the same form.\n"
    "\n" EXIT_STATUS_TEXT;

static const char kInfoUsage[] =
    "Usage: oix info [-q|--quiet] [-v|--verbose] FILE...\n"
    "List what each file holds: its OIFITS revision and HDU count, the\n"
    "CONTENT, TELESCOP and INSTRUME of its primary header, then one line\n"
    "per HDU: an OI table with its revision, EXTVER, the names it has or\n"
    "refers to (ARRNAME, INSNAME, CORRNAME), its rows and its channels;\n"
    "any other HDU with its type, name, shape and size in bytes.  Last come\n"
    "the notes: what the reader tolerated in the file, one line each.\n"
    "With several files each listing follows a line \"==> FILE <==\".  A\n"
    "file that cannot be read is reported on standard error and the next\n"
    "one is listed.  The FILE \"-\" is read from standard input.\n"
    "\n" REPORT_OPTIONS_TEXT "\n" EXIT_STATUS_TEXT;

static const char kCheckUsage[] =
    "Usage: oix check [OPTION]... FILE...\n"
    "       oix check --list-rules [--format markdown]\n"
    "Validate each file against every rule of OIFITS revisions 1 and 2 (the\n"
    "revision the file's headers claim): the six conformity checks, which\n"
    "tables it holds, keywords, column formats, units, accepted values, the\n"
    "names and numbers that link the tables, dates, wavelengths,\n"
    "correlations, polarisation, and what the reader had to tolerate.\n"
    "--list-rules lists the rules with their ids and default severities.\n"
    "\n"
    "For each file, the six checks come first as they always have (a line\n"
    "\"FILE: 6 checks: P passed, W warnings, F failed\", then one line per\n"
    "check, \"NAME: passed\", \"NAME: warning (level 1)\" or \"NAME: failed\n"
    "(level N)\", each but the first followed by its report), then a line\n"
    "\"FILE: N more rules: ...\" and one line per breach of the other rules,\n"
    "\"FILE: SEVERITY RULE: where: what\", at most 20 for a rule.  With\n"
    "several files a last line counts the files that passed, failed and\n"
    "could not be read.  The FILE \"-\" is read from standard input.\n"
    "\n"
    "  -q, --quiet        one line per file: \"FILE: passed\" or \"FILE:\n"
    "                     failed\", with its breaches counted by severity;\n"
    "                     no warnings of the library\n"
    "  -v, --verbose      show the library's messages under each failure,\n"
    "                     and the reader's notes\n"
    "      --format F     text (the default), or json: one JSON object per\n"
    "                     file and line, every breach in it (a file that\n"
    "                     cannot be read: {\"file\", \"error\"})\n"
    "      --profile P    default, strict (every warning is a breach of the\n"
    "                     standard) or lenient (what real files commonly do\n"
    "                     is a warning or a note)\n"
    "  -s, --strict       --profile strict\n"
    "      --ignore RULE  do not run RULE; --warn RULE: a warning;\n"
    "      --error RULE   a breach of the standard (may be repeated)\n"
    "  -j, --jobs N       check N files at once, in N threads; the output\n"
    "                     comes in the order of the FILEs all the same\n"
    "      --list-rules   list the rules (--format markdown: the page of\n"
    "                     docs/rules.md)\n"
    "\n"
    "Severities: note, warning, not_oifits, not_fits.  Exit status: 0 when\n"
    "nothing worse than a warning was found, 1 when a file breaks the\n"
    "standard (in the profile's severities), 2 when a file cannot be read,\n"
    "64 when the command line is wrong.  Over several files the worst one\n"
    "counts.\n";

static const char kCopyUsage[] =
    "Usage: oix copy [-f|--force] [-q|--quiet] [-v|--verbose] IN OUT\n"
    "Copy the file IN to the file OUT, losing nothing: every HDU (images\n"
    "and tables of any kind included), every header card in order and\n"
    "every column comes out as it was read, CHECKSUM and DATASUM\n"
    "recomputed where IN had them.  OUT is written beside its final place\n"
    "and renamed into it only once complete, so a failed copy leaves no\n"
    "partial file and an existing OUT intact.  OUT is always an\n"
    "uncompressed FITS file, whatever its name; a symbolic link OUT is\n"
    "followed and its target replaced.\n"
    "\n"
    "  -f, --force    replace OUT if it exists (a regular file only)\n" REPORT_OPTIONS_TEXT
    "\n"
    "Exit status: 0 on success, 2 when IN cannot be read or OUT cannot be\n"
    "written (an existing OUT without --force included), 64 when the\n"
    "command line is wrong.\n";

/* What merge, filter and convert share in their help. */
#define TRANSFORM_REPORT_TEXT                                               \
  "  -f, --force           replace OUT if it exists (a regular file only)\n" \
  "  -q, --quiet           print failures only: neither what was done nor\n" \
  "                        warnings\n"                                      \
  "  -v, --verbose         show the library's messages under each failure,\n" \
  "                        and the reader's notes\n"

#define TRANSFORM_OUTPUT_TEXT                                               \
  "OUT is written beside its final place and renamed into it only once\n"   \
  "complete, as 'oix copy' writes: a command that fails leaves no partial\n" \
  "file and an existing OUT intact.  IN is never changed.\n"

#define TRANSFORM_EXIT_TEXT                                                 \
  "Exit status: 0 on success, 1 when what the files hold stops the\n"       \
  "command (each reason on standard error; nothing is written), 2 when a\n" \
  "file cannot be read or OUT cannot be written (an existing OUT without\n" \
  "--force included), 64 when the command line is wrong.\n"

#define CONVERT_VALUES_TEXT                                                 \
  "  -k, --key KEY=VALUE   the keyword KEY of a revision-2 primary header\n" \
  "                        (ORIGIN, OBSERVER, INSMODE, DATE-OBS, TELESCOP,\n" \
  "                        ... or an optional one such as PROG_ID) set to\n" \
  "                        VALUE, replacing what the file holds and what\n" \
  "                        would be derived; ARRNAME=NAME: the array of\n" \
  "                        the data tables that name none (may be\n"      \
  "                        repeated)\n"                                    \
  "      --fov ARCSEC, --fovtype FWHM|RADIUS\n"                             \
  "                        the columns FOV and FOVTYPE of each OI_ARRAY\n"  \
  "                        that lacks them (the two go together)\n"

static const char kMergeUsage[] =
    "Usage: oix merge [OPTION]... -o OUT IN...\n"
    "Merge the files IN into a new file OUT, in their order.  Targets are\n"
    "unified and renumbered from 1, every TARGET_ID rewritten: a target of a\n"
    "later file is one of an earlier file when the names agree (blanks and\n"
    "case aside) and so do the positions, within --tolerance; the same name\n"
    "at positions farther apart stops the merge.  OI_ARRAY and OI_WAVELENGTH\n"
    "tables of equal content are kept once; one whose ARRNAME or INSNAME is\n"
    "taken by other content is renamed NAME_2, NAME_3, ..., with every\n"
    "reference to it.  The OI_CORR tables of one CORRNAME are joined, their\n"
    "indices and every CORRINDX shifted.  Every other HDU, and every column\n"
    "of no standard, is copied.  The primary header keeps the keywords the\n"
    "files agree on; TELESCOP, INSTRUME, OBSERVER, OBJECT, INSMODE and ORIGIN\n"
    "that differ become 'MULTI', DATE-OBS the earliest.  OUT is of the\n"
    "highest revision of the files: a revision-1 file in a revision-2 merge\n"
    "is converted first, as 'oix convert --revision 2' converts it, with the\n"
    "values of --key, --fov and --fovtype.  The rules in full are in\n"
    "docs/transform.md.\n"
    "\n"
    "What the merge did beyond copying (a table renamed, a target taken\n"
    "under another spelling, a column left out, ...) is printed, one line\n"
    "each, \"FILE: ID: what\", FILE the input it concerns, else OUT.\n"
    TRANSFORM_OUTPUT_TEXT
    "\n"
    "  -o, --output OUT      the file to write (required)\n"
    "      --tolerance ARCSEC\n"
    "                        how far apart the positions of one target's\n"
    "                        name may be (default 1)\n"
    CONVERT_VALUES_TEXT TRANSFORM_REPORT_TEXT
    "\n" TRANSFORM_EXIT_TEXT;

static const char kFilterUsage[] =
    "Usage: oix filter [OPTION]... [CRITERION]... IN OUT\n"
    "Write to the new file OUT what of the file IN the criteria keep.  A row\n"
    "of the data tables (OI_VIS, OI_VIS2, OI_T3, OI_FLUX) stays when every\n"
    "criterion given keeps it; a wavelength range cuts channels instead, from\n"
    "OI_WAVELENGTH and from every per-channel column of every table that\n"
    "names it (columns of no standard and VISREFMAP included).  OI_CORR and\n"
    "CORRINDX follow the data points that stay.  Tables left empty are\n"
    "dropped, and so are the OI_TARGET rows and the OI_ARRAY, OI_WAVELENGTH\n"
    "and OI_CORR tables that nothing left refers to (but for one OI_ARRAY,\n"
    "which a revision-2 file must have).  Without criteria OUT is a copy of\n"
    "IN.  The rules in full are in docs/transform.md.\n"
    "\n"
    "Criteria.  A name may be repeated (any of them); a range is MIN:MAX,\n"
    "both ends included, an end left out for no bound (\"2.0:\").\n"
    "      --target NAME       rows of the target NAME (blanks and case\n"
    "                          aside)\n"
    "      --insname NAME      tables of the instrument NAME\n"
    "      --arrname NAME      tables of the array NAME\n"
    "      --mjd MIN:MAX       rows whose MJD is in the range (days)\n"
    "      --wavelength MIN:MAX\n"
    "                          channels whose EFF_WAVE is in the range, in\n"
    "                          micrometres\n"
    "      --baseline MIN:MAX  rows whose projected baseline is in the range,\n"
    "                          in metres (of OI_T3 the longest of its three)\n"
    "      --drop-flagged      drop rows whose channels are all flagged\n"
    "Each criterion has a negation that keeps exactly what it drops:\n"
    "--exclude-target NAME, --exclude-insname NAME, --exclude-arrname NAME,\n"
    "--exclude-mjd MIN:MAX, --exclude-wavelength MIN:MAX (cuts the channels\n"
    "in the range), --exclude-baseline MIN:MAX, and --only-flagged (keeps\n"
    "only the rows whose channels are all flagged).  A criterion and its\n"
    "negation cannot be given together.\n"
    "\n"
    "What the filter dropped is printed, one line a table, \"IN: ID: what\".\n"
    "Criteria that keep no data at all are refused: nothing is written.\n"
    TRANSFORM_OUTPUT_TEXT
    "\n" TRANSFORM_REPORT_TEXT
    "\n" TRANSFORM_EXIT_TEXT;

static const char kConvertUsage[] =
    "Usage: oix convert --revision N [OPTION]... IN OUT\n"
    "Write the file IN in OIFITS revision N (1 or 2) to the new file OUT.\n"
    "To revision 2: CONTENT = 'OIFITS2', OI_REVN = 2, and each keyword that\n"
    "a revision-2 primary header needs, from --key, else from IN, else\n"
    "derived: DATE (now), DATE-OBS (the data tables'), TELESCOP, INSTRUME\n"
    "and OBJECT (the one array, instrument or target, or 'MULTI'); ARRNAME\n"
    "on the data tables when IN has one array.  ORIGIN, OBSERVER and INSMODE\n"
    "cannot be derived: a conversion that lacks a value fails, naming every\n"
    "one missing.\n"
    "To revision 1: what revision 1 cannot hold (OI_FLUX, OI_CORR and\n"
    "OI_INSPOL tables, columns such as CORRINDX_* and VISREFMAP, keywords\n"
    "such as AMPTYP) is dropped only with --lossy; without it the conversion\n"
    "fails, naming all of it.\n"
    "A file already in revision N is copied unchanged.  What the conversion\n"
    "did (values derived or given, what was dropped) is printed, one line\n"
    "each, \"IN: ID: what\".  The rules in full are in docs/transform.md.\n"
    TRANSFORM_OUTPUT_TEXT
    "\n"
    "  -r, --revision N      1 or 2 (required)\n"
    "      --lossy           to revision 1: drop what it cannot hold\n"
    CONVERT_VALUES_TEXT TRANSFORM_REPORT_TEXT
    "\n" TRANSFORM_EXIT_TEXT;

/* ---- Printing what may come from a file ---- */

/* Length of the UTF-8 sequence at s when it is a valid one that prints (a
   letter of a file name, say), else 0.  The C1 controls U+0080..U+009F
   drive some terminals even when encoded, so they do not count. */
static size_t printable_utf8(const unsigned char *s) {
  size_t n;
  if (s[0] >= 0xC2 && s[0] <= 0xDF)
    n = 2;
  else if (s[0] >= 0xE0 && s[0] <= 0xEF)
    n = 3;
  else if (s[0] >= 0xF0 && s[0] <= 0xF4)
    n = 4;
  else
    return 0;
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  if (s[0] == 0xC2 && s[1] < 0xA0) return 0;
  return n;
}

/* Writes text with every byte that could drive a terminal shown as \xHH:
   control characters and DEL; a lone newline stays where keepNewlines is
   set (the library's texts of several lines).  Text from a file is FITS
   header text, ASCII, so there every byte above 0x7E is escaped; a file
   name keeps its UTF-8 letters. */
static void put_escaped(FILE *out, const char *text, int fromFile,
                        int keepNewlines) {
  const unsigned char *s = (const unsigned char *)text;
  while (*s) {
    if (*s == '\n' && keepNewlines) {
      fputc('\n', out);
      ++s;
    } else if (*s >= 0x20 && *s < 0x7F) {
      fputc(*s++, out);
    } else {
      size_t n = fromFile ? 0 : printable_utf8(s);
      if (n) {
        fwrite(s, 1, n, out);
        s += n;
      } else {
        fprintf(out, "\\x%02X", *s++);
      }
    }
  }
}

/* ---- Reports on standard error ---- */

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

static FILE *err_of(const run_state *run) { return run->err ? run->err : stderr; }

static void put_prefix(const run_state *run) {
  fprintf(err_of(run), "oix %s: ", run->command);
  put_escaped(err_of(run), run->path, 0, 0);
  fputs(": ", err_of(run));
}

/* One line "oix CMD: FILE: message" in oix's own words. */
static void report_file(const run_state *run, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
static void report_file(const run_state *run, const char *format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  put_prefix(run);
  put_escaped(err_of(run), message, 0, 0);
  fputc('\n', err_of(run));
}

/* Each line of a message of the library, prefixed with the command and the
   file; the blank lines of CFITSIO's report are dropped. */
static void report_lines(const run_state *run, const char *text) {
  while (*text) {
    const char *end = strchr(text, '\n');
    size_t n = end ? (size_t)(end - text) : strlen(text);
    if (n > 0) {
      char *line = g_strndup(text, n);
      put_prefix(run);
      put_escaped(err_of(run), line, 1, 0);
      fputc('\n', err_of(run));
      g_free(line);
    }
    text += end ? n + 1 : n;
  }
}

/* A line of the library's without the name of its function ("oi_merge: "),
   which says nothing to a user. */
static const char *without_function(const char *line) {
  const size_t n = strcspn(line, " \n");
  return strncmp(line, "oi_", 3) == 0 && n > 3 && line[n - 1] == ':' && line[n] == ' '
             ? line + n + 1
             : line;
}

/* The reason a transform gives for failing, line by line. */
static void report_reasons(run_state *run, const char *text) {
  while (*text) {
    const char *end = strchr(text, '\n');
    size_t n = end ? (size_t)(end - text) : strlen(text);
    char *line = g_strndup(text, n);
    const char *shown = without_function(line);
    if (*shown) {
      put_prefix(run);
      put_escaped(err_of(run), shown, 1, 0);
      fputc('\n', err_of(run));
      ++run->nreasons;
    }
    g_free(line);
    text += end ? n + 1 : n;
  }
}

static void on_library_report(oi_report_kind kind, const char *text,
                              void *context) {
  run_state *run = context;
  if (!run->path) return;
  if (kind == OI_REPORT_ERROR && run->reasons)
    report_reasons(run, text);
  else if (kind == OI_REPORT_WARNING ? !run->quiet : run->verbose)
    report_lines(run, text);
}

/* The library warns through GLib when a data table names an array or an
   instrument that the file lacks. */
static void on_glib_warning(const gchar *domain, GLogLevelFlags level,
                            const gchar *message, gpointer context) {
  (void)domain;
  (void)level;
  const run_state *run = context;
  if (!run->quiet && run->path && message) report_lines(run, message);
}

static void watch_reports(run_state *run) {
  oi_set_report_handler(on_library_report, run, NULL);
  g_log_set_handler(NULL, G_LOG_LEVEL_WARNING, on_glib_warning, run);
}

/* ---- Option parsing ---- */

typedef struct {
  char shortName;       /* 0 when the option has no short form */
  const char *longName; /* without the leading "--" */
  int *pFlag;           /* set to 1 when the option is given */
  /* An option that takes a value ("--format json", "--format=json", "-j 4",
     "-j4") hands it to take, which returns NULL or what is wrong with it. */
  const char *(*take)(void *context, const char *value);
  void *context;
} option_spec;

static int unknown_option(const char *command, const char *option) {
  fputs("oix ", stderr);
  fputs(command, stderr);
  fputs(": unknown option '", stderr);
  put_escaped(stderr, option, 0, 0);
  fprintf(stderr, "'\nTry 'oix %s --help'.\n", command);
  return -1;
}

/* An option's value given to it; -1 after printing a usage error. */
static int take_value(const char *command, const option_spec *s,
                      const char *option, const char *value) {
  if (!value) {
    fprintf(stderr, "oix %s: option '%s' needs a value\nTry 'oix %s --help'.\n",
            command, option, command);
    return -1;
  }
  const char *wrong = s->take(s->context, value);
  if (!wrong) return 0;
  fprintf(stderr, "oix %s: %s '", command, wrong);
  put_escaped(stderr, value, 0, 0);
  fprintf(stderr, "'\nTry 'oix %s --help'.\n", command);
  return -1;
}

/* Splits argv (after the command word) into options and operands; operands
   are gathered at the front of argv, in order.  Returns the number of
   operands, or -1 after printing a usage error.  Sets *pHelp on -h. */
static int parse_options(const char *command, int argc, char **argv,
                         const option_spec *specs, int *pHelp) {
  int noperands = 0;
  int optionsDone = 0;
  for (int i = 0; i < argc; ++i) {
    char *arg = argv[i];
    /* A lone "-" is an operand: the file named "-". */
    if (optionsDone || arg[0] != '-' || arg[1] == '\0') {
      argv[noperands++] = arg;
      continue;
    }
    if (strcmp(arg, "--") == 0) {
      optionsDone = 1;
      continue;
    }
    if (arg[1] == '-') {
      const char *name = arg + 2;
      const char *eq = strchr(name, '=');
      const size_t len = eq ? (size_t)(eq - name) : strlen(name);
      int found = 0;
      if (strcmp(name, "help") == 0) {
        *pHelp = found = 1;
      }
      for (const option_spec *s = specs; !found && s->longName; ++s) {
        if (strlen(s->longName) != len || strncmp(name, s->longName, len) != 0) continue;
        found = 1;
        if (s->take) {
          const char *value = eq ? eq + 1 : (i + 1 < argc ? argv[++i] : NULL);
          if (take_value(command, s, arg, value) < 0) return -1;
        } else if (eq) {
          return unknown_option(command, arg);
        } else {
          *s->pFlag = 1;
        }
      }
      if (!found) return unknown_option(command, arg);
      continue;
    }
    /* Bundled short options: -sq is -s -q; a value may follow its letter
       (-j4) or come as the next argument (-j 4). */
    int valueTaken = 0;
    for (const char *c = arg + 1; *c && !valueTaken; ++c) {
      int found = 0;
      if (*c == 'h') {
        *pHelp = found = 1;
      }
      for (const option_spec *s = specs; !found && s->longName; ++s) {
        if (s->shortName != *c) continue;
        found = 1;
        if (s->take) {
          char option[3] = {'-', *c, '\0'};
          const char *value = c[1] ? c + 1 : (i + 1 < argc ? argv[++i] : NULL);
          if (take_value(command, s, option, value) < 0) return -1;
          valueTaken = 1;  /* the rest of arg, if any, was the value */
        } else {
          *s->pFlag = 1;
        }
      }
      if (!found) {
        char option[3] = {'-', *c, '\0'};
        return unknown_option(command, option);
      }
    }
  }
  return noperands;
}

static int usage_error(const char *command, const char *message) {
  fprintf(stderr, "oix %s: %s\nTry 'oix %s --help'.\n", command, message,
          command);
  return EXIT_USAGE;
}

/* ---- Reading a file ---- */

static int starts_with(const unsigned char *bytes, size_t n,
                       const char *prefix) {
  size_t k = strlen(prefix);
  return n >= k && memcmp(bytes, prefix, k) == 0;
}

/* Says in words why a file could not be read, from the library's status
   alone. */
static void describe_status(STATUS status, char *why, size_t size) {
  char text[FLEN_STATUS];
  switch (status) {
    case NO_SIMPLE:
    case BAD_SIMPLE:
      snprintf(why, size, "not a FITS file");
      break;
    case END_OF_FILE:
    case READ_ERROR:
      snprintf(why, size, "cut short: the file ends inside a header or table");
      break;
    case MEMORY_ALLOCATION:
      snprintf(why, size, "out of memory while reading it");
      break;
    default:
      fits_get_errstatus(status, text);
      snprintf(why, size, "not a readable FITS file: %s (CFITSIO status %d)",
               text, status);
  }
}

/* Says in words why the file at path could not be read, the library having
   failed with status: what the file itself shows first. */
static void describe_failure(const char *path, STATUS status, char *why,
                             size_t size) {
  struct stat st;
  if (stat(path, &st) != 0) {
    snprintf(why, size, "cannot open: %s", strerror(errno));
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    snprintf(why, size, "a directory, not a file");
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    snprintf(why, size, "not a regular file (a FIFO, device or socket)");
    return;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    snprintf(why, size, "cannot open: %s", strerror(errno));
    return;
  }
  unsigned char head[16];
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n < 0) {
    snprintf(why, size, "cannot read: %s", strerror(errno));
    return;
  }
  if (n == 0) {
    snprintf(why, size, "empty file, not a FITS file");
    return;
  }
  /* A compressed file is read inflated: its own first bytes say nothing. */
  const int compressed = starts_with(head, (size_t)n, "\x1f\x8b") ||
                         starts_with(head, (size_t)n, "BZh") ||
                         starts_with(head, (size_t)n, "\x1f\x9d") ||
                         starts_with(head, (size_t)n, "PK\x03\x04");
  if (!compressed && !starts_with(head, (size_t)n, "SIMPLE  =")) {
    snprintf(why, size, "not a FITS file");
    return;
  }
  /* FITS files are made of whole 2880-byte blocks. */
  if (!compressed && st.st_size % 2880 != 0) {
    snprintf(why, size,
             "cut short: its %lld bytes are no whole number of 2880-byte "
             "FITS blocks",
             (long long)st.st_size);
    return;
  }
  describe_status(status, why, size);
}

/* Reads the file at run->path (standard input for "-" where the command
   allows it) into the model.  Returns the file, or NULL after reporting
   why (also left in why, when not NULL). */
static oi_file *read_file(const run_state *run, int stdinDash, char *why,
                          size_t size) {
  STATUS status = 0;
  /* What was printed so far comes before any report about this file. */
  if (!run->err) fflush(stdout);
  const int fromStdin = stdinDash && strcmp(run->path, "-") == 0;
  oi_file *f = fromStdin ? oi_file_read_stream(stdin, OI_READ_DEFAULT, &status)
                         : oi_file_read(run->path, OI_READ_DEFAULT, &status);
  if (status == 0) return f;
  char text[256];
  if (fromStdin)
    describe_status(status, text, sizeof text);
  else
    describe_failure(run->path, status, text, sizeof text);
  report_file(run, "%s", text);
  if (why) snprintf(why, size, "%s", text);
  return NULL;
}

static int worse(int a, int b) { return a > b ? a : b; }

/* ---- oix info ---- */

/* OI tables by kind: their EXTNAME as listed, and the column whose repeat
   count is their channel count (none: a table without channels). */
static const struct {
  oi_kind kind;
  const char *channels;
} kTableChannels[] = {
    {OI_KIND_TARGET, NULL},        {OI_KIND_ARRAY, NULL},
    {OI_KIND_WAVELENGTH, NULL},    {OI_KIND_VIS, "VISAMP"},
    {OI_KIND_VIS2, "VIS2DATA"},    {OI_KIND_T3, "T3AMP"},
    {OI_KIND_FLUX, "FLUXDATA"},    {OI_KIND_CORR, NULL},
    {OI_KIND_INSPOL, "JXX"},
};

/* The keywords an OI table is named by or names others by. */
static const char *const kNameKeys[] = {"ARRNAME", "INSNAME", "CORRNAME"};

static const char *plural(long long n) { return n == 1 ? "" : "s"; }

/* A keyword's value as listed: a string in quotes, any other value as
   written; "(none)" when the header has no such card. */
static void put_key(const oi_hdu *h, const char *key) {
  const int i = oi_hdu_find_key(h, key);
  fputs(key, stdout);
  if (i < 0) {
    fputs(" (none)", stdout);
    return;
  }
  const int quoted = oi_hdu_card_type(h, i) == OI_VALUE_STRING;
  fputs(quoted ? " '" : " ", stdout);
  put_escaped(stdout, oi_hdu_card_value(h, i), 1, 0);
  if (quoted) fputc('\'', stdout);
}

/* "IMAGE 'NAME'", or the type alone for an HDU without EXTNAME. */
static void put_type_and_name(const oi_hdu *h, const char *type) {
  fputs(type, stdout);
  const char *extname = oi_hdu_extname(h);
  if (*extname) {
    fputs(" '", stdout);
    put_escaped(stdout, extname, 1, 0);
    fputc('\'', stdout);
  }
}

/* BITPIX and the axes of an image, and its size. */
static void put_image(const oi_hdu *h) {
  if (oi_hdu_naxis(h) == 0 || oi_hdu_data_size(h) == 0) {
    fputs("no data", stdout);
    return;
  }
  printf("BITPIX %d, ", oi_hdu_bitpix(h));
  for (int a = 1; a <= oi_hdu_naxis(h); ++a)
    printf("%s%lld", a > 1 ? " x " : "", (long long)oi_hdu_axis(h, a));
  printf(", %lld bytes", (long long)oi_hdu_data_size(h));
}

/* The channels of an OI table: the repeat count of its channel column, or
   the rows of the OI_WAVELENGTH table it names; -1 when neither is known. */
static long long table_channels(const oi_hdu *h, const char *column) {
  const oi_column *c = oi_table_standard_column(h, column);
  if (c && oi_column_type(c) != OI_TYPE_VARLEN) return (long long)oi_column_repeat(c);
  const oi_hdu *wave = oi_hdu_link(h, OI_KIND_WAVELENGTH);
  return wave ? (long long)oi_table_nrows(wave) : -1;
}

static void put_oi_table(const oi_hdu *h) {
  put_escaped(stdout, oi_hdu_extname(h), 1, 0);
  if (oi_hdu_find_key(h, "OI_REVN") < 0)
    fputs(", no OI_REVN", stdout);
  else
    printf(" revision %d", oi_hdu_revision(h));
  if (oi_hdu_find_key(h, "EXTVER") >= 0) printf(", EXTVER %d", oi_hdu_extver(h));
  for (size_t k = 0; k < sizeof kNameKeys / sizeof kNameKeys[0]; ++k)
    if (oi_hdu_find_key(h, kNameKeys[k]) >= 0) {
      fputs(", ", stdout);
      put_key(h, kNameKeys[k]);
    }
  const long long rows = (long long)oi_table_nrows(h);
  const char *channels = NULL;
  for (size_t k = 0; k < sizeof kTableChannels / sizeof kTableChannels[0]; ++k)
    if (kTableChannels[k].kind == oi_hdu_kind(h)) channels = kTableChannels[k].channels;
  if (oi_hdu_kind(h) == OI_KIND_WAVELENGTH) {
    printf(": %lld channel%s", rows, plural(rows));
    return;
  }
  printf(": %lld row%s", rows, plural(rows));
  const long long nwave = channels ? table_channels(h, channels) : -1;
  if (nwave >= 0) printf(", %lld channel%s", nwave, plural(nwave));
}

static void put_hdu(const oi_hdu *h) {
  printf("HDU %d: ", oi_hdu_index(h) + 1);
  switch (oi_hdu_get_type(h)) {
    case OI_HDU_PRIMARY:
      fputs("primary: ", stdout);
      put_image(h);
      break;
    case OI_HDU_IMAGE:
      put_type_and_name(h, "IMAGE");
      fputs(": ", stdout);
      put_image(h);
      break;
    case OI_HDU_BINTABLE:
      if (oi_hdu_kind(h) != OI_KIND_NONE) {
        put_oi_table(h);
        break;
      }
      put_type_and_name(h, "BINTABLE");
      printf(": %lld row%s, %d column%s, %lld bytes", (long long)oi_table_nrows(h),
             plural(oi_table_nrows(h)), oi_table_ncols(h), plural(oi_table_ncols(h)),
             (long long)oi_hdu_data_size(h));
      break;
    case OI_HDU_ASCII_TABLE:
      put_type_and_name(h, "TABLE");
      printf(": %lld bytes", (long long)oi_hdu_data_size(h));
      break;
    default:
      fputs("extension ", stdout);
      put_key(h, "XTENSION");
      if (*oi_hdu_extname(h)) {
        fputs(" '", stdout);
        put_escaped(stdout, oi_hdu_extname(h), 1, 0);
        fputc('\'', stdout);
      }
      printf(": %lld bytes", (long long)oi_hdu_data_size(h));
  }
  fputc('\n', stdout);
}

/* Everything oix info says of one file. */
static void list_file(const oi_file *f) {
  const int nhdus = oi_file_hdu_count(f);
  const int revision = oi_file_revision(f);
  if (revision)
    printf("OIFITS revision %d, %d HDU%s\n", revision, nhdus, plural(nhdus));
  else
    printf("no OIFITS tables, %d HDU%s\n", nhdus, plural(nhdus));
  const oi_hdu *primary = oi_file_hdu(f, 0);
  fputs("primary header: ", stdout);
  put_key(primary, "CONTENT");
  fputs(", ", stdout);
  put_key(primary, "TELESCOP");
  fputs(", ", stdout);
  put_key(primary, "INSTRUME");
  fputc('\n', stdout);
  for (int i = 0; i < nhdus; ++i) put_hdu(oi_file_hdu(f, i));
  const int nnotes = oi_file_note_count(f);
  if (nnotes) printf("%d note%s:\n", nnotes, plural(nnotes));
  for (int i = 0; i < nnotes; ++i) {
    fputs("  ", stdout);
    const int hdu = oi_file_note_hdu(f, i);
    if (hdu >= 0) {
      printf("HDU %d", hdu + 1);
      const char *extname = oi_hdu_extname(oi_file_hdu(f, hdu));
      if (*extname) {
        fputs(" (", stdout);
        put_escaped(stdout, extname, 1, 0);
        fputc(')', stdout);
      }
      fputs(": ", stdout);
    }
    put_escaped(stdout, oi_file_note_id(f, i), 1, 0);
    fputs(": ", stdout);
    put_escaped(stdout, oi_file_note_text(f, i), 1, 0);
    fputc('\n', stdout);
  }
}

static int cmd_info(int argc, char **argv) {
  int help = 0;
  run_state run = {"info", NULL, 0, 0, NULL, 0, 0};
  const option_spec specs[] = {{'q', "quiet", &run.quiet, NULL, NULL},
                               {'v', "verbose", &run.verbose, NULL, NULL},
                               {0, NULL, NULL, NULL, NULL}};
  int n = parse_options("info", argc, argv, specs, &help);
  if (n < 0) return EXIT_USAGE;
  if (help) {
    fputs(kInfoUsage, stdout);
    return EXIT_OK;
  }
  if (n == 0) return usage_error("info", "no FILE given");

  watch_reports(&run);
  int result = EXIT_OK;
  for (int i = 0; i < n; ++i) {
    run.path = argv[i];
    if (n > 1) {
      fputs(i > 0 ? "\n==> " : "==> ", stdout);
      put_escaped(stdout, argv[i], 0, 0);
      fputs(" <==\n", stdout);
    }
    oi_file *f = read_file(&run, 1, NULL, 0);
    if (!f) {
      result = worse(result, EXIT_UNUSABLE);
      continue;
    }
    list_file(f);
    oi_file_free(f);
  }
  return result;
}

/* ---- oix check ---- */

/* How a check's results are printed. */
enum { FORMAT_TEXT, FORMAT_JSON, FORMAT_MARKDOWN };

/* One override of the profile, in the order given. */
typedef struct {
  const char *rule;
  oi_severity severity; /* OFF for --ignore, WARNING for --warn, NOT_OIFITS
                           (or the rule's own, if worse) for --error */
  int error;            /* given as --error */
} override;

/* What the check command was asked. */
typedef struct {
  int format;
  const char *profile;
  override *overrides;
  int noverrides;
  int jobs;
} check_options;

static const char *take_format(void *context, const char *value) {
  check_options *o = context;
  if (strcmp(value, "text") == 0)
    o->format = FORMAT_TEXT;
  else if (strcmp(value, "json") == 0)
    o->format = FORMAT_JSON;
  else if (strcmp(value, "markdown") == 0)
    o->format = FORMAT_MARKDOWN;
  else
    return "no format (text, json, or markdown for --list-rules)";
  return NULL;
}

static const char *take_profile(void *context, const char *value) {
  check_options *o = context;
  if (strcmp(value, "default") != 0 && strcmp(value, "strict") != 0 &&
      strcmp(value, "lenient") != 0)
    return "no profile (default, strict or lenient)";
  o->profile = value;
  return NULL;
}

static const char *take_override(check_options *o, const char *rule,
                                 oi_severity severity, int error) {
  if (oi_rule_find(rule) < 0) return "no rule (oix check --list-rules lists them)";
  o->overrides = g_renew(override, o->overrides, o->noverrides + 1);
  override *v = &o->overrides[o->noverrides++];
  v->rule = rule;
  v->severity = severity;
  v->error = error;
  return NULL;
}
static const char *take_ignore(void *context, const char *value) {
  return take_override(context, value, OI_SEVERITY_OFF, 0);
}
static const char *take_warn(void *context, const char *value) {
  return take_override(context, value, OI_SEVERITY_WARNING, 0);
}
static const char *take_error(void *context, const char *value) {
  return take_override(context, value, OI_SEVERITY_NOT_OIFITS, 1);
}

static const char *take_jobs(void *context, const char *value) {
  check_options *o = context;
  char *end;
  errno = 0;
  const long n = strtol(value, &end, 10);
  if (errno || end == value || *end || n < 1 || n > 256)
    return "no number of threads (1 to 256)";
  o->jobs = (int)n;
  return NULL;
}

/* The profile the options ask for; NULL after a failure (reported). */
static oi_profile *make_profile(const check_options *o) {
  STATUS status = 0;
  oi_profile *p = oi_profile_new(o->profile, &status);
  for (int i = 0; p && i < o->noverrides; ++i) {
    const override *v = &o->overrides[i];
    oi_severity severity = v->severity;
    /* --error makes a rule a breach of the standard, or leaves it worse. */
    if (v->error && oi_profile_severity(p, v->rule) > severity)
      severity = oi_profile_severity(p, v->rule);
    oi_profile_set_severity(p, v->rule, severity, &status);
  }
  if (status) {
    oi_profile_free(p);
    return NULL;
  }
  return p;
}

/* Appends a JSON string, escaped as oi_report_format escapes one. */
static void put_json_string(FILE *out, const char *text) {
  fputc('"', out);
  for (const unsigned char *s = (const unsigned char *)text; *s;) {
    if (*s == '"' || *s == '\\') {
      fputc('\\', out);
      fputc(*s++, out);
    } else if (*s >= 0x20 && *s < 0x7F) {
      fputc(*s++, out);
    } else {
      const size_t n = printable_utf8(s);
      if (n) {
        fwrite(s, 1, n, out);
        s += n;
      } else {
        fprintf(out, "\\u%04x", *s++);
      }
    }
  }
  fputc('"', out);
}

/* One file being checked: what it prints, kept until its turn comes. */
typedef struct {
  run_state run;
  char *outText, *errText; /* the streams' buffers */
  size_t outSize, errSize;
  FILE *out, *err;         /* memory streams while the file is checked */
  int exit;                /* EXIT_OK, EXIT_FINDING or EXIT_UNUSABLE */
  int done;
} check_job;

/* What every thread of a check shares. */
typedef struct {
  check_job *jobs;
  int njobs;
  int next;                /* the next job to take */
  const oi_profile *profile;
  int format, many;
  pthread_mutex_t lock;
  pthread_cond_t finished;
} check_run;

/* The job a thread is checking, for GLib's warnings: their handler is
   one for the whole process. */
static __thread check_job *tJob;

/* The library's messages about a file, in the file's own report lines. */
static void on_job_report(oi_report_kind kind, const char *text, void *context) {
  const check_job *job = context;
  const int show = kind == OI_REPORT_WARNING ? !job->run.quiet : job->run.verbose;
  if (show) report_lines(&job->run, text);
}

/* "2 not OIFITS, 1 warning" for the breaches found, "" when none. */
static void put_counts(FILE *out, const oi_report *r) {
  static const char *const kWords[] = {"note", "warning", "not OIFITS", "not FITS"};
  int first = 1;
  for (int s = OI_SEVERITY_NOT_FITS; s >= OI_SEVERITY_NOTE; --s) {
    const long long n = (long long)oi_report_count(r, (oi_severity)s);
    if (!n) continue;
    fprintf(out, "%s%lld %s%s", first ? " (" : ", ", n, kWords[s],
            n > 1 && s <= OI_SEVERITY_WARNING ? "s" : "");
    first = 0;
  }
  if (!first) fputc(')', out);
}

/* Reads, validates and formats one file, into the job's streams. */
static void check_one(const check_run *c, check_job *job) {
  char why[256] = "";
  oi_file *f = read_file(&job->run, 1, why, sizeof why);
  oi_report *r = NULL;
  STATUS status = 0;
  if (f) {
    r = oi_validate(f, c->profile, &status);
    oi_file_free(f);
    if (!r) {
      char text[FLEN_STATUS];
      fits_get_errstatus(status, text);
      snprintf(why, sizeof why, "cannot be validated: %s (CFITSIO status %d)", text,
               status);
      report_file(&job->run, "%s", why);
    }
  }
  if (!r) {
    job->exit = EXIT_UNUSABLE;
    if (c->format == FORMAT_JSON) {
      fputs("{\"file\":", job->out);
      put_json_string(job->out, job->run.path);
      fputs(",\"error\":", job->out);
      put_json_string(job->out, why);
      fputs("}\n", job->out);
    }
    return;
  }
  const oi_severity worst = oi_report_worst(r);
  job->exit = worst >= OI_SEVERITY_NOT_OIFITS ? EXIT_FINDING : EXIT_OK;
  if (job->run.quiet && c->format == FORMAT_TEXT) {
    put_escaped(job->out, job->run.path, 0, 0);
    fputs(job->exit == EXIT_OK ? ": passed" : ": failed", job->out);
    put_counts(job->out, r);
    fputc('\n', job->out);
  } else {
    char *text = oi_report_format(
        r, c->format == FORMAT_JSON ? OI_FORMAT_JSON : OI_FORMAT_TEXT, job->run.path, &status);
    if (text) {
      /* The library has escaped what came from the file already. */
      put_escaped(job->out, text, 0, 1);
      if (c->format == FORMAT_JSON) fputc('\n', job->out);
      free(text);
    } else {
      job->exit = EXIT_UNUSABLE;
    }
  }
  oi_report_free(r);
}

static void run_job(check_run *c, check_job *job) {
  job->out = open_memstream(&job->outText, &job->outSize);
  job->err = open_memstream(&job->errText, &job->errSize);
  job->run.err = job->err;
  if (!job->out || !job->err) {
    job->exit = EXIT_UNUSABLE;
  } else {
    void *oldContext;
    oi_report_handler old = oi_set_report_handler(on_job_report, job, &oldContext);
    tJob = job;
    check_one(c, job);
    tJob = NULL;
    oi_set_report_handler(old, oldContext, NULL);
  }
  if (job->out) fclose(job->out);
  if (job->err) fclose(job->err);
}

/* A thread: takes the next file until none is left. */
static void *check_thread(void *context) {
  check_run *c = context;
  for (;;) {
    pthread_mutex_lock(&c->lock);
    const int i = c->next < c->njobs ? c->next++ : -1;
    pthread_mutex_unlock(&c->lock);
    if (i < 0) return NULL;
    run_job(c, &c->jobs[i]);
    pthread_mutex_lock(&c->lock);
    c->jobs[i].done = 1;
    pthread_cond_broadcast(&c->finished);
    pthread_mutex_unlock(&c->lock);
  }
}

/* Prints a finished job: its report lines, then its results. */
static void print_job(check_job *job) {
  if (job->errText) fwrite(job->errText, 1, job->errSize, stderr);
  fflush(stderr);
  if (job->outText) fwrite(job->outText, 1, job->outSize, stdout);
  fflush(stdout);
  free(job->errText);
  free(job->outText);
  job->errText = job->outText = NULL;
}

/* GLib warns when a data table names an array or an instrument that the
   file lacks: a line of the file's report, as in the other commands. */
static void on_job_glib_warning(const gchar *domain, GLogLevelFlags level,
                                const gchar *message, gpointer context) {
  (void)domain;
  (void)level;
  (void)context;
  if (tJob && !tJob->run.quiet && message) report_lines(&tJob->run, message);
}

static int list_rules(int format) {
  STATUS status = 0;
  char *text = oi_rules_format(format == FORMAT_MARKDOWN ? OI_FORMAT_MARKDOWN : OI_FORMAT_TEXT,
                               &status);
  if (!text) return EXIT_UNUSABLE;
  fputs(text, stdout);
  free(text);
  return EXIT_OK;
}

static int cmd_check(int argc, char **argv) {
  int help = 0, strict = 0, listRules = 0;
  int quiet = 0, verbose = 0;
  check_options o = {FORMAT_TEXT, NULL, NULL, 0, 1};
  const option_spec specs[] = {
      {'s', "strict", &strict, NULL, NULL},
      {'q', "quiet", &quiet, NULL, NULL},
      {'v', "verbose", &verbose, NULL, NULL},
      {0, "list-rules", &listRules, NULL, NULL},
      {0, "format", NULL, take_format, &o},
      {0, "profile", NULL, take_profile, &o},
      {0, "ignore", NULL, take_ignore, &o},
      {0, "warn", NULL, take_warn, &o},
      {0, "error", NULL, take_error, &o},
      {'j', "jobs", NULL, take_jobs, &o},
      {0, NULL, NULL, NULL, NULL}};
  int n = parse_options("check", argc, argv, specs, &help);
  int result = EXIT_OK;
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kCheckUsage, stdout);
  } else if (listRules) {
    result = n ? usage_error("check", "--list-rules takes no FILE") : list_rules(o.format);
  } else if (o.format == FORMAT_MARKDOWN) {
    result = usage_error("check", "the format markdown is for --list-rules");
  } else if (strict && o.profile && strcmp(o.profile, "strict") != 0) {
    result = usage_error("check", "--strict and another --profile");
  } else if (n == 0) {
    result = usage_error("check", "no FILE given");
  }
  if (n < 0 || help || listRules || result != EXIT_OK) {
    g_free(o.overrides);
    return result;
  }
  if (strict) o.profile = "strict";
  oi_profile *profile = make_profile(&o);
  g_free(o.overrides);
  if (!profile) return EXIT_UNUSABLE;

  g_log_set_handler(NULL, G_LOG_LEVEL_WARNING, on_job_glib_warning, NULL);
  check_run c;
  memset(&c, 0, sizeof c);
  c.jobs = g_new0(check_job, n);
  c.njobs = n;
  c.profile = profile;
  c.format = o.format;
  c.many = n > 1;
  for (int i = 0; i < n; ++i) {
    run_state run = {"check", argv[i], quiet, verbose, NULL, 0, 0};
    c.jobs[i].run = run;
  }
  pthread_mutex_init(&c.lock, NULL);
  pthread_cond_init(&c.finished, NULL);
  const int nthreads = o.jobs < n ? o.jobs : n;
  pthread_t *threads = g_new0(pthread_t, nthreads);
  int started = 0;
  for (int t = 0; nthreads > 1 && t < nthreads; ++t)
    if (pthread_create(&threads[t], NULL, check_thread, &c) == 0) ++started;

  int passed = 0, failed = 0, unreadable = 0;
  for (int i = 0; i < n; ++i) {
    if (started == 0) {
      /* One thread: each file is checked here, and printed at once. */
      run_job(&c, &c.jobs[i]);
    } else {
      pthread_mutex_lock(&c.lock);
      while (!c.jobs[i].done) pthread_cond_wait(&c.finished, &c.lock);
      pthread_mutex_unlock(&c.lock);
    }
    print_job(&c.jobs[i]);
    result = worse(result, c.jobs[i].exit);
    if (c.jobs[i].exit == EXIT_OK)
      ++passed;
    else if (c.jobs[i].exit == EXIT_FINDING)
      ++failed;
    else
      ++unreadable;
  }
  for (int t = 0; t < started; ++t) pthread_join(threads[t], NULL);
  if (c.many && o.format == FORMAT_TEXT)
    printf("%d files: %d passed, %d failed, %d could not be read\n", n, passed, failed,
           unreadable);
  g_free(threads);
  g_free(c.jobs);
  pthread_cond_destroy(&c.finished);
  pthread_mutex_destroy(&c.lock);
  oi_profile_free(profile);
  return result;
}

/* ---- oix copy ---- */

/* The private folder and the file in it, relative to OUT's folder (the
   working directory while they exist), for removal on a fatal signal. */
static char gTempDir[32];
static char gTempFile[64];
static volatile sig_atomic_t gTempArmed = 0;

static const int kCleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM,
                                      SIGPIPE};
enum { kNumCleanupSignals = sizeof kCleanupSignals / sizeof(int) };

static void remove_temp(void) {
  if (!gTempArmed) return;
  unlink(gTempFile);
  rmdir(gTempDir);
  gTempArmed = 0;
}

/* Only async-signal-safe calls: unlink, rmdir, raise. */
static void on_fatal_signal(int sig) {
  remove_temp();
  raise(sig); /* SA_RESETHAND restored the default action */
}

static void set_cleanup_handlers(int install) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = install ? on_fatal_signal : SIG_DFL;
  action.sa_flags = install ? SA_RESETHAND : 0;
  for (int i = 0; i < kNumCleanupSignals; ++i) {
    struct sigaction old;
    sigaction(kCleanupSignals[i], NULL, &old);
    /* A signal ignored by the caller (nohup) stays ignored. */
    if (old.sa_handler == SIG_IGN) continue;
    sigaction(kCleanupSignals[i], &action, NULL);
  }
}

/* Splits path into its folder and its last component (copies the caller
   frees).  The folder of "name" is ".", of "/name" "/". */
static void split_path(const char *path, char **pDir, char **pBase) {
  const char *slash = strrchr(path, '/');
  if (!slash) {
    *pDir = g_strdup(".");
    *pBase = g_strdup(path);
  } else {
    *pDir = slash == path ? g_strdup("/") : g_strndup(path, slash - path);
    *pBase = g_strdup(slash + 1);
  }
}

/* Moves the finished temporary file onto base in the working directory.
   Without replace, a file that appeared at base meanwhile is kept: link()
   refuses an existing name where rename() would not. */
static int move_into_place(const run_state *run, const char *base,
                           int replace) {
  if (replace) {
    if (rename(gTempFile, base) == 0) return 0;
    report_file(run, "cannot replace it: %s", strerror(errno));
    return 1;
  }
  if (link(gTempFile, base) == 0) {
    unlink(gTempFile);
    return 0;
  }
  /* Some file systems have no hard links: check, then rename. */
  struct stat st;
  if (errno == EEXIST || lstat(base, &st) == 0) {
    report_file(run,
                "appeared while copying; kept it (use --force to replace it)");
    return 1;
  }
  if (rename(gTempFile, base) == 0) return 0;
  report_file(run, "cannot create it: %s", strerror(errno));
  return 1;
}

/* Writes the file into a private folder inside dir, then moves it onto
   base there.  Returns 0 on success; on failure nothing new is left in dir
   and an existing base is untouched. */
static int write_beside(const run_state *run, const oi_file *f, const char *dir,
                        const char *base, int replace,
                        const struct stat *pOld) {
  int dirFd = open(dir, O_RDONLY);
  if (dirFd < 0 || fchdir(dirFd) != 0) {
    report_file(run, "cannot write into its folder %s: %s", dir,
                strerror(errno));
    if (dirFd >= 0) close(dirFd);
    return 1;
  }

  /* The folder is private (mode 0700) and the name inside it is ours.  The
     fatal signals wait until the handlers that remove it are in place. */
  sigset_t fatal, saved;
  sigemptyset(&fatal);
  for (int i = 0; i < kNumCleanupSignals; ++i)
    sigaddset(&fatal, kCleanupSignals[i]);
  sigprocmask(SIG_BLOCK, &fatal, &saved);
  strcpy(gTempDir, ".oix-copy-XXXXXX");
  if (mkdtemp(gTempDir) == NULL) {
    const int error = errno;
    sigprocmask(SIG_SETMASK, &saved, NULL);
    report_file(run, "cannot write: cannot create a temporary folder in %s: %s",
                dir, strerror(error));
    close(dirFd);
    return 1;
  }
  snprintf(gTempFile, sizeof gTempFile, "%s/copy.fits", gTempDir);
  gTempArmed = 1;
  set_cleanup_handlers(1);
  sigprocmask(SIG_SETMASK, &saved, NULL);

  int failed = 0;
  STATUS status = 0;
  const int fd = open(gTempFile, O_WRONLY | O_CREAT | O_EXCL, 0666);
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : NULL;
  if (!out) {
    report_file(run, "cannot write: %s", strerror(errno));
    if (fd >= 0) close(fd);
    failed = 1;
  } else {
    oi_file_write_stream(f, out, &status);
    if (status != 0) {
      char text[FLEN_STATUS];
      fits_get_errstatus(status, text);
      report_file(run, "cannot write: %s (CFITSIO status %d)", text, status);
      failed = 1;
    }
    /* A file replaced keeps what it held until the copy is on the disk:
       its data reach the disk before its name does, so a crash leaves
       either the old OUT or the complete new one.  A new OUT has nothing
       to lose, and is left to the system's own write-back (flushing every
       copy would cost more than the copy itself). */
    if (!failed && (fflush(out) != 0 || (pOld && fsync(fileno(out)) != 0))) {
      report_file(run, "cannot write: %s", strerror(errno));
      failed = 1;
    }
    if (fclose(out) != 0 && !failed) {
      report_file(run, "cannot write: %s", strerror(errno));
      failed = 1;
    }
  }
  /* A replaced file keeps its permissions. */
  if (!failed && pOld) chmod(gTempFile, pOld->st_mode & 07777);
  if (!failed) failed = move_into_place(run, base, replace);

  remove_temp();
  set_cleanup_handlers(0);
  if (!failed && pOld) fsync(dirFd); /* the rename itself; best effort */
  close(dirFd);
  return failed;
}

/* Where the copy goes: OUT itself, or the file a link OUT points to, as a
   folder and a name in it.  Returns 0, or EXIT_UNUSABLE after reporting
   why OUT cannot be written. */
static int find_destination(const run_state *run, int force, char **pDir,
                            char **pBase, int *pExists, struct stat *pOld) {
  const char *out = run->path;
  char *dest = g_strdup(out);
  *pExists = lstat(out, pOld) == 0;
  if (!*pExists && errno != ENOENT) {
    report_file(run, "cannot write: %s", strerror(errno));
    g_free(dest);
    return EXIT_UNUSABLE;
  }
  if (*pExists && !force) {
    report_file(run, "exists; use --force to replace it");
    g_free(dest);
    return EXIT_UNUSABLE;
  }
  if (*pExists && S_ISLNK(pOld->st_mode)) {
    char *target = realpath(out, NULL);
    if (!target || stat(target, pOld) != 0) {
      report_file(run, "a symbolic link to nothing; not replacing it");
      free(target);
      g_free(dest);
      return EXIT_UNUSABLE;
    }
    g_free(dest);
    dest = g_strdup(target);
    free(target);
  }
  if (*pExists && !S_ISREG(pOld->st_mode)) {
    report_file(run, "not a regular file; not replacing it");
    g_free(dest);
    return EXIT_UNUSABLE;
  }
  split_path(dest, pDir, pBase);
  g_free(dest);
  if ((*pBase)[0] == '\0' || strcmp(*pBase, ".") == 0 ||
      strcmp(*pBase, "..") == 0) {
    report_file(run, "cannot write: %s", strerror(EISDIR));
    g_free(*pDir);
    g_free(*pBase);
    return EXIT_UNUSABLE;
  }
  return 0;
}

/* Where an OUT goes.  It is claimed before anything is read, so that an
   existing OUT without --force is refused at once. */
typedef struct {
  char *dir, *base;
  int exists;
  struct stat old;
} destination;

/* Claims run->path as OUT.  EXIT_OK, or EXIT_UNUSABLE after reporting why
   it cannot be written. */
static int claim_output(const run_state *run, int force, destination *d) {
  /* A write past the caller's file-size limit must fail like a full disk,
     with the temporary file removed, rather than kill the process. */
  signal(SIGXFSZ, SIG_IGN);
  return find_destination(run, force, &d->dir, &d->base, &d->exists, &d->old) ? EXIT_UNUSABLE
                                                                              : EXIT_OK;
}

/* Writes f as the OUT claimed (run->path) and releases the claim; a NULL f
   writes nothing.  EXIT_OK, or EXIT_UNUSABLE after reporting why. */
static int finish_output(const run_state *run, const oi_file *f, destination *d) {
  const int failed =
      f && write_beside(run, f, d->dir, d->base, d->exists, d->exists ? &d->old : NULL);
  g_free(d->dir);
  g_free(d->base);
  return failed ? EXIT_UNUSABLE : EXIT_OK;
}

static int cmd_copy(int argc, char **argv) {
  int help = 0, force = 0;
  run_state run = {"copy", NULL, 0, 0, NULL, 0, 0};
  const option_spec specs[] = {{'f', "force", &force, NULL, NULL},
                               {'q', "quiet", &run.quiet, NULL, NULL},
                               {'v', "verbose", &run.verbose, NULL, NULL},
                               {0, NULL, NULL, NULL, NULL}};
  int n = parse_options("copy", argc, argv, specs, &help);
  if (n < 0) return EXIT_USAGE;
  if (help) {
    fputs(kCopyUsage, stdout);
    return EXIT_OK;
  }
  if (n != 2)
    return usage_error("copy", n < 2 ? "IN and OUT are needed"
                                     : "only IN and OUT are expected");
  const char *in = argv[0];
  const char *out = argv[1];

  watch_reports(&run);
  run.path = out;
  destination d;
  if (claim_output(&run, force, &d) != EXIT_OK) return EXIT_UNUSABLE;
  run.path = in;
  oi_file *f = read_file(&run, 0, NULL, 0);
  run.path = out;
  const int result = finish_output(&run, f, &d);
  oi_file_free(f);
  return f ? result : EXIT_UNUSABLE;
}

/* ---- oix merge, filter and convert ---- */

/* The reason the library gives for refusing an option, as one line
   without the name of its function, gathered while the options are set. */
static void on_option_report(oi_report_kind kind, const char *text, void *context) {
  if (kind != OI_REPORT_ERROR) return;
  GString *reason = context;
  text = without_function(text);
  g_string_truncate(reason, 0);
  g_string_append_len(reason, text, (gssize)strcspn(text, "\n"));
}

/* What merge and convert take for a conversion to revision 2. */
typedef struct {
  const char **keys; /* "KEY=VALUE", in the order given */
  int nkeys;
  const char *fov, *fovtype;
} convert_values;

static const char *take_key(void *context, const char *value) {
  convert_values *v = context;
  const char *eq = strchr(value, '=');
  if (!eq || eq == value) return "no KEY=VALUE";
  v->keys = g_renew(const char *, v->keys, v->nkeys + 1);
  v->keys[v->nkeys++] = value;
  return NULL;
}
static const char *take_fov(void *context, const char *value) {
  ((convert_values *)context)->fov = value;
  return NULL;
}
static const char *take_fovtype(void *context, const char *value) {
  ((convert_values *)context)->fovtype = value;
  return NULL;
}

/* The options of CONVERT_VALUES_TEXT, into a convert_values. */
#define CONVERT_VALUE_OPTIONS(values)                                       \
  {'k', "key", NULL, take_key, (values)}, {0, "fov", NULL, take_fov, (values)}, \
      {0, "fovtype", NULL, take_fovtype, (values)}

/* The options of TRANSFORM_REPORT_TEXT, and the end of the table. */
#define TRANSFORM_REPORT_OPTIONS(pForce, run)                               \
  {'f', "force", (pForce), NULL, NULL}, {'q', "quiet", &(run).quiet, NULL, NULL}, \
      {'v', "verbose", &(run).verbose, NULL, NULL}, {0, NULL, NULL, NULL, NULL}

/* A number of the whole of text, finite or infinite but never NaN. */
static int parse_number(const char *text, double *pValue) {
  char *end;
  errno = 0;
  const double x = strtod(text, &end);
  if (end == text || *end || x != x || (errno == ERANGE && x == 0.0)) return 0;
  *pValue = x;
  return 1;
}

/* The conversion options the values ask for: NULL after a usage error
   (printed, with the library's reason). */
static oi_convert_options *make_convert_options(const char *command, const convert_values *v) {
  if (!v->fov != !v->fovtype) {
    usage_error(command, "--fov and --fovtype go together");
    return NULL;
  }
  oi_convert_options *o = oi_convert_options_new();
  if (!o) {
    fprintf(stderr, "oix %s: out of memory\n", command);
    return NULL;
  }
  GString *reason = g_string_new("");
  void *oldContext;
  oi_report_handler old = oi_set_report_handler(on_option_report, reason, &oldContext);
  STATUS status = 0;
  const char *wrong = NULL;
  for (int i = 0; !status && i < v->nkeys; ++i) {
    const char *eq = strchr(v->keys[i], '=');
    char *key = g_strndup(v->keys[i], (gsize)(eq - v->keys[i]));
    wrong = "--key";
    oi_convert_options_set_key(o, key, eq + 1, &status);
    g_free(key);
  }
  double fov = 0.0;
  if (!status && v->fov) {
    wrong = "--fov";
    if (parse_number(v->fov, &fov)) {
      oi_convert_options_set_fov(o, fov, v->fovtype, &status);
    } else {
      status = BAD_OPTION;
      g_string_assign(reason, "a field of view is a number of arcsec");
    }
  }
  oi_set_report_handler(old, oldContext, NULL);
  if (status) {
    char *message = g_strdup_printf("%s: %s", wrong, reason->str);
    usage_error(command, message);
    g_free(message);
    oi_convert_options_free(o);
    o = NULL;
  }
  g_string_free(reason, TRUE);
  return o;
}

/* Prints a transform's log on standard output, a line an entry: "FILE:
   ID: what", FILE the input the entry concerns (inputs[i]), else whole. */
static void print_log(const oi_transform_log *log, char *const *inputs, int ninputs,
                      const char *whole) {
  for (int i = 0; i < oi_transform_log_count(log); ++i) {
    const int input = oi_transform_log_input(log, i);
    put_escaped(stdout, input >= 0 && input < ninputs ? inputs[input] : whole, 0, 0);
    fputs(": ", stdout);
    put_escaped(stdout, oi_transform_log_id(log, i), 1, 0);
    fputs(": ", stdout);
    put_escaped(stdout, oi_transform_log_text(log, i), 1, 0);
    fputc('\n', stdout);
  }
}

/* The exit status of a transform that returned nothing, its reasons
   reported (a line of oix's own when the library gave none). */
static int transform_failed(run_state *run, const char *what, STATUS status) {
  if (status == MEMORY_ALLOCATION) {
    if (!run->nreasons) report_file(run, "out of memory while it is %s", what);
    return EXIT_UNUSABLE;
  }
  if (!run->nreasons) {
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    report_file(run, "cannot be %s: %s (CFITSIO status %d)", what, text, status);
  }
  return EXIT_FINDING;
}

static int data_tables(const oi_file *f) {
  static const oi_kind kData[] = {OI_KIND_VIS, OI_KIND_VIS2, OI_KIND_T3, OI_KIND_FLUX};
  int n = 0;
  for (size_t k = 0; k < sizeof kData / sizeof kData[0]; ++k) n += oi_file_kind_count(f, kData[k]);
  return n;
}

/* A transform of the files read, as merge, filter and convert call it. */
typedef oi_file *(*transform_call)(const oi_file *const *files, int n, void *context,
                                   STATUS *pStatus);

typedef struct {
  const char *what; /* "merged", "filtered", "converted" */
  transform_call call;
  void *context;
  const oi_transform_log *log;
  int keepsData;    /* an output without data is refused (a filter) */
} transform_job;

/* What merge, filter and convert share: claims OUT, reads every IN (each
   one that cannot be read reported), transforms them and writes OUT; the
   log is printed once OUT is written.  subject is the file that the
   transform's failures and the log's entries of no input name. */
static int run_transform(run_state *run, int force, char *const *inputs, int n,
                         const char *out, const char *subject, const transform_job *job) {
  watch_reports(run);
  run->path = out;
  destination d;
  if (claim_output(run, force, &d) != EXIT_OK) return EXIT_UNUSABLE;
  int result = EXIT_OK, data = 0;
  oi_file **files = g_new0(oi_file *, n);
  for (int i = 0; i < n; ++i) {
    run->path = inputs[i];
    files[i] = read_file(run, 0, NULL, 0);
    if (!files[i]) result = EXIT_UNUSABLE;
    else data += data_tables(files[i]);
  }
  oi_file *made = NULL;
  run->path = subject;
  if (result == EXIT_OK) {
    STATUS status = 0;
    run->reasons = 1;
    run->nreasons = 0;
    made = job->call((const oi_file *const *)files, n, job->context, &status);
    run->reasons = 0;
    if (!made) result = transform_failed(run, job->what, status);
  }
  if (made && job->keepsData && data && !data_tables(made)) {
    report_file(run, "the criteria keep no data; nothing written");
    result = EXIT_FINDING;
  }
  run->path = out;
  const int written = finish_output(run, result == EXIT_OK ? made : NULL, &d);
  if (result == EXIT_OK) result = written;
  if (result == EXIT_OK && !run->quiet) print_log(job->log, inputs, n, subject);
  oi_file_free(made);
  for (int i = 0; i < n; ++i) oi_file_free(files[i]);
  g_free(files);
  return result;
}

/* -- convert -- */

typedef struct {
  int revision;
  const oi_convert_options *options;
} convert_request;

static oi_file *call_convert(const oi_file *const *files, int n, void *context,
                             STATUS *pStatus) {
  (void)n;
  const convert_request *r = context;
  return oi_convert(files[0], r->revision, r->options, pStatus);
}

static const char *take_revision(void *context, const char *value) {
  int *pRevision = context;
  if (strcmp(value, "1") != 0 && strcmp(value, "2") != 0) return "no revision (1 or 2)";
  *pRevision = value[0] - '0';
  return NULL;
}

static int cmd_convert(int argc, char **argv) {
  int help = 0, force = 0, lossy = 0, revision = 0;
  run_state run = {"convert", NULL, 0, 0, NULL, 0, 0};
  convert_values values = {NULL, 0, NULL, NULL};
  const option_spec specs[] = {{'r', "revision", NULL, take_revision, &revision},
                               {0, "lossy", &lossy, NULL, NULL},
                               CONVERT_VALUE_OPTIONS(&values),
                               TRANSFORM_REPORT_OPTIONS(&force, run)};
  const int n = parse_options("convert", argc, argv, specs, &help);
  int result = EXIT_OK;
  oi_convert_options *o = NULL;
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kConvertUsage, stdout);
  } else if (!revision) {
    result = usage_error("convert", "--revision N is needed");
  } else if (n != 2) {
    result = usage_error("convert", n < 2 ? "IN and OUT are needed" : "only IN and OUT are expected");
  } else if (!(o = make_convert_options("convert", &values))) {
    result = EXIT_USAGE;
  }
  g_free(values.keys);
  if (n < 0 || help || result != EXIT_OK) return result;

  oi_transform_log *log = oi_transform_log_new();
  oi_convert_options_set_lossy(o, lossy);
  oi_convert_options_set_log(o, log);
  convert_request request = {revision, o};
  const transform_job job = {"converted", call_convert, &request, log, 0};
  result = log ? run_transform(&run, force, argv, 1, argv[1], argv[0], &job) : EXIT_UNUSABLE;
  oi_convert_options_free(o);
  oi_transform_log_free(log);
  return result;
}

/* -- filter -- */

/* One criterion option: which criterion, negated or not. */
typedef struct filter_args filter_args;
typedef struct {
  filter_args *args;
  oi_filter_criterion which;
  int exclude;
  const char *name;   /* the option, for messages */
} criterion_option;

struct filter_args {
  oi_filter_criteria *criteria;
  int given[OI_FILTER_FLAGGED + 1]; /* 0, or 1 + exclude of the first given */
  int clash;                        /* a criterion and its negation */
  const char *twice;                /* a range given twice: its option */
  const char *clashName, *otherName;
  const char *names[OI_FILTER_FLAGGED + 1][2];
};

/* Notes the criterion given, and whether its negation was given too. */
static void note_given(const criterion_option *c) {
  filter_args *a = c->args;
  a->names[c->which][c->exclude] = c->name;
  if (a->given[c->which] && a->given[c->which] != 1 + c->exclude && !a->clash) {
    a->clash = 1;
    a->clashName = a->names[c->which][0];
    a->otherName = a->names[c->which][1];
  }
  if (!a->given[c->which]) a->given[c->which] = 1 + c->exclude;
  if (c->exclude) {
    STATUS status = 0;
    oi_filter_criteria_negate(a->criteria, c->which, 1, &status);
  }
}

static const char *take_criterion_name(void *context, const char *value) {
  const criterion_option *c = context;
  STATUS status = 0;
  note_given(c);
  oi_filter_criteria_add_name(c->args->criteria, c->which, value, &status);
  return status ? "cannot take the name" : NULL;
}

/* MIN:MAX, an end left out for no bound, MIN <= MAX. */
static const char *take_criterion_range(void *context, const char *value) {
  const criterion_option *c = context;
  const char *colon = strchr(value, ':');
  if (!colon) return "no range (MIN:MAX)";
  double min = -INFINITY, max = INFINITY;
  char *low = g_strndup(value, (gsize)(colon - value));
  const int ok = (!*low || parse_number(low, &min)) && (!colon[1] || parse_number(colon + 1, &max));
  g_free(low);
  if (!ok || min > max) return "no range (MIN:MAX, numbers with MIN <= MAX)";
  if (c->args->given[c->which] == 1 + c->exclude && !c->args->twice) c->args->twice = c->name;
  note_given(c);
  /* Wavelengths are given in micrometres and held in metres. */
  const double scale = c->which == OI_FILTER_WAVELENGTH ? 1e-6 : 1.0;
  STATUS status = 0;
  oi_filter_criteria_set_range(c->args->criteria, c->which, min * scale, max * scale, &status);
  return status ? "no range the library takes" : NULL;
}

static oi_file *call_filter(const oi_file *const *files, int n, void *context,
                            STATUS *pStatus) {
  (void)n;
  return oi_filter(files[0], context, pStatus);
}

static int cmd_filter(int argc, char **argv) {
  int help = 0, force = 0, dropFlagged = 0, onlyFlagged = 0;
  run_state run = {"filter", NULL, 0, 0, NULL, 0, 0};
  filter_args a;
  memset(&a, 0, sizeof a);
  a.criteria = oi_filter_criteria_new();
  oi_transform_log *log = oi_transform_log_new();
  if (!a.criteria || !log) {
    fputs("oix filter: out of memory\n", stderr);
    oi_filter_criteria_free(a.criteria);
    oi_transform_log_free(log);
    return EXIT_UNUSABLE;
  }
  static const struct {
    const char *name;
    oi_filter_criterion which;
  } kCriteria[] = {{"target", OI_FILTER_TARGET},        {"insname", OI_FILTER_INSNAME},
                   {"arrname", OI_FILTER_ARRNAME},      {"mjd", OI_FILTER_MJD},
                   {"wavelength", OI_FILTER_WAVELENGTH}, {"baseline", OI_FILTER_BASELINE}};
  enum { kNumCriteria = sizeof kCriteria / sizeof kCriteria[0] };
  const option_spec others[] = {{0, "drop-flagged", &dropFlagged, NULL, NULL},
                                {0, "only-flagged", &onlyFlagged, NULL, NULL},
                                TRANSFORM_REPORT_OPTIONS(&force, run)};
  enum { kNumOthers = sizeof others / sizeof others[0] };
  criterion_option options[2 * kNumCriteria];
  char names[2 * kNumCriteria][32];
  option_spec specs[2 * kNumCriteria + kNumOthers];
  int k = 0;
  for (int i = 0; i < kNumCriteria; ++i)
    for (int exclude = 0; exclude < 2; ++exclude, ++k) {
      snprintf(names[k], sizeof names[k], "%s%s", exclude ? "exclude-" : "", kCriteria[i].name);
      options[k] = (criterion_option){&a, kCriteria[i].which, exclude, names[k]};
      const int ranged = kCriteria[i].which >= OI_FILTER_MJD;
      specs[k] = (option_spec){0, names[k], NULL,
                               ranged ? take_criterion_range : take_criterion_name, &options[k]};
    }
  memcpy(specs + k, others, sizeof others);

  const int n = parse_options("filter", argc, argv, specs, &help);
  int result = EXIT_OK;
  char message[128];
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kFilterUsage, stdout);
  } else if (a.clash) {
    snprintf(message, sizeof message, "--%s and --%s cannot be given together", a.clashName,
             a.otherName);
    result = usage_error("filter", message);
  } else if (a.twice) {
    snprintf(message, sizeof message, "--%s given twice (a range is one MIN:MAX)", a.twice);
    result = usage_error("filter", message);
  } else if (dropFlagged && onlyFlagged) {
    result = usage_error("filter", "--drop-flagged and --only-flagged cannot be given together");
  } else if (n != 2) {
    result = usage_error("filter", n < 2 ? "IN and OUT are needed" : "only IN and OUT are expected");
  }
  if (result == EXIT_OK && !help) {
    STATUS status = 0;
    oi_filter_criteria_set_flagged(a.criteria, dropFlagged || onlyFlagged);
    oi_filter_criteria_negate(a.criteria, OI_FILTER_FLAGGED, onlyFlagged, &status);
    oi_filter_criteria_set_log(a.criteria, log);
    const transform_job job = {"filtered", call_filter, a.criteria, log, 1};
    result = run_transform(&run, force, argv, 1, argv[1], argv[0], &job);
  }
  oi_filter_criteria_free(a.criteria);
  oi_transform_log_free(log);
  return result;
}

/* -- merge -- */

static const char *take_output(void *context, const char *value) {
  const char **pOut = context;
  if (*pOut) return "a second OUT";
  *pOut = value;
  return NULL;
}

static const char *take_tolerance(void *context, const char *value) {
  double *pTolerance = context;
  if (!parse_number(value, pTolerance) || !(*pTolerance >= 0.0) || *pTolerance == INFINITY)
    return "no tolerance (arcsec, 0 or more)";
  return NULL;
}

static oi_file *call_merge(const oi_file *const *files, int n, void *context,
                           STATUS *pStatus) {
  return oi_merge(files, n, context, pStatus);
}

static int cmd_merge(int argc, char **argv) {
  int help = 0, force = 0;
  const char *out = NULL;
  double tolerance = -1.0;
  run_state run = {"merge", NULL, 0, 0, NULL, 0, 0};
  convert_values values = {NULL, 0, NULL, NULL};
  const option_spec specs[] = {{'o', "output", NULL, take_output, &out},
                               {0, "tolerance", NULL, take_tolerance, &tolerance},
                               CONVERT_VALUE_OPTIONS(&values),
                               TRANSFORM_REPORT_OPTIONS(&force, run)};
  const int n = parse_options("merge", argc, argv, specs, &help);
  int result = EXIT_OK;
  oi_convert_options *c = NULL;
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kMergeUsage, stdout);
  } else if (!out) {
    result = usage_error("merge", "-o OUT is needed");
  } else if (n == 0) {
    result = usage_error("merge", "no IN given");
  } else if (!(c = make_convert_options("merge", &values))) {
    result = EXIT_USAGE;
  }
  g_free(values.keys);
  if (n < 0 || help || result != EXIT_OK) return result;

  oi_merge_options *o = oi_merge_options_new();
  oi_transform_log *log = oi_transform_log_new();
  STATUS status = 0;
  if (o && tolerance >= 0.0) oi_merge_options_set_tolerance(o, tolerance, &status);
  if (o) oi_merge_options_set_convert(o, c, &status);
  oi_convert_options_free(c);
  if (!o || !log || status) {
    fputs("oix merge: out of memory\n", stderr);
    oi_merge_options_free(o);
    oi_transform_log_free(log);
    return EXIT_UNUSABLE;
  }
  oi_merge_options_set_log(o, log);
  const transform_job job = {"merged", call_merge, o, log, 0};
  result = run_transform(&run, force, argv, n, out, out, &job);
  oi_merge_options_free(o);
  oi_transform_log_free(log);
  return result;
}

/* ---- Entry point ---- */

static int dispatch(int argc, char **argv);

int main(int argc, char **argv) {
  int result = dispatch(argc, argv);
  /* Output that never arrived (a full disk, a closed pipe) is a failure. */
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "oix: cannot write the output: %s\n", strerror(errno));
    return worse(result, EXIT_UNUSABLE);
  }
  return result;
}

static int unknown_command(const char *command) {
  fputs(command[0] == '-' ? "oix: unknown option '" : "oix: unknown command '",
        stderr);
  put_escaped(stderr, command, 0, 0);
  fputs("'\nTry 'oix --help'.\n", stderr);
  return EXIT_USAGE;
}

static int dispatch(int argc, char **argv) {
  if (argc < 2) {
    fputs(kMainUsage, stderr);
    return EXIT_USAGE;
  }
  const char *command = argv[1];
  if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0 ||
      strcmp(command, "help") == 0) {
    if (argc > 2 && strcmp(command, "help") == 0) {
      /* "oix help COMMAND" is "oix COMMAND --help". */
      char helpArg[] = "--help";
      char *args[] = {helpArg};
      if (strcmp(argv[2], "info") == 0) return cmd_info(1, args);
      if (strcmp(argv[2], "check") == 0) return cmd_check(1, args);
      if (strcmp(argv[2], "copy") == 0) return cmd_copy(1, args);
      if (strcmp(argv[2], "merge") == 0) return cmd_merge(1, args);
      if (strcmp(argv[2], "filter") == 0) return cmd_filter(1, args);
      if (strcmp(argv[2], "convert") == 0) return cmd_convert(1, args);
      return unknown_command(argv[2]);
    }
    fputs(kMainUsage, stdout);
    return EXIT_OK;
  }
  if (strcmp(command, "--version") == 0) {
    printf("oix (oiexchange) %s\n", OIX_VERSION);
    return EXIT_OK;
  }
  if (strcmp(command, "info") == 0) return cmd_info(argc - 2, argv + 2);
  if (strcmp(command, "check") == 0) return cmd_check(argc - 2, argv + 2);
  if (strcmp(command, "copy") == 0) return cmd_copy(argc - 2, argv + 2);
  if (strcmp(command, "merge") == 0) return cmd_merge(argc - 2, argv + 2);
  if (strcmp(command, "filter") == 0) return cmd_filter(argc - 2, argv + 2);
  if (strcmp(command, "convert") == 0) return cmd_convert(argc - 2, argv + 2);
  return unknown_command(command);
}
