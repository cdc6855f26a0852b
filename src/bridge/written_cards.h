// written_cards.h -- the header cards CFITSIO writes for the table
// writers, made without a file: the primary header it puts before the
// first table of a new file, fits_create_tbl's header of a binary table,
// and the keyword cards of fits_write_key, fits_write_record and
// fits_write_key_unit.  Each is made by CFITSIO's own card formatting and
// cleaned as CFITSIO cleans a card it writes, so that the model built
// from them writes the bytes write_oi_fits writes.  Internal header;
// never installed.
#ifndef OIEXCHANGE_BRIDGE_WRITTEN_CARDS_H
#define OIEXCHANGE_BRIDGE_WRITTEN_CARDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fits/fits_card.h"

namespace oi {

// The primary header of a file whose first HDU is a table: an empty
// array of 16-bit pixels that may be followed by extensions.
std::vector<Card> primary_cards();

// One column as fits_create_tbl takes it.
struct ColumnForm {
  const char *ttype;
  const char *tform;
  const char *tunit;  // "" for none
};

// Appends fits_create_tbl's header of a binary table of nrows rows of
// rowBytes bytes (NAXIS2 as it stands once the rows are written).
void append_table_cards(std::vector<Card> *pCards, std::uint64_t rowBytes, std::int64_t nrows,
                        const std::vector<ColumnForm> &columns, const char *extname);

// A keyword card as fits_write_key writes an integer, and a text (quoted,
// its quotes doubled, padded to 8 characters).
Card integer_card(const char *key, long long value, const char *comment);
Card text_card(const char *key, const char *text, const char *comment);
// A card of a value already in its text form, as fits_make_key and
// fits_write_record write it.
Card value_card(const char *key, const char *valueText, const char *comment);
// The card as fits_write_key_unit rewrites it: "[unit] " before its
// comment.
Card unit_card(const Card &card, const char *unit);

}  // namespace oi

#endif  // OIEXCHANGE_BRIDGE_WRITTEN_CARDS_H
