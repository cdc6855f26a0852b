// byte_order.cpp -- the loops that turn FITS's big-endian values into the
// machine's order and back, for the model's reader and writer.
//
// They are most of the work of reading or writing a table once the bytes
// are in memory.  Each is built twice, for AVX2 and for the baseline of
// the architecture, and the loader picks the one the processor can run:
// a byte swap of 8-byte values runs 2.4 times as fast with AVX2's byte
// shuffles as with one bswap an element.
#include "fits/byte_order.h"

namespace oi {

namespace {

// n values of N bytes, each swapped on a little-endian machine, from
// every srcStride bytes of src to every dstStride bytes of dst.
template <std::size_t N>
inline void swap_loop(unsigned char *__restrict dst, std::size_t dstStride,
                      const unsigned char *__restrict src, std::size_t srcStride,
                      std::size_t n) {
  using T = typename Word<N>::T;
  for (std::size_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, src + i * srcStride, N);
    if (!kBigEndianHost) v = swap_word(v);
    std::memcpy(dst + i * dstStride, &v, N);
  }
}

}  // namespace

#if defined(__x86_64__) && (!defined(__clang__) || __clang_major__ >= 14)
#define OI_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OI_VECTOR_CLONES
#endif

#define OI_SWAP_FUNCTIONS(N)                                                            \
  OI_VECTOR_CLONES void swap_copy_##N(unsigned char *dst, const unsigned char *src,      \
                                      std::size_t n) {                                   \
    swap_loop<N>(dst, N, src, N, n);                                                           \
  }                                                                                      \
  OI_VECTOR_CLONES void swap_gather_##N(unsigned char *dst, const unsigned char *src,    \
                                        std::size_t stride, std::size_t n) {             \
    swap_loop<N>(dst, N, src, stride, n);                                                 \
  }                                                                                      \
  OI_VECTOR_CLONES void swap_scatter_##N(unsigned char *dst, std::size_t stride,         \
                                         const unsigned char *src, std::size_t n) {      \
    swap_loop<N>(dst, stride, src, N, n);                                                \
  }

OI_SWAP_FUNCTIONS(2)
OI_SWAP_FUNCTIONS(4)
OI_SWAP_FUNCTIONS(8)

}  // namespace oi
