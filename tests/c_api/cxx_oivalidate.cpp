// oivalidate.h alone, compiled as C++ (see cxx_exchange.cpp).
#include "oivalidate.h"

int cxx_oivalidate_header() {
  const int i = oi_rule_find("WAVELENGTH_ORDER");
  return i >= 0 && oi_rule_severity(i) == OI_SEVERITY_WARNING ? 0 : 1;
}
