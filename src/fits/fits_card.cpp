// fits_card.cpp -- reading and making header cards.
//
// Reading follows the FITS value grammar: a value card has "= " in columns
// 9 and 10 (HIERARCH cards: an '=' after the name), then a quoted string,
// T or F, an integer, a floating number (E or D exponent), a complex pair,
// or nothing.  A value that is none of these is kept as text, typed
// OI_VALUE_INVALID, so that the card still writes back as it was read.
// CONTINUE cards hold the next part of a long string.
//
// Making cards is the other half: each value is written so that it reads
// back to what it was made from (a double with as many digits as that
// takes, up to 17), and a value that does not fit a card fails rather than
// being cut.
#include "fits/fits_card.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace oi {

namespace {

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_printable(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u <= 0x7e;
}

std::string trim_right(const char *begin, const char *end) {
  while (end > begin && end[-1] == ' ') --end;
  return std::string(begin, end);
}

std::string trim(const char *begin, const char *end) {
  while (begin < end && *begin == ' ') ++begin;
  return trim_right(begin, end);
}

bool all_digits(const char *p, const char *end) {
  if (p == end) return false;
  for (; p < end; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// [sign] digits, or [sign] [digits] [. digits] [E|D [sign] digits], with at
// least one digit before the exponent.
bool is_float_text(const char *p, const char *end) {
  if (p < end && (*p == '+' || *p == '-')) ++p;
  int mantissa = 0;
  while (p < end && *p >= '0' && *p <= '9') ++p, ++mantissa;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && *p >= '0' && *p <= '9') ++p, ++mantissa;
  }
  if (mantissa == 0) return false;
  if (p < end && (*p == 'E' || *p == 'D' || *p == 'e' || *p == 'd')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!all_digits(p, end)) return false;
    return true;
  }
  return p == end;
}

// The comment that follows a value: after the '/', blanks trimmed.  Any
// other text between the value and the '/' makes the value invalid.
bool read_comment(const char *p, const char *end, Card *card) {
  while (p < end && *p == ' ') ++p;
  if (p == end) return true;
  if (*p != '/') return false;
  card->comment = trim(p + 1, end);
  return true;
}

// Parses the value field [p, end) of a value card.
void parse_value(const char *p, const char *end, Card *card) {
  while (p < end && *p == ' ') ++p;
  const char *start = p;
  if (p == end || *p == '/') {
    card->type = OI_VALUE_UNDEFINED;
    read_comment(p, end, card);
    return;
  }
  if (*p == '\'') {
    std::string s;
    ++p;
    bool closed = false;
    while (p < end) {
      if (*p == '\'') {
        if (p + 1 < end && p[1] == '\'') {
          s += '\'';
          p += 2;
          continue;
        }
        closed = true;
        ++p;
        break;
      }
      s += *p++;
    }
    if (closed && read_comment(p, end, card)) {
      std::size_t n = s.size();
      while (n > 0 && s[n - 1] == ' ') --n;
      s.resize(n);
      card->type = OI_VALUE_STRING;
      card->value = std::move(s);
      return;
    }
    card->comment.clear();
    card->type = OI_VALUE_INVALID;
    card->value = trim(start, end);
    return;
  }
  const char *tokenEnd;
  if (*p == '(') {
    const void *close = std::memchr(p, ')', end - p);
    tokenEnd = close ? static_cast<const char *>(close) + 1 : end;
  } else {
    tokenEnd = p;
    while (tokenEnd < end && *tokenEnd != ' ' && *tokenEnd != '/') ++tokenEnd;
  }
  card->value.assign(p, tokenEnd);
  if (!read_comment(tokenEnd, end, card)) {
    card->comment.clear();
    card->type = OI_VALUE_INVALID;
    card->value = trim(start, end);
    return;
  }
  const char *q = p;
  if (tokenEnd - p == 1 && (*p == 'T' || *p == 'F')) {
    card->type = OI_VALUE_LOGICAL;
  } else if (*p == '(') {
    // (real, imaginary): two numbers separated by a comma.
    const char *comma =
        static_cast<const char *>(std::memchr(p, ',', tokenEnd - p));
    card->type = OI_VALUE_INVALID;
    if (comma && tokenEnd[-1] == ')') {
      const std::string re = trim(p + 1, comma);
      const std::string im = trim(comma + 1, tokenEnd - 1);
      if (is_float_text(re.data(), re.data() + re.size()) &&
          is_float_text(im.data(), im.data() + im.size()))
        card->type = OI_VALUE_COMPLEX;
    }
  } else {
    if (q < tokenEnd && (*q == '+' || *q == '-')) ++q;
    if (all_digits(q, tokenEnd))
      card->type = OI_VALUE_INTEGER;
    else if (is_float_text(p, tokenEnd))
      card->type = OI_VALUE_FLOAT;
    else
      card->type = OI_VALUE_INVALID;
  }
}

}  // namespace

bool is_end_card(const char *image) {
  if (std::memcmp(image, "END", 3) != 0) return false;
  for (std::size_t i = 3; i < kCardSize; ++i)
    if (image[i] != ' ') return false;
  return true;
}

Card parse_card(const char *image) {
  Card card;
  std::memcpy(card.image, image, kCardSize);
  card.image[kCardSize] = '\0';
  const char *end = card.image + kCardSize;
  card.keyword = trim_right(card.image, card.image + 8);
  if (card.keyword == "HIERARCH") {
    const char *eq =
        static_cast<const char *>(std::memchr(card.image + 8, '=', 72));
    if (eq) {
      std::string name = trim(card.image + 8, eq);
      if (!name.empty()) {
        card.hierarch = true;
        card.keyword = std::move(name);
        parse_value(eq + 1, end, &card);
        return card;
      }
    }
    card.comment = trim_right(card.image + 8, end);
    return card;
  }
  if (card.keyword == "CONTINUE") {
    parse_value(card.image + 8, end, &card);
    if (card.type == OI_VALUE_UNDEFINED) card.type = OI_VALUE_STRING;
    return card;
  }
  const bool commentary = card.keyword.empty() || card.keyword == "COMMENT" ||
                          card.keyword == "HISTORY";
  if (commentary || card.image[8] != '=' || card.image[9] != ' ') {
    card.comment = trim_right(card.image + 8, end);
    return card;
  }
  parse_value(card.image + 10, end, &card);
  return card;
}

bool is_standard_keyword(const std::string &key) {
  if (key.empty() || key.size() > 8) return false;
  for (char c : key)
    if (!is_key_char(c)) return false;
  return true;
}

bool is_hierarch_keyword(const std::string &key) {
  if (key.empty() || key.front() == ' ' || key.back() == ' ') return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] == ' ' ? key[i - 1] == ' ' : !is_key_char(key[i])) return false;
  return true;
}

bool format_string(const std::string &s, std::string *pText) {
  std::string q = "'";
  for (char c : s) {
    if (!is_printable(c)) return false;
    q += c;
    if (c == '\'') q += '\'';
  }
  // The fixed format pads strings to at least 8 characters.
  while (q.size() < 9) q += ' ';
  q += '\'';
  *pText = std::move(q);
  return true;
}

std::string format_int(std::int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  return buf;
}

bool format_double(double v, std::string *pText) {
  if (!std::isfinite(v)) return false;
  char buf[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*G", digits, v);
    if (std::strtod(buf, nullptr) == v || digits == 17) break;
  }
  std::string s = buf;
  // A floating value keeps its decimal point, so that it never reads as an
  // integer.
  if (s.find('.') == std::string::npos) {
    const std::size_t e = s.find('E');
    if (e == std::string::npos)
      s += ".0";
    else
      s.insert(e, ".0");
  }
  *pText = std::move(s);
  return true;
}

bool make_value_card(const std::string &key, const std::string &valueText,
                     bool isString, const std::string &comment,
                     bool cutComment, Card *pCard) {
  std::string text;
  if (is_standard_keyword(key)) {
    text = key;
    text.resize(8, ' ');
    text += "= ";
    if (!isString && valueText.size() < 20)
      text += std::string(20 - valueText.size(), ' ');
    text += valueText;
  } else if (is_hierarch_keyword(key)) {
    text = "HIERARCH " + key + " = " + valueText;
  } else {
    return false;
  }
  if (text.size() > kCardSize) return false;
  if (!comment.empty()) {
    for (char c : comment)
      if (!is_printable(c)) return false;
    std::string tail = " / " + comment;
    if (text.size() + tail.size() > kCardSize) {
      if (!cutComment) return false;
      tail.resize(kCardSize - text.size() > 3 ? kCardSize - text.size() : 0);
    }
    text += tail;
  }
  text.resize(kCardSize, ' ');
  *pCard = parse_card(text.data());
  return true;
}

bool make_raw_card(const std::string &text, Card *pCard) {
  if (text.size() > kCardSize) return false;
  for (char c : text)
    if (!is_printable(c)) return false;
  std::string padded = text;
  padded.resize(kCardSize, ' ');
  *pCard = parse_card(padded.data());
  return true;
}

void rename_card(Card *pCard, const std::string &key) {
  std::string name = key;
  name.resize(8, ' ');
  std::memcpy(pCard->image, name.data(), 8);
  pCard->keyword = key;
}

namespace {

bool is_continue(const Card &c) { return c.keyword == "CONTINUE" && !c.hierarch; }

}  // namespace

std::size_t chain_end(const std::vector<Card> &cards, std::size_t i) {
  std::size_t end = i + 1;
  while (end < cards.size() && is_continue(cards[end])) ++end;
  return end;
}

std::string joined_string(const std::vector<Card> &cards, std::size_t i) {
  std::string s = cards[i].value;
  if (cards[i].type != OI_VALUE_STRING) return s;
  while (!s.empty() && s.back() == '&' && i + 1 < cards.size() && is_continue(cards[i + 1]) &&
         cards[i + 1].type == OI_VALUE_STRING) {
    s.pop_back();
    s += cards[++i].value;
  }
  return s;
}

void replace_chain(std::vector<Card> &cards, std::size_t i, Card card) {
  const std::size_t end = chain_end(cards, i);
  cards[i] = std::move(card);
  cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(i + 1),
              cards.begin() + static_cast<std::ptrdiff_t>(end));
}

void erase_chain(std::vector<Card> &cards, std::size_t i) {
  cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(i),
              cards.begin() + static_cast<std::ptrdiff_t>(chain_end(cards, i)));
}

bool parse_int(const std::string &text, std::int64_t *pValue, bool *pOverflow) {
  *pOverflow = false;
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') return false;
  if (errno == ERANGE) {
    *pOverflow = true;
    return false;
  }
  *pValue = v;
  return true;
}

bool parse_double(const std::string &text, double *pValue, bool *pOverflow) {
  *pOverflow = false;
  std::string t = text;
  for (char &c : t)
    if (c == 'D' || c == 'd') c = 'E';
  errno = 0;
  char *end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0') return false;
  if (errno == ERANGE && std::isinf(v)) {
    *pOverflow = true;
    return false;
  }
  *pValue = v;
  return true;
}

}  // namespace oi
