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
 *   oix fix [OPTION]... IN OUT          IN with its deviations repaired
 *
 * The tool is an ordinary caller of the library: it includes the public
 * headers only and links the shared object.  Every file is read into the
 * file model (oimodel.h), whatever its revision; check validates it
 * (oivalidate.h) and prints the library's report; merge, filter and
 * convert call oitransform.h and print its log of what they did, one line
 * an entry, "FILE: ID: what".  check -j N reads and
 * validates the files in N threads, each with its own report handler and
 * its output spooled in a temporary file until the files before it are
 * printed, so that the output comes in the order of the FILEs whatever the
 * threads do.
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
 * revision 2 needs that no option gives, say; or a fix leaves something for
 * a person to decide), 2 a file that cannot be
 * used (an input that cannot be read, an output that cannot be written),
 * 64 a usage error (as sysexits' EX_USAGE).  Over several files the worst
 * one counts: 2 before 1.
 *
 * File names.  Every operand is a plain path, but for "-", which info and
 * check read from standard input.  Inputs are read with oi_file_read, which
 * takes its path literally and refuses, without waiting, what is not a
 * regular file.  Every OUT (of copy, merge, filter and convert) is written
 * in its folder as an unnamed file (O_TMPFILE) and linked into place once
 * it has been written (and, when it replaces a file, flushed to the disk);
 * a file replaced is renamed onto from a private folder that oix makes
 * beside it for that moment.  Where the file system has no unnamed files
 * the whole write goes into that private folder, which oix removes on
 * failure and on the fatal signals.  So a failed command leaves an
 * existing OUT as it was and nothing behind, and a killed one at most a
 * complete copy in the private folder of a replaced OUT, between its link
 * and its rename.
 *
 * Layout.  info, check and the transforms live in files of their own
 * (oix_info.c, oix_check.c, oix_transform.c); this file holds what they
 * share (oix.h), copy, and the entry point.
 */
/* O_TMPFILE, for outputs that nothing need remove, is a GNU extension. */
#define _GNU_SOURCE
#include "oix.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifndef OIX_VERSION
#define OIX_VERSION "unknown"
#endif

/* ---- Usage texts ---- */

static const char kMainUsage[] =
    "Usage: oix COMMAND [OPTION]... FILE...\n"
    "List, check, copy, merge, filter, convert and fix OIFITS files\n"
    "(revisions 1 and 2).\n"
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
    "  fix IN OUT                write IN to OUT with its deviations from the\n"
    "                            standard repaired\n"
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


static const char kCopyUsage[] =
    "Usage: oix copy [-f|--force] [-q|--quiet] [-v|--verbose] IN OUT\n"
    "Copy the file IN to the file OUT, losing nothing: every HDU (images\n"
    "and tables of any kind included), every header card in order and\n"
    "every column comes out as it was read, CHECKSUM and DATASUM\n"
    "recomputed where IN had them.  Bytes of IN that are no HDU (between\n"
    "two HDUs, or after the last) cannot be copied: each such loss is a\n"
    "warning on standard error.  OUT is written beside its final place\n"
    "and renamed into it only once complete, so a failed copy leaves no\n"
    "partial file and an existing OUT intact.  OUT is always an\n"
    "uncompressed FITS file, whatever its name.  A symbolic link OUT is\n"
    "refused, even with --force: neither the link nor what it points to is\n"
    "replaced.\n"
    "\n"
    "  -f, --force    replace OUT if it exists (a regular file only, never\n"
    "                 a symbolic link)\n" REPORT_OPTIONS_TEXT
    "\n"
    "Exit status: 0 on success, 2 when IN cannot be read or OUT cannot be\n"
    "written (an existing OUT without --force included), 64 when the\n"
    "command line is wrong.\n";

/* ---- Printing what may come from a file ---- */

/* Length of the UTF-8 sequence at s when it is a valid one that prints (a
   letter of a file name, say), else 0.  The C1 controls U+0080..U+009F
   drive some terminals even when encoded, so they do not count. */
size_t printable_utf8(const unsigned char *s) {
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
void put_escaped(FILE *out, const char *text, int fromFile,
                        int keepNewlines) {
  const unsigned char *s = (const unsigned char *)text;
  while (*s) {
    /* What prints as it is goes out a run at a time: a report of many
       breaches is a great deal of text. */
    const unsigned char *run = s;
    while ((*s >= 0x20 && *s < 0x7F) || (*s == '\n' && keepNewlines)) ++s;
    if (s > run) {
      fwrite(run, 1, (size_t)(s - run), out);
      continue;
    }
    const size_t n = fromFile ? 0 : printable_utf8(s);
    if (n) {
      fwrite(s, 1, n, out);
      s += n;
    } else {
      fprintf(out, "\\x%02X", *s++);
    }
  }
}

/* ---- Reports on standard error ---- */


static FILE *err_of(const run_state *run) { return run->err ? run->err : stderr; }

static void put_prefix(const run_state *run) {
  fprintf(err_of(run), "oix %s: ", run->command);
  put_escaped(err_of(run), run->path, 0, 0);
  fputs(": ", err_of(run));
}

/* One line "oix CMD: FILE: message" in oix's own words. */
void report_file(const run_state *run, const char *format, ...) {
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
void report_lines(const run_state *run, const char *text) {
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
const char *without_function(const char *line) {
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

void watch_reports(run_state *run) {
  oi_set_report_handler(on_library_report, run, NULL);
  g_log_set_handler(NULL, G_LOG_LEVEL_WARNING, on_glib_warning, run);
}

/* ---- Option parsing ---- */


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
int parse_options(const char *command, int argc, char **argv,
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

int usage_error(const char *command, const char *message) {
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
   and, where the status alone would mislead or says too little, the
   reader's own reason ("" when it gave none): a header card refused for
   its characters (BAD_KEYCHAR, which CFITSIO calls an "illegal character
   in keyword" wherever the character is) is named by the reader, with its
   keyword and the part of it that holds the character. */
static void describe_status(STATUS status, const char *reason, char *why,
                            size_t size) {
  char text[FLEN_STATUS];
  if (status == BAD_KEYCHAR && *reason) {
    snprintf(why, size, "not a readable FITS file: %s", reason);
    return;
  }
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
      /* Also the status of an input refused for what it would cost (a
         compressed file that inflates beyond its bound), which the reader
         says in words; an exhausted heap it does not. */
      if (*reason)
        snprintf(why, size, "%s", reason);
      else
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
static void describe_failure(const char *path, STATUS status,
                             const char *reason, char *why, size_t size) {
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
  describe_status(status, reason, why, size);
}

/* The reason the reader gives for a failure, caught on its way to the
   handler that was installed before (which still gets everything): the
   text of its first error report after the function and the name of what
   was read ("oi_file_read: PATH: "), or "" when it gave none in its own
   words. */
typedef struct {
  oi_report_handler next;
  void *nextContext;
  const char *name; /* the name the reader gives what it reads */
  char reason[256];
} reason_catcher;

static void catch_reason(oi_report_kind kind, const char *text, void *context) {
  reason_catcher *c = context;
  if (kind == OI_REPORT_ERROR && !c->reason[0]) {
    const char *line = without_function(text);
    const size_t n = strlen(c->name);
    if (line != text && strncmp(line, c->name, n) == 0 && strncmp(line + n, ": ", 2) == 0) {
      line += n + 2;
      snprintf(c->reason, sizeof c->reason, "%.*s", (int)strcspn(line, "\n"), line);
    }
  }
  c->next(kind, text, c->nextContext);
}

/* Reads the file at run->path (standard input for "-" where the command
   allows it) into the model.  Returns the file, or NULL after reporting
   why (also left in why, when not NULL). */
oi_file *read_file(const run_state *run, int stdinDash, char *why,
                          size_t size) {
  STATUS status = 0;
  /* What was printed so far comes before any report about this file. */
  if (!run->err) fflush(stdout);
  const int fromStdin = stdinDash && strcmp(run->path, "-") == 0;
  reason_catcher catcher = {NULL, NULL, fromStdin ? "the stream" : run->path, ""};
  catcher.next = oi_set_report_handler(catch_reason, &catcher, &catcher.nextContext);
  oi_file *f = fromStdin ? oi_file_read_stream(stdin, OI_READ_DEFAULT, &status)
                         : oi_file_read(run->path, OI_READ_DEFAULT, &status);
  oi_set_report_handler(catcher.next, catcher.nextContext, NULL);
  if (status == 0) return f;
  char text[512];
  if (fromStdin)
    describe_status(status, catcher.reason, text, sizeof text);
  else
    describe_failure(run->path, status, catcher.reason, text, sizeof text);
  report_file(run, "%s", text);
  if (why) snprintf(why, size, "%s", text);
  return NULL;
}

int worse(int a, int b) { return a > b ? a : b; }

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

/* Makes the private folder in the working directory (mode 0700) whose
   file gTempFile is then ours, with the handlers that remove both on a
   fatal signal.  Returns 0, or 1 after reporting why it cannot. */
static int make_private_folder(const run_state *run, const char *dir) {
  /* The fatal signals wait until the handlers that remove it are in
     place. */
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
    return 1;
  }
  snprintf(gTempFile, sizeof gTempFile, "%s/copy.fits", gTempDir);
  gTempArmed = 1;
  set_cleanup_handlers(1);
  sigprocmask(SIG_SETMASK, &saved, NULL);
  return 0;
}

/* An unnamed file in the working directory (O_TMPFILE), open for
   writing, with the name /proc gives it in proc; -1 where the file system
   has none, or /proc does not show it. */
static int open_unnamed(char *proc, size_t size) {
#ifdef O_TMPFILE
  const int fd = open(".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  snprintf(proc, size, "/proc/self/fd/%d", fd);
  struct stat own, shown;
  if (fstat(fd, &own) == 0 && stat(proc, &shown) == 0 && own.st_ino == shown.st_ino &&
      own.st_dev == shown.st_dev)
    return fd;
  close(fd);
#else
  (void)proc;
  (void)size;
#endif
  return -1;
}

/* Gives the complete unnamed file (open as out, shown as proc) its name
   base, and closes it: a new name by link, which refuses a file that
   appeared meanwhile; a replaced one by a name in a private folder, for
   the moment before the rename.  Returns 0, or 1 after reporting why. */
static int name_unnamed(const run_state *run, FILE *out, const char *proc,
                        const char *dir, const char *base, int replace) {
  if (!replace) {
    if (linkat(AT_FDCWD, proc, AT_FDCWD, base, AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST)
        report_file(run, "appeared while copying; kept it (use --force to replace it)");
      else
        report_file(run, "cannot create it: %s", strerror(errno));
      fclose(out);
      return 1;
    }
    if (fclose(out) != 0) {
      report_file(run, "cannot write: %s", strerror(errno));
      unlink(base); /* the name given a moment ago, to a file not sound */
      return 1;
    }
    return 0;
  }
  if (make_private_folder(run, dir)) {
    fclose(out);
    return 1;
  }
  if (linkat(AT_FDCWD, proc, AT_FDCWD, gTempFile, AT_SYMLINK_FOLLOW) != 0) {
    report_file(run, "cannot write: %s", strerror(errno));
    fclose(out);
    return 1;
  }
  if (fclose(out) != 0) {
    report_file(run, "cannot write: %s", strerror(errno));
    return 1;
  }
  if (rename(gTempFile, base) == 0) return 0;
  report_file(run, "cannot replace it: %s", strerror(errno));
  return 1;
}

/* Writes the file in dir, then gives it the name base there: as an
   unnamed file where the file system allows one, so that nothing is left
   in dir whatever ends the process, else in a private folder, removed on
   failure and on the fatal signals.  Returns 0 on success; on failure
   nothing new is left in dir and an existing base is untouched. */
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

  char proc[40];
  int fd = open_unnamed(proc, sizeof proc);
  const int unnamed = fd >= 0;
  if (!unnamed) {
    if (make_private_folder(run, dir)) {
      close(dirFd);
      return 1;
    }
    fd = open(gTempFile, O_WRONLY | O_CREAT | O_EXCL, 0666);
  }

  int failed = 0;
  STATUS status = 0;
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
    /* A replaced file keeps its permissions. */
    if (!failed && pOld) fchmod(fileno(out), pOld->st_mode & 07777);
    if (unnamed) {
      if (failed)
        fclose(out);
      else
        failed = name_unnamed(run, out, proc, dir, base, replace);
    } else if (fclose(out) != 0 && !failed) {
      report_file(run, "cannot write: %s", strerror(errno));
      failed = 1;
    }
  }
  if (!failed && !unnamed) failed = move_into_place(run, base, replace);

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
  /* A link is never written through: what it points to may be a file of
     someone else's, or in a folder the caller never named. */
  if (*pExists && S_ISLNK(pOld->st_mode)) {
    report_file(run, "a symbolic link; not replacing it, nor what it points to");
    g_free(dest);
    return EXIT_UNUSABLE;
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
    /* A name that ends in a folder: one that is not there is the fault. */
    struct stat folder;
    if (!*pExists && stat(*pDir, &folder) != 0 && errno == ENOENT)
      report_file(run, "cannot write: the folder does not exist");
    else
      report_file(run, "cannot write: %s", strerror(EISDIR));
    g_free(*pDir);
    g_free(*pBase);
    return EXIT_UNUSABLE;
  }
  return 0;
}


/* Claims run->path as OUT.  EXIT_OK, or EXIT_UNUSABLE after reporting why
   it cannot be written. */
int claim_output(const run_state *run, int force, destination *d) {
  /* A write past the caller's file-size limit must fail like a full disk,
     with the temporary file removed, rather than kill the process. */
  signal(SIGXFSZ, SIG_IGN);
  return find_destination(run, force, &d->dir, &d->base, &d->exists, &d->old) ? EXIT_UNUSABLE
                                                                              : EXIT_OK;
}

/* Writes f as the OUT claimed (run->path) and releases the claim; a NULL f
   writes nothing.  EXIT_OK, or EXIT_UNUSABLE after reporting why. */
int finish_output(const run_state *run, const oi_file *f, destination *d) {
  const int failed =
      f && write_beside(run, f, d->dir, d->base, d->exists, d->exists ? &d->old : NULL);
  g_free(d->dir);
  g_free(d->base);
  return failed ? EXIT_UNUSABLE : EXIT_OK;
}

/* A copy loses nothing the reader could read, but bytes of IN that are no
   HDU (garbage between two HDUs, or after the last) it cannot keep: each
   such loss is a warning naming IN. */
static void warn_of_losses(const run_state *run, const oi_file *f) {
  if (run->quiet) return;
  for (int i = 0; i < oi_file_note_count(f); ++i) {
    const char *id = oi_file_note_id(f, i);
    if (strcmp(id, "SKIPPED_BYTES") != 0 && strcmp(id, "TRAILING_BYTES") != 0) continue;
    const int hdu = oi_file_note_hdu(f, i);
    if (hdu >= 0)
      report_file(run, "not copied: HDU %d: %s", hdu + 1, oi_file_note_text(f, i));
    else
      report_file(run, "not copied: %s", oi_file_note_text(f, i));
  }
}

int cmd_copy(int argc, char **argv) {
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
  if (f) warn_of_losses(&run, f);
  run.path = out;
  const int result = finish_output(&run, f, &d);
  oi_file_free(f);
  return f ? result : EXIT_UNUSABLE;
}

/* ---- Entry point ---- */

static int dispatch(int argc, char **argv);

/*
 * oix reads file after file, each into blocks of the same few sizes, often
 * in several threads at once.  glibc's defaults hand the memory of each
 * file back to the kernel when it is freed (trimming the heap, unmapping
 * blocks of a few MB) and grow each thread's heap a little at a time; the
 * next file then faults the same pages in afresh, and every trim or growth
 * of a thread's heap stops the other threads for a flush of their address
 * translations.  A short-lived tool keeps what it freed instead: the peak
 * stays what the largest files need at once, and checking many files in
 * threads is about half again as fast.
 */
static void tune_allocator(void) {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_TOP_PAD, 32 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20); /* glibc's largest */
#endif
}

int main(int argc, char **argv) {
  tune_allocator();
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
      if (strcmp(argv[2], "fix") == 0) return cmd_fix(1, args);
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
  if (strcmp(command, "fix") == 0) return cmd_fix(argc - 2, argv + 2);
  return unknown_command(command);
}

