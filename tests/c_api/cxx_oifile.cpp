// oifile.h alone, compiled as C++ (see cxx_exchange.cpp).
#include "oifile.h"

int cxx_oifile_header() {
  oi_fits oi;
  init_oi_fits(&oi);
  oi.targets.revision = 1;
  oi.targets.ntarget = 0;
  oi.targets.targ = nullptr;
  const bool found = oi_fits_lookup_target(&oi, 1) != nullptr;
  free_oi_fits(&oi);
  return found ? 1 : 0;
}
