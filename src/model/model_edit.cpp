// model_edit.cpp -- building and editing files: keywords, HDUs, columns,
// rows and channels.
//
// Every edit keeps the model whole: a table's columns always hold nrows
// rows of their repeat count, its structural cards always say so (they are
// rewritten after each edit, in place, leaving agreeing cards untouched),
// and a change that cannot be made whole is refused with a status before
// anything is changed.  References between tables are by name and are
// looked up when asked for, so they follow renames and removals.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fits/byte_order.h"
#include "model/model_internal.h"

namespace oi {

namespace {

// ---- Keywords ----

// Keywords the model derives from its own state, or that only the column
// functions may change.
bool derived_key(const std::string &key) {
  // A name listed here is refused whatever its value. NAXIS stands in the list for itself; its
  // numbered forms are caught by the next test.
  static const char *const fixed[] = {"SIMPLE", "XTENSION", "BITPIX", "NAXIS", "PCOUNT",
                                      "GCOUNT", "TFIELDS",  "THEAP",  "END",   "GROUPS"};
  for (const char *k : fixed)
    if (key == k) return true;
  // At least one character must follow NAXIS and all of them must be digits, so NAXIS2 is derived
  // while a name such as NAXISX is left to the caller.
  if (key.size() > 5 && key.compare(0, 5, "NAXIS") == 0 &&
      key.find_first_not_of("0123456789", 5) == std::string::npos)
    return true;
  // column_keyword splits a numbered name, TTYPE3 into TTYPE and 3. A column keyword whose base is
  // not in this list may be set by hand, and key_changed then reloads the column it describes.
  std::string base;
  int n;
  return column_keyword(key, &base, &n) &&
         (base == "TTYPE" || base == "TFORM" || base == "TUNIT" || base == "TDIM" ||
          base == "TBCOL");
}

// Turns a caller's pointer into a reference. The dereference is sound only because fail does not
// return.
oi_hdu &need_hdu(oi_hdu *h) {
  if (!h) fail(NULL_INPUT_PTR, "no HDU given");
  return *h;
}

oi_hdu &need_table(oi_hdu *h) {
  if (!h) fail(NULL_INPUT_PTR, "no table given");
  if (!h->is_table()) fail(NOT_BTABLE, "HDU %d is not a binary table", h->index + 1);
  return *h;
}

// The gate for keywords that set_key writes. The null test has to come before the std::string is
// built from key. oi_hdu_append_card and oi_hdu_remove_key do not pass through here and test
// derived_key themselves.
void check_key_name(const char *key) {
  if (!key) fail(NULL_INPUT_PTR, "no keyword given");
  const std::string k = key;
  if (!is_standard_keyword(k) && !is_hierarch_keyword(k))
    fail(BAD_KEYCHAR, "'%s' is not a keyword name", key);
  // These names may stand on many cards, whereas set_key replaces the card it finds under a name,
  // so setting one would overwrite an earlier line of text.
  if (k == "COMMENT" || k == "HISTORY" || k == "CONTINUE" || k == "HIERARCH")
    fail(BAD_KEYCHAR, "%s cards are added with oi_hdu_append_card", key);
  if (derived_key(k))
    fail(BAD_OPTION, "%s follows from the model and is not set by hand", key);
}

// What follows a change to a keyword: the HDU's identity, the file's index
// of names, and a column whose keyword it was.
void key_changed(oi_hdu &h, const std::string &key) {
  // The header is marked as changed first, ahead of the steps that derive state from its cards.
  h.header.changed();
  refresh_identity(h);
  // An HDU may still be without a file, as a table is until insert_hdu gives it one.
  if (h.file) h.file->changed();
  std::string base;
  int n;
  // Column numbers in keywords start at 1 and columns at index 0. A keyword numbered past the last
  // column, say 7 in a table of 5, is kept as a plain card with no column to reload. Testing n >=
  // 1 first keeps a zero or negative number out of the cast to an unsigned type.
  if (h.is_table() && column_keyword(key, &base, &n) && n >= 1 &&
      static_cast<std::size_t>(n) <= h.columns.size()) {
    oi_column &c = *h.columns[static_cast<std::size_t>(n) - 1];
    load_column(h, c, n, nullptr);
    c.data_changed();
  }
}

// The one path by which the typed setters and add_oi_table write a keyword. valueText is already
// in header form, quotes included for a string. A null comment keeps the one the card has, while
// an empty comment replaces it with nothing. The new card is made in full before the header is
// touched, so a refusal leaves the old card as it was.
void set_key(oi_hdu *hp, const char *key, const std::string &valueText, bool isString,
             const char *comment) {
  oi_hdu &h = need_hdu(hp);
  check_key_name(key);
  // format_string serves here only as a test of the characters; its result is thrown away.
  std::string unused;
  if (comment && !format_string(comment, &unused))
    fail(BAD_KEYCHAR, "%s: the comment holds characters a header cannot", key);
  const int i = h.header.find(key);
  std::string keep = comment ? comment : "";
  if (i >= 0 && !comment) keep = h.header.cards[static_cast<std::size_t>(i)].comment;
  Card card;
  // A kept comment that a card cannot hold (bytes above ASCII, as read)
  // gives way to the new value.
  const bool made = make_value_card(key, valueText, isString, keep, !comment, &card) ||
                    (!comment && make_value_card(key, valueText, isString, "", true, &card));
  if (!made)
    fail(NUM_OVERFLOW, "%s = %s%s does not fit a card", key, valueText.c_str(),
         comment ? " with its comment" : "");
  // An existing keyword keeps its place among the cards, and a new one goes to the end.
  if (i >= 0)
    replace_chain(h.header.cards, static_cast<std::size_t>(i), std::move(card));
  else
    h.header.cards.push_back(std::move(card));
  key_changed(h, key);
}

// ---- Tables and columns ----

std::vector<Card> table_cards(const std::string &extname, std::int64_t nrows) {
  // The first eight cards stand in the order the FITS standard demands of a binary table, so they
  // must not be rearranged. NAXIS1 and TFIELDS start at 0 because the table has no columns yet;
  // table_changed brings the cards up to date as columns arrive.
  std::vector<Card> cards(9);
  make_value_card("XTENSION", "'BINTABLE'", true, "binary table extension", false, &cards[0]);
  make_value_card("BITPIX", "8", false, "array data type", false, &cards[1]);
  make_value_card("NAXIS", "2", false, "number of array dimensions", false, &cards[2]);
  make_value_card("NAXIS1", "0", false, "width of table in bytes", false, &cards[3]);
  make_value_card("NAXIS2", format_int(nrows), false, "number of rows in table", false,
                  &cards[4]);
  make_value_card("PCOUNT", "0", false, "size of special data area", false, &cards[5]);
  make_value_card("GCOUNT", "1", false, "one data group", false, &cards[6]);
  make_value_card("TFIELDS", "0", false, "number of table fields", false, &cards[7]);
  // The name comes from the caller, so this is the one card whose making is checked. The others
  // are constants, or a number that fits easily.
  std::string name;
  if (!format_string(extname, &name) ||
      !make_value_card("EXTNAME", name, true, "", false, &cards[8]))
    fail(BAD_KEYCHAR, "'%s' cannot be an EXTNAME", extname.c_str());
  return cards;
}

// The place an HDU is inserted at: -1 the end, else 1 .. count.
std::size_t hdu_position(const oi_file &f, int position) {
  // With three HDUs the positions 1, 2 and 3 are accepted and 0 is refused; 3 and -1 both mean
  // after the last one.
  if (position == -1) return f.hdus.size();
  if (position < 1 || static_cast<std::size_t>(position) > f.hdus.size())
    fail(BAD_HDU_NUM, "position %d is not between 1 and %zu (the primary HDU stays first)",
         position, f.hdus.size());
  return static_cast<std::size_t>(position);
}

// Takes ownership of the HDU and returns a plain pointer to it, read before the move empties h.
// The HDUs from the new one onwards have shifted by one, hence the renumbering from there.
oi_hdu *insert_hdu(oi_file &f, std::unique_ptr<oi_hdu> h, int position) {
  const std::size_t at = hdu_position(f, position);
  oi_hdu *raw = h.get();
  h->file = &f;
  f.hdus.insert(f.hdus.begin() + static_cast<std::ptrdiff_t>(at), std::move(h));
  renumber(f, at);
  return raw;
}

// Makes a table with rows but no columns. A row is 0 bytes wide until add_column gives it some.
oi_hdu *add_table(oi_file &f, const char *extname, std::int64_t nrows, int position) {
  if (!extname) fail(NULL_INPUT_PTR, "no EXTNAME given");
  if (nrows < 0) fail(BAD_ROW_NUM, "a table cannot have %lld rows", static_cast<long long>(nrows));
  // Called for its refusal alone: a bad position is reported before anything is built, and
  // insert_hdu works the place out again.
  hdu_position(f, position);
  auto h = std::make_unique<oi_hdu>();
  h->type = OI_HDU_BINTABLE;
  h->bitpix = 8;
  h->naxes = {0, nrows};
  h->nrows = nrows;
  h->header.cards = table_cards(extname, nrows);
  refresh_identity(*h);
  return insert_hdu(f, std::move(h), position);
}

// Tests a text that will become a header value, first for its characters and then for its length,
// so that a name or unit is refused before an edit begins.
void check_text(const char *what, const std::string &text, std::size_t widest) {
  std::string quoted;
  if (!format_string(text, &quoted))
    fail(BAD_KEYCHAR, "the %s '%s' holds characters a header cannot", what, text.c_str());
  if (text.size() > widest)
    fail(NUM_OVERFLOW, "the %s '%s' is longer than a card allows", what, text.c_str());
}

// Renames the column keywords numbered from..to (inclusive) by delta.
void shift_column_cards(oi_hdu &h, int from, int to, int delta) {
  // Each card is visited once and renamed at most once, so a card just moved from 2 to 3 is not
  // moved again on reaching the old 3. Inserting before column 2 of 3 calls this with 2, 3 and 1:
  // TTYPE2 becomes TTYPE3 and TTYPE3 becomes TTYPE4. When from exceeds to, as when a column is
  // appended, no card matches.
  for (Card &card : h.header.cards) {
    std::string base;
    int n;
    if (card.hierarch || !column_keyword(card.keyword, &base, &n) || n < from || n > to)
      continue;
    rename_card(&card, base + std::to_string(n + delta));
  }
  h.header.changed();
}

void remove_column_cards(oi_hdu &h, int number) {
  auto &cards = h.header.cards;
  // The index stays where it is after an erase, because the next card has slid into that place.
  for (std::size_t i = 0; i < cards.size();) {
    std::string base;
    int n;
    if (!cards[i].hierarch && column_keyword(cards[i].keyword, &base, &n) && n == number)
      erase_chain(cards, i);
    else
      ++i;
  }
  h.header.changed();
}

// ---- Edits of a table, all or nothing ----

// What an edit of a table may change besides the bytes of its columns: the
// header cards, the table's sizes, the columns (which ones, and how each
// is described), and the heap's length.  Kept when the edit starts and put
// back unless it commits, so that an edit that cannot finish (the heap
// ran out while its cards were rewritten) leaves the table as it was.  An
// edit makes its new column bytes aside first and swaps them in only once
// nothing can fail any more.
class TableEdit {
 public:
  // Copying may run out of memory, but that happens before the edit has changed anything. Of the
  // heap only the length is kept, which is enough as long as an edit does nothing to it but add
  // bytes at the end. The bytes of the columns are not kept at all, so an edit must not alter them
  // until its last fallible step is done.
  explicit TableEdit(oi_hdu &h)
      : h_(h), cards_(h.header.cards), naxes_(h.naxes), nrows_(h.nrows), rowLen_(h.rowLen),
        heap_(h.heap.size()) {
    saved_.reserve(h.columns.size());
    // The columns are held by unique_ptr, so these addresses stay good when the vector that owns
    // them shifts or reallocates.
    for (const auto &c : h.columns) saved_.push_back(Saved{c.get(), Meta(*c)});
  }
  // Also runs while an exception unwinds the stack, which is why roll_back must neither throw nor
  // allocate.
  ~TableEdit() {
    if (!committed_) roll_back();
  }
  // A copy would put the old state back a second time, from its own saved values.
  TableEdit(const TableEdit &) = delete;
  TableEdit &operator=(const TableEdit &) = delete;

  void commit() { committed_ = true; }
  // Takes the column out of the table, keeping it until the edit commits.
  void remove_column(std::size_t index) {
    // There is room for one removed column per edit; a second call would destroy the first and
    // lose the way back. Once the edit has committed, the column is destroyed along with it, and
    // pointers to it held by a caller are then dead.
    removed_ = std::move(h_.columns[index]);
    removedAt_ = index;
    h_.columns.erase(h_.columns.begin() + static_cast<std::ptrdiff_t>(index));
  }

 private:
  // A column's description: everything but its bytes.
  struct Meta {
    // A field added to oi_column that describes the column has to be added here and in put_back,
    // or a rolled back edit would leave it at its new value.
    explicit Meta(const oi_column &c)
        : code(c.code), heapCode(c.heapCode), ttype(c.ttype), tform(c.tform), tunit(c.tunit),
          repeat(c.repeat), heapMax(c.heapMax), rowBytes(c.rowBytes), diskBytes(c.diskBytes),
          offset(c.offset), dims(c.dims), tdim(c.tdim), hasTnull(c.hasTnull), tnull(c.tnull),
          hasScaling(c.hasScaling), tscal(c.tscal), tzero(c.tzero) {}
    // Strings and dims are swapped rather than assigned because a swap cannot fail for want of
    // memory. This uses the Meta up, so it can be put back once.
    void put_back(oi_column &c) noexcept {
      c.code = code;
      c.heapCode = heapCode;
      c.ttype.swap(ttype);
      c.tform.swap(tform);
      c.tunit.swap(tunit);
      c.repeat = repeat;
      c.heapMax = heapMax;
      c.rowBytes = rowBytes;
      c.diskBytes = diskBytes;
      c.offset = offset;
      c.dims.swap(dims);
      c.tdim = tdim;
      c.hasTnull = hasTnull;
      c.tnull = tnull;
      c.hasScaling = hasScaling;
      c.tscal = tscal;
      c.tzero = tzero;
    }
    // Pointers to descriptions held elsewhere; Meta copies the pointers and does not own what they
    // point to.
    const TformCode *code, *heapCode;
    std::string ttype, tform, tunit;
    std::int64_t repeat, heapMax;
    std::size_t rowBytes, diskBytes, offset;
    std::vector<std::int64_t> dims;
    oi_column::Tdim tdim;
    bool hasTnull;
    std::int64_t tnull;
    bool hasScaling;
    double tscal, tzero;
  };
  struct Saved {
    oi_column *column;
    Meta meta;
  };

  // The order matters. Added columns are dropped first, then a removed one returns to its old
  // index, and last the descriptions are restored, when each saved column is alive and back in the
  // table.
  void roll_back() noexcept {
    h_.header.cards.swap(cards_);
    h_.header.changed();
    h_.naxes.swap(naxes_);
    h_.nrows = nrows_;
    h_.rowLen = rowLen_;
    // Bytes an edit appended to the heap are cut off again; those before the saved length were not
    // touched.
    h_.heap.truncate(heap_);
    // A column the edit added goes; one it took out comes back (into the
    // room its removal left, so nothing is allocated).
    auto &cols = h_.columns;
    // A column counts as added when its address is not among those saved at the start.
    cols.erase(std::remove_if(cols.begin(), cols.end(),
                              [this](const std::unique_ptr<oi_column> &c) {
                                for (const Saved &s : saved_)
                                  if (s.column == c.get()) return false;
                                return true;
                              }),
               cols.end());
    if (removed_) cols.insert(cols.begin() + static_cast<std::ptrdiff_t>(removedAt_), std::move(removed_));
    for (Saved &s : saved_) s.meta.put_back(*s.column);
  }

  oi_hdu &h_;
  std::vector<Card> cards_;
  std::vector<std::int64_t> naxes_;
  std::int64_t nrows_;
  std::size_t rowLen_;
  // The length of the heap when the edit began, not its contents.
  std::size_t heap_;
  // Refers to the columns without owning them; the table owns them, or removed_ does for one taken
  // out.
  std::vector<Saved> saved_;
  std::unique_ptr<oi_column> removed_;
  // Has a meaning only while removed_ holds a column.
  std::size_t removedAt_ = 0;
  bool committed_ = false;
};

void table_changed(oi_hdu &h) {
  // The layout comes first because NAXIS1 is taken from the row length, and the cards come last
  // because they are written from the sizes and columns. This step can fail, so a caller working
  // on a table already in a file runs it within a TableEdit and before it moves any column bytes.
  layout_columns(h);
  h.naxes = {static_cast<std::int64_t>(h.rowLen), h.nrows};
  sync_table_cards(h);
  h.header.changed();
}

// Adds a column of zeroed cells. The arguments are checked, the column is built and its bytes
// allocated aside, and only then does the edit begin: existing cards are renumbered, the column
// goes in, and table_changed writes its cards. The pointer returned belongs to the table.
oi_column *add_column(oi_hdu &h, const char *ttype, const char *tform, const char *tunit,
                      int position) {
  if (!ttype || !tform) fail(NULL_INPUT_PTR, "no TTYPE or no TFORM given");
  if (!*ttype) fail(BAD_KEYCHAR, "a column needs a name");
  // A card has 80 characters; the keyword with its value indicator takes 10 and the quotes take 2,
  // which leaves 68 for the text.
  check_text("column name", ttype, 68);
  if (tunit) check_text("unit", tunit, 68);
  for (const auto &c : h.columns)
    if (same_name(c->ttype, ttype))
      fail(COL_NOT_UNIQUE, "table %s already has a column %s", h.extname.c_str(), ttype);
  if (h.columns.size() >= 999) fail(BAD_TFIELDS, "a table holds at most 999 columns");
  // Columns count from 0 here, unlike HDU positions, so 0 puts the new one first and -1 puts it
  // last. A position below -1 becomes a huge number in the cast and is refused by the test that
  // follows.
  const std::size_t at = position == -1 ? h.columns.size() : static_cast<std::size_t>(position);
  if (position < -1 || at > h.columns.size())
    fail(BAD_COL_NUM, "position %d is not between 0 and %zu", position, h.columns.size());
  auto c = std::make_unique<oi_column>();
  c->hdu = &h;
  c->tform = tform;
  // Fills in the code, the repeat count and the widths that the lines below rely on, so it has to
  // come before them.
  parse_tform(c->tform, *c);
  c->ttype = ttype;
  c->tunit = tunit ? tunit : "";
  // A cell of a variable-length column holds a single descriptor whatever its arrays contain, so
  // its shape is one element.
  c->dims.assign(1, c->code->type == OI_TYPE_VARLEN ? 1 : c->repeat);
  // Adds up the width of a row as stored on disk, with the padding bytes that belong to no column.
  // The product is discarded: the call is there to refuse a table whose size would overflow.
  std::uint64_t width = c->diskBytes;
  for (const auto &o : h.columns) width += o->diskBytes;
  checked_mul(width + h.padBytes, static_cast<std::uint64_t>(h.nrows), "the table");
  // The buffer is sized by rowBytes, the cell's width in memory, which is kept apart from its
  // width on disk.
  c->data.resize_zeroed(checked_mul(static_cast<std::uint64_t>(h.nrows), c->rowBytes, "the column"));
  const int number = static_cast<int>(at) + 1;
  // The room is taken before the edit, so that the insertion below has nothing to allocate.
  h.columns.reserve(h.columns.size() + 1);
  TableEdit edit(h);
  // The column is not in yet, so columns.size() is still the highest number in use. Moving the
  // cards up first leaves the new column's number free for the cards table_changed writes.
  shift_column_cards(h, number, static_cast<int>(h.columns.size()), 1);
  oi_column *raw = c.get();
  h.columns.insert(h.columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(c));
  table_changed(h);
  edit.commit();
  return raw;
}

// The form a standard column is made in.
std::string standard_tform(const StdColumn &sc, int nwave) {
  // With 5 channels and the letter D, a column of one value per channel becomes 5D and a matrix of
  // channels 25D. The product is taken in 64 bits, since nwave squared can exceed an int.
  std::int64_t repeat = sc.repeat;
  if (sc.rule == RepeatRule::Nwave) repeat = nwave;
  if (sc.rule == RepeatRule::Nwave2) repeat = static_cast<std::int64_t>(nwave) * nwave;
  return format_int(repeat) + sc.letter;
}

// Makes a table with the keywords and columns that are mandatory in the given revision and leaves
// the optional ones out. The position is checked only by insert_hdu at the end, but f is untouched
// until then, so a bad one costs nothing but the work.
oi_hdu *add_oi_table(oi_file &f, oi_kind kind, int revision, std::int64_t nrows, int nwave,
                     int position) {
  const StdTable *t = standard_table(kind);
  if (!t) fail(BAD_OPTION, "%d is not a kind of OI table", static_cast<int>(kind));
  if (revision != 1 && revision != 2)
    fail(BAD_OPTION, "revision %d: the format has revisions 1 and 2", revision);
  const int revn = revision == 1 ? t->revn1 : t->revn2;
  // A revision number of 0 in the standard's description marks a table the revision does not have.
  if (revn == 0) fail(BAD_OPTION, "%s is not part of revision %d", t->extname, revision);
  if (nwave < 0) fail(BAD_OPTION, "a table cannot have %d channels", nwave);
  // Built aside, then inserted: a failure leaves the file as it was.
  oi_file scratch;
  // An empty HDU stands in for the primary one, so that the table lands at index 1, from where it
  // is taken below.
  scratch.hdus.push_back(std::make_unique<oi_hdu>());
  scratch.hdus[0]->file = &scratch;
  oi_hdu &h = *add_table(scratch, t->extname, nrows, -1);
  for (int i = 0; i < t->nkeywords; ++i) {
    const StdKeyword &k = t->keywords[i];
    if (need_in(k.rev1, k.rev2, revision) != Need::Mandatory) continue;
    // OI_REVN gets its real value. The other mandatory keywords get an empty string or a zero, as
    // placeholders for the caller to fill in.
    const std::string value = std::string(k.name) == "OI_REVN" ? format_int(revn)
                              : k.type == OI_VALUE_STRING       ? "''"
                              : k.type == OI_VALUE_INTEGER      ? "0"
                                                                : "0.0";
    set_key(&h, k.name, value, k.type == OI_VALUE_STRING, k.comment ? k.comment : "");
  }
  for (int i = 0; i < t->ncolumns; ++i) {
    const StdColumn &sc = t->columns[i];
    if (need_in(sc.rev1, sc.rev2, revision) != Need::Mandatory) continue;
    // A unit is written only where the standard fixes it exactly; under other unit rules the
    // column starts with none.
    oi_column *c = add_column(h, sc.ttype, standard_tform(sc, nwave).c_str(),
                              sc.unitRule == UnitRule::Exact ? sc.unit : nullptr, -1);
    // add_column gave the matrix the shape of a plain vector and wrote its cards so. The shape is
    // set to two axes and the cards are written again to say it. With no channels the cell is
    // empty and there is no shape to state.
    if (sc.rule == RepeatRule::Nwave2 && nwave > 0) {
      c->dims = {nwave, nwave};
      c->tdim = oi_column::Tdim::Agrees;
      table_changed(h);
    }
  }
  // The HDU leaves its scratch file before that file is destroyed, and insert_hdu points it at f.
  std::unique_ptr<oi_hdu> made = std::move(scratch.hdus[1]);
  return insert_hdu(f, std::move(made), position);
}

// Rebuilds the form from the new count and the column's letter, so 3 and E give 3E, and has the
// widths worked out again from it. The caller still has to set dims and bring the cards up to
// date.
void set_repeat(oi_column &c, std::int64_t repeat) {
  std::string tform = format_int(repeat) + c.code->letter;
  parse_tform(tform, c);
  c.tform = tform;
}

// ---- Rows ----

// The logical cells kept aside of a column, renumbered for its rows moved
// (newRow[r] the row r becomes, -1 for a row that goes).
std::vector<OddLogical> moved_logicals(const oi_column &c, const std::vector<std::int64_t> &newRow) {
  std::vector<OddLogical> odd;
  for (const OddLogical &o : c.oddLogicals) {
    // An element is numbered through the whole column. With 4 elements a row, element 9 is place 1
    // of row 2; if row 2 becomes row 1, it is renumbered to 1 * 4 + 1 = 5. The division needs a
    // repeat count above 0, so a column of empty cells must have no entries here.
    const std::size_t r = static_cast<std::size_t>(o.element / c.repeat);
    const std::int64_t to = r < newRow.size() ? newRow[r] : -1;
    if (to >= 0) odd.push_back({to * c.repeat + o.element % c.repeat, o.raw});
  }
  return odd;
}

// A cut of a table's rows, prepared: where each row goes, and the logical
// cells kept aside of each column after it.
struct RowCut {
  std::vector<std::int64_t> newRow;
  std::int64_t kept = 0;
  // One list per column, in the order of the table's columns; cut_rows pairs them by index.
  std::vector<std::vector<OddLogical>> odd;
};

// The mask must hold one byte for each row, and anything but 0 keeps the row. A mask of 1, 0, 1
// gives new rows 0, -1, 1 and a count of 2. The allocations a row cut needs are made here, which
// lets cut_rows promise not to fail.
RowCut prepare_rows(const oi_hdu &h, const unsigned char *keep) {
  if (!keep) fail(NULL_INPUT_PTR, "no row mask given");
  RowCut cut;
  cut.newRow.resize(static_cast<std::size_t>(h.nrows));
  for (std::int64_t r = 0; r < h.nrows; ++r)
    cut.newRow[static_cast<std::size_t>(r)] = keep[r] ? cut.kept++ : -1;
  for (const auto &c : h.columns) cut.odd.push_back(moved_logicals(*c, cut.newRow));
  return cut;
}

// Moves the kept rows together, in place: nothing is allocated.
void cut_rows(oi_hdu &h, RowCut &cut) noexcept {
  auto compact = [&](Buffer &data, std::size_t rowBytes) {
    if (!rowBytes) return;
    for (std::size_t r = 0; r < cut.newRow.size(); ++r) {
      const std::int64_t to = cut.newRow[r];
      // A kept row never moves to a later place, because new numbers are handed out in ascending
      // order. Walking forward therefore does not overwrite a row still to be moved.
      if (to >= 0 && static_cast<std::size_t>(to) != r)
        std::memmove(data.data() + static_cast<std::size_t>(to) * rowBytes,
                     data.data() + r * rowBytes, rowBytes);
    }
    data.truncate(static_cast<std::size_t>(cut.kept) * rowBytes);
  };
  for (std::size_t i = 0; i < h.columns.size(); ++i) {
    oi_column &c = *h.columns[i];
    compact(c.data, c.rowBytes);
    // The old list goes into the cut and is freed with it; swapping cannot fail.
    c.oddLogicals.swap(cut.odd[i]);
    c.data_changed();
  }
  // The padding bytes are stored row by row like a column, so they have to follow the same rows.
  compact(h.padding, h.padBytes);
}

// Prepares, changes the cards, then moves the bytes. table_changed may fail and is undone by the
// edit, but moved bytes could not be, so cut_rows comes after it and is followed by the commit
// alone.
void keep_rows(oi_hdu &h, const unsigned char *keep) {
  RowCut cut = prepare_rows(h, keep);
  TableEdit edit(h);
  h.nrows = cut.kept;
  table_changed(h);
  cut_rows(h, cut);
  edit.commit();
}

void set_nrows(oi_hdu &h, std::int64_t nrows) {
  if (nrows < 0) fail(BAD_ROW_NUM, "a table cannot have %lld rows", static_cast<long long>(nrows));
  // Checks that the whole table, and not merely each column, has a size that can be expressed.
  checked_mul(h.rowLen, static_cast<std::uint64_t>(nrows), "the table");
  // The new bytes first, aside: running out of memory changes nothing.
  auto resized = [nrows](const Buffer &old, std::size_t rowBytes) {
    // Going from 2 rows of 8 bytes to 5 copies 16 bytes and zeroes the other 24; shrinking copies
    // just what fits. New text cells thus hold zero bytes rather than the spaces
    // oi_column_set_string pads with, and a new variable-length cell is a descriptor of no
    // elements.
    Buffer b(checked_mul(static_cast<std::uint64_t>(nrows), rowBytes, "the column"));
    const std::size_t keep = std::min(b.size(), old.size());
    if (keep) std::memcpy(b.data(), old.data(), keep);
    if (b.size() > keep) std::memset(b.data() + keep, 0, b.size() - keep);
    return b;
  };
  std::vector<Buffer> grown;
  std::vector<std::vector<OddLogical>> odd;
  for (const auto &c : h.columns) {
    grown.push_back(resized(c->data, c->rowBytes));
    std::vector<OddLogical> o;
    // With 3 elements a row and a cut to 2 rows, elements 0 to 5 stay. Rows go only from the end,
    // so those kept need no new number.
    for (const OddLogical &x : c->oddLogicals)
      if (x.element < nrows * c->repeat) o.push_back(x);
    odd.push_back(std::move(o));
  }
  Buffer pad = resized(h.padding, h.padBytes);
  TableEdit edit(h);
  h.nrows = nrows;
  table_changed(h);
  for (std::size_t i = 0; i < h.columns.size(); ++i) {
    oi_column &c = *h.columns[i];
    // The count of columns has not changed since grown was filled, so the indexes still match.
    // From here to the commit there are only swaps and marks.
    c.data.swap(grown[i]);
    c.oddLogicals.swap(odd[i]);
    c.data_changed();
  }
  h.padding.swap(pad);
  edit.commit();
}

// ---- Channels ----

// How one column's cells are cut: along the first axis, and along the
// second too for a matrix of channels.
struct ChannelCut {
  oi_column *column;
  std::int64_t d0, d1;  // the first two axes (d1 = 1 for a vector)
  // True when the second axis also counts channels, so that the mask applies to both.
  bool cut1;
};

// Decides which columns the channel mask applies to. A standard column follows its rule, and a
// size that disagrees with nwave is an error, as cutting it would damage the data; standard
// columns under another rule are left whole. Other columns are judged by their shape alone.
std::vector<ChannelCut> plan_channels(oi_hdu &h, std::int64_t nwave) {
  std::vector<ChannelCut> plan;
  const StdTable *t = standard_table(h.kind);
  for (auto &cp : h.columns) {
    oi_column &c = *cp;
    const StdColumn *sc = t ? standard_column(*t, c.ttype.c_str()) : nullptr;
    const oi_type type = c.code->type;
    if (sc) {
      if (sc->rule == RepeatRule::Nwave) {
        if (c.repeat != nwave)
          fail(BAD_DIMEN, "column %s has %lld elements a row, not the %lld channels",
               c.ttype.c_str(), static_cast<long long>(c.repeat), static_cast<long long>(nwave));
        plan.push_back({&c, nwave, 1, false});
      } else if (sc->rule == RepeatRule::Nwave2) {
        if (c.repeat != nwave * nwave)
          fail(BAD_DIMEN, "column %s has %lld elements a row, not %lld x %lld",
               c.ttype.c_str(), static_cast<long long>(c.repeat), static_cast<long long>(nwave),
               static_cast<long long>(nwave));
        plan.push_back({&c, nwave, nwave, true});
      }
      continue;
    }
    if (type == OI_TYPE_STRING || type == OI_TYPE_BIT || type == OI_TYPE_VARLEN) continue;
    // With 5 channels a 5 x 3 cell is cut along its first axis and a 5 x 5 cell along both.
    if (c.dims.size() >= 2 && c.dims[0] == nwave)
      plan.push_back({&c, nwave, c.dims[1], c.dims[1] == nwave});
    else if (c.dims.size() == 1 && c.repeat == nwave && nwave > 1)
      plan.push_back({&c, nwave, 1, false});
  }
  return plan;
}

// The cut of a table's channels, prepared: for each planned column the
// runs of elements a row keeps, its logical cells kept aside, its new
// repeat count and the row size it has now.  The cut itself moves the kept
// runs forward within each column's own buffer, so that, once everything
// that can fail is done, it cannot fail, and it takes no new memory (a
// band of a wide spectrum keeps one run a row).
struct Run {
  std::int64_t from, count;  // elements of a row
};

struct PreparedChannels {
  std::vector<ChannelCut> plan;
  // The number of channels kept, which becomes the length of each axis that is cut.
  std::int64_t kept = 0;
  std::vector<std::vector<Run>> runs;
  std::vector<std::vector<OddLogical>> odd;
  std::vector<std::int64_t> repeats;
  // Needed because describe_channels overwrites the column's own rowBytes before cut_channels
  // walks the old rows.
  std::vector<std::size_t> rowBytes;
};

// Reads the table and builds its lists without changing anything, so it may fail freely. The mask
// must hold nwave bytes. The vectors in the result run parallel to the plan, one entry for each
// column in it.
PreparedChannels prepare_channels(oi_hdu &h, const unsigned char *keep, std::int64_t nwave) {
  PreparedChannels p;
  p.plan = plan_channels(h, nwave);
  for (std::int64_t i = 0; i < nwave; ++i) p.kept += keep[i] ? 1 : 0;
  for (const ChannelCut &cut : p.plan) {
    const oi_column &c = *cut.column;
    std::vector<std::int64_t> map(static_cast<std::size_t>(c.repeat));
    std::vector<Run> runs;
    std::int64_t next = 0;
    for (std::int64_t e = 0; e < c.repeat; ++e) {
      // The first axis varies fastest. In a 5 x 5 cell, element 7 is channel 2 on the first axis
      // and 1 on the second, and stays only if the mask keeps both. Axes beyond the second are not
      // cut.
      const std::int64_t i0 = e % cut.d0, i1 = (e / cut.d0) % cut.d1;
      const bool kept = keep[i0] && (!cut.cut1 || keep[i1]);
      map[static_cast<std::size_t>(e)] = kept ? next++ : -1;
      if (!kept) continue;
      // Neighbouring kept elements share a run: a mask of 0, 1, 1, 0, 1 gives one run of 2 from
      // element 1 and one of 1 from element 4.
      if (!runs.empty() && runs.back().from + runs.back().count == e)
        ++runs.back().count;
      else
        runs.push_back({e, 1});
    }
    std::vector<OddLogical> odd;
    for (const OddLogical &o : c.oddLogicals) {
      // By now next is the new repeat count. With that same mask it is 3, and element 7 of the old
      // column, place 2 of row 1, has moved to place 1 of its row: 1 * 3 + 1 = 4.
      const std::int64_t to = map[static_cast<std::size_t>(o.element % c.repeat)];
      if (to >= 0) odd.push_back({o.element / c.repeat * next + to, o.raw});
    }
    p.runs.push_back(std::move(runs));
    p.odd.push_back(std::move(odd));
    p.repeats.push_back(next);
    p.rowBytes.push_back(c.rowBytes);
  }
  return p;
}

// The columns' new descriptions and the table's cards (within an edit).
void describe_channels(oi_hdu &h, const PreparedChannels &p) {
  for (std::size_t k = 0; k < p.plan.size(); ++k) {
    const ChannelCut &cut = p.plan[k];
    oi_column &c = *cut.column;
    // The shape is copied before set_repeat, which parses a new form into the column, and is then
    // written back with its cut axes. A 5 x 5 cell that keeps 3 channels ends with 9 elements and
    // the shape 3 x 3.
    std::vector<std::int64_t> dims = c.dims;
    set_repeat(c, p.repeats[k]);
    if (dims.size() >= 2 && p.kept > 0) {
      dims[0] = p.kept;
      if (cut.cut1) dims[1] = p.kept;
      c.dims = dims;
    } else {
      // A vector, or an axis cut to nothing, which leaves no shape.
      c.dims = {p.repeats[k]};
      if (dims.size() >= 2 && c.tdim == oi_column::Tdim::Agrees) c.tdim = oi_column::Tdim::None;
    }
  }
  table_changed(h);
}

// The kept runs moved forward, row after row, in each column's buffer:
// every piece moves to an offset no later than its own, so the rows still
// to come are never overwritten.  Nothing is allocated.
void cut_channels(PreparedChannels &p) noexcept {
  for (std::size_t k = 0; k < p.plan.size(); ++k) {
    oi_column &c = *p.plan[k].column;
    const std::size_t size = c.code->memSize, oldRow = p.rowBytes[k];
    const std::size_t newRow = static_cast<std::size_t>(p.repeats[k]) * size;
    // The rows are counted from the buffer, using the old row size. A column whose cells were
    // already empty has none to walk.
    const std::size_t nrows = oldRow ? c.data.size() / oldRow : 0;
    unsigned char *data = c.data.data();
    // When no element is kept the loop is skipped and the buffer is cut to nothing.
    for (std::size_t r = 0; r < nrows && newRow; ++r) {
      unsigned char *dst = data + r * newRow;
      const unsigned char *src = data + r * oldRow;
      for (const Run &run : p.runs[k]) {
        const std::size_t n = static_cast<std::size_t>(run.count) * size;
        // Take 5 elements of 8 bytes a row and runs of 2 from 1 and 1 from 4. Row 1 begins at byte
        // 40 and its new place at 24, so bytes 48 to 63 go to 24 and bytes 72 to 79 to 40. Source
        // and target can overlap, as in row 0, where bytes 8 to 23 go to 0, so memcpy would not
        // do.
        std::memmove(dst, src + static_cast<std::size_t>(run.from) * size, n);
        dst += n;
      }
    }
    c.data.truncate(nrows * newRow);
    c.oddLogicals.swap(p.odd[k]);
    c.data_changed();
  }
}

}  // namespace

void remove_hdus_at(oi_file &f, const std::vector<int> &indexes) {
  if (indexes.empty()) return;
  // The indexes must rise strictly, which rules out duplicates and lets the loop below match them
  // in one pass. Index 0, the primary HDU, is refused, and the list is checked whole before
  // anything is removed.
  for (std::size_t k = 0; k < indexes.size(); ++k)
    if (indexes[k] < 1 || static_cast<std::size_t>(indexes[k]) >= f.hdus.size() ||
        (k > 0 && indexes[k] <= indexes[k - 1]))
      fail(BAD_HDU_NUM, "HDU %d cannot be removed (the primary HDU stays)", indexes[k]);
  std::vector<std::unique_ptr<oi_hdu>> kept;
  kept.reserve(f.hdus.size() - indexes.size());
  // Building the index may need memory, so it is done while the file is still whole.
  index_notes(f);
  // Nothing fails from here on.
  std::size_t k = 0;
  for (std::size_t i = 0; i < f.hdus.size(); ++i) {
    if (k < indexes.size() && static_cast<std::size_t>(indexes[k]) == i) {
      ++k;
      // The notes of a removed HDU stay in the file but no longer point to it. Its entry goes from
      // the index too, since the key is an address about to be freed.
      const auto it = f.notesByHdu.find(f.hdus[i].get());
      if (it == f.notesByHdu.end()) continue;
      for (std::size_t n : it->second) f.notes[n].hdu = nullptr;
      f.notesByHdu.erase(it);
      continue;
    }
    kept.push_back(std::move(f.hdus[i]));
  }
  // After the swap, kept holds the old list with the removed HDUs still in it, and they are
  // destroyed when the function returns. Removing 2 and 4 from six leaves the old 0, 1, 3 and 5,
  // so numbers need renewing only from 2 on.
  f.hdus.swap(kept);
  renumber(f, static_cast<std::size_t>(indexes[0]));
}

}  // namespace oi

using oi::model_call;
using oi::model_call_status;
using oi::fail;

extern "C" {

STATUS oi_hdu_set_key_string(oi_hdu *h, const char *key, const char *value,
                             const char *comment, STATUS *pStatus) noexcept {
  // The function is noexcept, so nothing thrown in the body may escape it; model_call_status turns
  // a failure into the returned status. The other entry points work in the same way.
  return model_call_status("oi_hdu_set_key_string", pStatus, [&] {
    if (!value) fail(NULL_INPUT_PTR, "no value given");
    std::string text;
    // The key has not been checked yet at this point, hence the guard against a null one in the
    // message.
    if (!oi::format_string(value, &text))
      fail(BAD_KEYCHAR, "%s: the value holds characters a header cannot", key ? key : "");
    oi::set_key(h, key, text, true, comment);
  });
}

STATUS oi_hdu_set_key_int(oi_hdu *h, const char *key, int64_t value, const char *comment,
                          STATUS *pStatus) noexcept {
  return model_call_status("oi_hdu_set_key_int", pStatus,
                         [&] { oi::set_key(h, key, oi::format_int(value), false, comment); });
}

STATUS oi_hdu_set_key_double(oi_hdu *h, const char *key, double value, const char *comment,
                             STATUS *pStatus) noexcept {
  return model_call_status("oi_hdu_set_key_double", pStatus, [&] {
    std::string text;
    if (!oi::format_double(value, &text))
      fail(BAD_F2C, "%s: %g cannot be written in a header", key ? key : "", value);
    oi::set_key(h, key, text, false, comment);
  });
}

STATUS oi_hdu_set_key_logical(oi_hdu *h, const char *key, int value, const char *comment,
                              STATUS *pStatus) noexcept {
  return model_call_status("oi_hdu_set_key_logical", pStatus, [&] {
    // Any value but 0 is written as true.
    oi::set_key(h, key, oi::format_logical(value != 0), false, comment);
  });
}

STATUS oi_hdu_remove_key(oi_hdu *hp, const char *key, STATUS *pStatus) noexcept {
  return model_call_status("oi_hdu_remove_key", pStatus, [&] {
    oi_hdu &h = oi::need_hdu(hp);
    if (!key) fail(NULL_INPUT_PTR, "no keyword given");
    if (oi::derived_key(key))
      fail(BAD_OPTION, "%s follows from the model and is not removed by hand", key);
    auto &cards = h.header.cards;
    std::size_t removed = 0;
    for (std::size_t i = 0; i < cards.size();) {
      // Removes each card of that name that carries a value, so duplicates go together, while
      // cards without one, such as comments, are passed over. The name is compared exactly as
      // given.
      if (cards[i].keyword != key || cards[i].type == OI_VALUE_NONE) {
        ++i;
        continue;
      }
      oi::erase_chain(cards, i);
      ++removed;
    }
    if (!removed) fail(KEY_NO_EXIST, "keyword %s not found", key);
    // Called once after the loop, so that the column is reloaded from a header that no longer has
    // the keyword.
    oi::key_changed(h, key);
  });
}

// Adds a card as it is written and does not look for an earlier one of the same name, so repeated
// lines such as COMMENT are possible here.
STATUS oi_hdu_append_card(oi_hdu *hp, const char *text, STATUS *pStatus) noexcept {
  return model_call_status("oi_hdu_append_card", pStatus, [&] {
    oi_hdu &h = oi::need_hdu(hp);
    if (!text) fail(NULL_INPUT_PTR, "no card given");
    oi::Card card;
    if (!oi::make_raw_card(text, &card))
      fail(BAD_KEYCHAR, "not a card: longer than 80 characters or not printable ASCII");
    if (oi::is_end_card(card.image)) fail(BAD_KEYCHAR, "END is not appended by hand");
    if (!card.hierarch && oi::derived_key(card.keyword))
      fail(BAD_OPTION, "%s follows from the model and is not set by hand",
           card.keyword.c_str());
    // The name is copied out first because the card is moved into the header on the next line.
    const std::string key = card.keyword;
    h.header.cards.push_back(std::move(card));
    oi::key_changed(h, key);
  });
}

oi_hdu *oi_file_add_table(oi_file *f, const char *extname, int64_t nrows, int position,
                          STATUS *pStatus) noexcept {
  return model_call("oi_file_add_table", pStatus, static_cast<oi_hdu *>(nullptr), [&] {
    if (!f) fail(NULL_INPUT_PTR, "no file given");
    return oi::add_table(*f, extname, nrows, position);
  });
}

oi_hdu *oi_file_add_oi_table(oi_file *f, oi_kind kind, int revision, int64_t nrows, int nwave,
                             int position, STATUS *pStatus) noexcept {
  return model_call("oi_file_add_oi_table", pStatus, static_cast<oi_hdu *>(nullptr), [&] {
    if (!f) fail(NULL_INPUT_PTR, "no file given");
    return oi::add_oi_table(*f, kind, revision, nrows, nwave, position);
  });
}

oi_hdu *oi_file_copy_hdu(oi_file *f, const oi_hdu *src, int position,
                         STATUS *pStatus) noexcept {
  return model_call("oi_file_copy_hdu", pStatus, static_cast<oi_hdu *>(nullptr), [&] {
    if (!f || !src) fail(NULL_INPUT_PTR, "no file or no HDU given");
    // src may belong to the same file as f: inserting shifts the pointers to the HDUs, not the
    // HDUs themselves.
    if (src->type == OI_HDU_PRIMARY)
      fail(BAD_HDU_NUM, "a primary HDU cannot become an extension");
    oi::hdu_position(*f, position);
    // What the reader tolerated in src holds of its copy too: without its
    // notes the copy would read, to the validator, as what the tolerance
    // excused (a TIME column of OI_FLUX as a column of no standard).
    // The room is taken first: once the copy is in, nothing may fail.
    std::vector<oi::Note> notes = oi::notes_of(*src);
    auto copy = oi::copy_hdu(*src, f);
    f->notes.reserve(f->notes.size() + notes.size());
    oi_hdu *placed = oi::insert_hdu(*f, std::move(copy), position);
    oi::take_notes(*f, placed, std::move(notes));
    return placed;
  });
}

STATUS oi_file_remove_hdu(oi_file *f, int index, STATUS *pStatus) noexcept {
  return model_call_status("oi_file_remove_hdu", pStatus, [&] {
    if (!f) fail(NULL_INPUT_PTR, "no file given");
    if (index < 1 || static_cast<std::size_t>(index) >= f->hdus.size())
      fail(BAD_HDU_NUM, "HDU %d cannot be removed (the primary HDU stays)", index);
    // The address is the key into the index of notes, so it is taken, and its entry removed,
    // before the erase below destroys the HDU.
    const oi_hdu *gone = f->hdus[static_cast<std::size_t>(index)].get();
    // Its notes stay, of no HDU; the index of the others holds (removing
    // the HDUs of a large file one by one looks at each note once).
    oi::index_notes(*f);
    const auto it = f->notesByHdu.find(gone);
    if (it != f->notesByHdu.end()) {
      for (std::size_t i : it->second) f->notes[i].hdu = nullptr;
      f->notesByHdu.erase(it);
    }
    f->hdus.erase(f->hdus.begin() + index);
    oi::renumber(*f, static_cast<std::size_t>(index));
  });
}

oi_column *oi_table_add_column(oi_hdu *h, const char *ttype, const char *tform,
                               const char *tunit, int position, STATUS *pStatus) noexcept {
  return model_call("oi_table_add_column", pStatus, static_cast<oi_column *>(nullptr), [&] {
    return oi::add_column(oi::need_table(h), ttype, tform, tunit, position);
  });
}

// Changes how a cell is divided into axes, not how many elements it has, so the data is left
// alone. No axes at all takes the shape away and leaves a plain vector.
STATUS oi_column_set_dims(oi_column *c, const int64_t *dims, int ndims,
                          STATUS *pStatus) noexcept {
  return model_call_status("oi_column_set_dims", pStatus, [&] {
    if (!c) fail(NULL_INPUT_PTR, "no column given");
    if (c->code->type == OI_TYPE_VARLEN)
      fail(BAD_TDIM, "column %s: the shape of heap arrays is not set here", c->ttype.c_str());
    if (ndims < 0 || ndims > 999 || (ndims > 0 && !dims))
      fail(BAD_TDIM, "column %s: %d axes", c->ttype.c_str(), ndims);
    std::int64_t product = 1;
    // The length is tested before it is multiplied in, and an overflowing product is refused like
    // a bad axis. For a cell of 12 elements 3 x 4 passes, while 5 x 2 gives 10 and fails the test
    // below. As each axis is at least 1, an empty cell can be given no axes.
    for (int i = 0; i < ndims; ++i)
      if (dims[i] < 1 || __builtin_mul_overflow(product, dims[i], &product))
        fail(BAD_TDIM, "column %s: axis %d of length %lld", c->ttype.c_str(), i + 1,
             static_cast<long long>(dims[i]));
    if (ndims > 0 && product != c->repeat)
      fail(BAD_TDIM, "column %s: the axes hold %lld elements, the cell %lld", c->ttype.c_str(),
           static_cast<long long>(product), static_cast<long long>(c->repeat));
    oi::TableEdit edit(*c->hdu);
    if (ndims == 0) {
      c->dims.assign(1, c->repeat);
      c->tdim = oi_column::Tdim::None;
    } else {
      c->dims.assign(dims, dims + ndims);
      c->tdim = oi_column::Tdim::Agrees;
    }
    oi::table_changed(*c->hdu);
    edit.commit();
  });
}

STATUS oi_column_set_unit(oi_column *c, const char *tunit, STATUS *pStatus) noexcept {
  return model_call_status("oi_column_set_unit", pStatus, [&] {
    if (!c) fail(NULL_INPUT_PTR, "no column given");
    // A null unit means none, the same as an empty one.
    const std::string unit = tunit ? tunit : "";
    oi::check_text("unit", unit, 68);
    oi::TableEdit edit(*c->hdu);
    c->tunit = unit;
    oi::table_changed(*c->hdu);
    edit.commit();
  });
}

STATUS oi_column_set_name(oi_column *c, const char *ttype, STATUS *pStatus) noexcept {
  return model_call_status("oi_column_set_name", pStatus, [&] {
    if (!c || !ttype) fail(NULL_INPUT_PTR, "no column or no name given");
    if (!*ttype) fail(BAD_KEYCHAR, "a column needs a name");
    oi::check_text("column name", ttype, 68);
    // The column itself is left out of the comparison, so it can be given its own name again or a
    // spelling of it that same_name treats as equal.
    for (const auto &o : c->hdu->columns)
      if (o.get() != c && oi::same_name(o->ttype, ttype))
        fail(COL_NOT_UNIQUE, "table %s already has a column %s", c->hdu->extname.c_str(), ttype);
    oi::TableEdit edit(*c->hdu);
    c->ttype = ttype;
    oi::table_changed(*c->hdu);
    edit.commit();
  });
}

STATUS oi_table_remove_column(oi_hdu *hp, int index, STATUS *pStatus) noexcept {
  return model_call_status("oi_table_remove_column", pStatus, [&] {
    oi_hdu &h = oi::need_table(hp);
    if (index < 0 || static_cast<std::size_t>(index) >= h.columns.size())
      fail(BAD_COL_NUM, "table %s has no column %d", h.extname.c_str(), index);
    const int number = index + 1;
    oi::TableEdit edit(h);
    // The removed column's cards must go before the others move down, or the next column's cards
    // would take its number and be erased with them. Removing index 1 of 4 erases the cards
    // numbered 2, then turns 3 into 2 and 4 into 3. The column leaves the vector after that, so
    // columns.size() is still the old count.
    oi::remove_column_cards(h, number);
    oi::shift_column_cards(h, number + 1, static_cast<int>(h.columns.size()), -1);
    edit.remove_column(static_cast<std::size_t>(index));
    oi::table_changed(h);
    edit.commit();
  });
}

STATUS oi_table_set_nrows(oi_hdu *h, int64_t nrows, STATUS *pStatus) noexcept {
  return model_call_status("oi_table_set_nrows", pStatus,
                         [&] { oi::set_nrows(oi::need_table(h), nrows); });
}

STATUS oi_table_keep_rows(oi_hdu *h, const unsigned char *keep, STATUS *pStatus) noexcept {
  return model_call_status("oi_table_keep_rows", pStatus,
                         [&] { oi::keep_rows(oi::need_table(h), keep); });
}

STATUS oi_table_keep_channels(oi_hdu *hp, const unsigned char *keep, int64_t nwave,
                              STATUS *pStatus) noexcept {
  return model_call_status("oi_table_keep_channels", pStatus, [&] {
    oi_hdu &h = oi::need_table(hp);
    if (!keep) fail(NULL_INPUT_PTR, "no channel mask given");
    if (nwave < 0) fail(BAD_DIMEN, "%lld channels", static_cast<long long>(nwave));
    // Follows the order of keep_rows: prepare, describe within the edit, then move the bytes and
    // commit.
    oi::PreparedChannels cut = oi::prepare_channels(h, keep, nwave);
    oi::TableEdit edit(h);
    oi::describe_channels(h, cut);
    oi::cut_channels(cut);
    edit.commit();
  });
}

STATUS oi_file_keep_channels(oi_file *f, oi_hdu *wave, const unsigned char *keep,
                             STATUS *pStatus) noexcept {
  return model_call_status("oi_file_keep_channels", pStatus, [&] {
    if (!f || !wave || !keep) fail(NULL_INPUT_PTR, "no file, table or channel mask given");
    if (wave->file != f || wave->kind != OI_KIND_WAVELENGTH)
      fail(NOT_BTABLE, "HDU %d is not an OI_WAVELENGTH of this file", wave->index + 1);
    // Without an INSNAME no table can refer to this one, and only its own rows are cut.
    const oi::Card *name = oi::find_card(*wave, "INSNAME");
    // One row is one channel. The count is taken now, before the rows are cut further down.
    const std::int64_t nwave = wave->nrows;
    // Every table that names this instrument is cut; all are prepared
    // before any is changed, and all change or none.
    std::vector<oi_hdu *> tables;
    std::vector<oi::PreparedChannels> cuts;
    for (auto &hp : f->hdus) {
      oi_hdu &h = *hp;
      if (&h == wave || !h.is_table() || !name) continue;
      // The link is compared by address, so a table counts only if its name resolves to this very
      // wavelength table.
      if (oi::link(h, OI_KIND_WAVELENGTH) != wave) continue;
      tables.push_back(&h);
      cuts.push_back(oi::prepare_channels(h, keep, nwave));
    }
    oi::RowCut rows = oi::prepare_rows(*wave, keep);
    // Each table gets its own edit, held by pointer because a TableEdit can be neither copied nor
    // moved. If a step fails before the commits, destroying this vector rolls back each table in
    // it.
    std::vector<std::unique_ptr<oi::TableEdit>> edits;
    for (oi_hdu *h : tables) edits.push_back(std::make_unique<oi::TableEdit>(*h));
    edits.push_back(std::make_unique<oi::TableEdit>(*wave));
    for (std::size_t i = 0; i < tables.size(); ++i) oi::describe_channels(*tables[i], cuts[i]);
    wave->nrows = rows.kept;
    oi::table_changed(*wave);
    // The new cards of the tables and of wave are written by now. What follows cannot fail, so no
    // table is left cut while another is whole.
    for (oi::PreparedChannels &cut : cuts) oi::cut_channels(cut);
    oi::cut_rows(*wave, rows);
    for (auto &edit : edits) edit->commit();
  });
}

// Appends the array to the end of the heap and points the cell at it. The bytes of the array the
// cell had before stay in the heap, and this cell no longer refers to them.
STATUS oi_column_set_varlen_cell(oi_column *c, int64_t row, const void *elements,
                                 int64_t count, STATUS *pStatus) noexcept {
  return model_call_status("oi_column_set_varlen_cell", pStatus, [&] {
    if (!c) fail(NULL_INPUT_PTR, "no column given");
    if (!c->heapCode) fail(NOT_VARI_LEN, "column %s is not variable-length", c->ttype.c_str());
    if (row < 0 || row >= c->hdu->nrows)
      fail(BAD_ROW_NUM, "row %lld is not in the table", static_cast<long long>(row));
    if (count < 0 || (count > 0 && !elements))
      fail(NULL_INPUT_PTR, "no elements given for a cell of %lld", static_cast<long long>(count));
    oi_hdu &h = *c->hdu;
    const oi::TformCode &e = *c->heapCode;
    const std::uint64_t n = static_cast<std::uint64_t>(count);
    const std::size_t bytes = oi::checked_disk_bytes(e, n, "the array");
    const std::uint64_t offset = h.heap.size();
    if (c->code->letter == 'P' && (n > UINT32_MAX || offset > UINT32_MAX))
      fail(NUM_OVERFLOW, "column %s: a P descriptor cannot address %llu bytes of heap",
           c->ttype.c_str(), static_cast<unsigned long long>(offset + bytes));
    oi::TableEdit edit(h);
    h.heap.grow(static_cast<std::size_t>(offset) + bytes);
    // Taken after grow, which may move the heap to another block.
    unsigned char *dst = h.heap.data() + offset;
    const auto *src = static_cast<const unsigned char *>(elements);
    if (e.type == OI_TYPE_LOGICAL) {
      // Logical elements come in as bytes and are stored as the letters T and F, with any value
      // but 0 as true.
      for (std::uint64_t i = 0; i < n; ++i) dst[i] = src[i] ? 'T' : 'F';
    } else if (bytes) {
      // The swap works on pieces of the size the element type asks for: three doubles are 24
      // bytes, handled as three pieces of 8.
      const std::size_t unit = oi::swap_unit(e);
      oi::swap_copy_unit(unit, dst, src, bytes / unit);
    }
    // The longest array has grown, and this must be known before table_changed writes the cards. A
    // negative heapMax is left as it is.
    if (c->heapMax >= 0 && count > c->heapMax) c->heapMax = count;
    oi::table_changed(h);
    // A descriptor is two 64-bit numbers, the count and then the offset, so row 2 is at bytes 32
    // to 47. It is written after table_changed because an edit does not restore column bytes: on
    // failure the cell must still point to its old array.
    const std::int64_t desc[2] = {count, static_cast<std::int64_t>(offset)};
    std::memcpy(c->data.data() + static_cast<std::size_t>(row) * 16, desc, sizeof desc);
    c->data_changed();
    edit.commit();
  });
}

// Writes into the existing cell, so neither the cards nor the sizes change and no edit is needed.
STATUS oi_column_set_string(oi_column *c, int64_t row, const char *text,
                            STATUS *pStatus) noexcept {
  return model_call_status("oi_column_set_string", pStatus, [&] {
    if (!c || !text) fail(NULL_INPUT_PTR, "no column or no text given");
    if (c->code->type != OI_TYPE_STRING)
      fail(NOT_ASCII_COL, "column %s does not hold text", c->ttype.c_str());
    if (row < 0 || row >= c->hdu->nrows)
      fail(BAD_ROW_NUM, "row %lld is not in the table", static_cast<long long>(row));
    const std::size_t n = std::strlen(text);
    // A text that fills the cell exactly is accepted, since no terminating zero is stored.
    if (n > c->rowBytes)
      fail(NUM_OVERFLOW, "column %s holds %zu characters; '%s' is longer", c->ttype.c_str(),
           c->rowBytes, text);
    if (c->rowBytes) {  // a column of no characters has no block to write to
      unsigned char *cell = c->data.data() + static_cast<std::size_t>(row) * c->rowBytes;
      std::memcpy(cell, text, n);
      // The rest of the cell is filled with spaces, so nothing of a longer earlier text shows: AB
      // in a cell of 5 is followed by three spaces.
      std::memset(cell + n, ' ', c->rowBytes - n);
    }
    c->data_changed();
  });
}

}  // extern "C"
