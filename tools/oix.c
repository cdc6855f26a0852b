/*
 * oix.c -- command-line front end to the oiexchange library: list, check
 * and copy OIFITS files.
 *
 *   oix info [-q] [-v] FILE...          every HDU of each file, and what the
 *                                       reader tolerated
 *   oix check [OPTION]... FILE...       every rule of the validator on each
 *                                       file (the six checks among them)
 *   oix copy [-f] [-q] [-v] IN OUT      copy IN to OUT, losing nothing
 *
 * The tool is an ordinary caller of the library: it includes the public
 * headers only and links the shared object.  Every file is read into the
 * file model (oimodel.h), whatever its revision; check validates it
 * (oivalidate.h) and prints the library's report.  check -j N reads and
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
 * breaks the format), 2 a file that cannot be used (an input that cannot be
 * read, an output that cannot be written), 64 a usage error (as sysexits'
 * EX_USAGE).  Over several files the worst one counts: 2 before 1.
 *
 * File names.  Every operand is a plain path, but for "-", which info and
 * check read from standard input.  Inputs are read with oi_file_read, which
 * takes its path literally and refuses, without waiting, what is not a
 * regular file.  The copy is written into a private folder that oix makes
 * beside OUT, under a name of its own, and renamed onto OUT once it has
 * been written and closed (and, when it replaces a file, flushed to the
 * disk); so a failed copy leaves an existing OUT as it was and nothing
 * behind.
 */
#define _XOPEN_SOURCE 700

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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
#include <oivalidate.h>

#ifndef OIX_VERSION
#define OIX_VERSION "unknown"
#endif

/* Exit statuses shared by the commands; a higher one wins over several
   files. */
enum {
  EXIT_OK = 0,
  EXIT_FINDING = 1,  /* a file breaks the format (check) */
  EXIT_UNUSABLE = 2, /* a file cannot be read, or output cannot be written */
  EXIT_USAGE = 64    /* the command line is wrong (EX_USAGE) */
};

/* ---- Usage texts ---- */

#define EXIT_STATUS_TEXT                                                    \
  "Exit status: 0 on success, 1 when a file breaks the OIFITS format, 2\n"  \
  "when a file cannot be read or the output cannot be written, 64 when\n"   \
  "the command line is wrong.  Over several files the worst one counts.\n"

#define REPORT_OPTIONS_TEXT                                                 \
  "  -q, --quiet    report failures only: no warnings\n"                    \
  "  -v, --verbose  show the library's messages under each failure, and\n"  \
  "                 the reader's notes\n"

static const char kMainUsage[] =
    "Usage: oix COMMAND [OPTION]... FILE...\n"
    "List, check and copy OIFITS files (revisions 1 and 2).\n"
    "\n"
    "Commands:\n"
    "  info FILE...              list every HDU of each file\n"
    "  check FILE...             validate each file against every rule\n"
    "  copy [-f] IN OUT          copy IN to a new file OUT, losing nothing\n"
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
  const char *command; /* "info", "check" or "copy" */
  const char *path;    /* the file being read or written */
  int quiet;           /* no warnings */
  int verbose;         /* the library's error reports and notes too */
  FILE *err;           /* where the report lines go; NULL: standard error */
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

static void on_library_report(oi_report_kind kind, const char *text,
                              void *context) {
  const run_state *run = context;
  const int show = kind == OI_REPORT_WARNING ? !run->quiet : run->verbose;
  if (show && run->path) report_lines(run, text);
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
  run_state run = {"info", NULL, 0, 0, NULL};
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
    run_state run = {"check", argv[i], quiet, verbose, NULL};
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

static int cmd_copy(int argc, char **argv) {
  int help = 0, force = 0;
  run_state run = {"copy", NULL, 0, 0, NULL};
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

  /* A write past the caller's file-size limit must fail like a full disk,
     with the temporary file removed, rather than kill the process. */
  signal(SIGXFSZ, SIG_IGN);
  watch_reports(&run);

  run.path = out;
  char *dir, *base;
  int exists;
  struct stat old;
  if (find_destination(&run, force, &dir, &base, &exists, &old) != 0)
    return EXIT_UNUSABLE;

  run.path = in;
  oi_file *f = read_file(&run, 0, NULL, 0);
  int failed = f == NULL;
  if (!failed) {
    run.path = out;
    failed = write_beside(&run, f, dir, base, exists, exists ? &old : NULL);
    oi_file_free(f);
  }
  g_free(dir);
  g_free(base);
  return failed ? EXIT_UNUSABLE : EXIT_OK;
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
  return unknown_command(command);
}
