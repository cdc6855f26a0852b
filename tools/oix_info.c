/*
 * oix_info.c -- oix info: every HDU of each file, and what the reader
 * tolerated.
 */
#include "oix.h"

static const char kInfoUsage[] =
    "Usage: oix info [-q|--quiet] [-v|--verbose] FILE...\n"
    "       oix info --granules [--format csv|json] [--local-noon] FILE...\n"
    "List what each file holds: its OIFITS revision and HDU count, the\n"
    "CONTENT, TELESCOP and INSTRUME of its primary header, then one line\n"
    "per HDU: an OI table with its revision, EXTVER, the names it has or\n"
    "refers to (ARRNAME, INSNAME, CORRNAME), its rows and its channels;\n"
    "any other HDU with its type, name, shape and size in bytes.  Last come\n"
    "the notes: what the reader tolerated in the file, one line each.\n"
    "With several files each listing follows a line \"==> FILE <==\".  A\n"
    "file that cannot be read is reported on standard error and the next\n"
    "one is listed.  The FILE \"-\" is read from standard input.\n"
    "\n"
    "With --granules, each file is listed as archives index it instead: a\n"
    "granule per target, instrument (INSNAME) and night, with target_name,\n"
    "s_ra, s_dec (deg), t_min, t_max (MJD), t_exptime (s), em_min, em_max\n"
    "(m), em_res_power, facility_name, instrument_name, the rows of each\n"
    "kind (nb_vis, nb_vis2, nb_t3, nb_flux), nb_channels, night and\n"
    "target_id (docs/points.md defines each).  A row's night is its MJD\n"
    "rounded to the nearest whole day: the night changes at 12h UT.\n"
    "\n"
    "      --granules     list the granules of each file\n"
    "      --format F     csv (the default): a line \"# units: {...}\", the\n"
    "                     column names, then a line a granule, a column\n"
    "                     \"file\" first; json: one JSON object per file and\n"
    "                     line, {\"file\", \"units\", \"granules\", \"notes\"}\n"
    "                     (a file that cannot be read: {\"file\", \"error\"})\n"
    "      --local-noon   the night changes at local noon of the array's\n"
    "                     longitude (from OI_ARRAY's ARRAYX, ARRAYY)\n"
    REPORT_OPTIONS_TEXT "\n" EXIT_STATUS_TEXT;


/* ---- oix info ---- */

/* OI tables by kind: their EXTNAME as listed, and the column whose repeat
   count is their channel count (none: a table without channels). */
static const struct {
  oi_kind kind;
  /* NULL for OI_WAVELENGTH too, whose channels are its rows; put_oi_table handles that kind by
     itself. */
  const char *channels;
} kTableChannels[] = {
    {OI_KIND_TARGET, NULL},        {OI_KIND_ARRAY, NULL},
    {OI_KIND_WAVELENGTH, NULL},    {OI_KIND_VIS, "VISAMP"},
    {OI_KIND_VIS2, "VIS2DATA"},    {OI_KIND_T3, "T3AMP"},
    {OI_KIND_FLUX, "FLUXDATA"},    {OI_KIND_CORR, NULL},
    {OI_KIND_INSPOL, "JXX"},
};

/* The keywords an OI table is named by or names others by. */
static const char *const kNameKeys[] = {"ARRNAME", "INSNAME", "CORRNAME"};

/* Only exactly 1 is singular, so an empty table reads "0 rows". */
static const char *plural(long long n) { return n == 1 ? "" : "s"; }

/* A keyword's value as listed: a string in quotes, any other value as
   written; "(none)" when the header has no such card. */
static void put_key(const oi_hdu *h, const char *key) {
  /* The key is printed before the lookup result is used, so a missing card still leaves its name
     in the line: "TELESCOP (none)". */
  const int i = oi_hdu_find_key(h, key);
  fputs(key, stdout);
  if (i < 0) {
    fputs(" (none)", stdout);
    return;
  }
  /* The quotes come from the card's type, not from its text: a string 2 is listed as '2', a number
     2 as 2. */
  const int quoted = oi_hdu_card_type(h, i) == OI_VALUE_STRING;
  fputs(quoted ? " '" : " ", stdout);
  put_escaped(stdout, oi_hdu_card_value(h, i), 1, 0);
  if (quoted) fputc('\'', stdout);
}

/* "IMAGE 'NAME'", or the type alone for an HDU without EXTNAME. */
static void put_type_and_name(const oi_hdu *h, const char *type) {
  fputs(type, stdout);
  /* The name is dereferenced without a test, so this relies on an HDU without EXTNAME giving an
     empty string and not NULL. */
  const char *extname = oi_hdu_extname(h);
  if (*extname) {
    fputs(" '", stdout);
    put_escaped(stdout, extname, 1, 0);
    fputc('\'', stdout);
  }
}

/* BITPIX and the axes of an image, and its size. */
static void put_image(const oi_hdu *h) {
  /* Two cases end here: a header without axes, usual for the primary HDU of a file of tables, and
     one whose axes multiply to nothing because one of them is 0. */
  if (oi_hdu_naxis(h) == 0 || oi_hdu_data_size(h) == 0) {
    fputs("no data", stdout);
    return;
  }
  printf("BITPIX %d, ", oi_hdu_bitpix(h));
  /* Axes are numbered from 1, as in the NAXISn keywords. Two axes of 512 and 256 print as "512 x
     256", the fastest-varying first. */
  for (int a = 1; a <= oi_hdu_naxis(h); ++a)
    printf("%s%lld", a > 1 ? " x " : "", (long long)oi_hdu_axis(h, a));
  printf(", %lld bytes", (long long)oi_hdu_data_size(h));
}

/* The channels of an OI table: the repeat count of its channel column, or
   the rows of the OI_WAVELENGTH table it names; -1 when neither is known. */
static long long table_channels(const oi_hdu *h, const char *column) {
  const oi_column *c = oi_table_standard_column(h, column);
  /* The repeat count of a variable-length column counts descriptors, 0 or 1, and not channels, so
     such a column falls through to the linked OI_WAVELENGTH table, as does a missing one. */
  if (c && oi_column_type(c) != OI_TYPE_VARLEN) return (long long)oi_column_repeat(c);
  const oi_hdu *wave = oi_hdu_link(h, OI_KIND_WAVELENGTH);
  return wave ? (long long)oi_table_nrows(wave) : -1;
}

/* Builds one line from left to right, leaving out what the header lacks, for example "OI_VIS2
   revision 2, ARRNAME 'A1', INSNAME 'I1': 30 rows, 8 channels". The caller has printed the HDU
   number and ends the line. */
static void put_oi_table(const oi_hdu *h) {
  put_escaped(stdout, oi_hdu_extname(h), 1, 0);
  /* The card itself is looked up first, so that a table without OI_REVN is listed as such and not
     with whatever number oi_hdu_revision returns for it. */
  if (oi_hdu_find_key(h, "OI_REVN") < 0)
    fputs(", no OI_REVN", stdout);
  else
    printf(" revision %d", oi_hdu_revision(h));
  if (oi_hdu_find_key(h, "EXTVER") >= 0) printf(", EXTVER %d", oi_hdu_extver(h));
  /* Names are listed only where the card exists, so the "(none)" of put_key does not occur here,
     unlike in the primary header line of list_file. */
  for (size_t k = 0; k < sizeof kNameKeys / sizeof kNameKeys[0]; ++k)
    if (oi_hdu_find_key(h, kNameKeys[k]) >= 0) {
      fputs(", ", stdout);
      put_key(h, kNameKeys[k]);
    }
  const long long rows = (long long)oi_table_nrows(h);
  const char *channels = NULL;
  /* A kind that is not in the table leaves channels NULL, and the line then ends after the rows. */
  for (size_t k = 0; k < sizeof kTableChannels / sizeof kTableChannels[0]; ++k)
    if (kTableChannels[k].kind == oi_hdu_kind(h)) channels = kTableChannels[k].channels;
  /* Each row of OI_WAVELENGTH describes one channel, so the row count is printed under that name
     and the rest is skipped. */
  if (oi_hdu_kind(h) == OI_KIND_WAVELENGTH) {
    printf(": %lld channel%s", rows, plural(rows));
    return;
  }
  printf(": %lld row%s", rows, plural(rows));
  const long long nwave = channels ? table_channels(h, channels) : -1;
  /* -1 stands for unknown and is left out; a known count of 0 is still printed. */
  if (nwave >= 0) printf(", %lld channel%s", nwave, plural(nwave));
}

static void put_hdu(const oi_hdu *h) {
  /* The library counts HDUs from 0 and the listing from 1, so the primary is HDU 1. The notes in
     list_file add the same 1, which lets a reader match them to these lines. */
  printf("HDU %d: ", oi_hdu_index(h) + 1);
  switch (oi_hdu_get_type(h)) {
    case OI_HDU_PRIMARY:
      fputs("primary: ", stdout);
      put_image(h);
      break;
    case OI_HDU_IMAGE:
      put_type_and_name(h, "IMAGE");
      fputs(": ", stdout);
      put_image(h);
      break;
    case OI_HDU_BINTABLE:
      /* A binary table of a recognised OI kind gets the OI line. Any other is listed by shape and
         size, even if its name begins with OI_. */
      if (oi_hdu_kind(h) != OI_KIND_NONE) {
        put_oi_table(h);
        break;
      }
      put_type_and_name(h, "BINTABLE");
      printf(": %lld row%s, %d column%s, %lld bytes", (long long)oi_table_nrows(h),
             plural(oi_table_nrows(h)), oi_table_ncols(h), plural(oi_table_ncols(h)),
             (long long)oi_hdu_data_size(h));
      break;
    case OI_HDU_ASCII_TABLE:
      put_type_and_name(h, "TABLE");
      printf(": %lld bytes", (long long)oi_hdu_data_size(h));
      break;
    /* An extension of another type is identified by its XTENSION value, followed by its name if it
       has one: "extension XTENSION 'FOREIGN' 'EXTRA'" and then the size. */
    default:
      fputs("extension ", stdout);
      put_key(h, "XTENSION");
      if (*oi_hdu_extname(h)) {
        fputs(" '", stdout);
        put_escaped(stdout, oi_hdu_extname(h), 1, 0);
        fputc('\'', stdout);
      }
      printf(": %lld bytes", (long long)oi_hdu_data_size(h));
  }
  fputc('\n', stdout);
}

/* Everything oix info says of one file. */
static void list_file(const oi_file *f) {
  const int nhdus = oi_file_hdu_count(f);
  const int revision = oi_file_revision(f);
  /* Revision 0 means that no OIFITS tables were found. Such a file is still listed in full, HDU by
     HDU. */
  if (revision)
    printf("OIFITS revision %d, %d HDU%s\n", revision, nhdus, plural(nhdus));
  else
    printf("no OIFITS tables, %d HDU%s\n", nhdus, plural(nhdus));
  const oi_hdu *primary = oi_file_hdu(f, 0);
  fputs("primary header: ", stdout);
  put_key(primary, "CONTENT");
  fputs(", ", stdout);
  put_key(primary, "TELESCOP");
  fputs(", ", stdout);
  put_key(primary, "INSTRUME");
  fputc('\n', stdout);
  for (int i = 0; i < nhdus; ++i) put_hdu(oi_file_hdu(f, i));
  const int nnotes = oi_file_note_count(f);
  if (nnotes) printf("%d note%s:\n", nnotes, plural(nnotes));
  for (int i = 0; i < nnotes; ++i) {
    fputs("  ", stdout);
    const int hdu = oi_file_note_hdu(f, i);
    /* A negative index marks a note on the file as a whole, which is printed without an HDU. The
       test must come before oi_file_hdu, which needs a real index. */
    if (hdu >= 0) {
      printf("HDU %d", hdu + 1);
      const char *extname = oi_hdu_extname(oi_file_hdu(f, hdu));
      if (*extname) {
        fputs(" (", stdout);
        put_escaped(stdout, extname, 1, 0);
        fputc(')', stdout);
      }
      fputs(": ", stdout);
    }
    put_escaped(stdout, oi_file_note_id(f, i), 1, 0);
    fputs(": ", stdout);
    put_escaped(stdout, oi_file_note_text(f, i), 1, 0);
    fputc('\n', stdout);
  }
}

/* ---- oix info --granules ---- */

typedef struct {
  int granules, localNoon;
  int format; /* TABLE_CSV or TABLE_JSON; -1 when not given */
} info_options;

/* Option callback: NULL accepts the value, any other return is the text of the refusal. Whatever
   else table_format may return, only CSV and JSON pass. */
static const char *take_info_format(void *context, const char *value) {
  info_options *o = context;
  o->format = table_format(value);
  return o->format == TABLE_CSV || o->format == TABLE_JSON ? NULL : "no format (csv or json)";
}

/* The granules of each file: a table of one head (the first file's)
   in CSV, a JSON object a file. */
static int list_granules(run_state *run, char **files, int n, const info_options *o) {
  /* A file that fails sets result and the loop goes on, so later files are still listed. result is
     never set back to EXIT_OK, so one failure decides the exit status. */
  int result = EXIT_OK, headDone = 0;
  const unsigned flags = o->localNoon ? OI_GRANULES_LOCAL_NOON : OI_GRANULES_DEFAULT;
  for (int i = 0; i < n; ++i) {
    run->path = files[i];
    char why[512];
    oi_file *f = read_file(run, 1, why, sizeof why);
    STATUS status = 0;
    /* The file is released as soon as the frame is made, before any row is printed, so the frame
       must hold all that the printing needs and no two files are held at once. */
    oi_frame *g = f ? oi_granules_new(f, flags, &status) : NULL;
    oi_file_free(f);
    if (f && !g) {
      /* read_file was given why for its own failures; this fills it for the other one, so the JSON
         error object below has a text in both cases. */
      snprintf(why, sizeof why, "out of memory while its granules are made");
      report_file(run, "%s", why);
    }
    if (!g) {
      result = EXIT_UNUSABLE;
      /* JSON output keeps one object per FILE, failures included, so its lines can be matched to
         the operands. In CSV a failed file leaves no row and shows on standard error alone. */
      if (o->format == TABLE_JSON) {
        fputs("{\"file\":", stdout);
        put_json_text(stdout, files[i], 0);
        fputs(",\"error\":", stdout);
        put_json_text(stdout, why, 0);
        fputs("}\n", stdout);
      }
      continue;
    }
    int made;
    if (o->format == TABLE_JSON) {
      fputs("{\"file\":", stdout);
      put_json_text(stdout, files[i], 0);
      fputs(",", stdout);
      put_table_head(stdout, g, NULL, TABLE_JSON);
      fputs(",\"granules\":[", stdout);
      /* The array and object are closed even when the rows fail, and the failure is acted on below
         through made. */
      made = put_table_rows(stdout, g, TABLE_JSON, files[i], &status);
      fputs("],\"notes\":", stdout);
      put_table_notes_json(stdout, g);
      fputs("}\n", stdout);
    } else {
      /* CSV has no place for notes, so they go out as report lines; the JSON branch puts them in
         the object instead. */
      report_table_notes(run, g);
      /* The head belongs to the first file that yields a frame: if the first of three FILEs cannot
         be read, it is printed with the second. Repeating it would put a head among the rows. */
      if (!headDone) put_table_head(stdout, g, NULL, TABLE_CSV);
      headDone = 1;
      made = put_table_rows(stdout, g, TABLE_CSV, files[i], &status);
    }
    if (!made) {
      report_file(run, "out of memory while its granules are listed");
      result = EXIT_UNUSABLE;
    }
    oi_frame_free(g);
  }
  return result;
}

/* Checks the whole command line before any file is opened, then takes one of two routes over the
   operands: list_granules for --granules, otherwise list_file on each. Both carry on past a file
   that cannot be read. */
int cmd_info(int argc, char **argv) {
  int help = 0;
  run_state run = {"info", NULL, 0, 0, NULL, 0, 0};
  /* The -1 keeps "no --format" apart from an explicit "--format csv"; the check below needs the
     difference, and the default is filled in only after it. */
  info_options o = {0, 0, -1};
  /* Rows with an int pointer are plain switches; --format has a callback and its context instead,
     because it takes a value. The row of zeros and NULLs ends the table. */
  const option_spec specs[] = {{'q', "quiet", &run.quiet, NULL, NULL},
                               {'v', "verbose", &run.verbose, NULL, NULL},
                               {0, "granules", &o.granules, NULL, NULL},
                               {0, "local-noon", &o.localNoon, NULL, NULL},
                               {0, "format", NULL, take_info_format, &o},
                               {0, NULL, NULL, NULL, NULL}};
  int n = parse_options("info", argc, argv, specs, &help);
  if (n < 0) return EXIT_USAGE;
  if (help) {
    fputs(kInfoUsage, stdout);
    return EXIT_OK;
  }
  /* Options that act only on granules are refused without --granules and not silently ignored.
     When both are given, the message names --format. */
  if (!o.granules && (o.format >= 0 || o.localNoon))
    return usage_error("info", o.format >= 0 ? "--format lists granules: give --granules"
                                             : "--local-noon lists granules: give --granules");
  if (n == 0) return usage_error("info", "no FILE given");

  /* Installed after parsing but before the first read, so that messages raised while reading are
     reported against run.path, which each loop sets per file. */
  watch_reports(&run);
  if (o.granules) {
    if (o.format < 0) o.format = TABLE_CSV;
    return list_granules(&run, argv, n, &o);
  }
  int result = EXIT_OK;
  for (int i = 0; i < n; ++i) {
    run.path = argv[i];
    /* The heading is printed before the read, so a file that fails still has its place in the
       listing. A blank line separates it from the listing before, hence none ahead of the first. */
    if (n > 1) {
      fputs(i > 0 ? "\n==> " : "==> ", stdout);
      put_escaped(stdout, argv[i], 0, 0);
      fputs(" <==\n", stdout);
    }
    oi_file *f = read_file(&run, 1, NULL, 0);
    if (!f) {
      /* worse keeps the graver of the two statuses, so a readable file after this one does not
         hide the failure. */
      result = worse(result, EXIT_UNUSABLE);
      continue;
    }
    list_file(f);
    oi_file_free(f);
  }
  return result;
}

