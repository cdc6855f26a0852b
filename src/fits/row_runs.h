// row_runs.h -- the walk over a binary table's rows a block at a time that
// both table readers share: the revision-1 readers through CFITSIO, and
// the file model's reader from its byte source.  Rows are fetched in
// blocks of a few hundred kilobytes and decoded in slices small enough to
// stay in cache.  Internal; never installed.
#ifndef OIEXCHANGE_FITS_ROW_RUNS_H
#define OIEXCHANGE_FITS_ROW_RUNS_H

#include <algorithm>

namespace oi {

// The rows of rowBytes each that about `bytes` hold: at least one.
template <class T>
T rows_in(T bytes, T rowBytes) {
  return std::max<T>(1, bytes / std::max<T>(rowBytes, 1));
}

// Calls run(first, n) for consecutive runs of rows [first, first + n), of
// perRun rows each (the last may be shorter), that cover rows [0, nrows)
// in order, as long as run returns true.  False when a run returned false.
template <class T, class Run>
bool for_row_runs(T nrows, T perRun, Run &&run) {
  for (T first = 0; first < nrows; first += perRun)
    if (!run(first, std::min(perRun, nrows - first))) return false;
  return true;
}

}  // namespace oi

#endif  // OIEXCHANGE_FITS_ROW_RUNS_H
