// byte_source.cpp -- the model reader's sources of bytes.
//
// A regular file is read where it lies (pread of the pieces the reader
// asks for), so a read never holds a second copy of a table beside its
// columns.  Streams and compressed files have no such place and are read
// whole into memory first; inflating stops at the bound every reader of
// the library shares (inflate_limit: OI_MAX_INFLATE_FACTOR times the
// compressed size, or OI_MAX_INFLATED_BYTES, whichever is smaller), so a
// small hostile file cannot claim gigabytes.
#include "byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "compressed_input.h"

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

// Inflates every gzip member of [data, data + size).
Buffer inflate_all(const unsigned char *data, std::size_t size) {
  const std::uint64_t limit = inflate_limit(size);
  Buffer out;
  out.resize(static_cast<std::size_t>(
      std::min<std::uint64_t>(limit, std::max<std::uint64_t>(4 * size, 1 << 16))));
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
    fail(MEMORY_ALLOCATION, "cannot start inflating");
  struct End {
    z_stream *zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  const unsigned char *in = data;
  std::size_t inLeft = size;
  std::uint64_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (produced >= limit)
        fail(MEMORY_ALLOCATION,
             "the compressed file inflates beyond %llu bytes (%d times its "
             "size, at most %llu)",
             static_cast<unsigned long long>(limit), OI_MAX_INFLATE_FACTOR,
             static_cast<unsigned long long>(OI_MAX_INFLATED_BYTES));
      out.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(limit, 2 * static_cast<std::uint64_t>(out.size()))));
    }
    zs.next_in = const_cast<unsigned char *>(in);
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(
        std::min<std::uint64_t>(out.size() - produced, UINT_MAX));
    const uInt availIn = zs.avail_in, availOut = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    in += availIn - zs.avail_in;
    inLeft -= availIn - zs.avail_in;
    produced += availOut - zs.avail_out;
    if (rc == Z_STREAM_END) {
      // Another member may follow; anything else after the data is not
      // part of the file.
      if (inLeft == 0) break;
      if (!is_gzip(in, inLeft))
        fail(DATA_DECOMPRESSION_ERR,
             "%zu bytes after the compressed data are not compressed data",
             inLeft);
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_BUF_ERROR && inLeft == 0 && zs.avail_out != 0)
      fail(DATA_DECOMPRESSION_ERR, "the compressed data are cut short");
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      fail(DATA_DECOMPRESSION_ERR, "the compressed data are corrupt (%s)",
           zs.msg ? zs.msg : "inflate failed");
  }
  out.resize(static_cast<std::size_t>(produced));
  return out;
}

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
  Buffer all;
  std::size_t used = 0;
  for (;;) {
    if (used == all.size()) all.resize(std::max<std::size_t>(1 << 16, 2 * used));
    const std::size_t got = std::fread(all.data() + used, 1, all.size() - used, in);
    used += got;
    if (got == 0) break;
  }
  if (std::ferror(in)) fail(READ_ERROR, "cannot read the stream: %s", std::strerror(errno));
  all.resize(used);
  if (is_gzip(all.data(), all.size()))
    return std::make_unique<MemorySource>(inflate_all(all.data(), all.size()));
  return std::make_unique<MemorySource>(std::move(all));
}

std::unique_ptr<ByteSource> open_memory(const void *data, std::size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  if (is_gzip(p, size)) return std::make_unique<MemorySource>(inflate_all(p, size));
  return std::make_unique<MemorySource>(p, size);
}

}  // namespace oi
