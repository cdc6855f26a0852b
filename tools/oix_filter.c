/*
 * oix_filter.c -- oix filter: what of a file the criteria keep, over
 * oi_filter.
 */
#include "oix_transform.h"

static const char kFilterUsage[] =
    "Usage: oix filter [OPTION]... [CRITERION]... IN OUT\n"
    "Write to the new file OUT what of the file IN the criteria keep.  A row\n"
    "of the data tables (OI_VIS, OI_VIS2, OI_T3, OI_FLUX) stays when every\n"
    "criterion given keeps it; a wavelength range cuts channels instead, from\n"
    "OI_WAVELENGTH and from every per-channel column of every table that\n"
    "names it (columns of no standard and VISREFMAP included).  OI_CORR and\n"
    "CORRINDX follow the data points that stay.  Tables left empty are\n"
    "dropped, and so are the OI_TARGET rows and the OI_ARRAY, OI_WAVELENGTH\n"
    "and OI_CORR tables that nothing left refers to (but for one OI_ARRAY,\n"
    "which a revision-2 file must have).  Without criteria OUT is a copy of\n"
    "IN.  The rules in full are in docs/transform.md.\n"
    "\n"
    "Criteria.  A name may be repeated (any of them); a range is MIN:MAX,\n"
    "both ends included, an end left out for no bound (\"2.0:\").\n"
    CRITERIA_NAMES_TEXT
    "      --drop-flagged      drop rows whose channels are all flagged\n"
    "Each criterion has a negation that keeps exactly what it drops:\n"
    "--exclude-target NAME, --exclude-insname NAME, --exclude-arrname NAME,\n"
    "--exclude-mjd MIN:MAX, --exclude-wavelength MIN:MAX (cuts the channels\n"
    "in the range), --exclude-baseline MIN:MAX, and --only-flagged (keeps\n"
    "only the rows whose channels are all flagged).  A criterion and its\n"
    "negation cannot be given together.\n"
    "\n"
    "What the filter dropped is printed, one line a table, \"IN: ID: what\".\n"
    "Criteria that keep no data at all are refused: nothing is written.\n"
    TRANSFORM_OUTPUT_TEXT
    "\n" TRANSFORM_REPORT_TEXT
    "\n" TRANSFORM_EXIT_TEXT;

/* ---- oix filter ---- */

static oi_file *call_filter(const oi_file *const *files, int n, void *context,
                            STATUS *pStatus) {
  (void)n;
  /* cmd_filter gives run_transform a count of 1, so files[0] is the whole input and n is not
     needed. The context is the criteria pointer stored in the job, handed back untyped. */
  return oi_filter(files[0], context, pStatus);
}

/* Criteria and log are made before the options are parsed, because the option table points into a.
   Parsing and criteria_end then decide result, and the transform runs only while it is still
   EXIT_OK and no help was asked for. */
int cmd_filter(int argc, char **argv) {
  int help = 0, force = 0;
  run_state run = {"filter", NULL, 0, 0, NULL, 0, 0};
  criteria_args a;
  /* The first k places come from criteria_begin and the shared output and report options are
     copied in behind them, so the 4 has to grow with TRANSFORM_REPORT_OPTIONS. */
  option_spec specs[CRITERIA_SPECS + 4];
  const int k = criteria_begin(&a, specs);
  oi_transform_log *log = oi_transform_log_new();
  if (k < 0 || !log) {
    fputs("oix filter: out of memory\n", stderr);
    oi_filter_criteria_free(a.criteria);
    oi_transform_log_free(log);
    return EXIT_UNUSABLE;
  }
  const option_spec others[] = {TRANSFORM_REPORT_OPTIONS(&force, run)};
  memcpy(specs + k, others, sizeof others);

  const int n = parse_options("filter", argc, argv, specs, &help);
  int result = EXIT_OK;
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kFilterUsage, stdout);
  } else {
    /* The criteria are settled before the operands are counted, so a command line wrong in both
       ways is reported for its criteria alone. */
    result = criteria_end("filter", &a);
    if (result == EXIT_OK && n != 2)
      result = usage_error("filter", n < 2 ? "IN and OUT are needed" : "only IN and OUT are expected");
  }
  if (result == EXIT_OK && !help) {
    /* The log has to be attached before the run, since oi_filter receives only the criteria and
       the job carries the same log for printing. */
    oi_filter_criteria_set_log(a.criteria, log);
    const transform_job job = {"filtered", call_filter, a.criteria, log, 1};
    result = run_transform(&run, force, argv, 1, argv[1], argv[0], &job);
  }
  /* Help, usage errors and finished runs all come through here, as both objects exist from before
     the parsing. */
  oi_filter_criteria_free(a.criteria);
  oi_transform_log_free(log);
  return result;
}
