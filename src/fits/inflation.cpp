// inflation.cpp -- inflating gzip data within the bound (inflation.h).
//
// zlib inflates one member at a time; at the end of one, whatever follows
// must be another member (its two magic bytes, which a refill never
// splits) or nothing.  Bytes in memory are handed to zlib where they lie,
// in pieces of at most UINT_MAX bytes; a feed's bytes pass through a
// buffer of one piece.
#include "fits/inflation.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/call_frame.h"

namespace oi {

namespace {

// Output is produced a megabyte at a time at most, so the bound is never
// passed by more than that before it is noticed.
constexpr std::size_t kStep = 1u << 20;

}  // namespace

bool is_gzip(const unsigned char *head, std::size_t n) {
  return n >= 2 && head[0] == 0x1f && head[1] == 0x8b;
}

std::uint64_t inflate_limit(std::uint64_t compressedBytes) {
  const auto cap = static_cast<std::uint64_t>(OI_MAX_INFLATED_BYTES);
  const std::uint64_t factor = OI_MAX_INFLATE_FACTOR;
  return compressedBytes >= cap / factor ? cap : compressedBytes * factor;
}

GzipInflater::GzipInflater(const unsigned char *data, std::size_t size)
    : inEnded_(true), limit_(inflate_limit(size)) {
  std::memset(&zs_, 0, sizeof zs_);
  started_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
  if (!started_) stop_ = Stop::NoMemory;
  zs_.next_in = const_cast<unsigned char *>(data);
  zs_.avail_in = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
  left_ = size - zs_.avail_in;
}

GzipInflater::GzipInflater(ByteFeed &feed, std::uint64_t limit, std::size_t piece)
    : feed_(&feed), piece_(std::max<std::size_t>(piece, 2)), limit_(limit) {
  std::memset(&zs_, 0, sizeof zs_);
  input_ = new unsigned char[piece_];
  started_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
  if (!started_) stop_ = Stop::NoMemory;
}

GzipInflater::~GzipInflater() {
  if (started_) inflateEnd(&zs_);
  delete[] input_;
}

std::uint64_t GzipInflater::bound() const {
  return limit_ != kGrowingBound ? limit_ : inflate_limit(taken_);
}

std::size_t GzipInflater::inflate(unsigned char *dst, std::size_t n) {
  n = std::min(n, kStep);
  zs_.next_out = dst;
  zs_.avail_out = static_cast<uInt>(n);
  while (zs_.avail_out == n && stop_ == Stop::None) {
    if (zs_.avail_in == 0) refill();
    const uInt in0 = zs_.avail_in, out0 = zs_.avail_out;
    const int rc = ::inflate(&zs_, Z_NO_FLUSH);
    taken_ += in0 - zs_.avail_in;
    produced_ += out0 - zs_.avail_out;
    check_bound();
    if (stop_ != Stop::None) break;
    if (rc == Z_STREAM_END) {
      // Another member may follow; anything else after the data is not
      // part of the file.
      if (zs_.avail_in < 2) refill();
      if (zs_.avail_in == 0)
        stop_ = Stop::End;
      else if (!is_gzip(zs_.next_in, zs_.avail_in))
        stop_ = Stop::NotMember;
      else if (inflateReset(&zs_) != Z_OK)
        stop_ = Stop::Corrupt;
    } else if (rc == Z_BUF_ERROR && zs_.avail_in == 0 && inEnded_ && left_ == 0) {
      stop_ = Stop::CutShort;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      stop_ = Stop::Corrupt;
      zmsg_ = zs_.msg;  // one of zlib's constant texts
    }
  }
  return n - zs_.avail_out;
}

// More compressed bytes after those still unread.  Bytes in memory lie
// together: the window handed to zlib grows over them.  A feed's unread
// bytes (fewer than 2 of them when this is called at the end of a member)
// move to the front of the buffer, and the feed fills the rest.
void GzipInflater::refill() {
  if (!feed_) {
    const std::size_t more = std::min<std::size_t>(left_, UINT_MAX - zs_.avail_in);
    zs_.avail_in += static_cast<uInt>(more);
    left_ -= more;
    return;
  }
  if (inEnded_) return;
  const std::size_t kept = zs_.avail_in;
  if (kept) std::memmove(input_, zs_.next_in, kept);
  std::size_t got = kept;
  while (got < 2) {
    const std::size_t k = feed_->next(input_ + got, piece_ - got);
    if (k == 0) {
      inEnded_ = true;
      break;
    }
    got += k;
  }
  zs_.next_in = input_;
  zs_.avail_in = static_cast<uInt>(got);
}

void GzipInflater::check_bound() {
  if (produced_ > bound()) stop_ = Stop::Beyond;
}

void GzipInflater::raise() const {
  switch (stop_) {
    case Stop::None:
    case Stop::End:
      return;
    case Stop::Corrupt:
      fail(DATA_DECOMPRESSION_ERR, "the compressed data are corrupt (%s)",
           zmsg_ ? zmsg_ : "inflate failed");
    case Stop::CutShort:
      fail(DATA_DECOMPRESSION_ERR, "the compressed data are cut short");
    case Stop::NotMember:
      fail(DATA_DECOMPRESSION_ERR,
           "the bytes after the compressed data are not compressed data");
    case Stop::NoMemory:
      fail(MEMORY_ALLOCATION, "cannot start inflating");
    case Stop::Beyond:
      if (limit_ != kGrowingBound)
        fail(MEMORY_ALLOCATION,
             "the compressed file inflates beyond %llu bytes (%d times its size, at most "
             "%llu)",
             static_cast<unsigned long long>(limit_), OI_MAX_INFLATE_FACTOR,
             static_cast<unsigned long long>(OI_MAX_INFLATED_BYTES));
      fail(MEMORY_ALLOCATION,
           "the compressed stream inflates beyond %llu bytes from its first %llu (%d times "
           "the compressed bytes read, at most %llu)",
           static_cast<unsigned long long>(inflate_limit(taken_)),
           static_cast<unsigned long long>(taken_), OI_MAX_INFLATE_FACTOR,
           static_cast<unsigned long long>(OI_MAX_INFLATED_BYTES));
  }
}

}  // namespace oi
