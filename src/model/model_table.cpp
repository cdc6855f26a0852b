// model_table.cpp -- how the header of a binary table and its columns
// agree: a column's properties read from its cards (TFORM and what follows
// from it, TTYPE, TUNIT, TDIM, TNULL, TSCAL, TZERO), and the cards written
// back from the columns after an edit.
//
// The reader and the editor share this, so a column read from a file and
// one added by a caller are described by the same rules.  Structural cards
// are rewritten only where their value no longer agrees with the model, so
// an unedited table keeps every card exactly as read.
#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "fits/tform.h"
#include "model/model_internal.h"

namespace oi {

namespace {

// The column keywords: fixed by FITS (TTYPE ... TDIM), and the conventions
// that FITS registers for columns (limits, coordinates, UCDs, comments).
constexpr const char *kColumnKeywordBases[] = {
    "TTYPE", "TFORM", "TUNIT", "TDIM",  "TNULL", "TSCAL", "TZERO", "TDISP",
    "TUCD",  "TCOMM", "TDMIN", "TDMAX", "TLMIN", "TLMAX", "TCTYP", "TCUNI",
    "TCRPX", "TCRVL", "TCDLT", "TCROT", "TCRDE", "TCSYE", "TCTY",  "TCUN",
    "TCRV",  "TCDE",  "TCRD",  "TCSY",  "TWCS",  "TCNA",  "TRPOS", "TBCOL",
};

std::string number_text(std::int64_t v) { return format_int(v); }

// The value of column n's keyword base, or null.
const Card *column_card(const oi_hdu &h, const char *base, int n) {
  // Built by hand: this runs for every keyword of every column read.
  char key[24];
  std::size_t len = std::strlen(base);
  std::memcpy(key, base, len);
  char digits[12];
  std::size_t d = 0;
  unsigned v = n < 0 ? 0u : static_cast<unsigned>(n);
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && d < sizeof digits);
  while (d) key[len++] = digits[--d];
  const int i = h.header.find(std::string_view(key, len));
  return i < 0 ? nullptr : &h.header.cards[static_cast<std::size_t>(i)];
}

// A string keyword's text, or the text of whatever value it holds.
std::string card_text(const Card *c) { return c ? c->value : std::string(); }

// Parses "(a,b,...)" into positive integers.
bool parse_tdim(const std::string &text, std::vector<std::int64_t> *pDims) {
  std::vector<std::int64_t> dims;
  const char *p = text.c_str();
  while (*p == ' ') ++p;
  if (*p++ != '(') return false;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    std::int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      if (v > (INT64_MAX - 9) / 10) return false;
      v = v * 10 + (*p++ - '0');
    }
    if (v <= 0) return false;
    dims.push_back(v);
    while (*p == ' ') ++p;
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p++ != ')') return false;
    break;
  }
  while (*p == ' ') ++p;
  if (*p != '\0' || dims.size() > 999) return false;
  *pDims = std::move(dims);
  return true;
}

std::string tdim_text(const std::vector<std::int64_t> &dims) {
  std::string s = "(";
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i) s += ',';
    s += number_text(dims[i]);
  }
  return s + ")";
}

// The TFORM that describes the column as it is now.
std::string make_tform(const oi_column &c) {
  if (c.code->type == OI_TYPE_VARLEN) {
    std::string s = std::string("1") + c.code->letter + c.heapCode->letter;
    if (c.heapMax >= 0) s += "(" + number_text(c.heapMax) + ")";
    return s;
  }
  return number_text(c.repeat) + c.code->letter;
}

// Whether a TFORM text gives the column's type and size as they are.
bool describes(const std::string &tform, const oi_column &c) {
  Tform t;
  const char *why;
  return parse_tform(tform.c_str(), &t, &why) == 0 && t.code == c.code &&
         static_cast<std::int64_t>(t.repeat) == c.repeat && t.heapCode == c.heapCode &&
         t.heapMax == c.heapMax;
}

// Inserts card at the place a new keyword of column n belongs: after the
// last card of that column, else after the last column keyword of any
// column, else after TFIELDS (else at the end).
void insert_column_card(oi_hdu &h, int n, Card card) {
  std::vector<Card> &cards = h.header.cards;
  int own = -1, any = -1;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    std::string base;
    int number;
    if (!column_keyword(cards[i].keyword, &base, &number) || cards[i].hierarch)
      continue;
    any = static_cast<int>(i);
    if (number == n) own = static_cast<int>(i);
  }
  int at = own >= 0 ? own : any;
  if (at < 0) at = h.header.find("TFIELDS");
  const std::size_t pos = at < 0 ? cards.size() : chain_end(cards, static_cast<std::size_t>(at));
  cards.insert(cards.begin() + static_cast<std::ptrdiff_t>(pos), std::move(card));
  h.header.changed();
}

// Gives key the value valueText (as it stands in a card).  A card whose
// value already agrees is left as it is; a changed card keeps its comment.
// A missing card is made (with comment) where place puts it.
template <class Place>
void set_structural(oi_hdu &h, const std::string &key, const std::string &valueText,
                    bool isString, const char *comment, Place place) {
  const int i = h.header.find(key);
  Card card;
  if (i >= 0) {
    Card &old = h.header.cards[static_cast<std::size_t>(i)];
    Card probe;
    if (!make_value_card(key, valueText, isString, "", true, &probe))
      fail(BAD_KEYCHAR, "%s: the value %s does not fit a card", key.c_str(),
           valueText.c_str());
    if (old.type == probe.type && old.value == probe.value) return;
    if (old.type == OI_VALUE_INTEGER && probe.type == OI_VALUE_INTEGER) {
      std::int64_t a, b;
      bool ovf;
      if (parse_int(old.value, &a, &ovf) && parse_int(probe.value, &b, &ovf) && a == b)
        return;
    }
    // The old comment goes with the new value; one that a card cannot hold
    // (bytes above ASCII, kept as read) is left out rather than cut.
    if (!make_value_card(key, valueText, isString, old.comment, true, &card))
      make_value_card(key, valueText, isString, "", true, &card);
    replace_chain(h.header.cards, static_cast<std::size_t>(i), std::move(card));
    h.header.changed();
    return;
  }
  if (!make_value_card(key, valueText, isString, comment ? comment : "", true, &card))
    fail(BAD_KEYCHAR, "%s: the value %s does not fit a card", key.c_str(),
         valueText.c_str());
  place(std::move(card));
}

void remove_card(oi_hdu &h, const std::string &key) {
  const int i = h.header.find(key);
  if (i < 0) return;
  erase_chain(h.header.cards, static_cast<std::size_t>(i));
  h.header.changed();
}

std::string quoted(const std::string &s) {
  std::string text;
  if (!format_string(s, &text))
    fail(BAD_KEYCHAR, "the text '%s' holds characters a header cannot", s.c_str());
  return text;
}

}  // namespace

bool column_keyword(const std::string &keyword, std::string *pBase, int *pNumber) {
  std::size_t digits = keyword.size();
  while (digits > 0 && keyword[digits - 1] >= '0' && keyword[digits - 1] <= '9')
    --digits;
  if (digits == keyword.size() || digits == 0 || keyword[digits] == '0') return false;
  if (keyword.size() - digits > 3) return false;
  const std::string base = keyword.substr(0, digits);
  for (const char *b : kColumnKeywordBases) {
    if (base == b) {
      *pBase = base;
      *pNumber = std::atoi(keyword.c_str() + digits);
      return true;
    }
  }
  return false;
}

int column_number(const oi_column &c) {
  const auto &cols = c.hdu->columns;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (cols[i].get() == &c) return static_cast<int>(i) + 1;
  return 0;
}

void parse_tform(const std::string &tform, oi_column &c) {
  Tform t;
  const char *why = "";
  // Files in lower case are read as if they were upper case (and noted by
  // load_column).
  switch (const STATUS status = parse_tform(tform.c_str(), &t, &why)) {
    case 0:
      break;
    case NUM_OVERFLOW:
      fail(status, "%s", why);
    default:
      fail(status, "TFORM '%s': %s", tform.c_str(), why);
  }
  c.code = t.code;
  c.heapCode = t.heapCode;
  c.heapMax = t.heapMax;
  c.repeat = static_cast<std::int64_t>(t.repeat);
  c.diskBytes = t.diskBytes;
  c.rowBytes = t.memBytes;
}

void load_column(oi_hdu &h, oi_column &c, int n,
                 std::vector<std::pair<std::string, std::string>> *pNotes) {
  const Card *tform = column_card(h, "TFORM", n);
  if (!tform) fail(NO_TFORM, "column %d has no TFORM%d", n, n);
  c.tform = tform->value;
  parse_tform(c.tform, c);
  if (std::any_of(c.tform.begin(), c.tform.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }) &&
      pNotes)
    pNotes->emplace_back("TFORM_CASE", "TFORM" + number_text(n) + " = '" + c.tform +
                                           "' is in lower case (read as upper case, kept as written)");
  c.ttype = card_text(column_card(h, "TTYPE", n));
  c.tunit = card_text(column_card(h, "TUNIT", n));
  auto note = [&](const char *id, const std::string &text) {
    if (pNotes) pNotes->emplace_back(id, text);
  };

  c.dims.assign(1, c.code->type == OI_TYPE_VARLEN ? 1 : c.repeat);
  c.tdim = oi_column::Tdim::None;
  if (const Card *tdim = column_card(h, "TDIM", n)) {
    // A variable-length column's TDIM shapes its heap arrays, not its cell.
    c.tdim = oi_column::Tdim::Ignored;
    std::vector<std::int64_t> dims;
    if (c.code->type != OI_TYPE_VARLEN) {
      bool agrees = parse_tdim(tdim->value, &dims);
      std::int64_t product = 1;
      for (std::int64_t d : dims) {
        if (product > INT64_MAX / d) {
          agrees = false;
          break;
        }
        product *= d;
      }
      if (agrees && product == c.repeat) {
        c.dims = std::move(dims);
        c.tdim = oi_column::Tdim::Agrees;
      } else {
        note("TDIM_MISMATCH", "TDIM" + number_text(n) + " = '" + tdim->value +
                                  "' does not describe the " +
                                  number_text(c.repeat) + " elements of TFORM" +
                                  number_text(n) + " = '" + c.tform + "'");
      }
    }
  }

  c.hasTnull = false;
  if (const Card *tnull = column_card(h, "TNULL", n)) {
    bool overflow;
    if (tnull->type == OI_VALUE_INTEGER && parse_int(tnull->value, &c.tnull, &overflow))
      c.hasTnull = true;
    else
      note("KEYWORD_VALUE_INVALID",
           "TNULL" + number_text(n) + " = " + tnull->value + " is not an integer");
  }
  c.hasScaling = false;
  c.tscal = 1.0;
  c.tzero = 0.0;
  const char *scaleKeys[] = {"TSCAL", "TZERO"};
  double *targets[] = {&c.tscal, &c.tzero};
  for (int k = 0; k < 2; ++k) {
    const Card *card = column_card(h, scaleKeys[k], n);
    if (!card) continue;
    bool overflow;
    if ((card->type == OI_VALUE_INTEGER || card->type == OI_VALUE_FLOAT) &&
        parse_double(card->value, targets[k], &overflow)) {
      c.hasScaling = true;
    } else {
      note("KEYWORD_VALUE_INVALID", std::string(scaleKeys[k]) + number_text(n) +
                                        " = " + card->value + " is not a number");
    }
  }
}

void layout_columns(oi_hdu &h) {
  std::size_t offset = 0;
  for (auto &c : h.columns) {
    c->offset = offset;
    offset += c->diskBytes;
  }
  h.rowLen = offset + h.padBytes;
}

void sync_table_cards(oi_hdu &h) {
  auto after = [&](const char *key) {
    return [&h, key](Card card) {
      const int i = h.header.find(key);
      const std::size_t pos =
          i < 0 ? h.header.cards.size() : chain_end(h.header.cards, static_cast<std::size_t>(i));
      h.header.cards.insert(h.header.cards.begin() + static_cast<std::ptrdiff_t>(pos),
                            std::move(card));
      h.header.changed();
    };
  };
  const std::uint64_t mainBytes = checked_mul(h.rowLen, static_cast<std::uint64_t>(h.nrows),
                                              "the table's size");
  set_structural(h, "NAXIS1", number_text(static_cast<std::int64_t>(h.rowLen)), false,
                 "width of table in bytes", after("NAXIS"));
  set_structural(h, "NAXIS2", number_text(h.nrows), false, "number of rows in table",
                 after("NAXIS1"));
  set_structural(h, "PCOUNT",
                 number_text(static_cast<std::int64_t>(h.gap.size() + h.heap.size())), false,
                 "size of special data area", after("NAXIS2"));
  set_structural(h, "TFIELDS", number_text(static_cast<std::int64_t>(h.columns.size())),
                 false, "number of table fields", after("GCOUNT"));
  if (h.hasTheap)
    set_structural(h, "THEAP", number_text(static_cast<std::int64_t>(mainBytes + h.gap.size())),
                   false, "offset of the heap", after("TFIELDS"));
  for (std::size_t i = 0; i < h.columns.size(); ++i) {
    oi_column &c = *h.columns[i];
    const int n = static_cast<int>(i) + 1;
    const std::string num = number_text(n);
    auto place = [&h, n](Card card) { insert_column_card(h, n, std::move(card)); };
    if (!c.ttype.empty())
      set_structural(h, "TTYPE" + num, quoted(c.ttype), true, "label for field", place);
    else
      remove_card(h, "TTYPE" + num);
    // A TFORM whose text says what the column holds stays as written (as
    // read, or as the caller gave it).
    const Card *old = column_card(h, "TFORM", n);
    if (!describes(old ? old->value : c.tform, c)) c.tform = make_tform(c);
    else if (old) c.tform = old->value;
    set_structural(h, "TFORM" + num, quoted(c.tform), true, "data format of field", place);
    if (!c.tunit.empty())
      set_structural(h, "TUNIT" + num, quoted(c.tunit), true, "physical unit of field",
                     place);
    else
      remove_card(h, "TUNIT" + num);
    // TDIM: written from the model while it describes the cell; a TDIM
    // card that disagreed with the repeat count when read is left alone.
    if (c.tdim == oi_column::Tdim::Agrees)
      set_structural(h, "TDIM" + num, quoted(tdim_text(c.dims)), true,
                     "size of the multidimensional array", place);
    else if (c.tdim == oi_column::Tdim::None)
      remove_card(h, "TDIM" + num);
  }
}

void refresh_identity(oi_hdu &h, bool *pAliasName) {
  if (pAliasName) *pAliasName = false;
  h.extname.clear();
  h.extver = 0;
  h.revision = 0;
  if (const Card *c = find_card(h, "EXTNAME"))
    if (c->type == OI_VALUE_STRING) h.extname = c->value;
  bool overflow;
  std::int64_t v;
  if (const Card *c = find_card(h, "EXTVER"))
    if (c->type == OI_VALUE_INTEGER && parse_int(c->value, &v, &overflow) &&
        v >= INT32_MIN && v <= INT32_MAX)
      h.extver = static_cast<int>(v);
  h.kind = OI_KIND_NONE;
  if (h.type != OI_HDU_BINTABLE) return;
  bool alias = false;
  if (const StdTable *t = standard_table(h.extname.c_str(), &alias)) h.kind = t->kind;
  if (pAliasName) *pAliasName = alias;
  if (const Card *c = find_card(h, "OI_REVN"))
    if (c->type == OI_VALUE_INTEGER && parse_int(c->value, &v, &overflow) &&
        v >= INT32_MIN && v <= INT32_MAX)
      h.revision = static_cast<int>(v);
}

}  // namespace oi
