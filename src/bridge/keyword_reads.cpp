// keyword_reads.cpp -- a model header's keywords as fits_read_key reads
// them (keyword_reads.h): found in CFITSIO's search order, their values
// taken from the model's parse of the card where that is CFITSIO's, and
// converted by CFITSIO's own conversions.
#include "bridge/keyword_reads.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "records/cfitsio_file.h"
#include "records/record_cells.h"

// CFITSIO's conversions of a keyword's value text, which fits_read_key
// applies: exported by the library, declared in its internal header only.
extern "C" {
int ffc2s(const char *instr, char *outstr, int *status);
int ffc2i(const char *cval, long *ival, int *status);
int ffc2d(const char *cval, double *dval, int *status);
}

namespace oi {

int KeyReader::find(const char *key) {
  const int n = static_cast<int>(h_.header.cards.size());
  for (int k = 0; k < n; ++k) {
    const int i = (pos_ + k) % n;
    if (h_.header.cards[static_cast<std::size_t>(i)].keyword == key) {
      pos_ = i + 1;
      return i;
    }
  }
  return -1;
}

bool KeyReader::text(const char *key, char *out) {
  out[0] = '\0';
  const Card *card = find_card(key);
  if (!card) return false;
  // A string's characters as the grammar unquoted them, or the token of
  // any other value: what CFITSIO gives of either.
  if (read_as_parsed(*card, true)) {
    std::snprintf(out, FLEN_VALUE, "%s", card->value.c_str());
    return true;
  }
  char value[FLEN_VALUE];
  if (!cfitsio_value(*card, value)) return false;
  STATUS status = 0;
  fits_write_errmark();
  ffc2s(value, out, &status);
  fits_clear_errmark();
  if (status) out[0] = '\0';
  return status == 0;
}

bool KeyReader::real(const char *key, double *out) {
  char value[FLEN_VALUE];
  *out = 0;
  if (!number_text(key, value)) return false;
  STATUS status = 0;
  fits_write_errmark();
  ffc2d(value, out, &status);
  fits_clear_errmark();
  if (status) *out = 0;
  return status == 0;
}

bool KeyReader::integer(const char *key, int *out) {
  char value[FLEN_VALUE];
  *out = 0;
  if (!number_text(key, value)) return false;
  STATUS status = 0;
  long v = 0;
  fits_write_errmark();
  ffc2i(value, &v, &status);
  fits_clear_errmark();
  if (status || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

const Card *KeyReader::find_card(const char *key) {
  const int i = find(key);
  return i < 0 ? nullptr : &h_.header.cards[static_cast<std::size_t>(i)];
}

// The grammar's reading of a value (fits/fits_card.h) is CFITSIO's where
// the grammar reads a number or a logical, and, for a text, a string too:
// the token as written, the string unquoted with its trailing blanks gone.
// Every other card (a number quoted, a value followed by text, a '='
// without its blank) is read as CFITSIO parses it, for the records take
// values that FITS does not define exactly as CFITSIO reads them.
bool KeyReader::read_as_parsed(const Card &card, bool asText) {
  switch (card.type) {
    case OI_VALUE_INTEGER:
    case OI_VALUE_FLOAT:
    case OI_VALUE_LOGICAL: return true;
    case OI_VALUE_STRING: return asText;
    default: return false;
  }
}

// The value text of a card as CFITSIO parses it.
bool KeyReader::cfitsio_value(const Card &card, char *value) {
  value[0] = '\0';
  char image[FLEN_CARD], comment[FLEN_COMMENT];
  std::snprintf(image, sizeof image, "%s", card.image);
  STATUS status = 0;
  fits_write_errmark();
  ffpsvc(image, value, comment, &status);
  fits_clear_errmark();
  return status == 0;
}

// The text of a numeric value as CFITSIO converts it, unless it is longer
// than CFITSIO converts safely.
bool KeyReader::number_text(const char *key, char *value) {
  value[0] = '\0';
  const Card *card = find_card(key);
  if (!card) return false;
  if (read_as_parsed(*card, false))
    std::snprintf(value, FLEN_VALUE, "%s", card->value.c_str());
  else if (!cfitsio_value(*card, value))
    return false;
  return std::strlen(value) <= kLongestNumber;
}

int read_keywords(const oi_hdu &h, const TableLayout &layout, void *record, int position) {
  KeyReader keys(h, position);
  int revision = 0;
  for (int k = 0; k < layout.nkeywords; ++k) {
    const Keyword &key = layout.keywords[k];
    char *field = static_cast<char *>(record) + key.offset;
    switch (key.role) {
      case KeyRole::Revision:
        keys.integer(key.name, &revision);
        std::memcpy(field, &revision, sizeof revision);
        break;
      case KeyRole::Name: {
        char value[FLEN_VALUE];
        keys.text(key.name, value);
        copy_name(field, value);
        break;
      }
      case KeyRole::Required:
      case KeyRole::Optional:
        if (key.datatype == TSTRING) {
          keys.text(key.name, field);
        } else if (key.datatype == TDOUBLE) {
          double value;
          keys.real(key.name, &value);
          std::memcpy(field, &value, sizeof value);
        } else {
          int value;
          keys.integer(key.name, &value);
          std::memcpy(field, &value, sizeof value);
        }
        break;
      case KeyRole::ExtVer:
        break;
    }
  }
  return revision;
}

}  // namespace oi
