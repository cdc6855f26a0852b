// byte_source.h -- where the model reader gets a file's bytes from: a
// regular file read in place with pread, bytes in memory, a stream read as
// its bytes are asked for, or a gzip-compressed file inflated within a
// bound.
//
// The reader asks a source to reach the bytes it is about to look at
// before it allocates anything for them, so each HDU's extent is checked
// against the bytes really there.  Internal header; never installed.
#ifndef OIEXCHANGE_BYTE_SOURCE_H
#define OIEXCHANGE_BYTE_SOURCE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/buffer.h"
#include "base/call_frame.h"

namespace oi {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The bytes up to end, where the source holds them: the number of bytes
  // then at hand, end or (where the source ends first) all of them.  Only
  // bytes reached may be viewed or read.
  virtual std::uint64_t reach(std::uint64_t end) { return end < size_ ? end : size_; }
  // The bytes before offset will not be asked for again.
  virtual void release(std::uint64_t offset) { (void)offset; }
  // Where the bytes come inflated from a stream, inflates the rest of it
  // (within the bounds, keeping nothing) and fails as it does when the
  // compressed data are corrupt.  Called after the bytes reached failed
  // to make sense, to tell a corrupt stream from a bad file.
  virtual void verify() {}
  // n bytes at offset, which the caller has reached: a pointer into the
  // source's own memory, or into scratch once read.  Valid until the next
  // call with the same scratch, or the next reach or release.
  virtual const unsigned char *view(std::uint64_t offset, std::size_t n,
                                    Buffer &scratch) = 0;
  // Copies n bytes at offset, which the caller has reached, into dst.
  virtual void read(std::uint64_t offset, std::size_t n, void *dst) = 0;

 protected:
  std::uint64_t size_ = 0;  // the bytes the source holds
};

// The file at path, taken literally.  Refuses (FILE_NOT_OPENED) what is not
// a regular file without blocking on it; inflates gzip-compressed files.
std::unique_ptr<ByteSource> open_path(const char *path);
// The stream's bytes (inflated when compressed), read as they are reached
// and never beyond the bounds of oitypes.h (MEMORY_ALLOCATION, with a
// message, past them).
std::unique_ptr<ByteSource> open_stream(std::FILE *in);
// Bytes the caller keeps for the duration of the read (inflated when
// compressed, into memory of the source's own).
std::unique_ptr<ByteSource> open_memory(const void *data, std::size_t size);

}  // namespace oi

#endif  // OIEXCHANGE_BYTE_SOURCE_H
