/*
 * oix_export.c -- oix export: every measurement of the files as one table
 * (oi_points_new), as CSV or JSON lines, to standard output or a file;
 * and the writing of the science layer's tables (oi_frame) that oix info
 * --granules shares.
 *
 * The table of a file holds what its points need and nothing of the file
 * (oiscience.h), so each file is read, made into its table and released
 * before the next is read; the tables are written once every file is in,
 * since the units that open the output are those of all the files.
 */
#include "oix.h"


static const char kExportUsage[] =
    "Usage: oix export [OPTION]... [CRITERION]... IN... [-o OUT]\n"
    "Write every measurement of the files IN as one table: a row per\n"
    "measured channel of each row of OI_VIS, OI_VIS2, OI_T3 and OI_FLUX, in\n"
    "file order, with the file, the HDU, row and channel it comes from\n"
    "(counted from 1, the primary HDU being 1), its target, instrument,\n"
    "array and stations (\"A0-G1\"), MJD, INT_TIME, EFF_WAVE, EFF_BAND, its\n"
    "coordinates, the projected baseline, its position angle (east of\n"
    "north) and the spatial frequency (baseline / EFF_WAVE, cycles per\n"
    "radian), the values and errors of its kind, and FLAG.  A column of\n"
    "another kind's values is empty on a row.  docs/points.md defines\n"
    "every column.\n"
    "\n"
    "  -o, --output OUT      write to the file OUT (else standard output),\n"
    "                        beside its final place and renamed into it\n"
    "                        only once complete\n"
    "  -f, --force           replace OUT if it exists (a regular file only)\n"
    "      --format F        csv (the default): a first line \"# units: {...}\"\n"
    "                        giving each column's unit, a line of column\n"
    "                        names, then the rows (pandas.read_csv(OUT,\n"
    "                        comment=\"#\")); no value is an empty field.\n"
    "                        jsonl: a first line {\"units\":{...}}, then a\n"
    "                        JSON object a row; no value is null\n"
    REPORT_OPTIONS_TEXT
    "\n"
    "Criteria, as 'oix filter' takes them.  A name may be repeated (any of\n"
    "them); a range is MIN:MAX, both ends included, an end left out for no\n"
    "bound (\"2.0:\").\n"
    CRITERIA_NAMES_TEXT
    "      --drop-flagged      leave out the flagged points\n"
    "Each has a negation that keeps exactly what it leaves out:\n"
    "--exclude-target NAME, ... --exclude-baseline MIN:MAX, and\n"
    "--only-flagged (only the flagged points).\n"
    "\n"
    "What the table left out or marked (a data table without its\n"
    "OI_WAVELENGTH, coordinates that are not finite, ...) is a line on\n"
    "standard error, \"oix export: IN: ID: what\".  Criteria that keep no\n"
    "point of any file are refused: nothing is written.\n"
    "\n"
    "Exit status: 0 on success, 1 when the criteria keep no point, 2 when a\n"
    "file cannot be read or OUT cannot be written (an existing OUT without\n"
    "--force included; nothing is written then), 64 when the command line\n"
    "is wrong.\n";

/* ---- Writing tables ---- */

int table_format(const char *value) {
  if (strcmp(value, "csv") == 0) return TABLE_CSV;
  if (strcmp(value, "jsonl") == 0) return TABLE_JSONL;
  if (strcmp(value, "json") == 0) return TABLE_JSON;
  return -1;
}

/* A double as the shortest text that reads back to it. */
static void put_number(FILE *out, double x) {
  char text[32];
  for (int digits = 15; digits <= 17; ++digits) {
    snprintf(text, sizeof text, "%.*g", digits, x);
    if (strtod(text, NULL) == x) break;
  }
  fputs(text, out);
}

/* Text in a CSV field: quoted when it holds a separator, a quote or a
   blank at an end (a reader would lose it), the quotes doubled; what
   could drive a terminal escaped as \xHH. */
static void put_csv_text(FILE *out, const char *text, int fromFile) {
  const size_t n = strlen(text);
  const int quoted = n && (strpbrk(text, ",\"\r\n") || text[0] == ' ' || text[n - 1] == ' ');
  if (!quoted) {
    put_escaped(out, text, fromFile, 0);
    return;
  }
  fputc('"', out);
  for (const char *p = text; *p; ++p) {
    if (*p == '"') {
      fputs("\"\"", out);
    } else {
      const char one[2] = {*p, '\0'};
      /* A multi-byte letter of a file name goes through whole. */
      const size_t k = fromFile ? 0 : printable_utf8((const unsigned char *)p);
      if (k) {
        fwrite(p, 1, k, out);
        p += k - 1;
      } else {
        put_escaped(out, one, 1, 0);
      }
    }
  }
  fputc('"', out);
}

void put_json_text(FILE *out, const char *text, int fromFile) {
  fputc('"', out);
  for (const unsigned char *s = (const unsigned char *)text; *s;) {
    if (*s == '"' || *s == '\\') {
      fputc('\\', out);
      fputc(*s++, out);
    } else if (*s >= 0x20 && *s < 0x7F) {
      fputc(*s++, out);
    } else {
      const size_t k = fromFile ? 0 : printable_utf8(s);
      if (k) {
        fwrite(s, 1, k, out);
        s += k;
      } else {
        fprintf(out, "\\u%04x", *s++);
      }
    }
  }
  fputc('"', out);
}

/* {"name": "unit", ...}, with the file's column first when asked. */
static void put_units_object(FILE *out, const oi_frame *t, const char *const *units,
                             int withFile) {
  fputc('{', out);
  if (withFile) fputs("\"file\":\"\"", out);
  for (int c = 0; c < oi_frame_ncols(t); ++c) {
    fputs(c || withFile ? "," : "", out);
    put_json_text(out, oi_frame_column_name(t, c), 1);
    fputc(':', out);
    put_json_text(out, units ? units[c] : oi_frame_column_unit(t, c), 1);
  }
  fputc('}', out);
}

void put_table_head(FILE *out, const oi_frame *t, const char *const *units, int format) {
  if (format == TABLE_CSV) {
    fputs("# units: ", out);
    put_units_object(out, t, units, 1);
    fputs("\nfile", out);
    for (int c = 0; c < oi_frame_ncols(t); ++c) {
      fputc(',', out);
      fputs(oi_frame_column_name(t, c), out);
    }
    fputc('\n', out);
  } else if (format == TABLE_JSONL) {
    fputs("{\"units\":", out);
    put_units_object(out, t, units, 1);
    fputs("}\n", out);
  } else {
    fputs("\"units\":", out);
    put_units_object(out, t, units, 0);
  }
}

/* The arrays of every column of t, made: one pointer a column. */
static int table_arrays(oi_frame *t, const void **arrays, STATUS *pStatus) {
  for (int c = 0; c < oi_frame_ncols(t); ++c) {
    switch (oi_frame_column_type(t, c)) {
      case OI_FRAME_DOUBLE: arrays[c] = oi_frame_double(t, c, pStatus); break;
      case OI_FRAME_INT64: arrays[c] = oi_frame_int64(t, c, pStatus); break;
      case OI_FRAME_BOOL: arrays[c] = oi_frame_bool(t, c, pStatus); break;
      case OI_FRAME_STRING: arrays[c] = oi_frame_codes(t, c, pStatus); break;
    }
  }
  return *pStatus == 0;
}

/* The cell of row i, column c. */
static void put_cell(FILE *out, const oi_frame *t, const void *array, int c, int64_t i,
                     int format) {
  const int csv = format == TABLE_CSV;
  switch (oi_frame_column_type(t, c)) {
    case OI_FRAME_DOUBLE: {
      const double x = ((const double *)array)[i];
      if (isfinite(x))
        put_number(out, x);
      else if (!isnan(x) && csv)
        fputs(x > 0 ? "inf" : "-inf", out);
      else if (!csv)
        fputs("null", out);
      break;
    }
    case OI_FRAME_INT64:
      fprintf(out, "%lld", (long long)((const int64_t *)array)[i]);
      break;
    case OI_FRAME_BOOL:
      fputs(((const unsigned char *)array)[i] ? "true" : "false", out);
      break;
    case OI_FRAME_STRING: {
      const char *text = oi_frame_value(t, c, ((const int32_t *)array)[i]);
      if (csv)
        put_csv_text(out, text, 1);
      else
        put_json_text(out, text, 1);
      break;
    }
  }
}

int put_table_rows(FILE *out, oi_frame *t, int format, const char *file, STATUS *pStatus) {
  const int n = oi_frame_ncols(t);
  const void **arrays = g_new0(const void *, n);
  if (!table_arrays(t, arrays, pStatus)) {
    g_free(arrays);
    return 0;
  }
  for (int64_t i = 0; i < oi_frame_nrows(t); ++i) {
    if (format == TABLE_CSV) {
      put_csv_text(out, file, 0);
    } else {
      fputs(format == TABLE_JSONL ? "{\"file\":" : "{", out);
      if (format == TABLE_JSONL) put_json_text(out, file, 0);
    }
    for (int c = 0; c < n; ++c) {
      if (format == TABLE_CSV) {
        fputc(',', out);
      } else {
        fputs(c || format == TABLE_JSONL ? "," : "", out);
        put_json_text(out, oi_frame_column_name(t, c), 1);
        fputc(':', out);
      }
      put_cell(out, t, arrays[c], c, i, format);
    }
    if (format == TABLE_CSV)
      fputc('\n', out);
    else
      fputs(format == TABLE_JSONL ? "}\n" : (i + 1 < oi_frame_nrows(t) ? "}," : "}"), out);
  }
  g_free(arrays);
  return 1;
}

void put_table_notes_json(FILE *out, const oi_frame *t) {
  fputc('[', out);
  for (int i = 0; i < oi_frame_note_count(t); ++i) {
    fputs(i ? ",{\"id\":" : "{\"id\":", out);
    put_json_text(out, oi_frame_note_id(t, i), 1);
    fprintf(out, ",\"hdu\":%d,\"text\":", oi_frame_note_hdu(t, i));
    put_json_text(out, oi_frame_note_text(t, i), 1);
    fputc('}', out);
  }
  fputc(']', out);
}

void report_table_notes(const run_state *run, const oi_frame *t) {
  if (run->quiet) return;
  for (int i = 0; i < oi_frame_note_count(t); ++i) {
    char *line = g_strdup_printf("%s: %s", oi_frame_note_id(t, i), oi_frame_note_text(t, i));
    report_lines(run, line);
    g_free(line);
  }
}

/* ---- oix export ---- */

typedef struct {
  int format;
  const char *out;
} export_options;

static const char *take_export_format(void *context, const char *value) {
  export_options *o = context;
  o->format = table_format(value);
  return o->format == TABLE_CSV || o->format == TABLE_JSONL ? NULL : "no format (csv or jsonl)";
}

static const char *take_export_output(void *context, const char *value) {
  export_options *o = context;
  if (o->out) return "a second OUT";
  o->out = value;
  return NULL;
}

/* What the files gave: a table each (NULL for a file that could not be
   read), and the units of the whole output. */
typedef struct {
  char **inputs;
  oi_frame **tables;
  int n;
  int format;
  const char **units;
} export_job;

static int has_note(const oi_frame *t, const char *id) {
  for (int i = 0; i < oi_frame_note_count(t); ++i)
    if (strcmp(oi_frame_note_id(t, i), id) == 0) return 1;
  return 0;
}

/* The columns whose unit is the TUNIT of the file's column (oiscience.h),
   and the kind of table they come from: a table without rows of that
   kind says nothing of their unit. */
static const struct {
  int column;
  const char *kind;
} kFileUnits[] = {{OI_POINTS_VISAMP, "OI_VIS"},
                  {OI_POINTS_VISAMPERR, "OI_VIS"},
                  {OI_POINTS_FLUXDATA, "OI_FLUX"},
                  {OI_POINTS_FLUXERR, "OI_FLUX"}};

/* The unit of each column over every table: the tables' own where they
   agree, else "" with a warning naming the file that disagrees. */
static void settle_units(run_state *run, export_job *job) {
  const oi_frame *t0 = job->tables[0];
  job->units = g_new0(const char *, oi_frame_ncols(t0));
  for (int c = 0; c < oi_frame_ncols(t0); ++c) job->units[c] = oi_frame_column_unit(t0, c);
  for (size_t k = 0; k < sizeof kFileUnits / sizeof kFileUnits[0]; ++k) {
    const int c = kFileUnits[k].column;
    int from = -1;
    for (int i = 0; i < job->n; ++i) {
      const oi_frame *t = job->tables[i];
      if (oi_frame_value_code(t, OI_POINTS_KIND, kFileUnits[k].kind) < 0) continue;
      const char *unit = oi_frame_column_unit(t, c);
      if (from < 0) {
        from = i;
        job->units[c] = unit;
      } else if (strcmp(job->units[c], unit) != 0 &&
                 strcmp(oi_frame_column_unit(job->tables[from], c), unit) != 0) {
        if (!run->quiet) {
          char *line = g_strdup_printf(
              "UNIT_DIFFERS: %s is in '%s' here and in '%s' in %s: its unit in the output is "
              "left empty",
              oi_frame_column_name(t, c), unit, oi_frame_column_unit(job->tables[from], c),
              job->inputs[from]);
          run->path = job->inputs[i];
          report_lines(run, line);
          g_free(line);
        }
        job->units[c] = "";
      }
    }
  }
}

/* Writes the tables, each released once written: its columns, made to be
   written, take some 300 bytes a point. */
static int write_export(const run_state *run, FILE *out, const void *what) {
  const export_job *job = what;
  put_table_head(out, job->tables[0], job->units, job->format);
  for (int i = 0; i < job->n; ++i) {
    STATUS status = 0;
    const int done = put_table_rows(out, job->tables[i], job->format, job->inputs[i], &status);
    oi_frame_free(job->tables[i]);
    job->tables[i] = NULL;
    if (!done) {
      run_state mine = *run;
      mine.path = job->inputs[i];
      report_file(&mine, "out of memory while its table is made");
      return 1;
    }
  }
  return 0;
}

int cmd_export(int argc, char **argv) {
  int help = 0, force = 0;
  run_state run = {"export", NULL, 0, 0, NULL, 0, 0};
  export_options o = {TABLE_CSV, NULL};
  criteria_args a;
  option_spec specs[CRITERIA_SPECS + 6];
  const int k = criteria_begin(&a, specs);
  if (k < 0) {
    fputs("oix export: out of memory\n", stderr);
    return EXIT_UNUSABLE;
  }
  const option_spec others[] = {{'o', "output", NULL, take_export_output, &o},
                                {0, "format", NULL, take_export_format, &o},
                                {'f', "force", &force, NULL, NULL},
                                {'q', "quiet", &run.quiet, NULL, NULL},
                                {'v', "verbose", &run.verbose, NULL, NULL},
                                {0, NULL, NULL, NULL, NULL}};
  memcpy(specs + k, others, sizeof others);
  const int n = parse_options("export", argc, argv, specs, &help);
  int result = EXIT_OK;
  if (n < 0) {
    result = EXIT_USAGE;
  } else if (help) {
    fputs(kExportUsage, stdout);
  } else {
    result = criteria_end("export", &a);
    if (result == EXIT_OK && n == 0) result = usage_error("export", "no IN given");
    if (result == EXIT_OK && force && !o.out) result = usage_error("export", "--force without -o OUT");
  }
  if (help || result != EXIT_OK) {
    oi_filter_criteria_free(a.criteria);
    return result;
  }

  watch_reports(&run);
  destination d;
  if (o.out) {
    run.path = o.out;
    if (claim_output(&run, force, &d) != EXIT_OK) {
      oi_filter_criteria_free(a.criteria);
      return EXIT_UNUSABLE;
    }
  }
  export_job job = {argv, g_new0(oi_frame *, n), n, o.format, NULL};
  int refused = 0, kept = 0;
  for (int i = 0; i < n; ++i) {
    run.path = argv[i];
    oi_file *f = read_file(&run, 0, NULL, 0);
    if (!f) {
      result = EXIT_UNUSABLE;
      continue;
    }
    STATUS status = 0;
    job.tables[i] = oi_points_new(f, a.criteria, &status);
    oi_file_free(f);
    if (!job.tables[i]) {
      report_file(&run, "out of memory while its table is made");
      result = EXIT_UNUSABLE;
      continue;
    }
    report_table_notes(&run, job.tables[i]);
    refused += has_note(job.tables[i], "NO_POINTS");
    kept += oi_frame_nrows(job.tables[i]) > 0;
  }
  if (result == EXIT_OK && refused && !kept) {
    /* Several files are refused together, in one line of their own. */
    run.path = argv[0];
    if (n == 1)
      report_file(&run, "the criteria keep no point of it; nothing written");
    else
      fprintf(stderr, "oix export: the criteria keep no point of the %d files; nothing written\n", n);
    result = EXIT_FINDING;
  }
  if (result == EXIT_OK) settle_units(&run, &job);
  run.path = o.out ? o.out : "standard output";
  if (o.out) {
    const int written =
        finish_output_with(&run, result == EXIT_OK ? write_export : NULL, &job, &d);
    if (result == EXIT_OK) result = written;
  } else if (result == EXIT_OK && write_export(&run, stdout, &job) != 0) {
    result = EXIT_UNUSABLE;
  }
  for (int i = 0; i < n; ++i) oi_frame_free(job.tables[i]);
  g_free(job.tables);
  g_free(job.units);
  oi_filter_criteria_free(a.criteria);
  return result;
}
