/*
 * oix_transform.h -- what oix merge, filter, convert and fix share: the
 * texts of their help, the options of a conversion to revision 2, and the
 * run that claims OUT, reads every IN, transforms and writes.
 */
#ifndef OIX_TRANSFORM_H
#define OIX_TRANSFORM_H

#include "oix.h"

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

/* What merge, convert and fix take for a conversion to revision 2. */
typedef struct {
  const char **keys; /* "KEY=VALUE", in the order given */
  int nkeys;
  const char *fov, *fovtype;
} convert_values;

/* The takers of the options of CONVERT_VALUES_TEXT. */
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

/* A number of the whole of text, finite or infinite but never NaN. */
int parse_number(const char *text, double *pValue);

/* The conversion options the values ask for: NULL after a usage error
   (printed, with the library's reason). */
oi_convert_options *make_convert_options(const char *command, const convert_values *v);

/* The exit status of a transform that returned nothing (what: "merged",
   "fixed", ...), its reasons reported (a line of oix's own when the
   library gave none). */
int transform_failed(run_state *run, const char *what, STATUS status);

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
int run_transform(run_state *run, int force, char *const *inputs, int n, const char *out,
                  const char *subject, const transform_job *job);

#endif /* OIX_TRANSFORM_H */
