/*
 * oix.h -- what the commands of oix share: exit statuses, the state a
 * command reports under, option parsing, reading an input, writing an
 * output, and printing what comes from a file.  Each command is a file of
 * its own (oix_info.c, oix_check.c, oix_transform.c, oix_fix.c; copy lives
 * with the output machinery in oix.c).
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

typedef struct {
  char shortName;       /* 0 when the option has no short form */
  const char *longName; /* without the leading "--" */
  int *pFlag;           /* set to 1 when the option is given */
  /* An option that takes a value ("--format json", "--format=json", "-j 4",
     "-j4") hands it to take, which returns NULL or what is wrong with it. */
  const char *(*take)(void *context, const char *value);
  void *context;
} option_spec;

/* Where an OUT goes.  It is claimed before anything is read, so that an
   existing OUT without --force is refused at once. */
typedef struct {
  char *dir, *base;
  int exists;
  struct stat old;
} destination;

/* ---- Printing what may come from a file (oix.c) ---- */

/* Length of the UTF-8 sequence at s when it is a valid one that prints,
   else 0. */
size_t printable_utf8(const unsigned char *s);
/* Writes text with every byte that could drive a terminal as \xHH. */
void put_escaped(FILE *out, const char *text, int fromFile, int keepNewlines);

/* ---- Reports on standard error (oix.c) ---- */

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

/* ---- Options, inputs and outputs (oix.c) ---- */

/* Splits argv (after the command word) into options and operands,
   gathered at the front of argv in order; returns their number, or -1
   after printing a usage error.  Sets *pHelp on -h. */
int parse_options(const char *command, int argc, char **argv, const option_spec *specs,
                  int *pHelp);
/* A usage error of command: the message, a hint at --help, EXIT_USAGE. */
int usage_error(const char *command, const char *message);
/* Reads the file at run->path (standard input for "-" when stdinDash)
   into the model; NULL after reporting why (also left in why, when not
   NULL). */
oi_file *read_file(const run_state *run, int stdinDash, char *why, size_t size);
/* The worse of two exit statuses. */
int worse(int a, int b);
/* Claims run->path as an OUT before anything is read (an existing one
   only with force), then writes f there atomically and releases the claim
   (a NULL f writes nothing).  EXIT_OK, or EXIT_UNUSABLE after reporting
   why. */
int claim_output(const run_state *run, int force, destination *d);
int finish_output(const run_state *run, const oi_file *f, destination *d);

/* ---- What the transforms share (oix_transform.c) ---- */

/* What merge, filter, convert and fix share in their help. */
#define TRANSFORM_REPORT_TEXT                                               \
  "  -f, --force           replace OUT if it exists (a regular file only;\n" \
  "                        a symbolic link is refused)\n"                   \
  "  -q, --quiet           print failures only: neither what was done nor\n" \
  "                        warnings\n"                                      \
  "  -v, --verbose         show the library's messages under each failure,\n" \
  "                        and the reader's notes\n"

#define TRANSFORM_OUTPUT_TEXT                                               \
  "OUT is written beside its final place and renamed into it only once\n"   \
  "complete, as 'oix copy' writes: a command that fails leaves no partial\n" \
  "file and an existing OUT intact.  IN is never changed.\n"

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

/* What merge, convert and fix take for a conversion to revision 2. */
typedef struct {
  const char **keys; /* "KEY=VALUE", in the order given */
  int nkeys;
  const char *fov, *fovtype;
} convert_values;

const char *take_key(void *context, const char *value);
const char *take_fov(void *context, const char *value);
const char *take_fovtype(void *context, const char *value);

/* The options of CONVERT_VALUES_TEXT, into a convert_values. */
#define CONVERT_VALUE_OPTIONS(values)                                       \
  {'k', "key", NULL, take_key, (values)}, {0, "fov", NULL, take_fov, (values)}, \
      {0, "fovtype", NULL, take_fovtype, (values)}

/* The options of TRANSFORM_REPORT_TEXT, and the end of the table. */
#define TRANSFORM_REPORT_OPTIONS(pForce, run)                               \
  {'f', "force", (pForce), NULL, NULL}, {'q', "quiet", &(run).quiet, NULL, NULL}, \
      {'v', "verbose", &(run).verbose, NULL, NULL}, {0, NULL, NULL, NULL, NULL}

/* The conversion options the values ask for: NULL after a usage error
   (printed, with the library's reason). */
oi_convert_options *make_convert_options(const char *command, const convert_values *v);
/* The exit status of a transform that returned nothing (what = "merged",
   ...), its reasons reported (a line of oix's own when the library gave
   none). */
int transform_failed(run_state *run, const char *what, STATUS status);

/* ---- The commands: argv after the command word ---- */

int cmd_info(int argc, char **argv);      /* oix_info.c */
int cmd_check(int argc, char **argv);     /* oix_check.c */
int cmd_copy(int argc, char **argv);      /* oix.c */
int cmd_merge(int argc, char **argv);     /* oix_transform.c */
int cmd_filter(int argc, char **argv);    /* oix_transform.c */
int cmd_convert(int argc, char **argv);   /* oix_transform.c */
int cmd_fix(int argc, char **argv);       /* oix_fix.c */

#endif /* OIX_H */
