// model_write.cpp -- writing the model as a FITS file.
//
// Each HDU is its header cards as the model holds them (END, then blanks to
// the block), and its data: a binary table's rows encoded back from the
// columns in blocks of about 1 MB, then the bytes before THEAP and the heap
// as read, then zeros to the block; any other HDU's bytes as stored.  An
// unedited file thus comes out as it went in, but for the fill of its
// blocks and any CHECKSUM / DATASUM, which are recomputed (when the header
// had them) so that they verify.
//
// A file is written atomically: as an unnamed file in the target's folder
// (O_TMPFILE; where the file system has none, under a temporary name
// there), flushed to the disk when it replaces a file (or when asked), its
// size checked, and only then given its name (by link, so that a file that
// appeared at the target meanwhile is never replaced unless asked).  A new
// file thus never has a name before it is complete, and a process killed
// while writing leaves nothing; a file that replaces another is named
// beside it only for the moment before the rename.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "fits/byte_order.h"
#include "model/model_internal.h"

namespace oi {

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::size_t kCacheBytes = 32 << 10;

// ---- Where bytes go ----

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const void *p, std::size_t n) = 0;
  std::uint64_t written() const { return written_; }

 protected:
  std::uint64_t written_ = 0;
};

class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(const void *p, std::size_t n) override {
    const auto *b = static_cast<const unsigned char *>(p);
    while (n > 0) {
      const ssize_t put = ::write(fd_, b, std::min<std::size_t>(n, 1u << 30));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) fail(WRITE_ERROR, "cannot write: %s", std::strerror(put < 0 ? errno : EIO));
      b += put;
      n -= static_cast<std::size_t>(put);
      written_ += static_cast<std::uint64_t>(put);
    }
  }

 private:
  int fd_;
};

class StreamSink : public Sink {
 public:
  explicit StreamSink(std::FILE *out) : out_(out) {}
  void write(const void *p, std::size_t n) override {
    if (n && std::fwrite(p, 1, n, out_) != n)
      fail(WRITE_ERROR, "cannot write to the stream: %s", std::strerror(errno));
    written_ += n;
  }

 private:
  std::FILE *out_;
};

// Bytes kept in memory, for a caller that wants the file as a block.
class MemorySink : public Sink {
 public:
  void write(const void *p, std::size_t n) override {
    if (!n) return;
    const std::size_t at = bytes_.size();
    bytes_.grow(at + n);
    std::memcpy(bytes_.data() + at, p, n);
    written_ += n;
  }
  Buffer &bytes() { return bytes_; }

 private:
  Buffer bytes_;
};

// The FITS checksum: a 32-bit ones' complement sum of the big-endian words
// of a byte stream, kept as two 16-bit halves whose carries are folded in
// at the end.
class Checksum : public Sink {
 public:
  void write(const void *p, std::size_t n) override {
    const auto *b = static_cast<const unsigned char *>(p);
    written_ += n;
    while (n > 0 && phase_ != 0) {
      part_[phase_++] = *b++;
      --n;
      if (phase_ == 4) {
        add(load_be32(part_));
        phase_ = 0;
      }
    }
    const std::size_t words = n / 4;
    std::uint64_t hi = hi_, lo = lo_;
    for (std::size_t i = 0; i < words; ++i) {
      const std::uint32_t w = load_be32(b + 4 * i);
      hi += w >> 16;
      lo += w & 0xffff;
    }
    hi_ = hi;
    lo_ = lo;
    b += 4 * words;
    n -= 4 * words;
    while (n-- > 0) part_[phase_++] = *b++;
  }
  std::uint32_t value() const {
    std::uint64_t hi = hi_, lo = lo_;
    while ((hi >> 16) || (lo >> 16)) {
      const std::uint64_t hc = hi >> 16, lc = lo >> 16;
      hi = (hi & 0xffff) + lc;
      lo = (lo & 0xffff) + hc;
    }
    return static_cast<std::uint32_t>((hi << 16) | lo);
  }

 private:
  void add(std::uint32_t w) {
    hi_ += w >> 16;
    lo_ += w & 0xffff;
  }
  std::uint64_t hi_ = 0, lo_ = 0;
  unsigned char part_[4] = {0, 0, 0, 0};
  unsigned phase_ = 0;
};

std::uint32_t add_sums(std::uint32_t a, std::uint32_t b) {
  std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  while (s >> 32) s = (s & 0xffffffffu) + (s >> 32);
  return static_cast<std::uint32_t>(s);
}

// ---- Encoding ----

void write_fill(Sink &sink, std::uint64_t bytes, unsigned char fill) {
  const std::uint64_t rem = bytes % kBlockSize;
  if (!rem) return;
  unsigned char pad[kBlockSize];
  std::memset(pad, fill, sizeof pad);
  sink.write(pad, static_cast<std::size_t>(kBlockSize - rem));
}

// Encodes nbytes of column c (a row, or a piece of a wide one) from the
// model into FITS bytes.
void encode_bytes(const oi_column &c, const unsigned char *src, unsigned char *dst,
                  std::size_t nbytes, std::int64_t element0) {
  switch (c.code->type) {
    case OI_TYPE_LOGICAL: {
      for (std::size_t i = 0; i < nbytes; ++i) dst[i] = src[i] ? 'T' : 'F';
      if (c.oddLogicals.empty()) break;
      auto it = std::lower_bound(
          c.oddLogicals.begin(), c.oddLogicals.end(), element0,
          [](const OddLogical &o, std::int64_t e) { return o.element < e; });
      const std::int64_t end = element0 + static_cast<std::int64_t>(nbytes);
      for (; it != c.oddLogicals.end() && it->element < end; ++it) {
        const std::size_t i = static_cast<std::size_t>(it->element - element0);
        if (src[i] == 0) dst[i] = it->raw;
      }
      break;
    }
    case OI_TYPE_VARLEN: {
      std::int64_t desc[2];
      std::memcpy(desc, src, sizeof desc);
      if (c.code->letter == 'P') {
        store_be32(dst, static_cast<std::uint32_t>(desc[0]));
        store_be32(dst + 4, static_cast<std::uint32_t>(desc[1]));
      } else {
        store_be64(dst, static_cast<std::uint64_t>(desc[0]));
        store_be64(dst + 8, static_cast<std::uint64_t>(desc[1]));
      }
      break;
    }
    default: {
      const std::size_t unit = swap_unit(*c.code);
      swap_copy_unit(unit, dst, src, nbytes / unit);
      break;
    }
  }
}

void encode_rows(const oi_hdu &h, unsigned char *block, std::int64_t row0, std::size_t nrows) {
  const std::size_t stride = h.rowLen;
  for (const auto &cp : h.columns) {
    const oi_column &c = *cp;
    if (c.rowBytes == 0) continue;
    const unsigned char *src = c.data.data() + static_cast<std::size_t>(row0) * c.rowBytes;
    unsigned char *dst = block + c.offset;
    const std::size_t unit = swap_unit(*c.code);
    if (c.repeat == 1 && c.code->type != OI_TYPE_VARLEN && unit == c.rowBytes) {
      switch (unit) {
        case 2: swap_scatter<2>(dst, stride, src, nrows); continue;
        case 4: swap_scatter<4>(dst, stride, src, nrows); continue;
        case 8: swap_scatter<8>(dst, stride, src, nrows); continue;
        default: break;
      }
    }
    const std::int64_t perRow = c.code->type == OI_TYPE_LOGICAL ? c.repeat : 0;
    for (std::size_t r = 0; r < nrows; ++r)
      encode_bytes(c, src + r * c.rowBytes, dst + r * stride, c.diskBytes,
                   (row0 + static_cast<std::int64_t>(r)) * perRow);
  }
  if (h.padBytes)
    for (std::size_t r = 0; r < nrows; ++r)
      std::memcpy(block + r * stride + (stride - h.padBytes),
                  h.padding.data() + (static_cast<std::size_t>(row0) + r) * h.padBytes,
                  h.padBytes);
}

void write_table_data(const oi_hdu &h, Sink &sink, Buffer &buffer) {
  if (h.rowLen > 0 && h.nrows > 0) {
    if (h.rowLen <= kBlockBytes) {
      // A block of rows, never more than the table has.
      const std::size_t perBlock = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(kBlockBytes / h.rowLen), h.nrows));
      const std::size_t perCache = std::max<std::size_t>(1, kCacheBytes / h.rowLen);
      if (buffer.size() < perBlock * h.rowLen) buffer.resize(perBlock * h.rowLen);
      for (std::int64_t r0 = 0; r0 < h.nrows;) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(perBlock), h.nrows - r0));
        for (std::size_t done = 0; done < n; done += perCache)
          encode_rows(h, buffer.data() + done * h.rowLen, r0 + static_cast<std::int64_t>(done),
                      std::min(perCache, n - done));
        sink.write(buffer.data(), n * h.rowLen);
        r0 += static_cast<std::int64_t>(n);
      }
    } else {
      if (buffer.size() < kBlockBytes) buffer.resize(kBlockBytes);
      for (std::int64_t r = 0; r < h.nrows; ++r) {
        for (const auto &cp : h.columns) {
          const oi_column &c = *cp;
          const unsigned char *src = c.data.data() + static_cast<std::size_t>(r) * c.rowBytes;
          const std::int64_t element0 = c.code->type == OI_TYPE_LOGICAL ? r * c.repeat : 0;
          for (std::size_t done = 0; done < c.diskBytes;) {
            const std::size_t n = std::min(kBlockBytes, c.diskBytes - done);
            encode_bytes(c, src + done, buffer.data(), n,
                         element0 + static_cast<std::int64_t>(done));
            sink.write(buffer.data(), n);
            done += n;
          }
        }
        if (h.padBytes)
          sink.write(h.padding.data() + static_cast<std::size_t>(r) * h.padBytes, h.padBytes);
      }
    }
  }
  sink.write(h.gap.data(), h.gap.size());
  sink.write(h.heap.data(), h.heap.size());
}

std::uint64_t data_bytes(const oi_hdu &h) {
  return static_cast<std::uint64_t>(oi_hdu_data_size(&h));
}

void write_data(const oi_hdu &h, Sink &sink, Buffer &buffer) {
  if (h.is_table())
    write_table_data(h, sink, buffer);
  else
    sink.write(h.raw.data(), h.raw.size());
  // ASCII tables are filled with blanks, all other data with zeros.
  write_fill(sink, data_bytes(h), h.type == OI_HDU_ASCII_TABLE ? ' ' : 0);
}

// A variable-length descriptor that points outside the heap, or cannot be
// stored in its form, must not reach a file.
void check_before_writing(const oi_hdu &h) {
  for (const auto &cp : h.columns) {
    const oi_column &c = *cp;
    if (!c.heapCode) continue;
    const bool p = c.code->letter == 'P';
    for (std::int64_t r = 0; r < h.nrows; ++r) {
      std::int64_t desc[2];
      std::memcpy(desc, c.data.data() + static_cast<std::size_t>(r) * 16, 16);
      // A P descriptor holds two unsigned 32-bit numbers; an empty array
      // may point anywhere (it is written back as it was read).
      const bool bad =
          (p && (desc[0] < 0 || desc[0] > UINT32_MAX || desc[1] < 0 || desc[1] > UINT32_MAX)) ||
          !array_in_heap(desc[0], desc[1], *c.heapCode, h.heap.size());
      if (bad)
        fail(BAD_HEAP_PTR, "HDU %d, column %s, row %lld: the array lies outside the heap",
             h.index + 1, c.ttype.c_str(), static_cast<long long>(r + 1));
    }
  }
}

// Replaces a string value in a copy of the cards, keeping the card's
// layout when the value has the same width (CHECKSUM), else remaking it;
// CONTINUE cards after it go (they would go on its value).
void set_string_card(std::vector<Card> &cards, std::size_t i, const std::string &value) {
  Card &c = cards[i];
  const bool alone = chain_end(cards, i) == i + 1;
  if (alone && c.type == OI_VALUE_STRING && c.value == value) return;
  if (alone && c.type == OI_VALUE_STRING && c.image[10] == '\'' &&
      c.value.size() == value.size() && c.image[11 + value.size()] == '\'') {
    std::memcpy(c.image + 11, value.data(), value.size());
    c.value = value;
    return;
  }
  std::string text;
  format_string(value, &text);
  Card made;
  // A comment a card cannot hold (bytes above ASCII, kept as read) is
  // left out of the remade card.
  if (!make_value_card(c.keyword, text, true, c.comment, true, &made) &&
      !make_value_card(c.keyword, text, true, "", true, &made))
    fail(BAD_KEYCHAR, "%s cannot be written", c.keyword.c_str());
  replace_chain(cards, i, std::move(made));
}

std::string header_bytes(const std::vector<Card> &cards) {
  std::string bytes;
  bytes.reserve((cards.size() / kCardsPerBlock + 1) * kBlockSize);
  for (const Card &c : cards) bytes.append(c.image, kCardSize);
  bytes.append("END");
  bytes.append(kCardSize - 3, ' ');
  bytes.append((kBlockSize - bytes.size() % kBlockSize) % kBlockSize, ' ');
  return bytes;
}

void write_hdu(const oi_hdu &h, Sink &sink, Buffer &buffer) {
  const int datasum = h.header.find("DATASUM");
  const int checksum = h.header.find("CHECKSUM");
  if (datasum < 0 && checksum < 0) {
    const std::string bytes = header_bytes(h.header.cards);
    sink.write(bytes.data(), bytes.size());
    write_data(h, sink, buffer);
    return;
  }
  // The data's sum comes first: DATASUM holds it, and CHECKSUM covers the
  // header with DATASUM in it.
  Checksum dataSum;
  write_data(h, dataSum, buffer);
  std::vector<Card> cards = h.header.cards;
  std::size_t at = static_cast<std::size_t>(checksum);
  if (datasum >= 0) {
    const std::size_t before = cards.size();
    set_string_card(cards, static_cast<std::size_t>(datasum), std::to_string(dataSum.value()));
    // CONTINUE cards that went with DATASUM move a CHECKSUM after it up.
    if (checksum > datasum) at -= before - cards.size();
  }
  if (checksum >= 0) {
    set_string_card(cards, at, "0000000000000000");
    Checksum headerSum;
    const std::string zeroed = header_bytes(cards);
    headerSum.write(zeroed.data(), zeroed.size());
    char ascii[17];
    ffesum(add_sums(headerSum.value(), dataSum.value()), 1, ascii);
    set_string_card(cards, at, std::string(ascii, 16));
  }
  const std::string bytes = header_bytes(cards);
  sink.write(bytes.data(), bytes.size());
  write_data(h, sink, buffer);
}

void write_all(const oi_file &f, Sink &sink) {
  for (const auto &h : f.hdus) check_before_writing(*h);
  Buffer buffer;
  for (const auto &h : f.hdus) write_hdu(*h, sink, buffer);
}

// ---- Atomic replacement ----

// The file being written, in the target's folder: an unnamed file
// (O_TMPFILE) where the file system has them, which nothing need remove
// whatever ends the process, given its name only once complete; else a
// file under a temporary name, removed unless it was given the target's.
class TempFile {
 public:
  TempFile(const std::string &dir, const std::string &base)
      : stem_(dir + "/." + base.substr(0, 200) + ".tmp-") {
#ifdef O_TMPFILE
    fd_ = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      // It is named through /proc, which must show it.
      std::snprintf(proc_, sizeof proc_, "/proc/self/fd/%d", fd_);
      struct stat own, shown;
      if (::fstat(fd_, &own) == 0 && ::stat(proc_, &shown) == 0 && own.st_ino == shown.st_ino &&
          own.st_dev == shown.st_dev)
        return;
      ::close(fd_);
      fd_ = -1;
    }
#endif
    proc_[0] = '\0';
    if (!name_beside()) {
      const int e = errno;
      fail(FILE_NOT_CREATED, "cannot create a file in %s: %s", dir.c_str(), std::strerror(e));
    }
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  int fd() const { return fd_; }
  bool unnamed() const { return proc_[0] && path_.empty(); }
  const std::string &path() const { return path_; }
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(WRITE_ERROR, "cannot close: %s", std::strerror(errno));
  }
  // The file now has its final name; nothing is left to remove.
  void kept() { path_.clear(); }

  // Gives the unnamed file the name path; false (errno set) when it
  // cannot, EEXIST when path exists.
  bool link_as(const char *path) {
    return ::linkat(AT_FDCWD, proc_, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
  }
  // Gives the file a temporary name beside the target (the unnamed file by
  // link, else a new file); false (errno set) when it cannot.
  bool name_beside() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    std::uint64_t seed = static_cast<std::uint64_t>(ts.tv_nsec) ^
                         (static_cast<std::uint64_t>(getpid()) << 32) ^
                         reinterpret_cast<std::uintptr_t>(this);
    for (int attempt = 0; attempt < 100; ++attempt) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%06llx",
                    static_cast<unsigned long long>((seed >> 40) & 0xffffff));
      const std::string path = stem_ + suffix;
      if (proc_[0] ? link_as(path.c_str())
                   : (fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                   0666)) >= 0) {
        path_ = path;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

 private:
  std::string stem_;   // the temporary names but their last characters
  std::string path_;   // the temporary name, while the file has one
  char proc_[40];      // the unnamed file as /proc shows it; "" for none
  int fd_ = -1;
};

void write_path(const oi_file &f, const char *path, unsigned flags) {
  const std::string target = path;
  if (target.empty()) fail(FILE_NOT_CREATED, "no file name given");
  const bool replace = flags & OI_WRITE_REPLACE;
  struct stat st;
  const bool exists = ::lstat(path, &st) == 0;
  // A link is never written through: what it points to may lie anywhere.
  if (exists && S_ISLNK(st.st_mode))
    fail(FILE_NOT_CREATED, "%s is a symbolic link (never written through)", path);
  if (exists && !S_ISREG(st.st_mode))
    fail(FILE_NOT_CREATED, "%s exists and is not a regular file", path);
  if (exists && !replace)
    fail(FILE_NOT_CREATED, "%s exists (it is replaced only when asked)", path);
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) fail(FILE_NOT_CREATED, "%s names a folder", path);

  TempFile temp(dir, base);
  if (exists) (void)::fchmod(temp.fd(), st.st_mode & 07777);
  FdSink sink(temp.fd());
  write_all(f, sink);
  // Replacing a file, the new bytes must be on the disk before the name
  // moves to them, or a crash could leave neither the old file nor the
  // new.  A new name loses nothing by waiting for the system's write-back
  // (as cp does), and a flush of each of many small files costs more than
  // writing them; OI_WRITE_SYNC asks for it anyway.
  bool sync = false;
  auto flush = [&] {
    if (::fsync(temp.fd()) != 0)
      fail(WRITE_ERROR, "cannot flush to the disk: %s", std::strerror(errno));
    sync = true;
  };
  if ((replace && exists) || (flags & OI_WRITE_SYNC)) flush();
  struct stat written;
  if (::fstat(temp.fd(), &written) != 0 ||
      static_cast<std::uint64_t>(written.st_size) != sink.written())
    fail(WRITE_ERROR, "the written file does not hold the %llu bytes written",
         static_cast<unsigned long long>(sink.written()));

  // The target may have changed since it was looked at: never put a file
  // over anything but a regular file, and one that appeared meanwhile is
  // replaced as one that was there, flushed first.
  bool present = false;
  auto look = [&] {
    present = replace && ::lstat(path, &st) == 0;
    if (present && !S_ISREG(st.st_mode))
      fail(FILE_NOT_CREATED, "%s exists and is not a regular file", path);
    if (present && !sync) flush();
  };
  look();

  if (temp.unnamed()) {
    // A new name is linked to the complete file at once; a replaced one
    // needs a name beside it for the rename, and only for that moment.
    if (!present && temp.link_as(path)) {
      try {
        temp.close();
      } catch (Error &) {
        ::unlink(path);  // the name given a moment ago, to a file not sound
        throw;
      }
    } else {
      if (errno != EEXIST && !present)
        fail(FILE_NOT_CREATED, "cannot create %s: %s", path, std::strerror(errno));
      if (!replace)
        fail(FILE_NOT_CREATED, "%s appeared while it was being written (left as it is)", path);
      look();
      if (!temp.name_beside())
        fail(FILE_NOT_CREATED, "cannot name the file beside %s: %s", path, std::strerror(errno));
      temp.close();
      if (::rename(temp.path().c_str(), path) != 0)
        fail(FILE_NOT_CREATED, "cannot rename into %s: %s", path, std::strerror(errno));
      temp.kept();
    }
  } else {
    temp.close();
    if (replace) {
      if (::rename(temp.path().c_str(), path) != 0)
        fail(FILE_NOT_CREATED, "cannot rename into %s: %s", path, std::strerror(errno));
      temp.kept();
    } else if (::link(temp.path().c_str(), path) == 0) {
      // The temporary name goes with the guard.
    } else if (errno == EEXIST) {
      fail(FILE_NOT_CREATED, "%s appeared while it was being written (left as it is)", path);
    } else {
      // A file system without hard links: a rename that refuses to
      // replace, or, where the file system has none either, a look just
      // before a plain rename (which a file appearing in between would
      // lose to).
      const int linkError = errno;
      if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, path, RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
          fail(FILE_NOT_CREATED, "%s appeared while it was being written (left as it is)", path);
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
          fail(FILE_NOT_CREATED, "cannot create %s: %s", path, std::strerror(errno));
        if (::lstat(path, &st) == 0)
          fail(FILE_NOT_CREATED, "%s appeared while it was being written (left as it is)", path);
        if (::rename(temp.path().c_str(), path) != 0)
          fail(FILE_NOT_CREATED, "cannot create %s: %s (linking failed: %s)", path,
               std::strerror(errno), std::strerror(linkError));
      }
      temp.kept();
    }
  }
  // Make the new name durable too; a folder that cannot be synced (some
  // file systems refuse) leaves the file itself complete.
  if (!sync) return;
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

}  // namespace oi

extern "C" {

STATUS oi_file_write(const oi_file *f, const char *path, unsigned flags,
                     STATUS *pStatus) noexcept {
  return oi::model_call_status("oi_file_write", pStatus, [&] {
    if (!f || !path) oi::fail(NULL_INPUT_PTR, "no file or no path given");
    try {
      oi::write_path(*f, path, flags);
    } catch (oi::Error &e) {
      if (e.message.find(path) == std::string::npos)
        e.message = std::string(path) + ": " + e.message;
      throw;
    }
  });
}

STATUS oi_file_write_stream(const oi_file *f, FILE *out, STATUS *pStatus) noexcept {
  return oi::model_call_status("oi_file_write_stream", pStatus, [&] {
    if (!f || !out) oi::fail(NULL_INPUT_PTR, "no file or no stream given");
    oi::StreamSink sink(out);
    oi::write_all(*f, sink);
    if (std::fflush(out) != 0 || std::ferror(out))
      oi::fail(WRITE_ERROR, "cannot write to the stream: %s", std::strerror(errno));
  });
}

STATUS oi_file_write_memory(const oi_file *f, void **pBytes, size_t *pSize,
                            STATUS *pStatus) noexcept {
  return oi::model_call_status("oi_file_write_memory", pStatus, [&] {
    if (!f || !pBytes || !pSize) oi::fail(NULL_INPUT_PTR, "no file or no place for the bytes");
    oi::MemorySink sink;
    oi::write_all(*f, sink);
    // Only now: a failure leaves the caller's pointers as they were.
    *pSize = sink.bytes().size();
    *pBytes = sink.bytes().release();
  });
}

}  // extern "C"
