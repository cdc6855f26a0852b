// oitypes.h alone, compiled as C++ (see cxx_exchange.cpp): it stands by
// itself, and what every other header takes from it is there.
#include "oitypes.h"

int cxx_oitypes_header() {
  const STATUS ok = 0;
  const oi_kind kind = OI_KIND_VIS2;
  const oi_type type = OI_TYPE_DOUBLE;
  const oi_value_type value = OI_VALUE_STRING;
  const bool bounded = OI_MAX_INFLATED_BYTES > 0 && OI_MAX_INFLATE_FACTOR > 1;
  return ok == 0 && kind == 5 && type == 7 && value == 2 && bounded &&
                 MEMORY_ALLOCATION != 0
             ? 0
             : 1;
}
