// check_walks.h -- what three of the six checks find, as walks over any
// view of a table's rows: numbers that refer to no row of the table they
// refer to (check_targets_present, check_elements_present), and error
// bars below zero where the data are not flagged (check_flagging).
//
// The exported checks walk the revision-1 records with them (oicheck.cpp,
// through the sink of check_sink.h).  The validator walks the model's
// columns of the tables revision 2 added with the same walks
// (REV2_TARGET_PRESENT and REV2_STATION_PRESENT in validate_links.cpp,
// REV2_ERROR_NEGATIVE in validate_values.cpp), so that a check and its
// revision-2 rule find the same faults by the same test, in the same
// order.  Each caller says where a table's numbers, flags and errors lie,
// and what it makes of a breach.  Internal; never installed.
//
// A walk throws std::bad_alloc when the heap runs out (a NumberSet is
// made with new); the caller's frame turns that into its own status.
#ifndef OIEXCHANGE_CHECK_WALKS_H
#define OIEXCHANGE_CHECK_WALKS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

namespace oi {

// A set of numbers (target or station numbers).  Numbers read from a file
// are 16-bit and usually dense, so the set is a byte map over their range
// when that range is small next to their count: one probe is one byte,
// wherever the rows lie in memory.  Otherwise it is a hash of the values.
class NumberSet {
 public:
  // The n numbers each(0) ... each(n - 1); none when n is not positive.
  template <class Each>
  NumberSet(std::int64_t n, Each each) {
    if (n <= 0) return;
    std::int64_t min = each(0), max = min;
    for (std::int64_t i = 1; i < n; ++i) {
      const std::int64_t v = each(i);
      if (v < min) min = v;
      if (v > max) max = v;
    }
    // (The difference of any two int64 values fits in 64 unsigned bits.)
    const std::uint64_t span = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
    if (span < 16 * static_cast<std::uint64_t>(n) + 4096) {
      min_ = min;
      range_ = span + 1;
      bytes_.reset(new unsigned char[range_]());
      for (std::int64_t i = 0; i < n; ++i)
        bytes_[static_cast<std::uint64_t>(each(i)) - static_cast<std::uint64_t>(min)] = 1;
    } else {
      hash_.reset(new std::unordered_set<std::int64_t>());
      hash_->reserve(static_cast<std::size_t>(n));
      for (std::int64_t i = 0; i < n; ++i) hash_->insert(each(i));
    }
  }
  NumberSet(const NumberSet &) = delete;
  NumberSet &operator=(const NumberSet &) = delete;

  bool contains(std::int64_t v) const {
    if (bytes_) {
      const std::uint64_t i = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(min_);
      return i < range_ && bytes_[i];
    }
    return hash_ && hash_->count(v) != 0;
  }

 private:
  std::int64_t min_ = 0;
  std::uint64_t range_ = 0;
  std::unique_ptr<unsigned char[]> bytes_;
  std::unique_ptr<std::unordered_set<std::int64_t>> hash_;
};

// A number refers to a row of another table when that table has a row of
// that number.  Calls missing(r, value) for each number(r, k), row r of
// nrows and k of perRow, in that order, that `known` does not hold (none
// where known is null: the table referred to is not there).
template <class Number, class Missing>
void walk_missing_numbers(const NumberSet *known, std::int64_t nrows, std::int64_t perRow,
                          Number number, Missing missing) {
  for (std::int64_t r = 0; r < nrows; ++r)
    for (std::int64_t k = 0; k < perRow; ++k) {
      const std::int64_t value = number(r, k);
      if (known && known->contains(value)) continue;
      missing(r, value);
    }
}

// The flags and error bars of one row, as walk_negative_errors reads them:
// channel j is flagged when j < nflag and flag[j] is not 0; error[c][j] is
// the value of error column c at channel j.
struct ErrorRow {
  static constexpr int kMaxColumns = 2;
  const unsigned char *flag = nullptr;
  std::int64_t nflag = 0;
  const double *error[kMaxColumns] = {};
  int ncolumns = 0;
};

// Error bars are not negative where the data are not flagged (flagged data
// may hold anything).  For each row r of nrows that row(r, &errorRow)
// gives (false: a row with nothing to examine), and each of its nchannels
// channels that is not flagged, calls negative(r, j, c, value) for the
// first error column c whose value is below zero.  The comparison is an
// ordered one, so NaN and -0.0 pass.
template <class Row, class Negative>
void walk_negative_errors(std::int64_t nrows, std::int64_t nchannels, Row row,
                          Negative negative) {
  ErrorRow e;
  for (std::int64_t r = 0; r < nrows; ++r) {
    if (!row(r, &e)) continue;
    for (std::int64_t j = 0; j < nchannels; ++j) {
      if (j < e.nflag && e.flag[j]) continue;
      for (int c = 0; c < e.ncolumns; ++c) {
        const double value = e.error[c][j];
        if (value < 0.0) {
          negative(r, j, c, value);
          break;
        }
      }
    }
  }
}

}  // namespace oi

#endif  // OIEXCHANGE_CHECK_WALKS_H
