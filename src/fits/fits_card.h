// fits_card.h -- one 80-character header card: reading it into keyword,
// value type, value text and comment, and making new cards whose values
// read back exactly.
//
// A card is kept as the 80 characters it was read as (they are what is
// written back); the parsed parts are derived from those characters once.
// Internal header; never installed.
#ifndef OIEXCHANGE_FITS_CARD_H
#define OIEXCHANGE_FITS_CARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "oitypes.h"

namespace oi {

constexpr std::size_t kCardSize = 80;
constexpr std::size_t kBlockSize = 2880;
constexpr std::size_t kCardsPerBlock = kBlockSize / kCardSize;

struct Card {
  char image[kCardSize + 1];  // the card as written, NUL-terminated
  std::string keyword;        // name; after "HIERARCH " for HIERARCH cards
  oi_value_type type = OI_VALUE_NONE;
  std::string value;          // strings unquoted, '' undoubled, trailing
                              // blanks removed; other values as written
  std::string comment;        // after the '/', blanks around it removed;
                              // a commentary card's text from column 9
  bool hierarch = false;
  // A string continued on CONTINUE cards, joined when first asked for.
  mutable std::string longValue;
};

// Parses 80 characters (not NUL-terminated) into a card.
Card parse_card(const char *image);

// True for the END card.
bool is_end_card(const char *image);

// A keyword a card can carry as written: up to 8 characters of A-Z, 0-9,
// '-' and '_'.  Longer names, or names with blanks, need HIERARCH.
bool is_standard_keyword(const std::string &key);
// A name the library writes on a HIERARCH card: words of the characters
// of a standard keyword, separated by single blanks ("ESO DET DIT").
bool is_hierarch_keyword(const std::string &key);

// Value texts as they stand in a card.  Each returns false (and leaves
// *pText alone) when the value cannot be written so that it reads back as
// given: a string with characters outside printable ASCII, a double that
// is not finite.
bool format_string(const std::string &s, std::string *pText);
std::string format_int(std::int64_t v);
bool format_double(double v, std::string *pText);
inline std::string format_logical(bool v) { return v ? "T" : "F"; }

// Builds a value card.  valueText is the value as it stands in the card
// (from the format_* functions); numbers and logicals are right-justified
// to column 30 when they fit, as the fixed format has it.  With
// cutComment, a comment that does not fit is shortened (for comments the
// library keeps rather than ones a caller gives); otherwise, and whenever
// the value itself does not fit, the result is false.
bool make_value_card(const std::string &key, const std::string &valueText,
                     bool isString, const std::string &comment,
                     bool cutComment, Card *pCard);

// Builds a card from raw text of up to 80 characters, padded with blanks;
// false when the text is longer or holds characters outside printable
// ASCII.
bool make_raw_card(const std::string &text, Card *pCard);

// Rewrites the keyword of a card in place (same length class: the name of
// a standard card, up to 8 characters), keeping value and comment.
void rename_card(Card *pCard, const std::string &key);

// ---- Long strings: a value that goes on over CONTINUE cards ----
//
// A string value that ends in '&' goes on in the value of the CONTINUE
// card after it, and on while each of them ends in '&'.  Readers differ on
// which CONTINUE cards a value takes: some join every CONTINUE card that
// follows a card to it, whatever that card's value ends in.  So a card and
// the CONTINUE cards right after it make one chain, which is replaced or
// removed whole: a CONTINUE card left behind would go on the value of the
// card that then stands before it, and new cards go after a chain, never
// inside it.

// One past the last card of the chain that starts at cards[i].
std::size_t chain_end(const std::vector<Card> &cards, std::size_t i);
// The value of cards[i] with the rest it goes on to: while the string so
// far ends in '&' and a CONTINUE card holding a string comes next, the '&'
// goes and that card's value is appended.
std::string joined_string(const std::vector<Card> &cards, std::size_t i);
// Replaces the chain that starts at cards[i] with card.
void replace_chain(std::vector<Card> &cards, std::size_t i, Card card);
// Removes the chain that starts at cards[i].
void erase_chain(std::vector<Card> &cards, std::size_t i);

// Converts a value text of type INTEGER or FLOAT: false when it does not
// convert or is out of range (*pOverflow set for the latter).
bool parse_int(const std::string &text, std::int64_t *pValue, bool *pOverflow);
bool parse_double(const std::string &text, double *pValue, bool *pOverflow);

}  // namespace oi

#endif  // OIEXCHANGE_FITS_CARD_H
