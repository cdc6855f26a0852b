// table_rows.h -- the rows of a revision-1 table record filled from the
// columns of a model table.  Internal header; never installed.
#ifndef OIEXCHANGE_BRIDGE_TABLE_ROWS_H
#define OIEXCHANGE_BRIDGE_TABLE_ROWS_H

#include <cstdint>
#include <cstdlib>

#include "bridge/record_view.h"
#include "model/model_internal.h"
#include "records/layouts.h"

namespace oi {

// Fills nrows row structs from the table's columns, each found by TTYPE
// in any letter case.  Without an arena the per-channel arrays (nwave
// values) are allocated first, a column at a time as the table readers
// do, in rows zeroed first so that a failure leaves them releasable.
// With an arena (a view the library reads and releases itself), a
// column's arrays are its values in the model where they are already what
// the record holds, or else slices of one block of the arena; nothing is
// allocated a row, and a failed view's rows are dropped without a walk.
void fill_rows(oi_hdu &h, const TableLayout &layout, char *rows, std::int64_t nrows,
               int nwave, ChannelArena *arena);

// Lets go of the rows of a view's table, whose per-channel arrays are not
// theirs: releasing the table afterwards frees only the rest, without a
// walk over rows that own nothing.
template <class Table>
void drop_view_rows(Table *t) {
  if (!t) return;
  std::free(t->record);
  t->record = nullptr;
  t->numrec = 0;
}

}  // namespace oi

#endif  // OIEXCHANGE_BRIDGE_TABLE_ROWS_H
