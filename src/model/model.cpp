// model.cpp -- the file model's accessors: HDUs, header cards and typed
// keyword look-ups, tables, columns and their data, conversions, notes;
// and the pieces every source of the model shares (errors, reports, the
// keyword index, the index of tables by kind and name).
//
// Accessors never fail loudly: a NULL handle or an index out of range gives
// 0, NULL or "" as documented in oimodel.h.  Functions with a status go
// through oi::boundary, which keeps exceptions inside and reports the
// reason of a failure once.
#include <strings.h>
#include <sys/mman.h>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "fits/byte_order.h"
#include "model/model_internal.h"
#include "base/report.h"

namespace oi {

// The array must lie wholly inside the heap. With 12 bytes of data in a heap of 20, offset 8
// passes (8 <= 20 - 12) and offset 9 does not. Both numbers come from a descriptor in the file, so
// they may be negative or huge.
bool array_in_heap(std::int64_t count, std::int64_t offset, const TformCode &code,
                   std::uint64_t heapBytes) {
  // An empty array takes no heap bytes, so its offset is not looked at, not even when it is
  // negative or past the end.
  if (count == 0) return true;
  std::uint64_t bytes = 0;
  // The order matters: the signs are tested before the casts to unsigned, and bytes <= heapBytes
  // before the subtraction, which would otherwise wrap. Comparing offset with heapBytes - bytes
  // also avoids the sum offset + bytes, which could overflow.
  return count > 0 && offset >= 0 &&
         disk_bytes(code, static_cast<std::uint64_t>(count), &bytes) && bytes <= heapBytes &&
         static_cast<std::uint64_t>(offset) <= heapBytes - bytes;
}

std::size_t checked_disk_bytes(const TformCode &code, std::uint64_t n, const char *what) {
  std::uint64_t r;
  // r is read only when disk_bytes has succeeded. The second test matters where size_t is narrower
  // than 64 bits; there the cast below would cut the value short.
  if (!disk_bytes(code, n, &r) || r > std::numeric_limits<std::size_t>::max())
    fail(NUM_OVERFLOW, "%s does not fit in memory", what);
  return static_cast<std::size_t>(r);
}

namespace {

std::size_t keyword_hash(std::string_view key) {
  std::size_t h = 2166136261u;  // FNV-1a
  // The cast to unsigned char keeps a byte above 127 from being sign-extended into the high bits,
  // so the hash does not depend on whether char is signed. The product wraps, which is well
  // defined for size_t.
  for (char ch : key) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
  return h;
}

}  // namespace

// Gives the index of the first card with this keyword, or -1. The first call builds an
// open-addressed hash table of card indexes; later calls only probe it. Since the table holds
// positions, code that adds, removes or renames cards must have indexed_ cleared, or a lookup will
// answer from the old layout.
int Header::find(std::string_view key) const {
  if (!indexed_) {
    // The size is a power of two, so that "& (size - 1)" can stand for the remainder, and at least
    // twice the number of cards: 20 cards take 64 slots, as 32 is less than 40. At least half the
    // slots thus stay at -1, which is what ends the probe loops.
    std::size_t size = 16;
    while (size < 2 * cards.size()) size *= 2;
    slots_.assign(size, -1);
    for (std::size_t i = 0; i < cards.size(); ++i) {
      const Card &card = cards[i];
      // Cards with neither a keyword nor a value, such as blank lines, take no slot.
      if (card.type == OI_VALUE_NONE && card.keyword.empty()) continue;
      // The first card of a keyword keeps its slot.
      for (std::size_t s = keyword_hash(card.keyword) & (size - 1);; s = (s + 1) & (size - 1)) {
        if (slots_[s] < 0) {
          slots_[s] = static_cast<int>(i);
          break;
        }
        // A repeated keyword, such as COMMENT, ends here without a slot of its own; a different
        // keyword in the slot makes the loop try the next one.
        if (cards[static_cast<std::size_t>(slots_[s])].keyword == card.keyword) break;
      }
    }
    indexed_ = true;
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = keyword_hash(key) & mask;; s = (s + 1) & mask) {
    const int i = slots_[s];
    // An empty slot holds -1, which is also the answer for a keyword that is absent, so one return
    // serves both cases. The comparison is exact: case counts.
    if (i < 0 || cards[static_cast<std::size_t>(i)].keyword == key) return i;
  }
}

// The pointer leads into the vector of cards and is good only until that vector changes.
const Card *find_card(const oi_hdu &h, const std::string &key) {
  const int i = h.header.find(key);
  return i < 0 ? nullptr : &h.header.cards[static_cast<std::size_t>(i)];
}

bool same_name(const std::string &a, const char *b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// Keeps the note in the file and reports it at once, in the form "ID: HDU 3 (NAME): text". Here
// h->index counts from 0 and the text from 1, as FITS users do. With h null the note is about the
// file as a whole and the HDU part is left out.
void add_note(oi_file &f, const oi_hdu *h, const std::string &id,
              const std::string &text, const std::string &column) {
  f.notes.push_back(Note{id, text, h, column});
  // notesByHdu holds positions in f.notes, so whatever changes the list has to call this before
  // the next look-up by HDU.
  f.notes_changed();
  std::string where;
  if (h) {
    where = "HDU " + std::to_string(h->index + 1);
    if (!h->extname.empty()) where += " (" + h->extname + ")";
    where += ": ";
  }
  report(OI_REPORT_NOTE, (id + ": " + where + text + "\n").c_str());
}

// Groups the positions of the notes by HDU, in the order of the list. Notes on the file as a whole
// have no HDU and are left out. It does nothing when the index is still current, so callers may
// call it freely.
void index_notes(const oi_file &f) {
  if (f.notesIndexed) return;
  f.notesByHdu.clear();
  for (std::size_t i = 0; i < f.notes.size(); ++i)
    if (f.notes[i].hdu) f.notesByHdu[f.notes[i].hdu].push_back(i);
  f.notesIndexed = true;
}

// Returns copies, which stay good when the file's own list changes. Their hdu still points to h;
// take_notes sets it anew when they go with a copy of the HDU.
std::vector<Note> notes_of(const oi_hdu &h) {
  std::vector<Note> out;
  const oi_file *f = h.file;
  if (!f || f->notes.empty()) return out;
  index_notes(*f);
  const auto it = f->notesByHdu.find(&h);
  if (it != f->notesByHdu.end())
    for (std::size_t i : it->second) out.push_back(f->notes[i]);
  return out;
}

// The copy must already be in f and have its final index, because the place of its notes is found
// by comparing indexes. With notes on HDUs 0 and 2 and one on the whole file, notes for index 1 go
// in at position 1: the search steps back over the last two and stops at the note of HDU 0. The
// given notes keep their order.
void take_notes(oi_file &f, const oi_hdu *copy, std::vector<Note> notes) {
  if (notes.empty()) return;
  for (Note &n : notes) n.hdu = copy;
  // Before the notes of later HDUs and of the file as a whole; an HDU
  // added at the end (the common case) finds its place at once.
  std::size_t at = f.notes.size();
  while (at > 0 && (!f.notes[at - 1].hdu || f.notes[at - 1].hdu->index > copy->index)) --at;
  f.notes.insert(f.notes.begin() + static_cast<std::ptrdiff_t>(at),
                 std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
  f.notes_changed();
}

// FITS requires SIMPLE, BITPIX and NAXIS to come first, in this order. NAXIS = 0 declares that no
// data follow the header.
std::vector<Card> minimal_primary_cards() {
  std::vector<Card> cards(4);
  make_value_card("SIMPLE", "T", false, "conforms to FITS standard", false, &cards[0]);
  make_value_card("BITPIX", "8", false, "array data type", false, &cards[1]);
  make_value_card("NAXIS", "0", false, "number of array dimensions", false, &cards[2]);
  make_value_card("EXTEND", "T", false, "", false, &cards[3]);
  return cards;
}

// A new file starts with its primary HDU, so hdus[0] exists from the start; oi_file_revision
// relies on that. The HDU's back pointer stays good after the return because the file itself does
// not move, only the unique_ptr that owns it.
std::unique_ptr<oi_file> make_file() {
  auto f = std::make_unique<oi_file>();
  auto h = std::make_unique<oi_hdu>();
  h->file = f.get();
  h->type = OI_HDU_PRIMARY;
  h->header.cards = minimal_primary_cards();
  f->hdus.push_back(std::move(h));
  return f;
}

// Makes a deep copy that belongs to f but is not yet in its list: the caller inserts it and then
// calls renumber. The shared fields are assigned in one go; file and each column's hdu are then
// set by hand, since they must point to the new owners and not to those of src.
std::unique_ptr<oi_hdu> copy_hdu(const oi_hdu &src, oi_file *f) {
  auto h = std::make_unique<oi_hdu>();
  static_cast<HduFields &>(*h) = src;
  h->file = f;
  for (const auto &sc : src.columns) {
    auto c = std::make_unique<oi_column>(*sc);
    c->hdu = h.get();
    c->data_changed();
    // The cell buffer only holds the last heap array that was read through the source column; the
    // copy fills its own when it is asked for one.
    c->cell = Buffer();
    h->columns.push_back(std::move(c));
  }
  return h;
}

// Without a name, gives the first table of the kind in file order. With a name, only array,
// wavelength and correlation tables can be found, as only they are indexed by name; for other
// kinds the answer is null.
oi_hdu *find_table(const oi_file &f, oi_kind kind, const char *name) {
  // The kind comes from callers of the C API and may be any number, so it is checked before it is
  // used as an index into byKind.
  if (kind <= OI_KIND_NONE || kind > OI_KIND_INSPOL) return nullptr;
  const oi_file::Index &index = f.get_index();
  if (!name) return index.byKind[kind].empty() ? nullptr : index.byKind[kind][0];
  const auto *map = kind == OI_KIND_ARRAY        ? &index.arrays
                    : kind == OI_KIND_WAVELENGTH ? &index.wavelengths
                    : kind == OI_KIND_CORR       ? &index.corrs
                                                 : nullptr;
  if (!map) return nullptr;
  const auto it = map->find(name);
  return it == map->end() ? nullptr : it->second;
}

namespace {

// The keyword other tables name a table of this kind by (ARRNAME,
// INSNAME, CORRNAME), or null.
const char *name_key(oi_kind kind) {
  const StdTable *t = standard_table(kind);
  return t ? t->nameKey : nullptr;
}

}  // namespace

// Follows a reference from h to the table it names: a data table whose INSNAME is 'K_BAND', asked
// for the wavelength kind, gives the wavelength table of that name. Target tables carry no name,
// so the first one in the file is taken.
oi_hdu *link(const oi_hdu &h, oi_kind kind) {
  if (!h.file) return nullptr;
  if (kind == OI_KIND_TARGET) return find_table(*h.file, OI_KIND_TARGET, nullptr);
  const char *key = name_key(kind);
  // In a table of the wanted kind the keyword is the table's own name and not a reference, so
  // following it would only lead back to a table of that name.
  if (!key || h.kind == kind) return nullptr;
  const Card *c = find_card(h, key);
  if (!c || c->type != OI_VALUE_STRING) return nullptr;
  return find_table(*h.file, kind, c->value.c_str());
}

oi_column *find_column(const oi_hdu &h, const char *ttype) {
  for (const auto &c : h.columns)
    if (same_name(c->ttype, ttype)) return c.get();
  return nullptr;
}

// Tries the name as given, then the standard spelling, then the aliases in their listed order; the
// first column found wins. The name as given comes first so that a column outside the standard can
// be found too.
oi_column *standard_column_of(const oi_hdu &h, const char *ttype) {
  if (oi_column *c = find_column(h, ttype)) return c;
  const StdTable *t = standard_table(h.kind);
  const StdColumn *sc = t ? standard_column(*t, ttype) : nullptr;
  if (!sc) return nullptr;
  if (oi_column *c = find_column(h, sc->ttype)) return c;
  // The aliases form one text parted by '|'. For "A|B" the first round takes "A" and moves p to
  // "B"; the second finds no bar, takes the rest and sets p to null, which ends the loop.
  for (const char *p = sc->aliases; p && *p;) {
    const char *bar = std::strchr(p, '|');
    const std::string alias = bar ? std::string(p, bar) : std::string(p);
    if (oi_column *c = find_column(h, alias.c_str())) return c;
    p = bar ? bar + 1 : nullptr;
  }
  return nullptr;
}

// To be called after HDUs are inserted or removed, with from at or before the first one that
// moved. Other code takes h->index as the position in f.hdus, and the table index keeps pointers
// to HDUs, so both must be brought up to date together.
void renumber(oi_file &f, std::size_t from) {
  for (std::size_t i = from; i < f.hdus.size(); ++i) f.hdus[i]->index = static_cast<int>(i);
  f.changed();
}

// Drops the notes that have no HDU and keeps the rest in order. The positions shift, so the index
// of notes is given up as well.
void forget_stray_notes(oi_file &f) {
  f.notes.erase(std::remove_if(f.notes.begin(), f.notes.end(), [](const Note &n) { return !n.hdu; }),
                f.notes.end());
  f.notes_changed();
}

}  // namespace oi

// Built on first use and kept until the file is marked as changed. It holds plain pointers to HDUs
// that the file owns, so a list taken from it must not be used after HDUs are added or removed.
const oi_file::Index &oi_file::get_index() const {
  if (indexed) return index;
  // An earlier build may be out of date, or may have stopped halfway when memory ran out, so
  // everything is emptied before filling.
  for (auto &v : index.byKind) v.clear();
  index.arrays.clear();
  index.wavelengths.clear();
  index.corrs.clear();
  for (const auto &h : hdus) {
    if (h->kind == OI_KIND_NONE) continue;
    index.byKind[h->kind].push_back(h.get());
    const char *key = oi::name_key(h->kind);
    if (!key) continue;
    const oi::Card *c = oi::find_card(*h, key);
    if (!c || c->type != OI_VALUE_STRING) continue;
    // Whatever is neither an array nor a wavelength table falls through to corrs. Another kind
    // with a name keyword would need its own branch here and in find_table.
    auto &map = h->kind == OI_KIND_ARRAY        ? index.arrays
                : h->kind == OI_KIND_WAVELENGTH ? index.wavelengths
                                                : index.corrs;
    // emplace leaves an existing entry alone, so when two tables share a name the first in the
    // file is the one found.
    map.emplace(c->value, h.get());
  }
  // Set only at the end, so that an exception on the way leaves the index marked as not built.
  indexed = true;
  return index;
}

namespace {

using oi::model_call;

const oi::Card *card_at(const oi_hdu *h, int index) {
  if (!h || index < 0 || static_cast<std::size_t>(index) >= h->header.cards.size())
    return nullptr;
  return &h->header.cards[static_cast<std::size_t>(index)];
}

// The first card of key, for the typed look-ups: KEY_NO_EXIST, or
// VALUE_UNDEFINED when it holds no value.
const oi::Card &keyed_card(const oi_hdu *h, const char *key) {
  if (!h || !key) oi::fail(NULL_INPUT_PTR, "no HDU or no keyword given");
  const oi::Card *c = oi::find_card(*h, key);
  if (!c) oi::fail(KEY_NO_EXIST, "keyword %s not found", key);
  if (c->type == OI_VALUE_NONE || c->type == OI_VALUE_UNDEFINED)
    oi::fail(VALUE_UNDEFINED, "keyword %s has no value", key);
  return *c;
}

// One element of a column of numbers (or logicals), as T.
template <class T>
T element_as(const oi_column &c, const unsigned char *p) {
  // The argument serves only to choose the type. memcpy reads the bytes without asking for an
  // aligned address, which a cast pointer would need.
  auto load = [p](auto v) {
    std::memcpy(&v, p, sizeof v);
    return static_cast<T>(v);
  };
  switch (c.code->type) {
    case OI_TYPE_LOGICAL: case OI_TYPE_UINT8: return static_cast<T>(*p);
    case OI_TYPE_INT16: return load(std::int16_t());
    case OI_TYPE_INT32: return load(std::int32_t());
    case OI_TYPE_INT64: return load(std::int64_t());
    case OI_TYPE_FLOAT: return load(float());
    case OI_TYPE_DOUBLE: return load(double());
    // Bits, strings, complex numbers and descriptors would give 0 here; the callers refuse such
    // columns before reading any element.
    default: return T();
  }
}

bool is_integer_type(oi_type t) {
  return t == OI_TYPE_LOGICAL || t == OI_TYPE_UINT8 || t == OI_TYPE_INT16 ||
         t == OI_TYPE_INT32 || t == OI_TYPE_INT64;
}

std::size_t element_count(const oi_column &c) {
  return oi::checked_mul(static_cast<std::uint64_t>(c.hdu->nrows),
                         static_cast<std::uint64_t>(c.repeat), "the column");
}

// Converts the whole column once and keeps the result in the column, so later calls return the
// same array until the data change. The column owns the array; callers must not free it.
const double *column_as_double(oi_column *c) {
  if (!c) oi::fail(NULL_INPUT_PTR, "no column given");
  if (c->asDoubleValid) return c->asDouble.data();
  const oi_type t = c->code->type;
  if (!is_integer_type(t) && t != OI_TYPE_FLOAT && t != OI_TYPE_DOUBLE)
    oi::fail(BAD_DATATYPE, "column %s holds no real numbers", c->ttype.c_str());
  const std::size_t n = element_count(*c);
  const std::size_t size = c->code->memSize;
  std::vector<double> out(n);
  const unsigned char *p = c->data.data();
  const bool nulls = c->hasTnull && t != OI_TYPE_LOGICAL;
  for (std::size_t i = 0; i < n; ++i) {
    // TNULL is compared with the stored value, before scaling, as FITS defines it. With TNULL -99,
    // TSCAL 0.5 and TZERO 10, a stored 4 becomes 12 and a stored -99 becomes NaN, which the
    // scaling below leaves as NaN.
    if (nulls && element_as<std::int64_t>(*c, p + i * size) == c->tnull)
      out[i] = std::numeric_limits<double>::quiet_NaN();
    else
      out[i] = element_as<double>(*c, p + i * size);
  }
  if (c->hasScaling)
    for (double &v : out) v = v * c->tscal + c->tzero;
  // The result is built aside and swapped in only when complete, and the flag is set last, so a
  // failure leaves no half-filled array marked as valid.
  c->asDouble.swap(out);
  c->asDoubleValid = true;
  return c->asDouble.data();
}

}  // namespace

extern "C" {

oi_file *oi_file_new(STATUS *pStatus) noexcept {
  // release hands the file to the caller, who gives it back through oi_file_free.
  return model_call("oi_file_new", pStatus, static_cast<oi_file *>(nullptr),
                  [&] { return oi::make_file().release(); });
}

oi_file *oi_file_copy(const oi_file *f, STATUS *pStatus) noexcept {
  return model_call("oi_file_copy", pStatus, static_cast<oi_file *>(nullptr), [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    auto copy = std::make_unique<oi_file>();
    for (const auto &h : f->hdus) copy->hdus.push_back(oi::copy_hdu(*h, copy.get()));
    oi::renumber(*copy);
    for (const oi::Note &n : f->notes) {
      oi::Note c = n;
      // The copied HDUs stand at the same positions as the originals, so the index of the old HDU
      // finds the new one. Notes are added directly and not through add_note, which would report
      // each of them a second time.
      if (n.hdu) c.hdu = copy->hdus[static_cast<std::size_t>(n.hdu->index)].get();
      copy->notes.push_back(std::move(c));
    }
    return copy.release();
  });
}

// Ends the life of every HDU, column and text pointer obtained from the file. NULL is allowed, as
// delete ignores it.
void oi_file_free(oi_file *f) noexcept { delete f; }

// Gives 2 as soon as one table has revision 2 or higher or is of a kind that came with OIFITS 2,
// then 2 if the primary header says so, 1 if there are only older tables, and 0 if there is no
// OIFITS table at all.
int oi_file_revision(const oi_file *f) noexcept {
  return oi::boundary_value("oi_file_revision", 0, [&] {
    if (!f) return 0;
    bool any = false;
    for (const auto &h : f->hdus) {
      if (h->kind == OI_KIND_NONE) continue;
      any = true;
      if (h->revision >= 2 || h->kind == OI_KIND_FLUX || h->kind == OI_KIND_CORR ||
          h->kind == OI_KIND_INSPOL)
        return 2;
    }
    // Looked at last, so a file without tables whose CONTENT is 'OIFITS2' still counts as revision
    // 2.
    const oi::Card *c = oi::find_card(*f->hdus[0], "CONTENT");
    if (c && c->type == OI_VALUE_STRING && c->value == "OIFITS2") return 2;
    return any ? 1 : 0;
  });
}

int oi_file_hdu_count(const oi_file *f) noexcept {
  return f ? static_cast<int>(f->hdus.size()) : 0;
}

oi_hdu *oi_file_hdu(const oi_file *f, int index) noexcept {
  if (!f || index < 0 || static_cast<std::size_t>(index) >= f->hdus.size()) return nullptr;
  return f->hdus[static_cast<std::size_t>(index)].get();
}

int oi_hdu_index(const oi_hdu *h) noexcept { return h ? h->index : -1; }

// The first call may build the index and so allocate memory; boundary_value keeps an exception
// from that out of the C caller.
int oi_file_kind_count(const oi_file *f, oi_kind kind) noexcept {
  return oi::boundary_value("oi_file_kind_count", 0, [&] {
    if (!f || kind <= OI_KIND_NONE || kind > OI_KIND_INSPOL) return 0;
    return static_cast<int>(f->get_index().byKind[kind].size());
  });
}

oi_hdu *oi_file_kind_hdu(const oi_file *f, oi_kind kind, int ordinal) noexcept {
  return oi::boundary_value("oi_file_kind_hdu", static_cast<oi_hdu *>(nullptr), [&]() -> oi_hdu * {
    if (!f || kind <= OI_KIND_NONE || kind > OI_KIND_INSPOL || ordinal < 0) return nullptr;
    const auto &list = f->get_index().byKind[kind];
    return static_cast<std::size_t>(ordinal) < list.size()
               ? list[static_cast<std::size_t>(ordinal)]
               : nullptr;
  });
}

oi_hdu *oi_file_find(const oi_file *f, oi_kind kind, const char *name) noexcept {
  return oi::boundary_value("oi_file_find", static_cast<oi_hdu *>(nullptr),
                            [&] { return f ? oi::find_table(*f, kind, name) : nullptr; });
}

oi_hdu_type oi_hdu_get_type(const oi_hdu *h) noexcept { return h ? h->type : OI_HDU_OTHER; }
oi_kind oi_hdu_kind(const oi_hdu *h) noexcept { return h ? h->kind : OI_KIND_NONE; }
const char *oi_hdu_extname(const oi_hdu *h) noexcept { return h ? h->extname.c_str() : ""; }
int oi_hdu_extver(const oi_hdu *h) noexcept { return h ? h->extver : 0; }
int oi_hdu_revision(const oi_hdu *h) noexcept { return h ? h->revision : 0; }

oi_hdu *oi_hdu_link(const oi_hdu *h, oi_kind kind) noexcept {
  return oi::boundary_value("oi_hdu_link", static_cast<oi_hdu *>(nullptr),
                            [&] { return h ? oi::link(*h, kind) : nullptr; });
}

int oi_hdu_bitpix(const oi_hdu *h) noexcept { return h ? h->bitpix : 0; }
int oi_hdu_naxis(const oi_hdu *h) noexcept {
  return h ? static_cast<int>(h->naxes.size()) : 0;
}
// Axes count from 1, as in NAXIS1, while naxes counts from 0.
int64_t oi_hdu_axis(const oi_hdu *h, int axis) noexcept {
  if (!h || axis < 1 || static_cast<std::size_t>(axis) > h->naxes.size()) return 0;
  return h->naxes[static_cast<std::size_t>(axis) - 1];
}
// For a table this is the rows, the gap and the heap: 10 rows of 24 bytes, no gap and a heap of
// 100 give 340. The cast of rowLen makes the product a 64-bit one.
int64_t oi_hdu_data_size(const oi_hdu *h) noexcept {
  if (!h) return 0;
  if (!h->is_table()) return static_cast<int64_t>(h->raw.size());
  return static_cast<int64_t>(h->rowLen) * h->nrows +
         static_cast<int64_t>(h->gap.size() + h->heap.size());
}
const void *oi_hdu_raw_data(const oi_hdu *h) noexcept {
  return h && !h->is_table() ? h->raw.data() : nullptr;
}

int oi_hdu_card_count(const oi_hdu *h) noexcept {
  return h ? static_cast<int>(h->header.cards.size()) : 0;
}
const char *oi_hdu_card(const oi_hdu *h, int index) noexcept {
  const oi::Card *c = card_at(h, index);
  return c ? c->image : nullptr;
}
const char *oi_hdu_card_keyword(const oi_hdu *h, int index) noexcept {
  const oi::Card *c = card_at(h, index);
  return c ? c->keyword.c_str() : nullptr;
}
oi_value_type oi_hdu_card_type(const oi_hdu *h, int index) noexcept {
  const oi::Card *c = card_at(h, index);
  return c ? c->type : OI_VALUE_NONE;
}
const char *oi_hdu_card_value(const oi_hdu *h, int index) noexcept {
  const oi::Card *c = card_at(h, index);
  return c ? c->value.c_str() : nullptr;
}
const char *oi_hdu_card_comment(const oi_hdu *h, int index) noexcept {
  const oi::Card *c = card_at(h, index);
  return c ? c->comment.c_str() : nullptr;
}

int oi_hdu_find_key(const oi_hdu *h, const char *key) noexcept {
  return oi::boundary_value("oi_hdu_find_key", -1, [&] { return h && key ? h->header.find(key) : -1; });
}

// The value is returned as text whatever its type, so a number comes back as written on the card.
// The text belongs to the card.
const char *oi_hdu_key_string(const oi_hdu *h, const char *key, STATUS *pStatus) noexcept {
  return model_call("oi_hdu_key_string", pStatus, static_cast<const char *>(nullptr),
                  [&]() -> const char * {
    const oi::Card &c = keyed_card(h, key);
    // A string ending in '&' goes on in the CONTINUE cards after it. The joined text is stored in
    // the card so that the returned pointer outlives the call; asking for the same key again
    // rewrites it.
    if (c.type == OI_VALUE_STRING && !c.value.empty() && c.value.back() == '&') {
      // keyed_card returns a reference into this very vector, so the difference of the two
      // addresses is the card's index.
      const std::size_t i = static_cast<std::size_t>(&c - h->header.cards.data());
      c.longValue = oi::joined_string(h->header.cards, i);
      return c.longValue.c_str();
    }
    return c.value.c_str();
  });
}

int64_t oi_hdu_key_int(const oi_hdu *h, const char *key, STATUS *pStatus) noexcept {
  return model_call("oi_hdu_key_int", pStatus, static_cast<int64_t>(0), [&]() -> int64_t {
    const oi::Card &c = keyed_card(h, key);
    bool overflow = false;
    std::int64_t v;
    if (c.type == OI_VALUE_INTEGER && oi::parse_int(c.value, &v, &overflow)) return v;
    double d;
    // A real number is taken when it is whole: 1.0E3 gives 1000 and 2.5 is refused. The bound lies
    // just under 2^63 (about 9.22e18), so the cast cannot leave the range.
    if (c.type == OI_VALUE_FLOAT && oi::parse_double(c.value, &d, &overflow) &&
        d == std::floor(d) && std::fabs(d) < 9.2e18)
      return static_cast<int64_t>(d);
    if (overflow) oi::fail(NUM_OVERFLOW, "keyword %s: %s is out of range", key, c.value.c_str());
    oi::fail(BAD_INTKEY, "keyword %s: %s is not an integer", key, c.value.c_str());
  });
}

double oi_hdu_key_double(const oi_hdu *h, const char *key, STATUS *pStatus) noexcept {
  return model_call("oi_hdu_key_double", pStatus, 0.0, [&]() -> double {
    const oi::Card &c = keyed_card(h, key);
    bool overflow = false;
    double d;
    if ((c.type == OI_VALUE_INTEGER || c.type == OI_VALUE_FLOAT) &&
        oi::parse_double(c.value, &d, &overflow))
      return d;
    if (overflow) oi::fail(NUM_OVERFLOW, "keyword %s: %s is out of range", key, c.value.c_str());
    oi::fail(BAD_DOUBLEKEY, "keyword %s: %s is not a number", key, c.value.c_str());
  });
}

int oi_hdu_key_logical(const oi_hdu *h, const char *key, STATUS *pStatus) noexcept {
  return model_call("oi_hdu_key_logical", pStatus, 0, [&]() -> int {
    const oi::Card &c = keyed_card(h, key);
    if (c.type != OI_VALUE_LOGICAL)
      oi::fail(BAD_LOGICALKEY, "keyword %s: %s is not T or F", key, c.value.c_str());
    // 0 is also what a failed call returns, so only the status tells an F from an error.
    return c.value == "T" ? 1 : 0;
  });
}

int64_t oi_table_nrows(const oi_hdu *h) noexcept { return h && h->is_table() ? h->nrows : 0; }
int oi_table_ncols(const oi_hdu *h) noexcept {
  return h ? static_cast<int>(h->columns.size()) : 0;
}
oi_column *oi_table_column(const oi_hdu *h, int index) noexcept {
  if (!h || index < 0 || static_cast<std::size_t>(index) >= h->columns.size()) return nullptr;
  return h->columns[static_cast<std::size_t>(index)].get();
}
oi_column *oi_table_find_column(const oi_hdu *h, const char *ttype) noexcept {
  return h && ttype ? oi::find_column(*h, ttype) : nullptr;
}

oi_column *oi_table_standard_column(const oi_hdu *h, const char *ttype) noexcept {
  return oi::boundary_value("oi_table_standard_column", static_cast<oi_column *>(nullptr),
                            [&] { return h && ttype ? oi::standard_column_of(*h, ttype) : nullptr; });
}

const double *oi_table_column_double(oi_hdu *h, const char *ttype, STATUS *pStatus) noexcept {
  return model_call("oi_table_column_double", pStatus, static_cast<const double *>(nullptr),
                  [&] {
    if (!h || !ttype) oi::fail(NULL_INPUT_PTR, "no table or no column name given");
    oi_column *c = oi::standard_column_of(*h, ttype);
    if (!c) oi::fail(COL_NOT_FOUND, "table %s has no column %s", h->extname.c_str(), ttype);
    return column_as_double(c);
  });
}

const char *oi_column_name(const oi_column *c) noexcept { return c ? c->ttype.c_str() : ""; }
const char *oi_column_tform(const oi_column *c) noexcept { return c ? c->tform.c_str() : ""; }
const char *oi_column_unit(const oi_column *c) noexcept { return c ? c->tunit.c_str() : ""; }
oi_type oi_column_type(const oi_column *c) noexcept {
  return c ? c->code->type : OI_TYPE_UINT8;
}
int64_t oi_column_repeat(const oi_column *c) noexcept { return c ? c->repeat : 0; }
size_t oi_column_element_size(const oi_column *c) noexcept {
  return c ? c->code->memSize : 0;
}
size_t oi_column_row_bytes(const oi_column *c) noexcept { return c ? c->rowBytes : 0; }
// column_number counts from 1, as the keywords TTYPEn do; the API counts from 0.
int oi_column_index(const oi_column *c) noexcept {
  return c ? oi::column_number(*c) - 1 : -1;
}

// Returns the full number of dimensions even if fewer were written, so a call with dims NULL asks
// for the count alone. For a 3 by 4 cell and maxdims 1, it writes 3 and returns 2.
int oi_column_dims(const oi_column *c, int64_t *dims, int maxdims) noexcept {
  if (!c) return 0;
  for (int i = 0; i < maxdims && dims && static_cast<std::size_t>(i) < c->dims.size(); ++i)
    dims[i] = c->dims[static_cast<std::size_t>(i)];
  return static_cast<int>(c->dims.size());
}

int oi_column_has_tdim(const oi_column *c) noexcept {
  return c && c->tdim != oi_column::Tdim::None ? 1 : 0;
}

int oi_column_tnull(const oi_column *c, int64_t *tnull) noexcept {
  if (!c || !c->hasTnull) return 0;
  if (tnull) *tnull = c->tnull;
  return 1;
}

int oi_column_scaling(const oi_column *c, double *scale, double *zero) noexcept {
  if (scale) *scale = c ? c->tscal : 1.0;
  if (zero) *zero = c ? c->tzero : 0.0;
  return c && c->hasScaling ? 1 : 0;
}

// The column's number is added to base: "TDISP" for the third column looks up TDISP3.
const char *oi_column_keyword(const oi_column *c, const char *base) noexcept {
  return oi::boundary_value("oi_column_keyword", static_cast<const char *>(nullptr), [&]() -> const char * {
    if (!c || !base) return nullptr;
    const oi::Card *card =
        oi::find_card(*c->hdu, std::string(base) + std::to_string(oi::column_number(*c)));
    return card ? card->value.c_str() : nullptr;
  });
}

const void *oi_column_data(const oi_column *c) noexcept { return c ? c->data.data() : nullptr; }

void *oi_column_data_mut(oi_column *c) noexcept {
  if (!c) return nullptr;
  // The converted arrays are given up now, before the caller writes. Writes made through an old
  // pointer after a new conversion do not show in it, so ask for the pointer again before changing
  // data anew.
  c->data_changed();
  return c->data.data();
}

const double *oi_column_as_double(oi_column *c, STATUS *pStatus) noexcept {
  return model_call("oi_column_as_double", pStatus, static_cast<const double *>(nullptr),
                  [&] { return column_as_double(c); });
}

const int64_t *oi_column_as_int64(oi_column *c, STATUS *pStatus) noexcept {
  return model_call("oi_column_as_int64", pStatus, static_cast<const int64_t *>(nullptr),
                  [&]() -> const int64_t * {
    if (!c) oi::fail(NULL_INPUT_PTR, "no column given");
    if (c->asInt64Valid) return c->asInt64.data();
    if (!is_integer_type(c->code->type))
      oi::fail(BAD_DATATYPE, "column %s holds no integers", c->ttype.c_str());
    std::int64_t zero = 0;
    if (c->hasScaling) {
      if (c->tscal != 1.0 || c->tzero != std::floor(c->tzero) || std::fabs(c->tzero) > 9.2e18)
        oi::fail(BAD_DATATYPE, "column %s is scaled to non-integer values", c->ttype.c_str());
      zero = static_cast<std::int64_t>(c->tzero);
    }
    const std::size_t n = element_count(*c);
    const std::size_t size = c->code->memSize;
    std::vector<std::int64_t> out(n);
    const unsigned char *p = c->data.data();
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t v = element_as<std::int64_t>(*c, p + i * size);
      // Stored value and offset can each fit while their sum does not, so the sum is checked.
      // Nulls are not marked here: such an element comes out as TNULL plus the offset.
      if (__builtin_add_overflow(v, zero, &out[i]))
        oi::fail(NUM_OVERFLOW, "column %s: a value does not fit in 64 bits",
                 c->ttype.c_str());
    }
    c->asInt64.swap(out);
    c->asInt64Valid = true;
    return c->asInt64.data();
  });
}

// Returns the length of the text without trailing blanks, even when buf is too small for it, so a
// result of size or more tells the caller it was cut. With the cell "AB  " and size 2, buf gets
// "A" and the result is 2. The whole cell of a row is read as one string.
size_t oi_column_string(const oi_column *c, int64_t row, char *buf, size_t size) noexcept {
  if (buf && size) buf[0] = '\0';
  if (!c || c->code->type != OI_TYPE_STRING || row < 0 || row >= c->hdu->nrows ||
      c->rowBytes == 0)
    return 0;
  const char *cell =
      reinterpret_cast<const char *>(c->data.data()) + static_cast<std::size_t>(row) * c->rowBytes;
  // A cell that is filled to its end has no terminating null, so the search is bounded by the
  // width of the cell.
  std::size_t n = strnlen(cell, c->rowBytes);
  while (n > 0 && cell[n - 1] == ' ') --n;
  if (buf && size) {
    const std::size_t k = n < size - 1 ? n : size - 1;
    std::memcpy(buf, cell, k);
    buf[k] = '\0';
  }
  return n;
}

oi_type oi_column_varlen_type(const oi_column *c) noexcept {
  return c && c->heapCode ? c->heapCode->type : OI_TYPE_UINT8;
}

// Decodes one row's heap array into the column's cell buffer. The pointer returned is good until
// the next call for the same column, which reuses the buffer. An empty array gives NULL with no
// error, so the status has to be read too.
const void *oi_column_varlen_cell(oi_column *c, int64_t row, int64_t *count,
                                  STATUS *pStatus) noexcept {
  // Cleared before anything can fail, so that a failed call leaves a count of 0.
  if (count) *count = 0;
  return model_call("oi_column_varlen_cell", pStatus, static_cast<const void *>(nullptr),
                  [&]() -> const void * {
    if (!c) oi::fail(NULL_INPUT_PTR, "no column given");
    if (!c->heapCode) oi::fail(NOT_VARI_LEN, "column %s is not variable-length", c->ttype.c_str());
    if (row < 0 || row >= c->hdu->nrows)
      oi::fail(BAD_ROW_NUM, "row %lld is not in the table", static_cast<long long>(row));
    // In memory a descriptor is two int64, the count and the heap offset, for P as for Q; hence 16
    // bytes a row whatever the letter.
    std::int64_t desc[2];
    std::memcpy(desc, c->data.data() + static_cast<std::size_t>(row) * 16, 16);
    if (desc[0] == 0) return static_cast<const void *>(nullptr);  // an empty array, anywhere
    const oi_hdu &h = *c->hdu;
    const oi::TformCode &e = *c->heapCode;
    // The address in the heap is formed only after this check, because count and offset are
    // whatever the file holds.
    if (!oi::array_in_heap(desc[0], desc[1], e, h.heap.size()))
      oi::fail(BAD_HEAP_PTR, "column %s, row %lld: the array lies outside the heap",
               c->ttype.c_str(), static_cast<long long>(row + 1));
    const std::uint64_t n = static_cast<std::uint64_t>(desc[0]);
    const std::uint64_t bytes = oi::checked_disk_bytes(e, n, "a heap array");
    const unsigned char *src = h.heap.data() + desc[1];
    // For bits the count is in bits and the bytes stay packed, so 10 bits need 2 bytes; count
    // times memSize would give 10.
    const std::size_t outBytes = e.type == OI_TYPE_BIT ? static_cast<std::size_t>(bytes)
                                                       : oi::checked_mul(n, e.memSize, "");
    c->cell.resize(outBytes);
    unsigned char *dst = c->cell.data();
    if (e.type == OI_TYPE_LOGICAL) {
      // The heap keeps logicals as on disk, as letters; the caller gets 1 for 'T' and 0 for any
      // other byte, an undefined value included.
      for (std::uint64_t i = 0; i < n; ++i) dst[i] = src[i] == 'T';
    } else if (outBytes) {
      // Swaps in units and not in elements: 3 elements of type C are 24 bytes, that is 6 floats of
      // 4 bytes. Swapping all 8 bytes of an element at once would exchange its real and imaginary
      // parts.
      oi::swap_copy_unit(oi::swap_unit(e), dst, src, outBytes / oi::swap_unit(e));
    }
    if (count) *count = desc[0];
    return dst;
  });
}

int oi_file_note_count(const oi_file *f) noexcept {
  return f ? static_cast<int>(f->notes.size()) : 0;
}

namespace {
const oi::Note *note_at(const oi_file *f, int index) {
  if (!f || index < 0 || static_cast<std::size_t>(index) >= f->notes.size()) return nullptr;
  return &f->notes[static_cast<std::size_t>(index)];
}
}  // namespace

const char *oi_file_note_id(const oi_file *f, int index) noexcept {
  const oi::Note *n = note_at(f, index);
  return n ? n->id.c_str() : nullptr;
}
const char *oi_file_note_text(const oi_file *f, int index) noexcept {
  const oi::Note *n = note_at(f, index);
  return n ? n->text.c_str() : nullptr;
}
// -1 stands both for a note on the file as a whole and for an index out of range.
int oi_file_note_hdu(const oi_file *f, int index) noexcept {
  const oi::Note *n = note_at(f, index);
  return n && n->hdu ? n->hdu->index : -1;
}
const char *oi_file_note_column(const oi_file *f, int index) noexcept {
  const oi::Note *n = note_at(f, index);
  return n && !n->column.empty() ? n->column.c_str() : nullptr;
}

}  // extern "C"
