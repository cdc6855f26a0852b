// oireport.h alone, compiled as C++ (see cxx_exchange.cpp).
#include "oireport.h"

namespace {
void quiet(oi_report_kind, const char *, void *) {}
}  // namespace

int cxx_oireport_header() {
  const oi_report_handler old = oi_set_report_handler(quiet, nullptr, nullptr);
  const bool restored = oi_set_report_handler(old, nullptr, nullptr) == quiet;
  return restored && old == oi_default_report_handler ? 0 : 1;
}
