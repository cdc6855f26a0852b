// read_fits.cpp -- placeholder until the readers land.
#include "readers.h"
extern "C" {
int oi_hush_errors = 0;
STATUS read_oi_target(fitsfile *, oi_target *, STATUS *pStatus) { return *pStatus; }
STATUS read_oi_array(fitsfile *, char *, oi_array *, STATUS *pStatus) { return *pStatus; }
STATUS read_next_oi_array(fitsfile *, oi_array *, STATUS *pStatus) { return *pStatus; }
STATUS read_oi_wavelength(fitsfile *, char *, oi_wavelength *, STATUS *pStatus) { return *pStatus; }
STATUS read_next_oi_wavelength(fitsfile *, oi_wavelength *, STATUS *pStatus) { return *pStatus; }
STATUS read_next_oi_vis(fitsfile *, oi_vis *, STATUS *pStatus) { return *pStatus; }
STATUS read_next_oi_vis2(fitsfile *, oi_vis2 *, STATUS *pStatus) { return *pStatus; }
STATUS read_next_oi_t3(fitsfile *, oi_t3 *, STATUS *pStatus) { return *pStatus; }
}
namespace oi {
STATUS decode_array(fitsfile *, oi_array *, const char *, STATUS *s) { return *s; }
STATUS decode_wavelength(fitsfile *, oi_wavelength *, const char *, STATUS *s) { return *s; }
STATUS decode_vis(fitsfile *, oi_vis *, STATUS *s) { return *s; }
STATUS decode_vis2(fitsfile *, oi_vis2 *, STATUS *s) { return *s; }
STATUS decode_t3(fitsfile *, oi_t3 *, STATUS *s) { return *s; }
HduIndex::HduIndex(fitsfile *) {}
STATUS HduIndex::next(fitsfile *, int *, const char *, STATUS *s) const { return *s = END_OF_FILE; }
}
