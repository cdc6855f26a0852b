// header_guard.cpp -- the screen of raw header cards (its use on a file
// open in CFITSIO is records/cfitsio_guard.cpp).
//
// Each card is looked at on its own, in the order the header holds them,
// until the END card; the sizes that the mandatory keywords give together
// are looked at once the header has ended.
#include "fits/header_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fits/fits_card.h"


namespace oi {

namespace {

// Why a raw header card must not reach CFITSIO's header parser, or null.
// Both faults make CFITSIO misbehave before its caller can do anything:
//  - an unquoted TTYPEn value of 70 characters or more (up to a '/' or the
//    end of the card) is copied into a 70-byte field without a bound, and
//    the fortified C library aborts the process;
//  - a card whose keyword name holds bytes outside printable ASCII (found
//    on a mandatory card overwritten with binary bytes) makes CFITSIO go
//    on with values it never set.
// Neither is legal FITS: keyword names are printable ASCII and a column
// name is a quoted string.
const char *card_hazard(const char *card) {
  for (int i = 0; i < 8; ++i) {
    const unsigned char c = static_cast<unsigned char>(card[i]);
    if (c < 0x20 || c > 0x7e) return "keyword name is not ASCII text";
  }
  if (std::memcmp(card, "TTYPE", 5) != 0 || card[8] != '=') return nullptr;
  const char *value = card + 9, *end = card + kCardSize;
  while (value < end && *value == ' ') ++value;
  if (value == end || *value == '\'') return nullptr;
  const void *slash = std::memchr(value, '/', end - value);
  const char *stop = slash ? static_cast<const char *>(slash) : end;
  while (stop > value && stop[-1] == ' ') --stop;
  return stop - value >= 70 ? "column name is not a quoted string" : nullptr;
}

// The mandatory keywords that give the shape of an HDU's data.  CFITSIO
// sizes its tables and its data from them before anything can look at
// them: a TFIELDS of millions makes it allocate gigabytes for column
// descriptions, a negative NAXIS1 makes it read memory it never set.  The
// FITS standard allows only these values (sizes of at most 999 axes and
// columns, no negative size), and every card of these names must hold one,
// wherever in the header it stands.
struct Structural {
  const char *name;  // keyword, blank-padded to 8; NAXISn are matched apart
  STATUS status;
  std::int64_t min, max;
};
constexpr std::int64_t kLargest = INT64_MAX;
constexpr Structural kBitpix = {"BITPIX  ", BAD_BITPIX, -64, 64};
constexpr Structural kNaxis = {"NAXIS   ", BAD_NAXIS, 0, 999};
constexpr Structural kNaxisN = {"NAXISn  ", BAD_NAXES, 0, kLargest};
constexpr Structural kPcount = {"PCOUNT  ", BAD_PCOUNT, 0, kLargest};
constexpr Structural kGcount = {"GCOUNT  ", BAD_GCOUNT, 0, kLargest};
constexpr Structural kTfields = {"TFIELDS ", BAD_TFIELDS, 0, 999};
constexpr const Structural *kStructural[] = {&kBitpix, &kNaxis, &kPcount,
                                             &kGcount, &kTfields};

// The axis number n of a keyword NAXISn (1 to 999), or 0.
int axis_number(const char *card) {
  if (std::memcmp(card, "NAXIS", 5) != 0) return 0;
  int n = 0, i = 5;
  for (; i < 8 && card[i] >= '0' && card[i] <= '9'; ++i) n = n * 10 + (card[i] - '0');
  if (i == 5 || card[5] == '0') return 0;
  for (; i < 8; ++i)
    if (card[i] != ' ') return 0;
  return n;
}

// The integer value of a card, as FITS writes one: a value indicator in
// column 9, an optional sign and digits, then blanks up to the end of the
// card or a comment.  False for anything else, and for integers of more
// than 18 digits, which no size in a real file needs.
bool integer_value(const char *card, std::int64_t *pValue) {
  const char *p = card + 9, *end = card + kCardSize;
  if (card[8] != '=') return false;
  while (p < end && *p == ' ') ++p;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  const char *digits = p;
  std::int64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    if (p - digits == 18) return false;
    value = value * 10 + (*p - '0');
  }
  if (p == digits) return false;
  while (p < end && *p == ' ') ++p;
  if (p < end && *p != '/') return false;
  *pValue = negative ? -value : value;
  return true;
}

bool valid_bitpix(std::int64_t v) {
  return v == 8 || v == 16 || v == 32 || v == 64 || v == -32 || v == -64;
}

// a * b, or -1 when the product would pass kLargest (both not negative).
std::int64_t times(std::int64_t a, std::int64_t b) {
  if (a < 0 || b < 0) return -1;
  if (a != 0 && b > kLargest / a) return -1;
  return a * b;
}

}  // namespace

void HeaderScreen::look_at_structural(const char *card) {
  const Structural *key = nullptr;
  const int axis = axis_number(card);
  if (axis) {
    key = &kNaxisN;
  } else {
    for (const Structural *k : kStructural)
      if (std::memcmp(card, k->name, 8) == 0) key = k;
  }
  if (!key) return;
  std::int64_t value = 0;
  if (!integer_value(card, &value)) {
    refuse(card, key->status, "value is not an integer");
    return;
  }
  const bool valid = key == &kBitpix ? valid_bitpix(value)
                                     : value >= key->min && value <= key->max;
  if (!valid) {
    refuse(card, key->status, key == &kNaxisN || key == &kPcount ||
                                      key == &kGcount
                                  ? "size is negative"
                                  : "value is out of range");
    return;
  }
  // The first card of each name is the one a parser takes.
  if (axis) {
    if (!(axisSeen_[axis / 64] >> (axis % 64) & 1)) axis_[axis] = value;
    axisSeen_[axis / 64] |= std::uint64_t(1) << (axis % 64);
  } else if (key == &kBitpix && !bitpix_) {
    bitpix_ = value;
  } else if (key == &kNaxis && naxis_ < 0) {
    naxis_ = value;
  } else if (key == &kPcount && pcount_ < 0) {
    pcount_ = value;
  } else if (key == &kGcount && gcount_ < 0) {
    gcount_ = value;
  }
}

// Data bytes are |BITPIX| / 8 * GCOUNT * (PCOUNT + NAXIS1 * ... * NAXISn):
// a size that no 64-bit offset holds is no size at all, and parsers that
// multiply it out would wrap around.
void HeaderScreen::look_at_sizes() {
  if (refusal_.status) return;
  std::int64_t elements = naxis_ > 0 ? 1 : 0;
  for (int n = 1; n <= naxis_ && elements >= 0; ++n)
    if (axisSeen_[n / 64] >> (n % 64) & 1) elements = times(elements, axis_[n]);
  std::int64_t bytes = -1;
  if (elements >= 0 && elements <= kLargest - std::max<std::int64_t>(pcount_, 0))
    bytes = times(times(elements + std::max<std::int64_t>(pcount_, 0),
                        gcount_ < 0 ? 1 : gcount_),
                  bitpix_ ? (bitpix_ < 0 ? -bitpix_ : bitpix_) / 8 : 1);
  if (bytes < 0) refuse("NAXIS   ", BAD_NAXES, "data size does not fit 64 bits");
}

void HeaderScreen::refuse(const char *card, STATUS status, const char *why) {
  if (refusal_.status) return;
  refusal_.status = status;
  refusal_.why = why;
  for (int i = 0; i < 8; ++i)
    refusal_.keyword[i] = card[i] >= 0x20 && card[i] <= 0x7e ? card[i] : '?';
  refusal_.keyword[8] = '\0';
}

bool HeaderScreen::feed(const char *cards, std::size_t ncards) {
  for (std::size_t c = 0; c < ncards && !refusal_.status && !ended_; ++c) {
    const char *card = cards + kCardSize * c;
    if (std::memcmp(card, "END     ", 8) == 0) {
      ended_ = true;
      break;
    }
    if (const char *why = card_hazard(card))
      refuse(card, BAD_KEYCHAR, why);
    else
      look_at_structural(card);
  }
  if (ended_) look_at_sizes();
  return !refusal_.status && !ended_;
}

void HeaderScreen::bytes_end() {
  if (!ended_) refuse("END     ", NO_END, "header runs past the end of the file");
}

bool screen_cards(const char *cards, std::size_t ncards,
                  HeaderRefusal *pRefusal) {
  HeaderScreen screen;
  if (screen.feed(cards, ncards)) screen.bytes_end();
  if (pRefusal) *pRefusal = screen.refusal();
  return screen.refusal().status == 0;
}

void describe_refusal(const HeaderRefusal &refusal, int hdu, char *text,
                      std::size_t size) {
  std::snprintf(text, size, "HDU %d, card %.8s: %s", hdu, refusal.keyword,
                refusal.why);
}

}  // namespace oi
