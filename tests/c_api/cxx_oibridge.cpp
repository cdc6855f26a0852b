// oibridge.h alone, compiled as C++ (see cxx_exchange.cpp).
#include "oibridge.h"

int cxx_oibridge_header() {
  STATUS status = 0;
  oi_file *f = oi_file_new(&status);
  oi_fits data = {};
  oi_file_to_oi_fits(f, &data, &status);
  const bool ok = status == 0 && data.numVis2 == 0;
  free_oi_fits(&data);
  oi_file_free(f);
  return ok ? 0 : 1;
}
