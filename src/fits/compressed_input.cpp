// compressed_input.cpp -- counting what a compressed file inflates to
// (compressed_input.h).
//
// Each form is inflated as a stream into a scratch buffer that is thrown
// away, so counting takes the time of one inflation and a fixed, small
// amount of memory.  gzip goes through the inflater the model reader uses
// (inflation.h), bzip2 through libbz2;
// Unix compress (LZW) is counted without producing its bytes at all: each
// code stands for the string of an earlier code and one byte more, so the
// length of every code is all the count needs.  A file made of several
// streams one after the other counts them all, which is at least what
// CFITSIO inflates.
#include "fits/compressed_input.h"

#include <bzlib.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>


namespace oi {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// An open file read front to back in chunks; closes itself.
class Input {
 public:
  explicit Input(const char *path)
      : fd_(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    struct stat st;
    // Only a regular file is measured: a FIFO or a device would block, or
    // never end, and is CFITSIO's to refuse or read.
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~Input() {
    if (fd_ >= 0) close(fd_);
  }
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }

  // Up to n bytes into buffer; 0 at the end of the file or on an error.
  std::size_t read_some(unsigned char *buffer, std::size_t n) {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

enum class Form { None, Gzip, Compress, Bzip2 };

// The compressed forms CFITSIO inflates, told by their first bytes as
// CFITSIO tells them.  (Zip archives, pack and LZH are refused by CFITSIO
// at once.)
Form form_of(const unsigned char *head, std::size_t n) {
  if (is_gzip(head, n)) return Form::Gzip;
  if (n >= 3 && head[0] == 0x1f && head[1] == 0x9d) return Form::Compress;
  if (n >= 3 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h')
    return Form::Bzip2;
  return Form::None;
}

// An open file's bytes after the first few, which were read to tell its
// form: those first, then the rest of the file.
class FileFeed : public ByteFeed {
 public:
  FileFeed(Input &in, const unsigned char *head, std::size_t n) : in_(in), n_(n) {
    std::memcpy(head_, head, n);
  }
  std::size_t next(unsigned char *dst, std::size_t n) override {
    if (used_ < n_) {
      const std::size_t k = std::min(n, n_ - used_);
      std::memcpy(dst, head_ + used_, k);
      used_ += k;
      return k;
    }
    return in_.read_some(dst, n);
  }

 private:
  Input &in_;
  unsigned char head_[4];
  std::size_t n_, used_ = 0;
};

// Counts a gzip file (every member, one after the other) as the model
// reader inflates it: through the same inflater, to the same stop.
std::uint64_t count_gzip(Input &in, const unsigned char *head, std::size_t n,
                         std::uint64_t limit) {
  FileFeed feed(in, head, n);
  GzipInflater inflater(feed, limit, kChunk);
  std::unique_ptr<unsigned char[]> output(new unsigned char[kChunk]);
  while (inflater.inflate(output.get(), kChunk) > 0) {
  }
  return inflater.produced();
}

// Counts a bzip2 file (every stream, one after the other).
std::uint64_t count_bzip2(Input &in, const unsigned char *head, std::size_t n,
                          std::uint64_t limit) {
  std::unique_ptr<char[]> input(new char[kChunk]);
  std::unique_ptr<char[]> output(new char[kChunk]);
  bz_stream b;
  std::memset(&b, 0, sizeof b);
  if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return 0;
  std::memcpy(input.get(), head, n);
  b.next_in = input.get();
  b.avail_in = static_cast<unsigned>(n);
  std::uint64_t total = 0;
  bool atEnd = false;
  while (total <= limit) {
    if (b.avail_in == 0 && !atEnd) {
      b.avail_in = static_cast<unsigned>(
          in.read_some(reinterpret_cast<unsigned char *>(input.get()), kChunk));
      b.next_in = input.get();
      atEnd = b.avail_in == 0;
    }
    b.next_out = output.get();
    b.avail_out = kChunk;
    const int result = BZ2_bzDecompress(&b);
    total += kChunk - b.avail_out;
    if (result == BZ_STREAM_END) {
      char *rest = b.next_in;
      unsigned left = b.avail_in;
      BZ2_bzDecompressEnd(&b);
      std::memset(&b, 0, sizeof b);
      if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return total;
      b.next_in = rest;
      b.avail_in = left;
      if (left == 0 && atEnd) break;
    } else if (result != BZ_OK || (atEnd && b.avail_in == 0 &&
                                   b.avail_out == kChunk)) {
      break;  // corrupt, or cut short
    }
  }
  BZ2_bzDecompressEnd(&b);
  return total;
}

// Counts a Unix compress (LZW) file as its decoders read it: codes of 9
// bits and up, packed from the low bit, in groups of eight codes; when the
// code width grows, or a CLEAR code (256, in block mode) empties the
// table, the rest of the current group is skipped.
class LzwCounter {
 public:
  LzwCounter(Input &in, const unsigned char *head, std::size_t n)
      : in_(in), buffer_(new unsigned char[kChunk + 4]) {
    std::memcpy(buffer_.get(), head, n);
    filled_ = n;
    atEnd_ = false;
  }

  std::uint64_t count(std::uint64_t limit) {
    if (filled_ < 3) return 0;
    const int maxbits = buffer_[2] & 0x1f;
    const bool block = buffer_[2] & 0x80;
    if (maxbits < 9 || maxbits > 16) return 0;  // no decoder takes it
    consumedBits_ = 3 * 8;
    origin_ = consumedBits_;
    const std::uint32_t maxmaxcode = 1u << maxbits;
    int bits = 9;
    std::uint32_t maxcode = (1u << bits) - 1;
    std::uint32_t next = block ? 257 : 256;  // the next free code
    std::int64_t old = -1;
    std::unique_ptr<std::uint32_t[]> length(new std::uint32_t[1u << 16]);
    for (std::uint32_t c = 0; c < 256; ++c) length[c] = 1;
    std::uint64_t total = 0;
    while (total <= limit) {
      if (next > maxcode) {
        skip_rest_of_group(bits);
        ++bits;
        maxcode = bits == maxbits ? maxmaxcode : (1u << bits) - 1;
      }
      std::uint32_t code;
      if (!read_code(bits, &code)) break;
      if (old < 0) {
        if (code >= 256) break;  // corrupt
        total += 1;
        old = code;
        continue;
      }
      if (code == 256 && block) {
        next = 256;
        skip_rest_of_group(bits);
        bits = 9;
        maxcode = (1u << bits) - 1;
        continue;
      }
      std::uint32_t len;
      if (code >= next) {
        if (code > next) break;  // corrupt
        len = length[old] + 1;   // the string of the last code, and its first byte
      } else {
        len = length[code];
      }
      total += len;
      if (next < maxmaxcode) length[next++] = length[old] + 1;
      old = code;
    }
    return total;
  }

 private:
  // The next `bits`-bit code, low bits first; false at the end of the file.
  bool read_code(int bits, std::uint32_t *pCode) {
    const std::uint64_t end = consumedBits_ + bits;
    while (end > 8 * (base_ + filled_)) {
      if (!refill()) return false;
    }
    std::uint32_t value = 0;
    const std::uint64_t first = consumedBits_ / 8 - base_;
    for (int i = 0; i < 3 && first + i < filled_; ++i)
      value |= static_cast<std::uint32_t>(buffer_[first + i]) << (8 * i);
    *pCode = (value >> (consumedBits_ % 8)) & ((1u << bits) - 1);
    consumedBits_ = end;
    return true;
  }

  // Moves to the end of the group of eight codes that began at origin_.
  void skip_rest_of_group(int bits) {
    const std::uint64_t group = 8u * bits;
    const std::uint64_t used = consumedBits_ - origin_;
    consumedBits_ = origin_ + (used + group - 1) / group * group;
    origin_ = consumedBits_;
  }

  // Keeps the bytes from the one holding consumedBits_ on, reads more.
  bool refill() {
    if (atEnd_) return false;
    std::uint64_t keepFrom = consumedBits_ / 8;
    if (keepFrom > base_ + filled_) keepFrom = base_ + filled_;
    const std::size_t drop = static_cast<std::size_t>(keepFrom - base_);
    std::memmove(buffer_.get(), buffer_.get() + drop, filled_ - drop);
    filled_ -= drop;
    base_ = keepFrom;
    const std::size_t got = in_.read_some(buffer_.get() + filled_, kChunk - filled_);
    if (got == 0) atEnd_ = true;
    filled_ += got;
    return got != 0;
  }

  Input &in_;
  std::unique_ptr<unsigned char[]> buffer_;  // file bytes [base_, base_ + filled_)
  std::uint64_t base_ = 0;
  std::size_t filled_ = 0;
  bool atEnd_ = false;
  std::uint64_t consumedBits_ = 0;  // bit position in the file
  std::uint64_t origin_ = 0;        // where the current group of codes began
};

// What an open file inflates to, counted up to limit + 1 at most.
std::uint64_t inflated(Input &in, std::uint64_t limit, bool *pCompressed) {
  *pCompressed = false;
  unsigned char head[3];
  std::size_t n = 0;
  while (n < sizeof head) {
    const std::size_t got = in.read_some(head + n, sizeof head - n);
    if (got == 0) break;
    n += got;
  }
  const Form form = form_of(head, n);
  *pCompressed = form != Form::None;
  switch (form) {
    case Form::Gzip:
      return count_gzip(in, head, n, limit);
    case Form::Bzip2:
      return count_bzip2(in, head, n, limit);
    case Form::Compress:
      return LzwCounter(in, head, n).count(limit);
    case Form::None:
      break;
  }
  return in.size();
}

}  // namespace

std::uint64_t inflated_size(const char *path, std::uint64_t limit,
                            bool *pCompressed) {
  bool compressed = false;
  Input in(path);
  const std::uint64_t size = in.ok() ? inflated(in, limit, &compressed) : 0;
  if (pCompressed) *pCompressed = compressed;
  return size;
}

}  // namespace oi
