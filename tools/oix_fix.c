/*
 * oix_fix.c -- oix fix over oi_fix (oitransform.h): IN with the deviations
 * of real pipelines repaired written to OUT, what was repaired on
 * standard output and what is left for a person to decide on standard
 * error, one line each.
 */
#include "oix_transform.h"

static const char kFixUsage[] =
    "Usage: oix fix [OPTION]... IN OUT\n"
    "Write to the new file OUT the file IN with each deviation repaired whose\n"
    "right form follows from the standard and from IN itself:\n"
    "  - a revision-2 file (CONTENT = 'OIFITS2', or a table OI_TARGET,\n"
    "    OI_ARRAY, OI_WAVELENGTH, OI_VIS, OI_VIS2 or OI_T3 at OI_REVN 2) gets\n"
    "    what revision 2 needs as 'oix convert --revision 2' derives it: the\n"
    "    primary header, ARRNAME on the data tables, OI_REVN = 2 in those six\n"
    "    tables (OI_FLUX, OI_CORR and OI_INSPOL stay at 1), the values IN\n"
    "    cannot give taken from --key, --fov and --fovtype;\n"
    "  - OI_SPECTRUM is renamed OI_FLUX, a column FLUX FLUXDATA, and a table\n"
    "    without OI_REVN gets its revision's;\n"
    "  - an empty or missing DATE-OBS of a table is set from its earliest\n"
    "    MJD (one with a time of day is kept: FITS allows it);\n"
    "  - string columns narrower than the standard are widened, TFORM\n"
    "    letters put in upper case, units respelled where the standard fixes\n"
    "    one spelling (sec as s, year as yr; a missing one set), and\n"
    "    accepted words in another case or with blanks written as the\n"
    "    standard has them (FRAME 'Geocentric', VELDEF ' OPTICAL');\n"
    "  - station and target numbers below 1 are renumbered from 1, every\n"
    "    reference with them.\n"
    "No measured value, error, flag, coordinate or time changes.  Each kind\n"
    "of repair leaves a HISTORY card in the primary header; a file with\n"
    "nothing to repair is copied unchanged.  The rules in full are in\n"
    "docs/transform.md.\n"
    "\n"
    "What was repaired (and what was kept on purpose) is printed, one line\n"
    "each, \"IN: ID: what\".  What only a person can decide (VELTYP\n"
    "'UNKNOWN', a unit of another size, a value that neither IN nor an\n"
    "option gives) is left as it is and named on standard error, one line\n"
    "each, \"oix fix: IN: LEFT_...: what\", with the --key that would give a\n"
    "missing keyword; OUT is written all the same.\n"
    TRANSFORM_OUTPUT_TEXT
    "\n" CONVERT_VALUES_TEXT TRANSFORM_REPORT_TEXT
    "\n"
    "Exit status: 0 when nothing is left to decide, 1 when something is (OUT\n"
    "is written all the same) or what IN holds stops the fix (nothing is\n"
    "written), 2 when IN cannot be read or OUT cannot be written (an\n"
    "existing OUT without --force included), 64 when the command line is\n"
    "wrong.\n";

/* The prefix alone sorts an entry: an id such as LEFT_KEY goes to standard error and raises the
   exit status, and any other id counts as a repair done or a thing kept. */
static int is_left(const char *id) { return strncmp(id, "LEFT_", 5) == 0; }

/* Prints the log: what was done on standard output (not when quiet), then
   what is left on standard error, each LEFT_KEY with the option that gives
   it.  Returns how many things are left. */
static int print_fix_log(const run_state *run, const oi_transform_log *log, const char *in) {
  const int n = oi_transform_log_count(log);
  /* Quiet stops this loop before its first entry but leaves the second loop alone, so the count
     returned, and with it the exit status, does not depend on --quiet. */
  for (int i = 0; i < n && !run->quiet; ++i) {
    const char *id = oi_transform_log_id(log, i);
    if (is_left(id)) continue;
    put_escaped(stdout, in, 0, 0);
    fputs(": ", stdout);
    put_escaped(stdout, id, 1, 0);
    fputs(": ", stdout);
    put_escaped(stdout, oi_transform_log_text(log, i), 1, 0);
    fputc('\n', stdout);
  }
  /* What was done comes before what is left, wherever the two go. */
  fflush(stdout);
  int left = 0;
  for (int i = 0; i < n; ++i) {
    const char *id = oi_transform_log_id(log, i);
    const char *text = oi_transform_log_text(log, i);
    if (!is_left(id)) continue;
    ++left;
    /* "KEY: ..." names the keyword an option gives. */
    const size_t key = strcspn(text, ": ");
    /* The hint needs a colon directly after the first word. "ORIGIN: no value" gives key 6 and
       ends in "(--key ORIGIN=VALUE)"; "no value: ORIGIN" stops at the blank, key 2, and is printed
       without a hint. */
    char *line = strcmp(id, "LEFT_KEY") == 0 && key > 0 && text[key] == ':'
                     ? g_strdup_printf("%s: %s (--key %.*s=VALUE)", id, text, (int)key, text)
                     : g_strdup_printf("%s: %s", id, text);
    report_lines(run, line);
    g_free(line);
  }
  return left;
}

/* Works in two stages: the command line is turned into convert options first, with an early return
   for help and usage errors, and only then are the fix options and the log made and the files
   touched. */
int cmd_fix(int argc, char **argv) {
  int help = 0, force = 0;
  run_state run = {"fix", NULL, 0, 0, NULL, 0, 0};
  convert_values values = {NULL, 0, NULL, NULL};
  const option_spec specs[] = {CONVERT_VALUE_OPTIONS(&values),
                               TRANSFORM_REPORT_OPTIONS(&force, run)};
  const int n = parse_options("fix", argc, argv, specs, &help);
  int result = EXIT_OK;
  oi_convert_options *c = NULL;
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kFixUsage, stdout);
  } else if (n != 2) {
    result = usage_error("fix", n < 2 ? "IN and OUT are needed" : "only IN and OUT are expected");
  } else if (!(c = make_convert_options("fix", &values))) {
    result = EXIT_USAGE;
  }
  /* The key list has served once make_convert_options has run. Freeing it ahead of the early
     return covers every path with one call. */
  g_free(values.keys);
  /* No convert options exist on any path that returns here: c is either not yet made or came back
     NULL. */
  if (n < 0 || help || result != EXIT_OK) return result;

  oi_fix_options *o = oi_fix_options_new();
  oi_transform_log *log = oi_transform_log_new();
  STATUS status = 0;
  /* c is released right after this call whether it succeeded or not, so nothing below may use it;
     o is the only carrier of the convert values from here on. */
  if (o) oi_fix_options_set_convert(o, c, &status);
  oi_convert_options_free(c);
  /* One test covers three failures, a refused set_convert among them through status, so status is
     known to be 0 when oi_fix later receives it. */
  if (!o || !log || status) {
    fputs("oix fix: out of memory\n", stderr);
    oi_fix_options_free(o);
    oi_transform_log_free(log);
    return EXIT_UNUSABLE;
  }
  oi_fix_options_set_log(o, log);

  const char *in = argv[0], *out = argv[1];
  watch_reports(&run);
  /* run.path is the file a report line names. It is OUT while the output is claimed or finished
     and IN while the input is read, repaired or listed, so it must be switched before each of
     these steps. */
  run.path = out;
  destination d;
  /* OUT is claimed before IN is read, so an output that cannot be had ends the command without the
     work of reading and repairing. */
  if (claim_output(&run, force, &d) != EXIT_OK) {
    result = EXIT_UNUSABLE;
  } else {
    run.path = in;
    oi_file *f = read_file(&run, 0, NULL, 0);
    oi_file *fixed = NULL;
    if (!f) {
      result = EXIT_UNUSABLE;
    } else {
      /* Reasons are collected for the span of oi_fix alone, from a count of 0, so that those
         transform_failed finds in run belong to this call and not to the reading of IN. */
      run.reasons = 1;
      run.nreasons = 0;
      fixed = oi_fix(f, o, &status);
      run.reasons = 0;
      if (!fixed) result = transform_failed(&run, "fixed", status);
    }
    run.path = out;
    /* Called with fixed NULL as well, because the claimed destination has to be closed on failure
       too. Its status counts only when nothing failed earlier; otherwise a finding from oi_fix
       would be overwritten. */
    const int written = finish_output(&run, fixed, &d);
    if (result == EXIT_OK) result = written;
    run.path = in;
    /* The log is printed only after OUT has been written, so no repair is announced for a file
       that did not arrive. One LEFT_ entry is enough for EXIT_FINDING, although OUT stays in
       place. */
    if (result == EXIT_OK && print_fix_log(&run, log, in) > 0) result = EXIT_FINDING;
    oi_file_free(fixed);
    oi_file_free(f);
  }
  oi_fix_options_free(o);
  oi_transform_log_free(log);
  return result;
}
