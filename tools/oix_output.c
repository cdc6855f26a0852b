/*
 * oix_output.c -- writing an OUT atomically.  OUT is written in its folder
 * as an unnamed file (O_TMPFILE) and linked into place once complete (and,
 * when it replaces a file, flushed to the disk); a file replaced is renamed
 * onto from a private folder made beside it for that moment.  Where the
 * file system has no unnamed files the whole write goes into that private
 * folder, removed on failure and on the fatal signals.  So a failed command
 * leaves an existing OUT as it was and nothing behind.
 */
/* O_TMPFILE, for outputs that nothing need remove, is a GNU extension. */
#define _GNU_SOURCE
#include "oix.h"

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

/* Writes a FITS file (what) to out: an output_writer. */
static int write_fits(const run_state *run, FILE *out, const void *what) {
  STATUS status = 0;
  oi_file_write_stream(what, out, &status);
  if (status == 0) return 0;
  char text[FLEN_STATUS];
  fits_get_errstatus(status, text);
  report_file(run, "cannot write: %s (CFITSIO status %d)", text, status);
  return 1;
}

/* Writes what (with write) in dir, then gives it the name base there: as
   an unnamed file where the file system allows one, so that nothing is
   left in dir whatever ends the process, else in a private folder,
   removed on failure and on the fatal signals.  Returns 0 on success; on
   failure nothing new is left in dir and an existing base is untouched. */
static int write_beside(const run_state *run, output_writer write, const void *what,
                        const char *dir, const char *base, int replace,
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
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : NULL;
  if (!out) {
    report_file(run, "cannot write: %s", strerror(errno));
    if (fd >= 0) close(fd);
    failed = 1;
  } else {
    failed = write(run, out, what);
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

/* Writes what with write as the OUT claimed (run->path) and releases the
   claim; a NULL write writes nothing.  EXIT_OK, or EXIT_UNUSABLE after
   reporting why. */
int finish_output_with(const run_state *run, output_writer write, const void *what,
                       destination *d) {
  const int failed = write && write_beside(run, write, what, d->dir, d->base, d->exists,
                                           d->exists ? &d->old : NULL);
  g_free(d->dir);
  g_free(d->base);
  return failed ? EXIT_UNUSABLE : EXIT_OK;
}

int finish_output(const run_state *run, const oi_file *f, destination *d) {
  return finish_output_with(run, f ? write_fits : NULL, f, d);
}
