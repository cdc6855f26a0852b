// row_blocks.h -- reading a binary table's rows a block at a time.
//
// Both readers fetch a table's rows in blocks of a few hundred kilobytes
// and decode each block in slices small enough to stay in cache: the
// revision-1 readers through CFITSIO into records (read_rows), the file
// model's reader from its byte source into columns (fits/row_runs.h is
// the walk they share).  Internal; never installed.
#ifndef OIEXCHANGE_ROW_BLOCKS_H
#define OIEXCHANGE_ROW_BLOCKS_H

#include "fits/row_runs.h"
#include "records/layouts.h"
#include "exchange.h"

namespace oi {

// ---- Into revision-1 records, on a file open in CFITSIO ----

// The table readers locate a table, read its keywords and check its size;
// read_rows reads its rows, with the values, statuses and CFITSIO messages
// of reading every cell with fits_read_col, row by row and column by
// column.

// Test-only: read every table cell by cell, row by row, as the reference
// order of reading, instead of in blocks.
extern bool g_read_cell_by_cell;

// Reads the nrows rows of the current table into `rows`, an array of
// nrows row structs of layout.rowSize bytes, giving each row its
// per-channel arrays of nwave values (malloc blocks the row then owns).
// Stops at the first failure; whatever happens, every row ends up with all
// its per-channel pointers set (to a block, or to null when the heap ran
// out), so the record can be released, and rows left unread are zeroed.
void read_rows(fitsfile *fptr, const TableLayout &layout, void *rows,
               LONGLONG nrows, int nwave, STATUS *pStatus);

}  // namespace oi

#endif  // OIEXCHANGE_ROW_BLOCKS_H
