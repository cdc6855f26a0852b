/*
 * oix_read.c -- reading an input into the model, and saying in words why
 * one cannot be read.
 */
#include "oix.h"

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
