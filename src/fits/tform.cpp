// tform.cpp -- reading a TFORM (tform.h).
#include "fits/tform.h"

#include <limits>

namespace oi {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

STATUS refuse(STATUS status, const char *why, const char **pWhy) {
  *pWhy = why;
  return status;
}

}  // namespace

// Writes *pTform only once every check has passed, so a refusal leaves it untouched; *pWhy is set
// only on refusal. For example, "1PE(20)" gives code P, heapCode E, heapMax 20, diskBytes 8 and
// memBytes 16.
STATUS parse_tform(const char *text, Tform *pTform, const char **pWhy) {
  const char *p = text;
  while (*p == ' ') ++p;
  // A missing count means 1, while a written 0 stays 0.
  std::uint64_t repeat = 1;
  if (*p >= '0' && *p <= '9') {
    repeat = 0;
    while (*p >= '0' && *p <= '9') {
      // Tested before each digit is added, so the multiplication by ten starts from at most 2^48
      // and cannot wrap.
      if (repeat > (UINT64_C(1) << 48))
        return refuse(BAD_TFORM, "repeat count too large", pWhy);
      repeat = repeat * 10 + static_cast<unsigned>(*p++ - '0');
    }
  }
  // At the end of the text the terminator matches no letter, so p never steps past it.
  const TformCode *code = tform_code(upper(*p));
  if (!code) return refuse(BAD_TFORM_DTYPE, "no such data type", pWhy);
  ++p;
  const TformCode *heapCode = nullptr;
  // -1 marks a maximum that was not given, as distinct from "(0)".
  std::int64_t heapMax = -1;
  if (code->type == OI_TYPE_VARLEN) {
    if (repeat > 1)
      return refuse(BAD_TFORM, "a variable-length column holds one descriptor", pWhy);
    heapCode = tform_code(upper(*p));
    if (!heapCode || heapCode->type == OI_TYPE_VARLEN)
      return refuse(BAD_TFORM, "no element type for the heap", pWhy);
    ++p;
    if (*p == '(') {
      ++p;
      std::int64_t v = 0;
      bool any = false;
      while (*p >= '0' && *p <= '9') {
        // The margin of 9 leaves room for whichever digit comes next.
        if (v > (INT64_MAX - 9) / 10) return refuse(BAD_TFORM, "maximum too large", pWhy);
        v = v * 10 + (*p++ - '0');
        any = true;
      }
      if (!any || *p++ != ')') return refuse(BAD_TFORM, "malformed maximum", pWhy);
      heapMax = v;
    }
  } else if (code->type == OI_TYPE_STRING) {
    // rAw: w is the width of the strings of an array of them.
    while (*p >= '0' && *p <= '9') ++p;
  }
  while (*p == ' ') ++p;
  if (*p != '\0') return refuse(BAD_TFORM, "unexpected text after the type", pWhy);
  // A count of 0 passes the earlier repeat > 1 test and is caught here.
  if (code->type == OI_TYPE_VARLEN && repeat == 0)
    return refuse(BAD_TFORM, "a variable-length column holds one descriptor", pWhy);

  constexpr const char *kTooWide = "a column's width does not fit in memory";
  std::uint64_t disk = 0, mem = 0;
  if (!disk_bytes(*code, repeat, &disk) || disk > std::numeric_limits<std::size_t>::max())
    return refuse(NUM_OVERFLOW, kTooWide, pWhy);
  // Bits stay packed in memory: 12X takes 2 bytes in both places.
  if (code->type == OI_TYPE_BIT)
    mem = disk;
  else if (__builtin_mul_overflow(repeat, code->memSize, &mem) ||
           mem > std::numeric_limits<std::size_t>::max())
    return refuse(NUM_OVERFLOW, kTooWide, pWhy);
  pTform->code = code;
  pTform->repeat = repeat;
  pTform->heapCode = heapCode;
  pTform->heapMax = heapMax;
  pTform->diskBytes = static_cast<std::size_t>(disk);
  pTform->memBytes = static_cast<std::size_t>(mem);
  return 0;
}

}  // namespace oi
