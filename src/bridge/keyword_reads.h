// keyword_reads.h -- a model header's keywords as fits_read_key reads them,
// so that the bridge to the records gives each keyword the value
// read_oi_fits gives it.  Internal header; never installed.
#ifndef OIEXCHANGE_BRIDGE_KEYWORD_READS_H
#define OIEXCHANGE_BRIDGE_KEYWORD_READS_H

#include "model/model_internal.h"
#include "records/layouts.h"

namespace oi {

// Reads the keywords of one header in the order a decoder asks for them.
// fits_read_key looks for a keyword from the card after the last one it
// found, wrapping round to the first, and gives the first match; with a
// name repeated, which card is read depends on that position.
class KeyReader {
 public:
  KeyReader(const oi_hdu &h, int position) : h_(h), pos_(position) {}

  // Where the next search starts: past the last card found.
  int position() const { return pos_; }

  // The index of the card found (the position moves past it), or -1.
  int find(const char *key);

  // A text value as fits_read_key gives it into a field of FLEN_VALUE
  // bytes; false (and an empty text) when there is none.
  bool text(const char *key, char *out);
  // A real value; false (and 0) when there is none or it does not convert.
  bool real(const char *key, double *out);
  // An integer value that fits an int; false (and 0) otherwise.
  bool integer(const char *key, int *out);

 private:
  const Card *find_card(const char *key);
  static bool read_as_parsed(const Card &card, bool asText);
  static bool cfitsio_value(const Card &card, char *value);
  bool number_text(const char *key, char *value);

  const oi_hdu &h_;
  int pos_;
};

// Reads the keywords of a layout into a table record, the search starting
// at the header position given.  Returns the revision read.
int read_keywords(const oi_hdu &h, const TableLayout &layout, void *record, int position);

}  // namespace oi

#endif  // OIEXCHANGE_BRIDGE_KEYWORD_READS_H
