// validate_fits.cpp -- the rules on the FITS structure of every HDU, the
// primary header, images and tables of no standard included: keyword
// names, the value types of the keywords FITS reserves, and the mandatory
// keywords of each kind of HDU in their order.
//
// The model keeps every card as it was read, so these rules look at the
// cards themselves (a name's eight bytes, a value's type as parsed) and
// locate each breach by its card's number in the header.  What lies
// outside the cards (the fill of a header's last block and of its data,
// bytes after the last HDU) is the reader's to see, and comes back as its
// notes.  One walk over each header's cards; a header of n cards costs n
// look-ups in a table of the reserved names.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "validate/validate_internal.h"

namespace oi {

namespace {

bool key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// ---- The value types of reserved keywords ----

enum class Want { None, Integer, Logical, Number, Text };

const char *want_name(Want w) {
  switch (w) {
    case Want::Integer: return "an integer";
    case Want::Logical: return "a logical";
    case Want::Number: return "a number";
    case Want::Text: return "a string";
    default: return "";
  }
}

const char *value_name(oi_value_type t) {
  switch (t) {
    case OI_VALUE_STRING: return "a string";
    case OI_VALUE_INTEGER: return "an integer";
    case OI_VALUE_FLOAT: return "a real number";
    case OI_VALUE_LOGICAL: return "a logical";
    case OI_VALUE_COMPLEX: return "a complex number";
    default: return "no value";
  }
}

// FITS 4.0: the mandatory keywords (4.4.1), the other reserved ones
// (4.4.2), random groups (6), tables (7.2.2, 7.3.2).  DATE and DATE-OBS
// are DATE_FORMAT's.
const std::unordered_map<std::string_view, Want> &named_keywords() {
  static const std::unordered_map<std::string_view, Want> kNamed = {
      {"BITPIX", Want::Integer},   {"NAXIS", Want::Integer},    {"PCOUNT", Want::Integer},
      {"GCOUNT", Want::Integer},   {"TFIELDS", Want::Integer},  {"THEAP", Want::Integer},
      {"BLANK", Want::Integer},    {"EXTVER", Want::Integer},   {"EXTLEVEL", Want::Integer},
      {"SIMPLE", Want::Logical},   {"EXTEND", Want::Logical},   {"GROUPS", Want::Logical},
      {"BSCALE", Want::Number},    {"BZERO", Want::Number},     {"DATAMAX", Want::Number},
      {"DATAMIN", Want::Number},   {"EQUINOX", Want::Number},   {"EPOCH", Want::Number},
      {"MJD-OBS", Want::Number},   {"XTENSION", Want::Text},    {"EXTNAME", Want::Text},
      {"ORIGIN", Want::Text},      {"TELESCOP", Want::Text},    {"INSTRUME", Want::Text},
      {"OBSERVER", Want::Text},    {"OBJECT", Want::Text},      {"AUTHOR", Want::Text},
      {"REFERENC", Want::Text},    {"BUNIT", Want::Text},       {"CHECKSUM", Want::Text},
      {"DATASUM", Want::Text},
  };
  return kNamed;
}

// Keywords of an axis or a column, a number (1 to 999) after the letters:
// "NAXIS3", "TFORM12"; the coordinate keywords of FITS 4.0, section 8.2
// may add the letter of an alternate description ("CRVAL1A").  TNULLn is
// an integer of a binary table, a string of an ASCII table.
struct Indexed {
  Want want;
  bool alternate;
};
const std::unordered_map<std::string_view, Indexed> &indexed_keywords() {
  static const std::unordered_map<std::string_view, Indexed> kIndexed = {
      {"NAXIS", {Want::Integer, false}}, {"TBCOL", {Want::Integer, false}},
      {"TNULL", {Want::Integer, false}}, {"TSCAL", {Want::Number, false}},
      {"TZERO", {Want::Number, false}},  {"TTYPE", {Want::Text, false}},
      {"TFORM", {Want::Text, false}},    {"TUNIT", {Want::Text, false}},
      {"TDISP", {Want::Text, false}},    {"TDIM", {Want::Text, false}},
      {"CTYPE", {Want::Text, true}},     {"CUNIT", {Want::Text, true}},
      {"CRVAL", {Want::Number, true}},   {"CDELT", {Want::Number, true}},
      {"CRPIX", {Want::Number, true}},   {"CROTA", {Want::Number, false}},
  };
  return kIndexed;
}

// The digits of an index at s, 1 to 999 without a leading zero; their
// count, or 0.
std::size_t index_digits(const char *s) {
  std::size_t n = 0;
  while (n < 3 && s[n] >= '0' && s[n] <= '9') ++n;
  return n && s[0] != '0' ? n : 0;
}

// The type FITS gives the keyword in an HDU of this type, Want::None for
// a keyword it reserves none for.  Two look-ups a card, as a header of
// thousands of cards has them.
Want reserved(const std::string &key, oi_hdu_type type) {
  const auto &named = named_keywords();
  const auto it = named.find(key);
  if (it != named.end()) return it->second;
  std::size_t p = 0;
  while (p < key.size() && (key[p] < '0' || key[p] > '9')) ++p;
  if (p == 0 || p == key.size()) return Want::None;
  const char *s = key.c_str() + p;
  std::size_t n = index_digits(s);
  if (!n) return Want::None;
  const std::string_view prefix(key.data(), p);
  if (prefix == "PC" || prefix == "CD") {
    // PCi_j and CDi_j, with or without an alternate letter.
    if (s[n] != '_') return Want::None;
    s += n + 1;
    n = index_digits(s);
    const bool ok = n && (s[n] == '\0' || (s[n] >= 'A' && s[n] <= 'Z' && s[n + 1] == '\0'));
    return ok ? Want::Number : Want::None;
  }
  const auto &indexed = indexed_keywords();
  const auto x = indexed.find(prefix);
  if (x == indexed.end()) return Want::None;
  const bool alternate = s[n] >= 'A' && s[n] <= 'Z' && s[n + 1] == '\0';
  if (s[n] != '\0' && !(x->second.alternate && alternate)) return Want::None;
  if (prefix == "TNULL" && type == OI_HDU_ASCII_TABLE) return Want::Text;
  return x->second.want;
}

bool type_is(Want want, oi_value_type t) {
  switch (want) {
    case Want::Integer: return t == OI_VALUE_INTEGER;
    case Want::Logical: return t == OI_VALUE_LOGICAL;
    case Want::Number: return t == OI_VALUE_INTEGER || t == OI_VALUE_FLOAT;
    case Want::Text: return t == OI_VALUE_STRING;
    default: return true;
  }
}

// A column keyword of a binary table whose value the model reads itself
// (TNULLn, TSCALn, TZEROn of a column it has), noting one of another type
// as KEYWORD_VALUE_INVALID.
bool model_reads(const oi_hdu &h, const std::string &key) {
  if (h.type != OI_HDU_BINTABLE) return false;
  for (const char *prefix : {"TNULL", "TSCAL", "TZERO"}) {
    if (key.compare(0, 5, prefix) != 0) continue;
    const int n = std::atoi(key.c_str() + 5);
    return n >= 1 && static_cast<std::size_t>(n) <= h.columns.size();
  }
  return false;
}

// ---- The rules ----

void keyword_names(Validation &v, const oi_hdu &h) {
  const std::vector<Card> &cards = h.header.cards;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const char *name = cards[i].image;
    std::size_t n = 8;
    while (n > 0 && name[n - 1] == ' ') --n;
    if (n == 0) continue;  // a blank name: commentary
    std::size_t bad = n;
    for (std::size_t k = 0; k < n && bad == n; ++k)
      if (!key_char(name[k])) bad = k;
    if (bad == n) continue;
    const std::string shown(name, n);
    Where at = at_card(h, &cards[i]);
    BreachText t = v.add(Rule::KEYWORD_NAME, &h, at);
    t.found("%s", quoted(shown).c_str()).expected("A-Z, 0-9, '-' and '_', from column 1");
    const char c = name[bad];
    if (bad == 0 && c == ' ')
      t.message("keyword %s is not left-justified: a name begins in column 1",
                quoted(shown).c_str());
    else if (c == ' ')
      t.message("keyword %s holds a blank: a name is one word", quoted(shown).c_str());
    else if (c >= 'a' && c <= 'z')
      t.message("keyword %s holds the lower-case letter '%c': FITS names are upper case",
                quoted(shown).c_str(), c);
    else
      t.message("keyword %s holds '%c', which no FITS name holds (A-Z, 0-9, '-' and '_')",
                quoted(shown).c_str(), c);
  }
}

void keyword_types(Validation &v, const oi_hdu &h) {
  const std::vector<Card> &cards = h.header.cards;
  for (const Card &c : cards) {
    // No value indicator (commentary), or no FITS value at all
    // (KEYWORD_VALUE_INVALID).  An undefined value is none of the types
    // FITS gives its reserved keywords.
    if (c.hierarch || c.type == OI_VALUE_NONE || c.type == OI_VALUE_INVALID) continue;
    const Want want = reserved(c.keyword, h.type);
    if (want == Want::None || type_is(want, c.type) || model_reads(h, c.keyword)) continue;
    const std::string shown = c.type == OI_VALUE_STRING      ? quoted(c.value)
                              : c.type == OI_VALUE_UNDEFINED ? std::string("(no value)")
                                                             : c.value;
    v.add(Rule::FITS_KEYWORD_TYPE, &h, at_card(h, &c))
        .found("%s", shown.c_str())
        .expected("%s", want_name(want))
        .message("%s = %s is %s, where FITS gives %s", c.keyword.c_str(), shown.c_str(),
                 value_name(c.type), want_name(want));
  }
}

// The mandatory keywords, in order, of h's kind (FITS 4.0, 4.4.1, 7.1.1,
// 7.2.1, 7.3.1), and the values FITS fixes that the reader lets pass.
void mandatory_keywords(Validation &v, const oi_hdu &h) {
  const std::vector<Card> &cards = h.header.cards;
  std::vector<std::string> order;
  order.push_back(h.index == 0 ? "SIMPLE" : "XTENSION");
  order.push_back("BITPIX");
  order.push_back("NAXIS");
  for (std::size_t i = 1; i <= h.naxes.size(); ++i) order.push_back("NAXIS" + std::to_string(i));
  const bool table = h.type == OI_HDU_BINTABLE || h.type == OI_HDU_ASCII_TABLE;
  if (h.index > 0) {
    order.push_back("PCOUNT");
    order.push_back("GCOUNT");
    if (table) order.push_back("TFIELDS");
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string &key = order[k];
    if (k < cards.size() && !cards[k].hierarch && cards[k].keyword == key) continue;
    const Card *c = find_card(h, key);
    BreachText t = v.add(Rule::MANDATORY_KEYWORD, &h, c ? at_card(h, c) : Where());
    t.expected("%s as card %zu", key.c_str(), k + 1);
    if (c)
      t.found("card %d", at_card(h, c).card)
          .message("%s is card %d, where FITS puts it at card %zu", key.c_str(),
                   at_card(h, c).card, k + 1);
    else
      t.message("the header has no %s, which FITS puts at card %zu", key.c_str(), k + 1);
  }

  // The values an extension's kind fixes.
  struct Fixed {
    const char *key;
    const char *value;
  };
  std::vector<Fixed> fixed;
  if (h.type == OI_HDU_IMAGE) fixed = {{"PCOUNT", "0"}, {"GCOUNT", "1"}};
  if (h.type == OI_HDU_ASCII_TABLE)
    fixed = {{"BITPIX", "8"}, {"NAXIS", "2"}, {"PCOUNT", "0"}, {"GCOUNT", "1"}};
  for (const Fixed &f : fixed) {
    const Card *c = find_card(h, f.key);
    std::int64_t value = 0;
    bool overflow = false;
    if (!c || c->type != OI_VALUE_INTEGER || !parse_int(c->value, &value, &overflow) ||
        std::to_string(value) == f.value)
      continue;
    v.add(Rule::MANDATORY_KEYWORD, &h, at_card(h, c))
        .found("%s", c->value.c_str())
        .expected("%s", f.value)
        .message("%s = %s in %s, where FITS gives %s", f.key, c->value.c_str(),
                 h.type == OI_HDU_IMAGE ? "an image" : "an ASCII table", f.value);
  }

  // Each column's TFORMn (and TBCOLn), anywhere after TFIELDS.
  if (!table) return;
  const Card *tfields = find_card(h, "TFIELDS");
  std::int64_t n = 0;
  bool overflow = false;
  if (!tfields || tfields->type != OI_VALUE_INTEGER || !parse_int(tfields->value, &n, &overflow))
    return;
  const int after = at_card(h, tfields).card;
  for (std::int64_t i = 1; i <= n; ++i) {
    for (const char *prefix : {"TBCOL", "TFORM"}) {
      if (prefix[1] == 'B' && h.type != OI_HDU_ASCII_TABLE) continue;
      const std::string key = prefix + std::to_string(i);
      const Card *c = find_card(h, key);
      if (c && at_card(h, c).card > after) continue;
      BreachText t = v.add(Rule::MANDATORY_KEYWORD, &h, c ? at_card(h, c) : Where());
      t.expected("%s after TFIELDS (card %d)", key.c_str(), after);
      if (c)
        t.found("card %d", at_card(h, c).card)
            .message("%s is card %d, before TFIELDS (card %d)", key.c_str(),
                     at_card(h, c).card, after);
      else
        t.message("the header has no %s for column %lld of TFIELDS = %lld", key.c_str(),
                  static_cast<long long>(i), static_cast<long long>(n));
    }
  }
}

}  // namespace

bool fits_types_keyword(const oi_hdu &h, const std::string &key) {
  return key == "DATE" || key == "DATE-OBS" || reserved(key, h.type) != Want::None;
}

void check_fits(Validation &v) {
  for (const auto &hp : v.file.hdus) {
    const oi_hdu &h = *hp;
    if (v.on(Rule::KEYWORD_NAME)) keyword_names(v, h);
    if (v.on(Rule::FITS_KEYWORD_TYPE)) keyword_types(v, h);
    if (v.on(Rule::MANDATORY_KEYWORD)) mandatory_keywords(v, h);
  }
}

}  // namespace oi
