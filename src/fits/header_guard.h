// header_guard.h -- the look at a raw FITS header before anything parses it.
//
// CFITSIO parses a header as soon as it moves to an HDU, and a few
// malformed headers make it overrun its own buffers, act on values it
// never set, or allocate gigabytes.  Every reader therefore screens the
// raw cards of a header first and refuses the header with a status when
// it is one that no parser should be handed:
//  - a keyword name of bytes outside printable ASCII (BAD_KEYCHAR);
//  - an unquoted TTYPEn value of 70 characters or more (BAD_KEYCHAR);
//  - a BITPIX, NAXIS, NAXISn, PCOUNT, GCOUNT or TFIELDS card whose value is
//    no integer or one the FITS standard forbids (NAXIS and TFIELDS beyond
//    0..999, a negative size, another BITPIX), or sizes whose product no
//    64-bit offset holds (BAD_BITPIX, BAD_NAXIS, BAD_NAXES, ...);
//  - a header that the file ends inside, before its END card (NO_END).
// The screen works on bare bytes (80-byte cards, first card first), so the
// file model's reader, which parses cards itself, applies exactly the same
// rules; header_is_safe (records/cfitsio_guard.h) applies it to a header
// of a file open in CFITSIO, before CFITSIO parses it.  Internal; never installed.
#ifndef OIEXCHANGE_HEADER_GUARD_H
#define OIEXCHANGE_HEADER_GUARD_H

#include <cstddef>
#include <cstdint>

#include "oitypes.h"

namespace oi {

// Why a header was refused.
struct HeaderRefusal {
  STATUS status = 0;          // the CFITSIO code to fail with; 0: not refused
  const char *why = nullptr;  // static text, as "column name is not ..."
  char keyword[9] = "";       // the card's keyword, bytes outside ASCII as '?'
};

// Screens a header card by card.  Feed its cards in order, in as many
// pieces as convenient; the screen stops looking at the END card.  A
// header must end, with its END card, within the file: call bytes_end()
// when the file's bytes end before the screen has had enough.
class HeaderScreen {
 public:
  // Looks at the next ncards cards (80 bytes each).  False once the screen
  // needs no more cards: the header is refused, or its END card was met.
  bool feed(const char *cards, std::size_t ncards);

  // The file holds no further whole card: refuses a header not yet ended.
  void bytes_end();

  // Whether the END card was met.
  bool ended() const { return ended_; }

  // The verdict on the cards fed so far; status 0 when nothing was refused.
  const HeaderRefusal &refusal() const { return refusal_; }

 private:
  void refuse(const char *card, STATUS status, const char *why);
  void look_at_structural(const char *card);
  void look_at_sizes();

  HeaderRefusal refusal_;
  bool ended_ = false;
  // The first value of each mandatory size keyword; -1 (0 for BITPIX)
  // while no card of that name has been met.
  std::int64_t bitpix_ = 0, naxis_ = -1, pcount_ = -1, gcount_ = -1;
  std::int64_t axis_[1000];         // NAXISn, valid where axisSeen_ says so
  std::uint64_t axisSeen_[16] = {};  // bit n: an NAXISn card was met
};

// The screen over a whole header at once: ncards cards of 80 bytes, from
// the header's first card to the end of the file's bytes or beyond its END
// card (cards past END are not looked at).  True when the header may be
// parsed; otherwise false, and *pRefusal (when given) says why.
bool screen_cards(const char *cards, std::size_t ncards,
                  HeaderRefusal *pRefusal);

// The message of a refusal of the header of HDU number `hdu`: the HDU, the
// card and the reason, in at most size bytes of text.
void describe_refusal(const HeaderRefusal &refusal, int hdu, char *text,
                      std::size_t size);

}  // namespace oi

#endif  // OIEXCHANGE_HEADER_GUARD_H
