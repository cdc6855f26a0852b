// oimodel.h alone, compiled as C++ (see cxx_exchange.cpp).
#include "oimodel.h"

int cxx_oimodel_header() {
  STATUS status = 0;
  oi_file *f = oi_file_new(&status);
  const bool ok = status == 0 && oi_file_hdu_count(f) == 1 &&
                  oi_hdu_get_type(oi_file_hdu(f, 0)) == OI_HDU_PRIMARY;
  oi_file_free(f);
  return ok ? 0 : 1;
}
