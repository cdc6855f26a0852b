// written_cards.cpp -- the header cards CFITSIO writes for the table
// writers (written_cards.h).
#include "bridge/written_cards.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/call_frame.h"
#include "records/cfitsio_file.h"

// CFITSIO's formatting of a keyword's value, which fits_write_key applies:
// exported by the library, declared in its internal header only.
extern "C" {
// Declared by hand, so the compiler cannot check these signatures against the library; they must
// match its definitions exactly. Both fill a buffer the caller supplies.
int ffi2c(LONGLONG ival, char *cval, int *status);
int ffs2c(const char *instr, char *outstr, int *status);
}

namespace oi {

namespace {

// A card as CFITSIO puts it into a header: 80 characters, every byte
// outside printable ASCII turned into a blank (a text keyword's value may
// hold any byte of the record's field).
Card written(const char *text) {
  // Exactly one card with no terminating NUL: shorter text is filled out with blanks, longer text
  // is cut at the card's end.
  char image[kCardSize];
  const std::size_t n = strnlen(text, kCardSize);
  for (std::size_t i = 0; i < kCardSize; ++i) {
    const auto b = i < n ? static_cast<unsigned char>(text[i]) : ' ';
    // A tab (0x09) and an accented Latin-1 letter such as 0xE9 both become blanks, so each byte
    // still takes one column and later columns do not shift.
    image[i] = b < 0x20 || b > 0x7e ? ' ' : static_cast<char>(b);
  }
  return parse_card(image);
}

// The comment fits_create_tbl gives the TFORM of each letter.
const char *tform_comment(const char *tform) {
  while (*tform >= '0' && *tform <= '9') ++tform;
  // Only the letter after the repeat count decides: "16A" gives the text of 'A', "1PE(20)" that of
  // 'P' whatever its element type. Lower case letters and an empty TFORM match no case and end in
  // the failure below.
  switch (*tform) {
    case 'L': return "data format of field: 1-byte LOGICAL";
    case 'X': return "data format of field: BIT";
    case 'B': return "data format of field: BYTE";
    case 'I': return "data format of field: 2-byte INTEGER";
    case 'J': return "data format of field: 4-byte INTEGER";
    case 'K': return "data format of field: 8-byte INTEGER";
    case 'A': return "data format of field: ASCII Character";
    case 'E': return "data format of field: 4-byte REAL";
    case 'D': return "data format of field: 8-byte DOUBLE";
    case 'C': return "data format of field: COMPLEX";
    case 'M': return "data format of field: DOUBLE COMPLEX";
    case 'P':
    case 'Q': return "data format of field: variable length array";
  }
  fail(BAD_TFORM_DTYPE, "TFORM '%s': no such data type", tform);
}

}  // namespace

std::vector<Card> primary_cards() {
  // FITS fixes the order of SIMPLE, BITPIX and NAXIS. T is a logical value, so it goes through
  // value_card unquoted, while the COMMENT cards have no value and are laid out whole.
  return {value_card("SIMPLE", "T", "file does conform to FITS standard"),
          integer_card("BITPIX", 16, "number of bits per data pixel"),
          integer_card("NAXIS", 0, "number of data axes"),
          value_card("EXTEND", "T", "FITS dataset may contain extensions"),
          written("COMMENT   FITS (Flexible Image Transport System) format is defined in "
                  "'Astronomy"),
          written("COMMENT   and Astrophysics', volume 376, page 359; bibcode: "
                  "2001A&A...376..359H")};
}

void append_table_cards(std::vector<Card> *pCards, std::uint64_t rowBytes, std::int64_t nrows,
                        const std::vector<ColumnForm> &columns, const char *extname) {
  std::vector<Card> &cards = *pCards;
  // XTENSION to TFIELDS must stay in this order, which the FITS standard prescribes. Cards already
  // in the vector are kept in front, and no END card is added.
  cards.push_back(text_card("XTENSION", "BINTABLE", "binary table extension"));
  cards.push_back(integer_card("BITPIX", 8, "8-bit bytes"));
  cards.push_back(integer_card("NAXIS", 2, "2-dimensional binary table"));
  cards.push_back(integer_card("NAXIS1", static_cast<long long>(rowBytes),
                               "width of table in bytes"));
  cards.push_back(integer_card("NAXIS2", nrows, "number of rows in table"));
  cards.push_back(integer_card("PCOUNT", 0, "size of special data area"));
  cards.push_back(integer_card("GCOUNT", 1, "one data group (required keyword)"));
  cards.push_back(integer_card("TFIELDS", static_cast<long long>(columns.size()),
                               "number of fields in each row"));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // FITS numbers columns from 1, so columns[0] is described by TTYPE1 and TFORM1.
    const int n = static_cast<int>(i) + 1;
    char key[FLEN_KEYWORD], comment[FLEN_COMMENT];
    std::snprintf(key, sizeof key, "TTYPE%d", n);
    std::snprintf(comment, sizeof comment, "label for field %3d", n);
    cards.push_back(text_card(key, columns[i].ttype, comment));
    std::snprintf(key, sizeof key, "TFORM%d", n);
    // This also checks the form: an unknown type letter fails here.
    cards.push_back(text_card(key, columns[i].tform, tform_comment(columns[i].tform)));
    // A column without a unit gets no TUNIT card at all, so the number of cards varies by column.
    // The pointer itself must not be null.
    if (columns[i].tunit[0] != '\0') {
      std::snprintf(key, sizeof key, "TUNIT%d", n);
      cards.push_back(text_card(key, columns[i].tunit, "physical unit of field"));
    }
  }
  cards.push_back(text_card("EXTNAME", extname, "name of this binary table extension"));
}

Card value_card(const char *key, const char *valueText, const char *comment) {
  char card[FLEN_CARD] = "";
  STATUS status = 0;
  fits_write_errmark();
  // valueText goes in as it stands, so a string must already carry its quotes. The error mark
  // around the call lets the messages it adds be cleared without losing those already on CFITSIO's
  // stack.
  ffmkky(key, const_cast<char *>(valueText), comment, card, &status);
  fits_clear_errmark();
  if (status) fail(status, "%s: no card holds the value %s", key, valueText);
  return written(card);
}

Card integer_card(const char *key, long long value, const char *comment) {
  // Ample room: the longest 64-bit value, -9223372036854775808, takes 20 characters.
  char text[FLEN_VALUE];
  STATUS status = 0;
  ffi2c(value, text, &status);
  return value_card(key, text, comment);
}

Card text_card(const char *key, const char *text, const char *comment) {
  char quoted[FLEN_VALUE] = "";
  STATUS status = 0;
  fits_write_errmark();
  // The text O'HARA becomes 'O''HARA ', with a blank before the closing quote to fill eight
  // characters. Quoting happens only here; value_card adds none.
  ffs2c(text, quoted, &status);
  fits_clear_errmark();
  if (status) fail(status, "%s: no card holds the text '%s'", key, text);
  return value_card(key, quoted, comment);
}

Card unit_card(const Card &card, const char *unit) {
  char image[FLEN_CARD], value[FLEN_VALUE], comment[FLEN_COMMENT];
  std::snprintf(image, sizeof image, "%s", card.image);
  STATUS status = 0;
  fits_write_errmark();
  // A string value comes back with its quotes, so it can go straight to value_card; text_card
  // would quote it again.
  ffpsvc(image, value, comment, &status);
  fits_clear_errmark();
  if (status) fail(status, "%s: its card holds no value to give a unit", card.keyword.c_str());
  std::string withUnit = std::string("[") + unit + "] " + comment;
  // Only ever shortens: the unit stands in front, so a comment that is too long loses its tail.
  withUnit.resize(std::min(withUnit.size(), static_cast<std::size_t>(FLEN_COMMENT - 1)));
  return value_card(card.keyword.c_str(), value, withUnit.c_str());
}

}  // namespace oi
