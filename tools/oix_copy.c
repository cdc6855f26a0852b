/*
 * oix_copy.c -- oix copy: IN to OUT through the model, losing nothing it
 * can hold.
 */
#include "oix.h"

/* Reads IN into an oi_file and writes it back out under the same run_state, whose path is switched
   between IN and OUT so that reports name the file at hand. The destination is claimed before IN
   is read and settled by finish_output afterwards, whether or not the read succeeded. Between the
   two, warn_of_losses picks from the file's notes those that tell of bytes the copy leaves behind. */
static const char kCopyUsage[] =
    "Usage: oix copy [-f|--force] [-q|--quiet] [-v|--verbose] IN OUT\n"
    "Copy the file IN to the file OUT, losing nothing: every HDU (images\n"
    "and tables of any kind included), every header card in order and\n"
    "every column comes out as it was read, CHECKSUM and DATASUM\n"
    "recomputed where IN had them.  Bytes of IN that are no HDU (between\n"
    "two HDUs, or after the last) cannot be copied: each such loss is a\n"
    "warning on standard error.  OUT is written beside its final place\n"
    "and renamed into it only once complete, so a failed copy leaves no\n"
    "partial file and an existing OUT intact.  OUT is always an\n"
    "uncompressed FITS file, whatever its name.  A symbolic link OUT is\n"
    "refused, even with --force: neither the link nor what it points to is\n"
    "replaced.\n"
    "\n"
    "  -f, --force    replace OUT if it exists (a regular file only, never\n"
    "                 a symbolic link)\n" REPORT_OPTIONS_TEXT
    "\n"
    "Exit status: 0 on success, 2 when IN cannot be read or OUT cannot be\n"
    "written (an existing OUT without --force included), 64 when the\n"
    "command line is wrong.\n";

/* ---- oix copy ---- */

/* A copy loses nothing the reader could read, but bytes of IN that are no
   HDU (garbage between two HDUs, or after the last) it cannot keep: each
   such loss is a warning naming IN. */
static void warn_of_losses(const run_state *run, const oi_file *f) {
  if (run->quiet) return;
  for (int i = 0; i < oi_file_note_count(f); ++i) {
    const char *id = oi_file_note_id(f, i);
    /* Other notes are passed over, since only these two ids stand for bytes that the copy drops. */
    if (strcmp(id, "SKIPPED_BYTES") != 0 && strcmp(id, "TRAILING_BYTES") != 0) continue;
    const int hdu = oi_file_note_hdu(f, i);
    /* Notes count HDUs from 0 and users from 1, so index 2 is printed as HDU 3. A negative index
       means the note belongs to no HDU, and the number is left out. */
    if (hdu >= 0)
      report_file(run, "not copied: HDU %d: %s", hdu + 1, oi_file_note_text(f, i));
    else
      report_file(run, "not copied: %s", oi_file_note_text(f, i));
  }
}

int cmd_copy(int argc, char **argv) {
  int help = 0, force = 0;
  run_state run = {"copy", NULL, 0, 0, NULL, 0, 0};
  const option_spec specs[] = {{'f', "force", &force, NULL, NULL},
                               {'q', "quiet", &run.quiet, NULL, NULL},
                               {'v', "verbose", &run.verbose, NULL, NULL},
                               {0, NULL, NULL, NULL, NULL}};
  int n = parse_options("copy", argc, argv, specs, &help);
  if (n < 0) return EXIT_USAGE;
  if (help) {
    fputs(kCopyUsage, stdout);
    return EXIT_OK;
  }
  if (n != 2)
    return usage_error("copy", n < 2 ? "IN and OUT are needed"
                                     : "only IN and OUT are expected");
  const char *in = argv[0];
  const char *out = argv[1];

  watch_reports(&run);
  run.path = out;
  destination d;
  /* Claiming first means that an OUT which cannot be had, such as an existing one without --force,
     ends the command before time is spent reading IN. */
  if (claim_output(&run, force, &d) != EXIT_OK) return EXIT_UNUSABLE;
  run.path = in;
  oi_file *f = read_file(&run, 0, NULL, 0);
  if (f) warn_of_losses(&run, f);
  run.path = out;
  /* Called even when f is NULL, because the destination claimed above still has to be settled. In
     that case the exit status is EXIT_UNUSABLE, whatever is returned here. */
  const int result = finish_output(&run, f, &d);
  oi_file_free(f);
  return f ? result : EXIT_UNUSABLE;
}
