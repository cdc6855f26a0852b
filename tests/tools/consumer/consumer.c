/* Uses a little of everything the installed package must carry: the three
   headers, functions, the exported globals oi_hush_errors and pGStr, and
   GLib through the package's interface. */
#include <stdio.h>

#include <oicheck.h>
#include <oifile.h>

int main(void) {
  oi_fits oi;
  init_oi_fits(&oi);
  oi.targets.revision = 1;
  oi.targets.ntarget = 0;
  oi.targets.targ = NULL;
  fputs(format_oi_fits_summary(&oi), stdout);

  oi_check_result result;
  int level = check_waveorder(&oi, &result);
  free_check_result(&result);
  free_oi_fits(&oi);

  /* A failed read, silenced: the status comes back, nothing is printed. */
  oi_hush_errors = 1;
  oi_fits missing;
  STATUS status = 0;
  read_oi_fits("/nonexistent/consumer.fits", &missing, &status);
  printf("level %d, status %d, buffer %s\n", level, status,
         pGStr != NULL ? "set" : "unset");
  return 0;
}
