// record_view.h -- the revision-1 records of a file model, for the
// library's own reading of them (the six checks, run by the validator).
//
// oi_file_to_oi_fits gives a caller records it owns and frees row by row,
// so every row's per-channel arrays are blocks of their own: on a file of
// many short rows those allocations cost more than reading the file.  A
// view needs no such blocks: its arrays point at the model's values where
// those are already what a record holds (doubles, and flags of T and F),
// and are slices of one block a column otherwise.  A view lives no longer
// than the model it looks at and is never handed to a caller.  Internal
// header.
#ifndef OIEXCHANGE_RECORD_VIEW_H
#define OIEXCHANGE_RECORD_VIEW_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "oifile.h"
#include "oimodel.h"

namespace oi {

// Blocks released together with the view that slices them.
class ChannelArena {
 public:
  // Zeroed, as per-channel arrays of a column the table lacks read.
  unsigned char *block(std::size_t bytes) {
    // Owned before the list grows, which may fail too.
    std::unique_ptr<unsigned char[]> b(new unsigned char[bytes ? bytes : 1]());
    unsigned char *p = b.get();
    blocks_.push_back(std::move(b));
    return p;
  }

 private:
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

class RecordView {
 public:
  // The records oi_file_to_oi_fits would make from f, the same values,
  // but that a table the bridge refuses as far larger than its bytes (or
  // beyond a 32-bit row count) has no rows here; throws as the bridge
  // fails otherwise (a channel count beyond the records', no memory).
  explicit RecordView(const oi_file &f);
  ~RecordView();
  RecordView(const RecordView &) = delete;
  RecordView &operator=(const RecordView &) = delete;

  const oi_fits &records() const { return oi_; }

 private:
  void release() noexcept;

  oi_fits oi_;
  ChannelArena arena_;
};

}  // namespace oi

#endif  // OIEXCHANGE_RECORD_VIEW_H
