// inflation.h -- inflating gzip data: every member, one after the other,
// within the bound of oitypes.h on what compressed input may inflate to.
//
// This is the library's one use of zlib.  The count that decides whether
// CFITSIO may open a compressed file (compressed_input.h) and the model
// reader's sources of bytes (byte_source.h) both inflate through
// GzipInflater, so the bytes the library counts before CFITSIO inflates a
// file are the bytes it reads itself, stopping at the same point for the
// same reason: the end of the last member, corrupt or cut-short data,
// bytes after the data that are no member, or the bound.  Internal; never
// installed.
#ifndef OIEXCHANGE_FITS_INFLATION_H
#define OIEXCHANGE_FITS_INFLATION_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "oitypes.h"

namespace oi {

// The most a compressed input of compressedBytes may inflate to:
// OI_MAX_INFLATE_FACTOR times as much, and at most OI_MAX_INFLATED_BYTES.
std::uint64_t inflate_limit(std::uint64_t compressedBytes);

// Whether n bytes begin as a gzip member does.
bool is_gzip(const unsigned char *head, std::size_t n);

// Bytes that arrive in order: a stream's, a file's, an inflation's.
class ByteFeed {
 public:
  virtual ~ByteFeed() = default;
  // Up to n bytes into dst; 0 only at the end.  May throw Error (a read
  // that fails).
  virtual std::size_t next(unsigned char *dst, std::size_t n) = 0;
};

class GzipInflater {
 public:
  // Why inflating stopped.
  enum class Stop {
    None,         // not yet
    End,          // the last member ended with the input
    Corrupt,      // the data are no gzip data from some point on
    CutShort,     // the input ends inside a member
    NotMember,    // the bytes after a member are not another one
    Beyond,       // the bound is passed
    NoMemory,     // zlib could not start
  };

  // The compressed bytes [data, data + size), which stay the caller's;
  // bounded by inflate_limit(size).
  GzipInflater(const unsigned char *data, std::size_t size);
  // The compressed bytes that feed delivers, taken piece bytes at a time
  // (at least 2).  Bounded by limit or, where limit is kGrowingBound, by
  // the bound of the compressed bytes taken so far, for an input whose
  // size is not known in advance: at no point has it inflated to more
  // than a file of the bytes read so far could.
  GzipInflater(ByteFeed &feed, std::uint64_t limit, std::size_t piece);
  ~GzipInflater();
  GzipInflater(const GzipInflater &) = delete;
  GzipInflater &operator=(const GzipInflater &) = delete;

  static constexpr std::uint64_t kGrowingBound = UINT64_MAX;

  // Inflates up to n bytes into dst: the number of bytes produced, more
  // than 0 until inflating stops.  The bytes of the call that stops it
  // are counted and returned too.  The bound is checked after every
  // megabyte at most.
  std::size_t inflate(unsigned char *dst, std::size_t n);

  Stop stop() const { return stop_; }
  // Whether inflating stopped short of the end of the last member.
  bool failed() const { return stop_ != Stop::None && stop_ != Stop::End; }
  // Throws the Error of a failed inflation: DATA_DECOMPRESSION_ERR for
  // data that are not whole gzip data, MEMORY_ALLOCATION beyond the bound
  // or when zlib could not start.  Nothing when it has not failed.
  void raise() const;

  std::uint64_t produced() const { return produced_; }
  std::uint64_t bound() const;

 private:
  void refill();
  void check_bound();

  z_stream zs_;
  bool started_ = false;
  ByteFeed *feed_ = nullptr;    // where the compressed bytes come from, or null
  unsigned char *input_ = nullptr;  // a feed's compressed bytes being inflated
  std::size_t piece_ = 0;
  std::size_t left_ = 0;        // bytes in memory not yet handed to zlib
  bool inEnded_ = false;        // no compressed bytes come after those in hand
  std::uint64_t limit_ = 0;     // the fixed bound, or kGrowingBound
  std::uint64_t taken_ = 0;     // compressed bytes inflated so far
  std::uint64_t produced_ = 0;  // bytes inflated so far
  Stop stop_ = Stop::None;
  const char *zmsg_ = nullptr;  // zlib's reason for corrupt data
};

}  // namespace oi

#endif  // OIEXCHANGE_FITS_INFLATION_H
