// Runs the header checks; each lives in a file that includes only
// its own header.
#include <cstdio>

int cxx_oitypes_header();
int cxx_exchange_header();
int cxx_oifile_header();
int cxx_oicheck_header();
int cxx_oireport_header();
int cxx_oimodel_header();
int cxx_oibridge_header();
int cxx_oivalidate_header();
int cxx_oitransform_header();
int cxx_oiscience_header();

int main() {
  const int failed =
      cxx_oitypes_header() + cxx_exchange_header() + cxx_oifile_header() + cxx_oicheck_header() +
      cxx_oireport_header() + cxx_oimodel_header() +
      cxx_oibridge_header() + cxx_oivalidate_header() +
      cxx_oitransform_header() + cxx_oiscience_header();
  if (failed) std::fprintf(stderr, "%d header check(s) failed\n", failed);
  return failed ? 1 : 0;
}
