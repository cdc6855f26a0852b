/*
 * oix_transform.c -- what oix merge, filter, convert and fix share
 * (oix_transform.h): the options of a conversion, the run of a transform
 * and its log.
 */
#include "oix_transform.h"

/* The reason the library gives for refusing an option, as one line
   without the name of its function, gathered while the options are set. */
static void on_option_report(oi_report_kind kind, const char *text, void *context) {
  /* Warnings and notes are dropped, or they could overwrite the error that explains the refusal. */
  if (kind != OI_REPORT_ERROR) return;
  GString *reason = context;
  text = without_function(text);
  /* Each error replaces the one before, so the last one reported is the reason shown. */
  g_string_truncate(reason, 0);
  /* strcspn gives the length up to the first newline, or of the whole text when there is none:
     "bad key\nmore" keeps the 7 characters "bad key". */
  g_string_append_len(reason, text, (gssize)strcspn(text, "\n"));
}

const char *take_key(void *context, const char *value) {
  convert_values *v = context;
  const char *eq = strchr(value, '=');
  if (!eq || eq == value) return "no KEY=VALUE";
  v->keys = g_renew(const char *, v->keys, v->nkeys + 1);
  v->keys[v->nkeys++] = value;
  return NULL;
}
const char *take_fov(void *context, const char *value) {
  ((convert_values *)context)->fov = value;
  return NULL;
}
const char *take_fovtype(void *context, const char *value) {
  ((convert_values *)context)->fovtype = value;
  return NULL;
}

/* A number of the whole of text, finite or infinite but never NaN. */
int parse_number(const char *text, double *pValue) {
  char *end;
  errno = 0;
  const double x = strtod(text, &end);
  if (end == text || *end || x != x || (errno == ERANGE && x == 0.0)) return 0;
  *pValue = x;
  return 1;
}

/* The conversion options the values ask for: NULL after a usage error
   (printed, with the library's reason). */
oi_convert_options *make_convert_options(const char *command, const convert_values *v) {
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
    /* An entry that concerns no input, or an index outside the list, is put under whole. For
       inputs a.fits and b.fits, index 1 gives "b.fits: ". */
    put_escaped(stdout, input >= 0 && input < ninputs ? inputs[input] : whole, 0, 0);
    fputs(": ", stdout);
    put_escaped(stdout, oi_transform_log_id(log, i), 1, 0);
    fputs(": ", stdout);
    put_escaped(stdout, oi_transform_log_text(log, i), 1, 0);
    fputc('\n', stdout);
  }
}

int transform_failed(run_state *run, const char *what, STATUS status) {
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

/* Counts the tables that hold measurements. OI_CORR and OI_INSPOL are not among them, so a file
   left with those alone counts as having no data. */
static int data_tables(const oi_file *f) {
  static const oi_kind kData[] = {OI_KIND_VIS, OI_KIND_VIS2, OI_KIND_T3, OI_KIND_FLUX};
  int n = 0;
  for (size_t k = 0; k < sizeof kData / sizeof kData[0]; ++k) n += oi_file_kind_count(f, kData[k]);
  return n;
}

/* What merge, filter and convert share: claims OUT, reads every IN (each
   one that cannot be read reported), transforms them and writes OUT; the
   log is printed once OUT is written.  subject is the file that the
   transform's failures and the log's entries of no input name. */
int run_transform(run_state *run, int force, char *const *inputs, int n,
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
