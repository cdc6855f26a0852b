/*
 * oix.c -- command-line front end to the oiexchange library: summarise,
 * check and copy OIFITS files.
 *
 *   oix info FILE...               the library's summary of each file
 *   oix check [-s] [-q] FILE...    the six conformity checks of each file
 *   oix copy [-f] IN OUT           read IN, write its tables to OUT
 *
 * The tool is an ordinary caller of the library: it includes the public
 * headers only and links the shared object.
 *
 * File names.  CFITSIO reads every file name with its extended syntax: a
 * bracket selects an HDU or filters rows ("x.fits[1]"), a parenthesis
 * names a template or an output copy, "-" and "stdin" are the standard
 * input, "mem://" and other prefixes pick a driver, ".imh" is an IRAF image,
 * "+1" an HDU number, and a leading "!" on a new file deletes whatever
 * stands at that name first (a device included, for a privileged user).
 * Here every operand is a plain path instead:
 *
 *  - An input that exists goes to CFITSIO unchanged when its name holds
 *    only characters that CFITSIO takes literally (letters, digits and
 *    "._/-", not starting with "-", and none of the reserved names above);
 *    any other name is opened by oix and handed over as /dev/fd/N, which
 *    CFITSIO opens as the very same file.  An input that does not exist is
 *    reported by oix, because CFITSIO would go on to try compressed
 *    variants ("x.fits.gz") of the name.
 *  - An output name never reaches CFITSIO at all.  The copy is written into
 *    a private folder that oix makes beside OUT, under a name of its own,
 *    and renamed onto OUT once it has been written and closed; so a failed
 *    copy leaves an existing OUT as it was and nothing behind.
 */
#define _XOPEN_SOURCE 700

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <oicheck.h>
#include <oifile.h>

#ifndef OIX_VERSION
#define OIX_VERSION "unknown"
#endif

/* Exit statuses shared by the commands. */
enum {
  EXIT_OK = 0,
  EXIT_FAILED = 1, /* info/copy: a file failed; check: a file breaks rules */
  EXIT_USAGE = 2   /* misuse or lost output; check: an unreadable file */
};

/* ---- Usage texts ---- */

static const char kMainUsage[] =
    "Usage: oix COMMAND [OPTION]... FILE...\n"
    "Summarise, check and copy OIFITS (revision 1) files.\n"
    "\n"
    "Commands:\n"
    "  info FILE...              print the summary of each file\n"
    "  check [-s] [-q] FILE...   run the six conformity checks on each file\n"
    "  copy [-f] IN OUT          read IN and write its tables to a new file "
    "OUT\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help; 'oix COMMAND --help' shows a "
    "command's\n"
    "      --version  show the version\n"
    "\n"
    "Every FILE is a plain path: CFITSIO's extended file-name syntax\n"
    "(\"x.fits[1]\", \"-\", \"mem://\", a leading \"!\") is not interpreted.\n"
    "Use \"--\" before operands that begin with \"-\".\n"
    "\n"
    "Exit status 2 is misuse (or output that could not be written); the\n"
    "other statuses of each command are given in its help.\n";

static const char kInfoUsage[] =
    "Usage: oix info FILE...\n"
    "Print the library's summary of each OIFITS file: its OI_ARRAY,\n"
    "OI_WAVELENGTH, OI_VIS, OI_VIS2 and OI_T3 tables.  With several files\n"
    "each summary follows a line \"==> FILE <==\".  A file that cannot be\n"
    "read is reported on standard error and the next one is summarised.\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when one could not be,\n"
    "2 on misuse or when the output cannot be written.\n";

static const char kCheckUsage[] =
    "Usage: oix check [-s|--strict] [-q|--quiet] FILE...\n"
    "Read each OIFITS file and run the six conformity checks on it.  For\n"
    "each file a line \"FILE: 6 checks: P passed, W warnings, F failed\"\n"
    "comes first, then one line per check, \"NAME: passed\",\n"
    "\"NAME: warning (level 1)\" or \"NAME: failed (level N)\", each but\n"
    "the first followed by the check's report.\n"
    "\n"
    "  -s, --strict   a warning fails the file too\n"
    "  -q, --quiet    print only failing checks, as \"FILE: NAME: ...\"\n"
    "                 lines with their reports\n"
    "\n"
    "Exit status: 0 when nothing worse than a warning was found, 1 when a\n"
    "file breaks the format (or, with --strict, has a warning), 2 when a\n"
    "file cannot be read, on misuse, or when the output cannot be written.\n";

static const char kCopyUsage[] =
    "Usage: oix copy [-f|--force] IN OUT\n"
    "Read the OIFITS tables of IN and write them to the file OUT.  OUT is\n"
    "written beside its final place and renamed into it only once complete,\n"
    "so a failed copy leaves no partial file and an existing OUT intact.\n"
    "OUT is always an uncompressed FITS file, whatever its name; a symbolic\n"
    "link OUT is followed and its target replaced.\n"
    "\n"
    "  -f, --force    replace OUT if it exists (a regular file only)\n"
    "\n"
    "Exit status: 0 on success, 1 when the copy failed, 2 on misuse.\n";

/* ---- Option parsing ---- */

typedef struct {
  char shortName;       /* 0 when the option has no short form */
  const char *longName; /* without the leading "--" */
  int *pFlag;           /* set to 1 when the option is given */
} option_spec;

/* Splits argv (after the command word) into flags and operands; operands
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
      int found = 0;
      if (strcmp(name, "help") == 0) {
        *pHelp = found = 1;
      }
      for (const option_spec *s = specs; !found && s->longName; ++s)
        if (strcmp(name, s->longName) == 0) {
          *s->pFlag = found = 1;
        }
      if (!found) {
        fprintf(stderr,
                "oix %s: unknown option '%s'\n"
                "Try 'oix %s --help'.\n",
                command, arg, command);
        return -1;
      }
      continue;
    }
    /* Bundled short options: -sq is -s -q. */
    for (const char *c = arg + 1; *c; ++c) {
      int found = 0;
      if (*c == 'h') {
        *pHelp = found = 1;
      }
      for (const option_spec *s = specs; !found && s->longName; ++s)
        if (s->shortName == *c) {
          *s->pFlag = found = 1;
        }
      if (!found) {
        fprintf(stderr,
                "oix %s: unknown option '-%c'\n"
                "Try 'oix %s --help'.\n",
                command, *c, command);
        return -1;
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

/* Whether CFITSIO reads this name as exactly the file of that name.  The
   test is deliberately narrower than CFITSIO's grammar: a name that fails
   it is still read, through /dev/fd. */
static int taken_literally(const char *path) {
  size_t n = strlen(path);
  /* CFITSIO copies names into buffers of FLEN_FILENAME characters. */
  if (n == 0 || n >= FLEN_FILENAME / 2) return 0;
  if (path[0] == '-') return 0;
  for (const char *c = path; *c; ++c) {
    int plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                (*c >= '0' && *c <= '9') || *c == '.' || *c == '_' ||
                *c == '/' || *c == '-';
    if (!plain) return 0;
  }
  if (strcasecmp(path, "stdin") == 0 || strcasecmp(path, "stdout") == 0)
    return 0;
  /* An .imh name is converted from the IRAF format rather than read. */
  if (n >= 4 && strcasecmp(path + n - 4, ".imh") == 0) return 0;
  return 1;
}

/* Reads the file at path into *pOi.  Returns 0 on success.  Otherwise it
   has printed why on standard error (the library's own report when the
   library was reached, then a line of oix naming the file), *pOi holds
   nothing to release, and the result is nonzero. */
static int read_dataset(const char *command, const char *path, oi_fits *pOi) {
  struct stat st;
  if (stat(path, &st) != 0) {
    fprintf(stderr, "oix %s: cannot open '%s': %s\n", command, path,
            strerror(errno));
    return 1;
  }
  if (S_ISDIR(st.st_mode)) {
    fprintf(stderr, "oix %s: cannot read '%s': %s\n", command, path,
            strerror(EISDIR));
    return 1;
  }

  const char *name = path;
  char alias[32];
  int fd = -1;
  if (!taken_literally(path)) {
    /* O_NONBLOCK: opening a FIFO must not wait for a writer. */
    fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      fprintf(stderr, "oix %s: cannot open '%s': %s\n", command, path,
              strerror(errno));
      return 1;
    }
    snprintf(alias, sizeof alias, "/dev/fd/%d", fd);
    if (access(alias, R_OK) != 0) {
      fprintf(stderr,
              "oix %s: cannot read '%s': CFITSIO would interpret this name "
              "and /dev/fd is missing; rename the file or link it under a "
              "plain name\n",
              command, path);
      close(fd);
      return 1;
    }
    name = alias;
  }

  /* An open that fails leaves the dataset untouched, with no index to
     destroy: the zeroed index pointer tells the two cases apart. */
  memset(pOi, 0, sizeof *pOi);
  STATUS status = 0;
  fflush(stdout);
  read_oi_fits(name, pOi, &status);
  if (fd >= 0) close(fd);
  if (status == 0) return 0;

  if (pOi->arrayHash != NULL) free_oi_fits(pOi);
  char text[FLEN_STATUS];
  fits_get_errstatus(status, text);
  fprintf(stderr, "oix %s: cannot read '%s' (CFITSIO status %d: %s)\n",
          command, path, status, text);
  return 1;
}

/* ---- oix info ---- */

static int cmd_info(int argc, char **argv) {
  int help = 0;
  const option_spec specs[] = {{0, NULL, NULL}};
  int n = parse_options("info", argc, argv, specs, &help);
  if (n < 0) return EXIT_USAGE;
  if (help) {
    fputs(kInfoUsage, stdout);
    return EXIT_OK;
  }
  if (n == 0) return usage_error("info", "no FILE given");

  int result = EXIT_OK;
  for (int i = 0; i < n; ++i) {
    if (n > 1) printf("%s==> %s <==\n", i > 0 ? "\n" : "", argv[i]);
    oi_fits oi;
    if (read_dataset("info", argv[i], &oi) != 0) {
      result = EXIT_FAILED;
      continue;
    }
    fputs(format_oi_fits_summary(&oi), stdout);
    free_oi_fits(&oi);
  }
  return result;
}

/* ---- oix check ---- */

typedef oi_breach_level (*check_func)(oi_fits *, oi_check_result *);

static const struct {
  const char *name;
  check_func run;
} kChecks[] = {
    {"check_unique_targets", check_unique_targets},
    {"check_targets_present", check_targets_present},
    {"check_elements_present", check_elements_present},
    {"check_flagging", check_flagging},
    {"check_t3amp", check_t3amp},
    {"check_waveorder", check_waveorder},
};
enum { kNumChecks = sizeof kChecks / sizeof kChecks[0] };

static const char *verdict(oi_breach_level level) {
  if (level == OI_BREACH_NONE) return "passed";
  return level == OI_BREACH_WARNING ? "warning" : "failed";
}

/* Runs the six checks on one dataset and prints their outcome.  Returns the
   worst level found. */
static oi_breach_level check_dataset(const char *path, oi_fits *pOi,
                                     int strict, int quiet) {
  oi_breach_level levels[kNumChecks];
  char *reports[kNumChecks];
  oi_breach_level worst = OI_BREACH_NONE;
  int passed = 0, warned = 0, failed = 0;

  for (int c = 0; c < kNumChecks; ++c) {
    oi_check_result result;
    levels[c] = kChecks[c].run(pOi, &result);
    /* The report lives in the buffer that the next format call reuses. */
    const char *text = format_check_result(&result);
    reports[c] = g_strdup(text ? text : "");
    free_check_result(&result);
    if (levels[c] > worst) worst = levels[c];
    if (levels[c] == OI_BREACH_NONE)
      ++passed;
    else if (levels[c] == OI_BREACH_WARNING)
      ++warned;
    else
      ++failed;
  }

  const oi_breach_level failing = strict ? OI_BREACH_WARNING
                                         : OI_BREACH_NOT_OIFITS;
  if (!quiet)
    printf("%s: %d checks: %d passed, %d warning%s, %d failed\n", path,
           (int)kNumChecks, passed, warned, warned == 1 ? "" : "s", failed);
  for (int c = 0; c < kNumChecks; ++c) {
    if (quiet && levels[c] < failing) {
      g_free(reports[c]);
      continue;
    }
    if (quiet) printf("%s: ", path);
    if (levels[c] == OI_BREACH_NONE)
      printf("%s: passed\n", kChecks[c].name);
    else
      printf("%s: %s (level %d)\n%s", kChecks[c].name, verdict(levels[c]),
             (int)levels[c], reports[c]);
    g_free(reports[c]);
  }
  return worst;
}

static int cmd_check(int argc, char **argv) {
  int help = 0, strict = 0, quiet = 0;
  const option_spec specs[] = {
      {'s', "strict", &strict}, {'q', "quiet", &quiet}, {0, NULL, NULL}};
  int n = parse_options("check", argc, argv, specs, &help);
  if (n < 0) return EXIT_USAGE;
  if (help) {
    fputs(kCheckUsage, stdout);
    return EXIT_OK;
  }
  if (n == 0) return usage_error("check", "no FILE given");

  int unreadable = 0, breaking = 0;
  const oi_breach_level failing = strict ? OI_BREACH_WARNING
                                         : OI_BREACH_NOT_OIFITS;
  for (int i = 0; i < n; ++i) {
    oi_fits oi;
    if (read_dataset("check", argv[i], &oi) != 0) {
      unreadable = 1;
      continue;
    }
    if (check_dataset(argv[i], &oi, strict, quiet) >= failing) breaking = 1;
    free_oi_fits(&oi);
  }
  if (unreadable) return EXIT_USAGE;
  return breaking ? EXIT_FAILED : EXIT_OK;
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
static int move_into_place(const char *base, int replace, const char *out) {
  if (replace) {
    if (rename(gTempFile, base) == 0) return 0;
    fprintf(stderr, "oix copy: cannot replace '%s': %s\n", out,
            strerror(errno));
    return 1;
  }
  if (link(gTempFile, base) == 0) {
    unlink(gTempFile);
    return 0;
  }
  if (errno == EEXIST) {
    fprintf(stderr,
            "oix copy: '%s' appeared while copying; kept it (use --force to "
            "replace it)\n",
            out);
    return 1;
  }
  /* Some file systems have no hard links: check, then rename. */
  struct stat st;
  if (lstat(base, &st) == 0) {
    fprintf(stderr,
            "oix copy: '%s' appeared while copying; kept it (use --force to "
            "replace it)\n",
            out);
    return 1;
  }
  if (rename(gTempFile, base) == 0) return 0;
  fprintf(stderr, "oix copy: cannot create '%s': %s\n", out, strerror(errno));
  return 1;
}

/* Writes the dataset into a private folder inside dir, then moves it onto
   base there.  Returns 0 on success; on failure nothing new is left in dir
   and an existing base is untouched. */
static int write_beside(oi_fits *pOi, const char *out, const char *dir,
                        const char *base, int replace, const struct stat *pOld) {
  int dirFd = open(dir, O_RDONLY);
  if (dirFd < 0 || fchdir(dirFd) != 0) {
    fprintf(stderr, "oix copy: cannot write '%s': %s: %s\n", out, dir,
            strerror(errno));
    if (dirFd >= 0) close(dirFd);
    return 1;
  }

  /* The folder is private (mode 0700), and the names inside it are ours and
     plain, so CFITSIO is given a name it can only read as that file.  The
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
    fprintf(stderr,
            "oix copy: cannot write '%s': cannot create a temporary folder "
            "in %s: %s\n",
            out, dir, strerror(error));
    close(dirFd);
    return 1;
  }
  snprintf(gTempFile, sizeof gTempFile, "%s/copy.fits", gTempDir);
  gTempArmed = 1;
  set_cleanup_handlers(1);
  sigprocmask(SIG_SETMASK, &saved, NULL);

  int failed = 0;
  STATUS status = 0;
  write_oi_fits(gTempFile, *pOi, &status);
  if (status != 0) {
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    fprintf(stderr, "oix copy: cannot write '%s' (CFITSIO status %d: %s)\n",
            out, status, text);
    failed = 1;
  }

  /* The data reach the disk before the name does, so a crash leaves either
     the old OUT or the complete new one. */
  if (!failed) {
    int fd = open(gTempFile, O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) {
      fprintf(stderr, "oix copy: cannot write '%s': %s\n", out,
              strerror(errno));
      failed = 1;
    }
    if (fd >= 0) close(fd);
  }
  /* A replaced file keeps its permissions. */
  if (!failed && pOld) chmod(gTempFile, pOld->st_mode & 07777);
  if (!failed) failed = move_into_place(base, replace, out);

  remove_temp();
  set_cleanup_handlers(0);
  if (!failed) fsync(dirFd); /* the rename itself; best effort */
  close(dirFd);
  return failed;
}

static int cmd_copy(int argc, char **argv) {
  int help = 0, force = 0;
  const option_spec specs[] = {{'f', "force", &force}, {0, NULL, NULL}};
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

  /* Where the copy goes: OUT itself, or the file a link OUT points to. */
  char *dest = g_strdup(out);
  struct stat old;
  int exists = lstat(out, &old) == 0;
  if (!exists && errno != ENOENT) {
    fprintf(stderr, "oix copy: cannot write '%s': %s\n", out,
            strerror(errno));
    g_free(dest);
    return EXIT_FAILED;
  }
  if (exists && !force) {
    fprintf(stderr, "oix copy: '%s' exists; use --force to replace it\n",
            out);
    g_free(dest);
    return EXIT_FAILED;
  }
  if (exists && S_ISLNK(old.st_mode)) {
    char *target = realpath(out, NULL);
    if (!target || stat(target, &old) != 0) {
      fprintf(stderr,
              "oix copy: '%s' is a symbolic link to nothing; not replacing "
              "it\n",
              out);
      free(target);
      g_free(dest);
      return EXIT_FAILED;
    }
    g_free(dest);
    dest = g_strdup(target);
    free(target);
  }
  if (exists && !S_ISREG(old.st_mode)) {
    fprintf(stderr, "oix copy: '%s' is not a regular file; not replacing it\n",
            out);
    g_free(dest);
    return EXIT_FAILED;
  }
  char *dir, *base;
  split_path(dest, &dir, &base);
  g_free(dest);
  if (base[0] == '\0' || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) {
    fprintf(stderr, "oix copy: cannot write '%s': %s\n", out,
            strerror(EISDIR));
    g_free(dir);
    g_free(base);
    return EXIT_FAILED;
  }

  oi_fits oi;
  int failed = read_dataset("copy", in, &oi) != 0;
  if (!failed) {
    failed = write_beside(&oi, out, dir, base, exists, exists ? &old : NULL);
    free_oi_fits(&oi);
  }
  g_free(dir);
  g_free(base);
  return failed ? EXIT_FAILED : EXIT_OK;
}

/* ---- Entry point ---- */

static int dispatch(int argc, char **argv);

int main(int argc, char **argv) {
  int result = dispatch(argc, argv);
  /* Output that never arrived (a full disk, a closed pipe) is a failure. */
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "oix: cannot write the output: %s\n", strerror(errno));
    return EXIT_USAGE;
  }
  return result;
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
      fprintf(stderr, "oix: unknown command '%s'\nTry 'oix --help'.\n",
              argv[2]);
      return EXIT_USAGE;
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
  if (command[0] == '-')
    fprintf(stderr, "oix: unknown option '%s'\nTry 'oix --help'.\n", command);
  else
    fprintf(stderr, "oix: unknown command '%s'\nTry 'oix --help'.\n",
            command);
  return EXIT_USAGE;
}
