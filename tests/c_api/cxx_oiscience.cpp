// oiscience.h alone, compiled as C++ (see cxx_exchange.cpp).
#include "oiscience.h"

int cxx_oiscience_header() {
  STATUS status = 0;
  oi_frame *p = oi_points_new(nullptr, nullptr, &status);
  const bool ok = !p && status == NULL_INPUT_PTR && oi_frame_nrows(p) == 0;
  oi_frame_free(p);
  return ok ? 0 : 1;
}
