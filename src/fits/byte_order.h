// byte_order.h -- FITS data are big-endian; the model's columns are in the
// byte order of the machine.  These loops convert runs of elements either
// way; written as plain loops over fixed-size values, they vectorise.
// Internal header; never installed.
#ifndef OIEXCHANGE_BYTE_ORDER_H
#define OIEXCHANGE_BYTE_ORDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace oi {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndianHost = true;
#else
constexpr bool kBigEndianHost = false;
#endif

template <std::size_t N>
struct Word;
template <> struct Word<2> { using T = std::uint16_t; };
template <> struct Word<4> { using T = std::uint32_t; };
template <> struct Word<8> { using T = std::uint64_t; };

inline std::uint16_t swap_word(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t swap_word(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t swap_word(std::uint64_t v) { return __builtin_bswap64(v); }

// Copies n values of N bytes from src to dst, swapping each on a
// little-endian machine.  The same loop serves both directions.  The
// loops themselves are in byte_order.cpp, built for the vector units the
// machine has (chosen when the library loads).
void swap_copy_2(unsigned char *dst, const unsigned char *src, std::size_t n);
void swap_copy_4(unsigned char *dst, const unsigned char *src, std::size_t n);
void swap_copy_8(unsigned char *dst, const unsigned char *src, std::size_t n);
// The same for one value picked every `stride` bytes of src (a column of
// one element in rows of a table), stored contiguously in dst.
void swap_gather_2(unsigned char *dst, const unsigned char *src, std::size_t stride, std::size_t n);
void swap_gather_4(unsigned char *dst, const unsigned char *src, std::size_t stride, std::size_t n);
void swap_gather_8(unsigned char *dst, const unsigned char *src, std::size_t stride, std::size_t n);
// And the other way: contiguous values of src spread every `stride` bytes
// of dst.
void swap_scatter_2(unsigned char *dst, std::size_t stride, const unsigned char *src, std::size_t n);
void swap_scatter_4(unsigned char *dst, std::size_t stride, const unsigned char *src, std::size_t n);
void swap_scatter_8(unsigned char *dst, std::size_t stride, const unsigned char *src, std::size_t n);

template <std::size_t N>
inline void swap_copy(unsigned char *dst, const unsigned char *src, std::size_t n) {
  if (kBigEndianHost) {
    std::memcpy(dst, src, n * N);
    return;
  }
  if (N == 2) swap_copy_2(dst, src, n);
  if (N == 4) swap_copy_4(dst, src, n);
  if (N == 8) swap_copy_8(dst, src, n);
}
template <std::size_t N>
inline void swap_gather(unsigned char *dst, const unsigned char *src, std::size_t stride,
                        std::size_t n) {
  if (N == 2) swap_gather_2(dst, src, stride, n);
  if (N == 4) swap_gather_4(dst, src, stride, n);
  if (N == 8) swap_gather_8(dst, src, stride, n);
}
template <std::size_t N>
inline void swap_scatter(unsigned char *dst, std::size_t stride, const unsigned char *src,
                         std::size_t n) {
  if (N == 2) swap_scatter_2(dst, stride, src, n);
  if (N == 4) swap_scatter_4(dst, stride, src, n);
  if (N == 8) swap_scatter_8(dst, stride, src, n);
}

// Runtime choice of the unit (1, 2, 4 or 8 bytes).
inline void swap_copy_unit(std::size_t unit, unsigned char *dst,
                           const unsigned char *src, std::size_t n) {
  switch (unit) {
    case 2: swap_copy<2>(dst, src, n); break;
    case 4: swap_copy<4>(dst, src, n); break;
    case 8: swap_copy<8>(dst, src, n); break;
    default: std::memcpy(dst, src, n * unit); break;
  }
}

inline std::uint16_t load_be16(const unsigned char *p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t load_be32(const unsigned char *p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
         (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline std::uint64_t load_be64(const unsigned char *p) {
  return (std::uint64_t(load_be32(p)) << 32) | load_be32(p + 4);
}
inline void store_be32(unsigned char *p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline void store_be64(unsigned char *p, std::uint64_t v) {
  store_be32(p, static_cast<std::uint32_t>(v >> 32));
  store_be32(p + 4, static_cast<std::uint32_t>(v));
}

}  // namespace oi

#endif  // OIEXCHANGE_BYTE_ORDER_H
