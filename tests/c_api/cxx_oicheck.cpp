// oicheck.h alone, compiled as C++ (see cxx_exchange.cpp).
#include "oicheck.h"

int cxx_oicheck_header() {
  oi_check_result result;
  init_check_result(&result);
  const bool passed = format_check_result(&result) == nullptr;
  free_check_result(&result);
  return passed && oi_breach_level_desc[0] != nullptr ? 0 : 1;
}
