/*
 * oix_main.c -- command-line front end to the oiexchange library: list, check,
 * copy, merge, filter, convert, export and fix OIFITS files.
 *
 *   oix info [-q] [-v] FILE...          every HDU of each file, and what the
 *                                       reader tolerated
 *   oix check [OPTION]... FILE...       every rule of the validator on each
 *                                       file (the six checks among them)
 *   oix copy [-f] [-q] [-v] IN OUT      copy IN to OUT, losing nothing
 *   oix merge [OPTION]... -o OUT IN...  the files IN as one file OUT
 *   oix filter [CRITERION]... IN OUT    what of IN the criteria keep
 *   oix convert --revision N IN OUT     IN in the other revision
 *   oix export [CRITERION]... IN...     every measurement as one table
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
 * Layout.  Each command is a file of its own (oix_info.c, oix_check.c,
 * oix_copy.c, oix_merge.c, oix_filter.c, oix_convert.c, oix_fix.c; what
 * the transforms share is in oix_transform.c), and so is each piece the
 * commands share (oix.h): option parsing (oix_options.c), escaped
 * printing (oix_escape.c), the report lines (oix_report.c), reading an
 * input (oix_read.c) and writing an output (oix_output.c).  This file
 * holds the command table and the entry point.
 */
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
    "List, check, copy, merge, filter, convert, export and fix OIFITS\n"
    "files (revisions 1 and 2).\n"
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
    "  export [CRITERION]... IN... [-o OUT]\n"
    "                            write every measurement of the files as one\n"
    "                            table (CSV or JSON lines)\n"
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

/* ---- The command table ---- */

typedef struct {
  const char *name;
  int (*run)(int argc, char **argv); /* argv after the command word */
} command;

static const command kCommands[] = {
    {"info", cmd_info},   {"check", cmd_check},   {"copy", cmd_copy},
    {"merge", cmd_merge}, {"filter", cmd_filter}, {"convert", cmd_convert},
    {"export", cmd_export}, {"fix", cmd_fix},
};
enum { kNumCommands = sizeof kCommands / sizeof kCommands[0] };

static const command *find_command(const char *name) {
  for (int i = 0; i < kNumCommands; ++i)
    if (strcmp(kCommands[i].name, name) == 0) return &kCommands[i];
  return NULL;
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
  const char *name = argv[1];
  if (strcmp(name, "--help") == 0 || strcmp(name, "-h") == 0 ||
      strcmp(name, "help") == 0) {
    if (argc > 2 && strcmp(name, "help") == 0) {
      /* "oix help COMMAND" is "oix COMMAND --help". */
      char helpArg[] = "--help";
      char *args[] = {helpArg};
      const command *c = find_command(argv[2]);
      return c ? c->run(1, args) : unknown_command(argv[2]);
    }
    fputs(kMainUsage, stdout);
    return EXIT_OK;
  }
  if (strcmp(name, "--version") == 0) {
    printf("oix (oiexchange) %s\n", OIX_VERSION);
    return EXIT_OK;
  }
  const command *c = find_command(name);
  return c ? c->run(argc - 2, argv + 2) : unknown_command(name);
}
