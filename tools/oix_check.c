/*
 * oix_check.c -- oix check: every rule of the validator on each file, in
 * threads if asked, the output in the order of the files.
 *
 * The library writes each report as the validation goes (oi_validate_write):
 * JSON and JSON lines breach by breach, text from a report that keeps at
 * most --max-per-rule breaches of a rule, so that no format holds every
 * breach of a file.  One thread prints straight to the standard streams;
 * threads spool each file's output in a temporary file until the files
 * before it are printed.
 */
#include "oix.h"

static const char kCheckUsage[] =
    "Usage: oix check [OPTION]... FILE...\n"
    "       oix check --list-rules [--format markdown]\n"
    "Validate each file against every rule of OIFITS revisions 1 and 2 (the\n"
    "revision the file's headers claim): the six conformity checks, which\n"
    "tables it holds, keywords, column formats, units, accepted values, the\n"
    "names and numbers that link the tables, dates, wavelengths,\n"
    "correlations, polarisation, and what the reader had to tolerate.\n"
    "--list-rules lists the rules with their ids and default severities.\n"
    "\n"
    "For each file, the six checks come first as they always have (a line\n"
    "\"FILE: 6 checks: P passed, W warnings, F failed\", then one line per\n"
    "check, \"NAME: passed\", \"NAME: warning (level 1)\" or \"NAME: failed\n"
    "(level N)\", each but the first followed by its report), then a line\n"
    "\"FILE: N more rules: ...\" and one line per breach of the other rules,\n"
    "\"FILE: SEVERITY RULE: where: what\", at most 20 for a rule (then a\n"
    "line \"N more like these\").  With several files a last line counts\n"
    "the files that passed, failed and could not be read.  The FILE \"-\"\n"
    "is read from standard input.\n"
    "\n"
    "Numbers count from 1, in the text and in JSON alike: HDU 1 is the\n"
    "primary HDU, as fitsverify and CFITSIO number HDUs (\"hdu_number\"),\n"
    "and rows and channels are those of FITS (\"row_number\",\n"
    "\"channel_number\").  The six checks' own reports keep their texts\n"
    "(\"OI_T3 #2 record 3 channel 1\": the second OI_T3, its row 3).\n"
    "\n"
    "  -q, --quiet        one line per file: \"FILE: passed\" or \"FILE:\n"
    "                     failed\", with its breaches counted by severity;\n"
    "                     no warnings of the library\n"
    "  -v, --verbose      show the library's messages under each failure,\n"
    "                     and the reader's notes\n"
    "      --format F     text (the default); json: one JSON object per\n"
    "                     file and line, every breach in it, {\"rule\",\n"
    "                     \"severity\", \"hdu_number\", \"extname\", ...}; or\n"
    "                     jsonl: one line per breach, {\"file\", \"rule\",\n"
    "                     ...}, then a line per file {\"file\", \"revision\",\n"
    "                     \"counts\", \"worst\", \"unlisted\"} (a file that\n"
    "                     cannot be read, in both: {\"file\", \"error\"}).\n"
    "                     In JSON the breaches come in the order found\n"
    "      --max-per-rule N\n"
    "                     list at most N breaches of each rule, the first\n"
    "                     found, and count the rest (default: 20 in text,\n"
    "                     no limit in json and jsonl)\n"
    "      --profile P    default, strict (every warning is a breach of the\n"
    "                     standard) or lenient (what real files commonly do\n"
    "                     is a warning or a note)\n"
    "  -s, --strict       --profile strict\n"
    "      --ignore RULE  do not run RULE; --warn RULE: a warning;\n"
    "      --error RULE   a breach of the standard (may be repeated)\n"
    "  -j, --jobs N       check N files at once, in N threads; the output\n"
    "                     comes in the order of the FILEs all the same\n"
    "      --list-rules   list the rules (--format markdown: the page of\n"
    "                     docs/rules.md)\n"
    "\n"
    "Severities: note, warning, not_oifits, not_fits.  Exit status: 0 when\n"
    "nothing worse than a warning was found, 1 when a file breaks the\n"
    "standard (in the profile's severities), 2 when a file cannot be read,\n"
    "64 when the command line is wrong.  Over several files the worst one\n"
    "counts.\n";


/* ---- oix check ---- */

/* How a check's results are printed. */
enum { FORMAT_TEXT, FORMAT_JSON, FORMAT_JSONL, FORMAT_MARKDOWN };

/* One override of the profile, in the order given. */
typedef struct {
  /* Kept as the pointer take_override was given, not a copy, so the text must stay valid until
     make_profile has run. */
  const char *rule;
  oi_severity severity; /* OFF for --ignore, WARNING for --warn, NOT_OIFITS
                           (or the rule's own, if worse) for --error */
  int error;            /* given as --error */
} override;

/* What the check command was asked. */
typedef struct {
  int format;
  const char *profile;
  override *overrides;
  int noverrides;
  int jobs;
  long long maxPerRule; /* 0: the format's default */
} check_options;

static const char *take_format(void *context, const char *value) {
  check_options *o = context;
  if (strcmp(value, "text") == 0)
    o->format = FORMAT_TEXT;
  else if (strcmp(value, "json") == 0)
    o->format = FORMAT_JSON;
  else if (strcmp(value, "jsonl") == 0)
    o->format = FORMAT_JSONL;
  else if (strcmp(value, "markdown") == 0)
    o->format = FORMAT_MARKDOWN;
  else
    return "no format (text, json, jsonl, or markdown for --list-rules)";
  return NULL;
}

static const char *take_profile(void *context, const char *value) {
  check_options *o = context;
  if (strcmp(value, "default") != 0 && strcmp(value, "strict") != 0 &&
      strcmp(value, "lenient") != 0)
    return "no profile (default, strict or lenient)";
  o->profile = value;
  return NULL;
}

/* Appends to the array instead of replacing an earlier entry for the same rule, so make_profile
   can apply the entries in command-line order. An unknown rule is refused before the array grows.
   The array belongs to cmd_check, which releases it with g_free. */
static const char *take_override(check_options *o, const char *rule,
                                 oi_severity severity, int error) {
  if (oi_rule_find(rule) < 0) return "no rule (oix check --list-rules lists them)";
  o->overrides = g_renew(override, o->overrides, o->noverrides + 1);
  override *v = &o->overrides[o->noverrides++];
  v->rule = rule;
  v->severity = severity;
  v->error = error;
  return NULL;
}
static const char *take_ignore(void *context, const char *value) {
  return take_override(context, value, OI_SEVERITY_OFF, 0);
}
static const char *take_warn(void *context, const char *value) {
  return take_override(context, value, OI_SEVERITY_WARNING, 0);
}
static const char *take_error(void *context, const char *value) {
  return take_override(context, value, OI_SEVERITY_NOT_OIFITS, 1);
}

static const char *take_jobs(void *context, const char *value) {
  check_options *o = context;
  char *end;
  errno = 0;
  const long n = strtol(value, &end, 10);
  /* errno catches a value too large for long, end == value catches text with no digits, and *end
     catches a tail: "4x" stops at the x and is refused. The range check also makes the cast to int
     below lossless. */
  if (errno || end == value || *end || n < 1 || n > 256)
    return "no number of threads (1 to 256)";
  o->jobs = (int)n;
  return NULL;
}

static const char *take_max_per_rule(void *context, const char *value) {
  check_options *o = context;
  char *end;
  errno = 0;
  const long long n = strtoll(value, &end, 10);
  if (errno || end == value || *end || n < 1) return "no number of breaches (1 or more)";
  o->maxPerRule = n;
  return NULL;
}

/* The profile the options ask for; NULL after a failure (reported). */
static oi_profile *make_profile(const check_options *o) {
  STATUS status = 0;
  oi_profile *p = oi_profile_new(o->profile, &status);
  for (int i = 0; p && i < o->noverrides; ++i) {
    const override *v = &o->overrides[i];
    oi_severity severity = v->severity;
    /* --error makes a rule a breach of the standard, or leaves it worse. */
    if (v->error && oi_profile_severity(p, v->rule) > severity)
      severity = oi_profile_severity(p, v->rule);
    oi_profile_set_severity(p, v->rule, severity, &status);
  }
  if (p) oi_profile_set_rule_limit(p, o->maxPerRule);
  if (status) {
    oi_profile_free(p);
    return NULL;
  }
  return p;
}

/* Appends a JSON string, escaped as oi_report_format escapes one. */
static void put_json_string(FILE *out, const char *text) {
  fputc('"', out);
  for (const unsigned char *s = (const unsigned char *)text; *s;) {
    if (*s == '"' || *s == '\\') {
      fputc('\\', out);
      fputc(*s++, out);
    } else if (*s >= 0x20 && *s < 0x7F) {
      fputc(*s++, out);
    } else {
      const size_t n = printable_utf8(s);
      if (n) {
        fwrite(s, 1, n, out);
        s += n;
      } else {
        fprintf(out, "\\u%04x", *s++);
      }
    }
  }
  fputc('"', out);
}

/* Where a file's output waits for its turn, with threads: a temporary
   file, so that a long report costs no memory; a memory stream when no
   temporary file can be made. */
typedef struct {
  FILE *f;
  char *text; /* of the memory stream */
  size_t size;
  int inMemory;
} spool;

static FILE *spool_open(spool *s) {
  memset(s, 0, sizeof *s);
  s->f = tmpfile();
  if (!s->f) {
    s->inMemory = 1;
    s->f = open_memstream(&s->text, &s->size);
  }
  return s->f;
}

/* Once the file is done: a memory stream gives up its text. */
static void spool_end_writing(spool *s) {
  if (s->inMemory && s->f) {
    fclose(s->f);
    s->f = NULL;
  }
}

/* Prints what was spooled onto to, and releases it. */
static void spool_print(spool *s, FILE *to) {
  if (s->inMemory) {
    if (s->text) fwrite(s->text, 1, s->size, to);
    free(s->text);
  } else if (s->f) {
    char buffer[1 << 16];
    size_t n;
    rewind(s->f);
    while ((n = fread(buffer, 1, sizeof buffer, s->f)) > 0) fwrite(buffer, 1, n, to);
    fclose(s->f);
  }
  memset(s, 0, sizeof *s);
  fflush(to);
}

/* One file being checked. */
typedef struct {
  run_state run;
  FILE *out;               /* standard output, or the spool */
  spool outSpool, errSpool; /* with threads */
  int spooled;
  int exit;                /* EXIT_OK, EXIT_FINDING or EXIT_UNUSABLE */
  /* Set and read under the lock of check_run when threads are used; the serial path neither sets
     nor reads it. */
  int done;
} check_job;

/* What every thread of a check shares. */
typedef struct {
  check_job *jobs;
  int njobs;
  /* Read and advanced only under lock, so no two threads take the same job. */
  int next;                /* the next job to take */
  const oi_profile *profile;
  int format, many;
  pthread_mutex_t lock;
  pthread_cond_t finished;
} check_run;

/* The job a thread is checking, for GLib's warnings: their handler is
   one for the whole process. */
static __thread check_job *tJob;

/* The library's messages about a file, in the file's own report lines. */
static void on_job_report(oi_report_kind kind, const char *text, void *context) {
  /* The context is the job that run_job registered, so a message lands in the stream of its own
     file. Warnings show unless --quiet was given; every other kind needs --verbose. */
  const check_job *job = context;
  const int show = kind == OI_REPORT_WARNING ? !job->run.quiet : job->run.verbose;
  if (show) report_lines(&job->run, text);
}

/* "2 not OIFITS, 1 warning" for the breaches found, "" when none. */
static void put_counts(FILE *out, const oi_report *r) {
  /* Indexed by severity, so the words must stay in the order of the severity values from NOTE to
     NOT_FITS. */
  static const char *const kWords[] = {"note", "warning", "not OIFITS", "not FITS"};
  int first = 1;
  /* Worst first, skipping zero counts. Two NOT_OIFITS and one warning print as " (2 not OIFITS, 1
     warning)", with the leading space included; only notes and warnings take a plural s. */
  for (int s = OI_SEVERITY_NOT_FITS; s >= OI_SEVERITY_NOTE; --s) {
    const long long n = (long long)oi_report_count(r, (oi_severity)s);
    if (!n) continue;
    fprintf(out, "%s%lld %s%s", first ? " (" : ", ", n, kWords[s],
            n > 1 && s <= OI_SEVERITY_WARNING ? "s" : "");
    first = 0;
  }
  if (!first) fputc(')', out);
}

/* Where the library's report of a file goes, piece by piece. */
typedef struct {
  FILE *out;
  int midLine; /* the last piece did not end its line */
} report_out;

static int put_report_piece(const char *text, void *context) {
  report_out *o = context;
  /* The library has escaped what came from the file; its own lines end
     where its newlines are. */
  put_escaped(o->out, text, 0, 1);
  const size_t n = strlen(text);
  if (n) o->midLine = text[n - 1] != '\n';
  return ferror(o->out) ? WRITE_ERROR : 0;
}

static int library_format(int format) {
  return format == FORMAT_JSON    ? OI_FORMAT_JSON
         : format == FORMAT_JSONL ? OI_FORMAT_JSONL
                                  : OI_FORMAT_TEXT;
}

/* Reads, validates and prints one file, into the job's streams. */
static void check_one(const check_run *c, check_job *job) {
  char why[256] = "";
  oi_file *f = read_file(&job->run, 1, why, sizeof why);
  oi_report *r = NULL;
  report_out o = {job->out, 0};
  const int quiet = job->run.quiet && c->format == FORMAT_TEXT;
  STATUS status = 0;
  if (f) {
    r = quiet ? oi_validate_to(f, c->profile, NULL, NULL, &status)
              : oi_validate_write(f, c->profile, library_format(c->format), job->run.path,
                                  put_report_piece, &o, &status);
    oi_file_free(f);
    if (!r && status == WRITE_ERROR && ferror(job->out)) {
      snprintf(why, sizeof why, "cannot write its report");
      report_file(&job->run, "%s", why);
    } else if (!r) {
      char text[FLEN_STATUS];
      fits_get_errstatus(status, text);
      snprintf(why, sizeof why, "cannot be validated: %s (CFITSIO status %d)", text,
               status);
      report_file(&job->run, "%s", why);
    }
  }
  if (!r) {
    job->exit = EXIT_UNUSABLE;
    if (c->format == FORMAT_JSON || c->format == FORMAT_JSONL) {
      /* A report cut short ends its line: the error is a line of its own. */
      if (o.midLine) fputc('\n', job->out);
      fputs("{\"file\":", job->out);
      put_json_string(job->out, job->run.path);
      fputs(",\"error\":", job->out);
      put_json_string(job->out, why);
      fputs("}\n", job->out);
    }
    return;
  }
  const oi_severity worst = oi_report_worst(r);
  job->exit = worst >= OI_SEVERITY_NOT_OIFITS ? EXIT_FINDING : EXIT_OK;
  if (quiet) {
    put_escaped(job->out, job->run.path, 0, 0);
    fputs(job->exit == EXIT_OK ? ": passed" : ": failed", job->out);
    put_counts(job->out, r);
    fputc('\n', job->out);
  }
  oi_report_free(r);
}

/* Checks one file: printing straight away, or spooling its output until
   its turn comes. */
static void run_job(check_run *c, check_job *job, int spooled) {
  job->spooled = spooled;
  job->out = stdout;
  job->run.err = NULL;
  if (spooled) {
    job->out = spool_open(&job->outSpool);
    job->run.err = spool_open(&job->errSpool);
  }
  if (!job->out || !job->run.err) {
    if (spooled) job->exit = EXIT_UNUSABLE;
  }
  if (job->out && (!spooled || job->run.err)) {
    void *oldContext;
    oi_report_handler old = oi_set_report_handler(on_job_report, job, &oldContext);
    tJob = job;
    check_one(c, job);
    tJob = NULL;
    oi_set_report_handler(old, oldContext, NULL);
  }
  if (spooled) {
    spool_end_writing(&job->outSpool);
    spool_end_writing(&job->errSpool);
  }
}

/* A thread: takes the next file until none is left. */
static void *check_thread(void *context) {
  check_run *c = context;
  for (;;) {
    pthread_mutex_lock(&c->lock);
    const int i = c->next < c->njobs ? c->next++ : -1;
    pthread_mutex_unlock(&c->lock);
    if (i < 0) return NULL;
    run_job(c, &c->jobs[i], 1);
    pthread_mutex_lock(&c->lock);
    c->jobs[i].done = 1;
    pthread_cond_broadcast(&c->finished);
    pthread_mutex_unlock(&c->lock);
  }
}

/* Prints a finished job's spools: its report lines, then its results. */
static void print_job(check_job *job) {
  if (job->spooled) {
    spool_print(&job->errSpool, stderr);
    spool_print(&job->outSpool, stdout);
  }
  fflush(stderr);
  fflush(stdout);
}

/* GLib warns when a data table names an array or an instrument that the
   file lacks: a line of the file's report, as in the other commands. */
static void on_job_glib_warning(const gchar *domain, GLogLevelFlags level,
                                const gchar *message, gpointer context) {
  (void)domain;
  (void)level;
  (void)context;
  /* tJob is thread-local, so the warning goes to the file being checked by the thread that raised
     it. Outside a check it is NULL and the warning is dropped. */
  if (tJob && !tJob->run.quiet && message) report_lines(&tJob->run, message);
}

/* Every format other than markdown gives the text listing. */
static int list_rules(int format) {
  STATUS status = 0;
  char *text = oi_rules_format(format == FORMAT_MARKDOWN ? OI_FORMAT_MARKDOWN : OI_FORMAT_TEXT,
                               &status);
  if (!text) return EXIT_UNUSABLE;
  fputs(text, stdout);
  free(text);
  return EXIT_OK;
}

int cmd_check(int argc, char **argv) {
  int help = 0, strict = 0, listRules = 0;
  int quiet = 0, verbose = 0;
  check_options o = {FORMAT_TEXT, NULL, NULL, 0, 1, 0};
  const option_spec specs[] = {
      {'s', "strict", &strict, NULL, NULL},
      {'q', "quiet", &quiet, NULL, NULL},
      {'v', "verbose", &verbose, NULL, NULL},
      {0, "list-rules", &listRules, NULL, NULL},
      {0, "format", NULL, take_format, &o},
      {0, "profile", NULL, take_profile, &o},
      {0, "ignore", NULL, take_ignore, &o},
      {0, "warn", NULL, take_warn, &o},
      {0, "error", NULL, take_error, &o},
      {'j', "jobs", NULL, take_jobs, &o},
      {0, "max-per-rule", NULL, take_max_per_rule, &o},
      {0, NULL, NULL, NULL, NULL}};
  int n = parse_options("check", argc, argv, specs, &help);
  int result = EXIT_OK;
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kCheckUsage, stdout);
  } else if (listRules) {
    result = n ? usage_error("check", "--list-rules takes no FILE") : list_rules(o.format);
  } else if (o.format == FORMAT_MARKDOWN) {
    result = usage_error("check", "the format markdown is for --list-rules");
  } else if (strict && o.profile && strcmp(o.profile, "strict") != 0) {
    result = usage_error("check", "--strict and another --profile");
  } else if (n == 0) {
    result = usage_error("check", "no FILE given");
  }
  if (n < 0 || help || listRules || result != EXIT_OK) {
    g_free(o.overrides);
    return result;
  }
  if (strict) o.profile = "strict";
  oi_profile *profile = make_profile(&o);
  g_free(o.overrides);
  if (!profile) return EXIT_UNUSABLE;

  g_log_set_handler(NULL, G_LOG_LEVEL_WARNING, on_job_glib_warning, NULL);
  check_run c;
  memset(&c, 0, sizeof c);
  c.jobs = g_new0(check_job, n);
  c.njobs = n;
  c.profile = profile;
  c.format = o.format;
  c.many = n > 1;
  for (int i = 0; i < n; ++i) {
    run_state run = {"check", argv[i], quiet, verbose, NULL, 0, 0};
    c.jobs[i].run = run;
  }
  pthread_mutex_init(&c.lock, NULL);
  pthread_cond_init(&c.finished, NULL);
  const int nthreads = o.jobs < n ? o.jobs : n;
  pthread_t *threads = g_new0(pthread_t, nthreads);
  int started = 0;
  for (int t = 0; nthreads > 1 && t < nthreads; ++t)
    if (pthread_create(&threads[t], NULL, check_thread, &c) == 0) ++started;

  int passed = 0, failed = 0, unreadable = 0;
  for (int i = 0; i < n; ++i) {
    if (started == 0) {
      /* One thread: each file is checked here, and printed as it goes. */
      run_job(&c, &c.jobs[i], 0);
    } else {
      pthread_mutex_lock(&c.lock);
      while (!c.jobs[i].done) pthread_cond_wait(&c.finished, &c.lock);
      pthread_mutex_unlock(&c.lock);
    }
    print_job(&c.jobs[i]);
    result = worse(result, c.jobs[i].exit);
    if (c.jobs[i].exit == EXIT_OK)
      ++passed;
    else if (c.jobs[i].exit == EXIT_FINDING)
      ++failed;
    else
      ++unreadable;
  }
  for (int t = 0; t < started; ++t) pthread_join(threads[t], NULL);
  if (c.many && o.format == FORMAT_TEXT)
    printf("%d files: %d passed, %d failed, %d could not be read\n", n, passed, failed,
           unreadable);
  g_free(threads);
  g_free(c.jobs);
  pthread_cond_destroy(&c.finished);
  pthread_mutex_destroy(&c.lock);
  oi_profile_free(profile);
  return result;
}

