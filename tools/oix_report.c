/*
 * oix_report.c -- the lines oix writes on standard error, "oix CMD: FILE:
 * what", in its own words and from the library's report handler (and
 * GLib's warnings).
 */
#include "oix.h"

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
