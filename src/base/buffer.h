// buffer.h -- blocks of bytes the library owns: column data, raw HDU
// data, heaps, bytes read from a file.  Internal; never installed.
#ifndef OIEXCHANGE_BASE_BUFFER_H
#define OIEXCHANGE_BASE_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace oi {


struct FreeBlock {
  void operator()(void *p) const { std::free(p); }
};

// A malloc block of bytes: column data, raw HDU data, heaps.  malloc's
// alignment serves every element type, so callers may view the bytes as
// arrays of their type.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t n) { resize(n); }
  Buffer(const Buffer &other) { *this = other; }
  Buffer &operator=(const Buffer &other) {
    if (this == &other) return *this;
    Buffer copy;
    copy.resize(other.size_);
    if (other.size_) std::memcpy(copy.data(), other.data(), other.size_);
    swap(copy);
    return *this;
  }
  Buffer(Buffer &&other) noexcept { swap(other); }
  Buffer &operator=(Buffer &&other) noexcept {
    Buffer gone;
    gone.swap(other);
    swap(gone);
    return *this;
  }

  unsigned char *data() { return p_.get(); }
  const unsigned char *data() const { return p_.get(); }
  std::size_t size() const { return size_; }

  // New bytes are left as they come (the caller fills them).
  void resize(std::size_t n) {
    if (n == size_ && n == capacity_) return;
    if (n == 0) {
      p_.reset();
      size_ = capacity_ = 0;
      return;
    }
    reallocate(n);
    size_ = n;
    if (n >= kHugeBytes) prefer_huge_pages();
  }
  // Grows to n bytes, taking room for more: a buffer appended to again and
  // again (a heap being filled) moves only now and then.
  void grow(std::size_t n) {
    if (n > capacity_) reallocate(std::max(n, 2 * capacity_));
    size_ = n;
  }
  // Grows or shrinks, zero-filling the new bytes.
  void resize_zeroed(std::size_t n) {
    const std::size_t old = size_;
    resize(n);
    if (n > old) std::memset(data() + old, 0, n - old);
  }
  // Shortens to n bytes (no more than it has) without moving anything.
  void truncate(std::size_t n) noexcept {
    if (n < size_) size_ = n;
  }
  // Hands the block to the caller, who frees it with free(); the buffer is
  // left empty.
  unsigned char *release() noexcept {
    size_ = capacity_ = 0;
    return p_.release();
  }
  void swap(Buffer &other) noexcept {
    std::swap(p_, other.p_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  // A column of megabytes is filled once, front to back: asking for huge
  // pages spares the read most of its page faults (with 4 kB pages, the
  // kernel's clearing of fresh pages is a third to two thirds of the read).
  // The whole huge pages inside the block get them; a block of 2 MB to a
  // few MB, common in files of a thousand channels, gains from it too.
  static constexpr std::size_t kHugeBytes = 2u << 20;
  void prefer_huge_pages();

  void reallocate(std::size_t n) {
    void *q = std::realloc(p_.get(), n);
    if (!q) throw std::bad_alloc();
    p_.release();
    p_.reset(static_cast<unsigned char *>(q));
    capacity_ = n;
  }

  std::unique_ptr<unsigned char, FreeBlock> p_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes allocated, size_ of them in use
};



}  // namespace oi

#endif  // OIEXCHANGE_BASE_BUFFER_H
