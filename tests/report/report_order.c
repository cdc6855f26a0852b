/* report_order.c -- prints a line, reads FILE (revision warnings on
   standard output), fails a read (error report on standard error), prints
   another line.  The order in which the lines come out of a shared pipe
   shows which streams were flushed when. */
#include <stdio.h>
#include <string.h>

#include "oifile.h"

static void read_one(const char *path) {
  oi_fits oi;
  STATUS status = 0;
  memset(&oi, 0, sizeof oi);
  read_oi_fits(path, &oi, &status);
  if (oi.arrayHash) free_oi_fits(&oi);
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  printf("caller before\n");
  read_one(argv[1]);
  read_one("/nonexistent/report_test.fits");
  printf("caller after\n");
  return 0;
}
