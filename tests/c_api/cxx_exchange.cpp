// exchange.h alone, compiled as C++: it must stand on its own and declare
// its functions with C linkage, or the link against the library fails.
#include "exchange.h"

#include <cstdlib>

int cxx_exchange_header() {
  oi_vis vis = {};
  oi_vis *copy = dup_oi_vis(&vis);
  if (!copy) return 1;
  free_oi_vis(copy);
  free_oi_vis(&vis);
  std::free(copy);
  return oi_hush_errors == 0 ? 0 : 1;
}
