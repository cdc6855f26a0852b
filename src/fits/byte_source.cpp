// byte_source.cpp -- the model reader's sources of bytes.
//
// A regular file is read where it lies (pread of the pieces the reader
// asks for), so a read never holds a second copy of a table beside its
// columns.  A compressed file has no such place and is inflated whole into
// memory first, so that its integrity is known before any of it is
// parsed; inflating stops at the bound every reader of the library shares
// (inflate_limit: OI_MAX_INFLATE_FACTOR times the compressed size, or
// OI_MAX_INFLATED_BYTES, whichever is smaller), so a small hostile file
// cannot claim gigabytes.
//
// A stream has no end known in advance, so it is read as the reader asks
// for its bytes, and judged as they arrive: a first block that is no
// primary header ends the read at once, however much follows.  It is held
// to the same bounds: never read beyond OI_MAX_INFLATED_BYTES, and when it
// is compressed, never inflated to more than OI_MAX_INFLATE_FACTOR times
// the compressed bytes read so far.  The bytes of HDUs already read are
// let go, so a stream costs the memory of the HDU being read.
#include "fits/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fits/inflation.h"

namespace oi {

namespace {

class MemorySource : public ByteSource {
 public:
  // Borrowed bytes.
  MemorySource(const unsigned char *data, std::size_t size) : data_(data) {
    size_ = size;
  }
  // Bytes of its own.
  explicit MemorySource(Buffer &&owned) : owned_(std::move(owned)) {
    data_ = owned_.data();
    size_ = owned_.size();
  }
  const unsigned char *view(std::uint64_t offset, std::size_t,
                            Buffer &) override {
    return data_ + offset;
  }
  void read(std::uint64_t offset, std::size_t n, void *dst) override {
    if (n) std::memcpy(dst, data_ + offset, n);
  }

 private:
  Buffer owned_;
  const unsigned char *data_ = nullptr;
};

class FileSource : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd) { size_ = size; }
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource &) = delete;
  FileSource &operator=(const FileSource &) = delete;

  const unsigned char *view(std::uint64_t offset, std::size_t n,
                            Buffer &scratch) override {
    if (scratch.size() < n) scratch.resize(n);
    read(offset, n, scratch.data());
    return scratch.data();
  }
  void read(std::uint64_t offset, std::size_t n, void *dst) override {
    auto *p = static_cast<unsigned char *>(dst);
    while (n > 0) {
      const std::size_t chunk = std::min<std::size_t>(n, 1u << 30);
      const ssize_t got = ::pread(fd_, p, chunk, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0)
        fail(READ_ERROR, "cannot read at byte %llu: %s",
             static_cast<unsigned long long>(offset), std::strerror(errno));
      if (got == 0)
        fail(READ_ERROR, "the file ends at byte %llu, shorter than it was",
             static_cast<unsigned long long>(offset));
      p += got;
      offset += static_cast<std::uint64_t>(got);
      n -= static_cast<std::size_t>(got);
    }
  }

 private:
  int fd_;
};

constexpr std::size_t kChunk = 64 * 1024;
// The compressed bytes taken from a stream at a time: few enough that a
// first block is judged soon after it arrives.
constexpr std::size_t kPiece = 16 * 1024;

// A stdio stream's bytes as they come, after those already taken from it.
class RawArrivals : public ByteFeed {
 public:
  RawArrivals(std::FILE *in, Buffer &&head) : in_(in), head_(std::move(head)) {}
  std::size_t next(unsigned char *dst, std::size_t n) override {
    if (used_ < head_.size()) {
      const std::size_t k = std::min(n, head_.size() - used_);
      std::memcpy(dst, head_.data() + used_, k);
      used_ += k;
      if (used_ == head_.size()) head_.resize(0);
      return k;
    }
    const std::size_t got = std::fread(dst, 1, n, in_);
    if (got == 0 && std::ferror(in_))
      fail(READ_ERROR, "cannot read the stream: %s", std::strerror(errno));
    return got;
  }

 private:
  std::FILE *in_;
  Buffer head_;
  std::size_t used_ = 0;
};

// What gzip data inflate to (inflation.h), failing where inflating stops
// short of the end: from bytes in memory, bounded by their size, or from
// a stream, bounded by the compressed bytes read so far.
class Inflation : public ByteFeed {
 public:
  // The compressed bytes [data, data + size), which stay the caller's.
  Inflation(const unsigned char *data, std::size_t size) : inflater_(data, size) {}
  // The compressed bytes of a stream: head, already taken from it, then
  // the rest of in.
  Inflation(std::FILE *in, Buffer &&head)
      : raw_(new RawArrivals(in, std::move(head))),
        inflater_(*raw_, GzipInflater::kGrowingBound, kPiece) {}

  std::size_t next(unsigned char *dst, std::size_t n) override {
    const std::size_t got = inflater_.inflate(dst, n);
    inflater_.raise();
    return got;
  }

 private:
  std::unique_ptr<RawArrivals> raw_;  // where a stream's compressed bytes come from
  GzipInflater inflater_;
};

// Inflates every gzip member of [data, data + size) into memory.
Buffer inflate_all(const unsigned char *data, std::size_t size) {
  Inflation inflation(data, size);
  Buffer out;
  std::size_t used = 0;
  for (;;) {
    if (used == out.size())
      out.grow(std::max<std::size_t>(std::max<std::size_t>(4 * size, kChunk), 2 * used));
    const std::size_t got = inflation.next(out.data() + used, out.size() - used);
    if (got == 0) break;
    used += got;
  }
  out.resize(used);
  return out;
}

// A stream read as the reader asks for its bytes, block by block, never
// further than OI_MAX_INFLATED_BYTES: what the reader has let go is
// dropped, so a stream costs the memory of the HDU being read and no more.
class StreamSource : public ByteSource {
 public:
  StreamSource(std::unique_ptr<ByteFeed> arrivals, bool inflated)
      : arrivals_(std::move(arrivals)), inflated_(inflated) {}

  std::uint64_t reach(std::uint64_t end) override {
    if (end > kMost && !ended_)
      fail(MEMORY_ALLOCATION,
           "reading it would take more than %llu bytes of the stream, the most read from "
           "one (refused)",
           static_cast<unsigned long long>(kMost));
    // No more than asked for: a stream is judged on the bytes that have
    // arrived, without waiting for any beyond them.  The window grows with
    // what arrives, never far beyond it, whatever an HDU claims.
    while (size_ < end && !ended_) {
      const std::size_t held = window_.size();
      const std::size_t step = static_cast<std::size_t>(
          std::min<std::uint64_t>(end - size_, std::max(held, kChunk)));
      window_.grow(held + step);
      const std::size_t got = arrivals_->next(window_.data() + held, step);
      window_.truncate(held + got);
      size_ += got;
      ended_ = got == 0 || size_ == kMost;
    }
    return std::min(end, size_);
  }

  void verify() override {
    if (!inflated_) return;
    Buffer sink(kChunk);
    try {
      for (std::uint64_t seen = size_; !ended_ && seen < kMost;) {
        const std::size_t got = arrivals_->next(sink.data(), sink.size());
        seen += got;
        ended_ = got == 0;
      }
    } catch (Error &e) {
      if (e.status == DATA_DECOMPRESSION_ERR) throw;
    }
  }

  void release(std::uint64_t offset) override {
    offset = std::min(offset, size_);
    if (offset <= base_) return;
    begin_ += static_cast<std::size_t>(offset - base_);
    base_ = offset;
    // Moved down once what was let go outweighs what is kept, so that
    // dropping costs no more than the bytes read; the room is kept for the
    // next bytes, unless a large HDU took it.
    const std::size_t kept = window_.size() - begin_;
    if (begin_ >= kept) {
      if (kept) std::memmove(window_.data(), window_.data() + begin_, kept);
      if (window_.size() > (64u << 20))
        window_.resize(kept);
      else
        window_.truncate(kept);
      begin_ = 0;
    }
  }

  const unsigned char *view(std::uint64_t offset, std::size_t, Buffer &) override {
    return at(offset);
  }
  void read(std::uint64_t offset, std::size_t n, void *dst) override {
    if (n) std::memcpy(dst, at(offset), n);
  }

 private:
  const unsigned char *at(std::uint64_t offset) const {
    return window_.data() + begin_ + (offset - base_);
  }

  static constexpr std::uint64_t kMost = static_cast<std::uint64_t>(OI_MAX_INFLATED_BYTES);
  std::unique_ptr<ByteFeed> arrivals_;
  bool inflated_;            // the bytes are inflated from compressed ones
  Buffer window_;            // the bytes from base_ on, from window_[begin_]
  std::size_t begin_ = 0;
  std::uint64_t base_ = 0;   // the first byte not yet let go
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> open_path(const char *path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer.  Nothing but a regular file is read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    fail(FILE_NOT_OPENED, "cannot open: %s", std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    fail(FILE_NOT_OPENED, "cannot stat: %s", std::strerror(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(FILE_NOT_OPENED, "not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  auto file = std::make_unique<FileSource>(fd, size);
  unsigned char magic[2];
  if (size >= 2) {
    file->read(0, 2, magic);
    if (is_gzip(magic, 2)) {
      if (size > SIZE_MAX) fail(MEMORY_ALLOCATION, "too large to inflate");
      Buffer packed(static_cast<std::size_t>(size));
      file->read(0, packed.size(), packed.data());
      return std::make_unique<MemorySource>(inflate_all(packed.data(), packed.size()));
    }
  }
  return file;
}

std::unique_ptr<ByteSource> open_stream(std::FILE *in) {
  // Its first two bytes tell a compressed stream.
  Buffer head(2);
  std::size_t got = 0;
  while (got < 2) {
    const std::size_t k = std::fread(head.data() + got, 1, head.size() - got, in);
    if (k == 0) break;
    got += k;
  }
  if (got == 0 && std::ferror(in))
    fail(READ_ERROR, "cannot read the stream: %s", std::strerror(errno));
  head.resize(got);
  const bool packed = is_gzip(head.data(), head.size());
  if (packed)
    return std::make_unique<StreamSource>(std::make_unique<Inflation>(in, std::move(head)), true);
  return std::make_unique<StreamSource>(std::make_unique<RawArrivals>(in, std::move(head)),
                                        false);
}

std::unique_ptr<ByteSource> open_memory(const void *data, std::size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  if (is_gzip(p, size)) return std::make_unique<MemorySource>(inflate_all(p, size));
  return std::make_unique<MemorySource>(p, size);
}

}  // namespace oi
