/*
 * native_checks.c -- reads one OIFITS file through the library and prints
 * its summary and the outcome of the six checks, for the Python tests to
 * compare with what the same calls give through the extension modules.
 *
 * Output: the summary text, then for each check a line "== <name> <level>"
 * followed by its report ("Check passed\n" for a passed check).  Exit
 * status: 0, or 2 with the CFITSIO status on standard error when the file
 * cannot be read.
 */
#include <stdio.h>

#include "oicheck.h"
#include "oifile.h"

typedef oi_breach_level (*check_func)(oi_fits *, oi_check_result *);

int main(int argc, char **argv) {
  static const struct {
    const char *name;
    check_func check;
  } checks[] = {
      {"check_unique_targets", check_unique_targets},
      {"check_targets_present", check_targets_present},
      {"check_elements_present", check_elements_present},
      {"check_flagging", check_flagging},
      {"check_t3amp", check_t3amp},
      {"check_waveorder", check_waveorder},
  };
  oi_fits oi;
  STATUS status = 0;
  size_t i;

  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 1;
  }
  if (read_oi_fits(argv[1], &oi, &status)) {
    fprintf(stderr, "read_oi_fits: status %d\n", status);
    return 2;
  }
  printf("%s", format_oi_fits_summary(&oi));
  for (i = 0; i < sizeof checks / sizeof checks[0]; ++i) {
    oi_check_result result;
    oi_breach_level level = checks[i].check(&oi, &result);
    const char *report = format_check_result(&result);
    printf("== %s %d\n%s", checks[i].name, (int)level,
           report ? report : "Check passed\n");
    free_check_result(&result);
  }
  free_oi_fits(&oi);
  return 0;
}
