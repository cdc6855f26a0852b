// write_hooks.h -- test-only controls of the table writers.
//
// The writers encode blocks of whole rows themselves and hand them to
// CFITSIO in one call per block; the file must come out byte for byte as if
// every cell had been written with its own fits_write_col call.  These hooks
// let the tests write the same table both ways and compare.  Internal;
// never installed.
#ifndef OIEXCHANGE_RECORDS_WRITE_HOOKS_H
#define OIEXCHANGE_RECORDS_WRITE_HOOKS_H

#include <cstddef>
#include <cstdint>

namespace oi {

// While on, every writer takes the reference path: one fits_write_col call
// per cell in row order (OI_WAVELENGTH: one call per column).  Off at load.
void set_cell_by_cell_writes(bool on);
bool cell_by_cell_writes();

// Rows encoded per block for rows of rowBytes bytes (NAXIS1): about 512 KiB
// of row bytes, and never fewer than one row.
std::int64_t rows_per_block(std::size_t rowBytes);

}  // namespace oi

#endif  // OIEXCHANGE_RECORDS_WRITE_HOOKS_H
