// oitransform.h alone, compiled as C++ (see cxx_exchange.cpp).
#include "oitransform.h"

int cxx_oitransform_header() {
  oi_transform_log *log = oi_transform_log_new();
  const bool ok = log && oi_transform_log_count(log) == 0;
  oi_transform_log_free(log);
  return ok ? 0 : 1;
}
