// The header screen on bare cards: what it refuses (with which status) and
// what it lets through, on a small binary-table header edited card by card.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fits_builder.h"
#include "fits/header_guard.h"

namespace {

// A valid two-column table header, END not included.
std::vector<std::string> table_cards() {
  oifx::Table t;
  t.extname = "OI_ARRAY";
  t.cols = {{"TEL_NAME", "16A", ""}, {"STAXYZ", "3D", "m"}};
  t.nrows = 4;
  return t.cards();
}

std::string end_card() { return std::string("END").append(77, ' '); }

// The cards with `key` given `value` (the card added when absent), then END.
std::string with(const std::string &key, const std::string &value) {
  std::string bytes;
  bool found = false;
  for (std::string c : table_cards()) {
    if (c.compare(0, 8, oifx::card(key, "").substr(0, 8)) == 0 && !found) {
      c = oifx::card(key, value);
      found = true;
    }
    bytes += c;
  }
  if (!found) bytes += oifx::card(key, value);
  return bytes + end_card();
}

std::string raw(const std::string &card) {
  std::string c = card;
  c.resize(oifx::kCard, ' ');
  return c;
}

struct Case {
  const char *name;
  std::string cards;
  STATUS status;  // 0: let through
};

std::vector<Case> cases() {
  std::string plain;
  for (const std::string &c : table_cards()) plain += c;
  return {
      {"valid_header", plain + end_card(), 0},
      {"tfields_999", with("TFIELDS", "999"), 0},
      {"tfields_1000", with("TFIELDS", "1000"), BAD_TFIELDS},
      {"tfields_13_million", with("TFIELDS", "13000000"), BAD_TFIELDS},
      {"tfields_negative", with("TFIELDS", "-1"), BAD_TFIELDS},
      {"naxis_1000", with("NAXIS", "1000"), BAD_NAXIS},
      {"naxis_negative", with("NAXIS", "-2"), BAD_NAXIS},
      {"naxis1_negative", with("NAXIS1", "-5"), BAD_NAXES},
      {"naxis2_negative", with("NAXIS2", "-1"), BAD_NAXES},
      {"naxis2_not_an_integer", with("NAXIS2", "4.0"), BAD_NAXES},
      {"naxis2_text", with("NAXIS2", "'4'"), BAD_NAXES},
      {"naxis2_long_token", with("NAXIS2", "1" + std::string(40, 'X')), BAD_NAXES},
      {"naxis2_19_digits", with("NAXIS2", "1000000000000000000"), BAD_NAXES},
      {"naxis2_signed_with_comment",
       plain.substr(0, 4 * 80) + raw("NAXIS2  =                   +4 / rows") +
           plain.substr(5 * 80) + end_card(),
       0},
      {"naxis2_no_value_indicator",
       plain.substr(0, 4 * 80) + raw("NAXIS2    4") + plain.substr(5 * 80) +
           end_card(),
       BAD_NAXES},
      {"pcount_negative", with("PCOUNT", "-1"), BAD_PCOUNT},
      {"gcount_negative", with("GCOUNT", "-1"), BAD_GCOUNT},
      {"bitpix_7", with("BITPIX", "7"), BAD_BITPIX},
      {"bitpix_minus_64", with("BITPIX", "-64"), 0},
      // Every card of a mandatory name holds a legal value, not only the
      // first one, which is the one CFITSIO reads.
      {"second_tfields_card", plain + raw("TFIELDS =             13000000") + end_card(),
       BAD_TFIELDS},
      {"naxis7_negative_beyond_naxis", with("NAXIS7", "-1"), BAD_NAXES},
      // Sizes whose product no 64-bit offset holds.
      {"rows_times_width_overflows",
       plain.substr(0, 3 * 80) + raw("NAXIS1  =           4000000000") +
           raw("NAXIS2  =           4000000000") + plain.substr(5 * 80) + end_card(),
       BAD_NAXES},
      // Large but representable: the size check against the file decides.
      {"heap_of_18_digits", with("PCOUNT", "999999999999999999"), 0},
      {"heap_and_rows_overflow",
       plain.substr(0, 4 * 80) + raw("NAXIS2  =   230000000000000000") +
           raw("PCOUNT  =   100000000000000000") + plain.substr(6 * 80) + end_card(),
       BAD_NAXES},
      // Cards after END are not part of the header.
      {"after_end", plain + end_card() + raw("TFIELDS =                   -1"), 0},
      // The raw-card hazards.
      {"ttype_unquoted_70",
       plain + raw("TTYPE3  = " + std::string(70, '@')) + end_card(), BAD_KEYCHAR},
      {"ttype_unquoted_69", plain + raw("TTYPE3  = " + std::string(69, '@')) + end_card(),
       0},
      {"keyword_of_binary_bytes", plain + raw("GC\xb9\xb9OUNT= 1") + end_card(),
       BAD_KEYCHAR},
  };
}

TEST(HeaderScreen, RefusesWhatTheStandardForbids) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.cards.size() % oifx::kCard, 0u);
    oi::HeaderRefusal refusal;
    const bool safe = oi::screen_cards(c.cards.data(),
                                       c.cards.size() / oifx::kCard, &refusal);
    EXPECT_EQ(refusal.status, c.status) << (refusal.why ? refusal.why : "");
    EXPECT_EQ(safe, c.status == 0);
    if (c.status) EXPECT_NE(refusal.why, nullptr);
  }
}

// Cards fed one at a time give the verdict of the whole header at once,
// and the refused card is named.
TEST(HeaderScreen, FedCardByCardNamesTheRefusedCard) {
  const std::string cards = with("NAXIS1", "-5");
  oi::HeaderScreen screen;
  std::size_t fed = 0;
  while (fed * oifx::kCard < cards.size() &&
         screen.feed(cards.data() + fed * oifx::kCard, 1))
    ++fed;
  EXPECT_EQ(screen.refusal().status, BAD_NAXES);
  EXPECT_STREQ(screen.refusal().keyword, "NAXIS1  ");
  EXPECT_EQ(fed, 3u) << "the screen looked on past the refused card";
}

}  // namespace
