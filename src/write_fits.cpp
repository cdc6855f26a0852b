// write_fits.cpp -- placeholder until the table writers land.
#include "exchange.h"

extern "C" {
char **make_tform(const char **, int, int) { return nullptr; }
// The only array make_tform hands out is null, so there is nothing to release here and any count
// is accepted.
void free_tform(char **, int) {}
// The status comes back as the caller set it, so an earlier error passes through; pStatus is
// dereferenced unconditionally and must not be null.
STATUS write_oi_target(fitsfile *, oi_target, STATUS *pStatus) { return *pStatus; }
STATUS write_oi_array(fitsfile *, oi_array, int, STATUS *pStatus) { return *pStatus; }
STATUS write_oi_wavelength(fitsfile *, oi_wavelength, int, STATUS *pStatus) { return *pStatus; }
STATUS write_oi_vis(fitsfile *, oi_vis, int, STATUS *pStatus) { return *pStatus; }
STATUS write_oi_vis2(fitsfile *, oi_vis2, int, STATUS *pStatus) { return *pStatus; }
STATUS write_oi_t3(fitsfile *, oi_t3, int, STATUS *pStatus) { return *pStatus; }
}
