// free_fits.cpp -- release of the arrays that a table record owns.
//
// A record owns its row array and, in the data tables, every row's
// per-channel arrays.  These functions free exactly those, in the order the
// columns stand, and leave the record itself (and every field of it) to its
// owner.  A zero count releases only the (possibly null) array pointer.
#include <cstdlib>
#include <cstring>

#include "base/boundary.h"
#include "records/layouts.h"
#include "exchange.h"

namespace {

// Frees each row's per-channel arrays in column order, then the row array.
void free_data_rows(void *rows, int64_t nrows, const oi::TableLayout &layout) {
  if (!rows) return;  // no row array, whatever the count says
  std::size_t offsets[16];
  int n = 0;
  for (int c = 0; c < layout.ncolumns && n < 16; ++c)
    if (layout.columns[c].store == oi::Store::PerChannel)
      offsets[n++] = layout.columns[c].offset;
  char *row = static_cast<char *>(rows);
  for (int64_t i = 0; i < nrows; ++i, row += layout.rowSize)
    for (int k = 0; k < n; ++k) {
      void *array;
      std::memcpy(&array, row + offsets[k], sizeof array);
      std::free(array);
    }
  std::free(rows);
}

}  // namespace

extern "C" {

void free_oi_target(oi_target *pTargets) noexcept {
  oi::boundary_void("free_oi_target", [&] { std::free(pTargets->targ); });
}

void free_oi_array(oi_array *pArray) noexcept {
  oi::boundary_void("free_oi_array", [&] { std::free(pArray->elem); });
}

void free_oi_wavelength(oi_wavelength *pWave) noexcept {
  oi::boundary_void("free_oi_wavelength", [&] {
    std::free(pWave->eff_wave);
    std::free(pWave->eff_band);
  });
}

void free_oi_vis(oi_vis *pVis) noexcept {
  oi::boundary_void("free_oi_vis", [&] {
    free_data_rows(pVis->record, pVis->numrec, oi::kVisLayout);
  });
}

void free_oi_vis2(oi_vis2 *pVis2) noexcept {
  oi::boundary_void("free_oi_vis2", [&] {
    free_data_rows(pVis2->record, pVis2->numrec, oi::kVis2Layout);
  });
}

void free_oi_t3(oi_t3 *pT3) noexcept {
  oi::boundary_void("free_oi_t3", [&] {
    free_data_rows(pT3->record, pT3->numrec, oi::kT3Layout);
  });
}

}  // extern "C"
