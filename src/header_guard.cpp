// header_guard.cpp -- the screen of raw header cards, and its use on the
// headers of a file open in CFITSIO.
//
// Each card is looked at on its own, in the order the header holds them,
// until the END card.
#include "header_guard.h"

#include <cstdio>
#include <cstring>

#include "fits_file.h"

// CFITSIO's raw read at its current byte position (from its internal
// header); ffmbyt, which sets that position, is in the public one.
extern "C" int ffgbyt(fitsfile *fptr, LONGLONG nbytes, void *buffer,
                      int *status);

namespace oi {

namespace {

constexpr std::size_t kCard = 80;
constexpr int kCardsPerBlock = 36;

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
  const char *value = card + 9, *end = card + kCard;
  while (value < end && *value == ' ') ++value;
  if (value == end || *value == '\'') return nullptr;
  const void *slash = std::memchr(value, '/', end - value);
  const char *stop = slash ? static_cast<const char *>(slash) : end;
  while (stop > value && stop[-1] == ' ') --stop;
  return stop - value >= 70 ? "column name is not a quoted string" : nullptr;
}

}  // namespace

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
    const char *card = cards + kCard * c;
    if (std::memcmp(card, "END     ", 8) == 0) {
      ended_ = true;
      break;
    }
    if (const char *why = card_hazard(card)) refuse(card, BAD_KEYCHAR, why);
  }
  return !refusal_.status && !ended_;
}

bool screen_cards(const char *cards, std::size_t ncards,
                  HeaderRefusal *pRefusal) {
  HeaderScreen screen;
  screen.feed(cards, ncards);
  if (pRefusal) *pRefusal = screen.refusal();
  return screen.refusal().status == 0;
}

bool header_is_safe(fitsfile *fptr, LONGLONG start, int hdu, STATUS *pStatus) {
  char block[kCardsPerBlock * kCard];
  HeaderScreen screen;
  bool more = true;
  fits_write_errmark();
  for (LONGLONG pos = start; more; pos += sizeof block) {
    STATUS status = 0;
    int cards = kCardsPerBlock;
    ffmbyt(fptr, pos, 0, &status);
    ffgbyt(fptr, sizeof block, block, &status);
    if (status) {
      // CFITSIO parses the cards of a last block that the file holds only
      // in part: look at them one by one.
      for (cards = 0; cards < kCardsPerBlock; ++cards) {
        status = 0;
        ffmbyt(fptr, pos + kCard * cards, 0, &status);
        ffgbyt(fptr, kCard, block + kCard * cards, &status);
        if (status) break;
      }
    }
    more = screen.feed(block, cards) && cards == kCardsPerBlock;
  }
  fits_clear_errmark();
  const HeaderRefusal &refusal = screen.refusal();
  if (!refusal.status) return true;
  char message[FLEN_ERRMSG];
  std::snprintf(message, sizeof message, "HDU %d, card %.8s: %s", hdu,
                refusal.keyword, refusal.why);
  fail(pStatus, refusal.status, message);
  return false;
}

}  // namespace oi
