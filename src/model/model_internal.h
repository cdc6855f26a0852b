// model_internal.h -- the classes behind the opaque handles of oimodel.h,
// and what the model's sources share: the header with its keyword index,
// the column layout, notes.  (Errors and the call frame are the library's,
// base/call_frame.h; blocks of bytes base/buffer.h.)
//
// Ownership: an oi_file owns its HDUs (unique_ptr, so that handles stay put
// when others are added or removed), an HDU owns its columns the same way,
// and a column owns its data (one malloc block of nrows x rowBytes).
// Internal header; never installed.
#ifndef OIEXCHANGE_MODEL_INTERNAL_H
#define OIEXCHANGE_MODEL_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "oimodel.h"
#include "base/buffer.h"
#include "base/call_frame.h"
#include "base/report.h"
#include "fits/fits_card.h"
#include "fits/fits_codes.h"
#include "standard/oi_standard.h"

namespace oi {

// The bytes on disk of n elements of a letter (disk_bytes), or fail with
// what when they overflow.
std::size_t checked_disk_bytes(const TformCode &code, std::uint64_t n, const char *what);

// Whether the array of a variable-length cell, count elements of code at
// byte offset of the heap (its descriptor), lies within a heap of
// heapBytes.  Negative numbers and sizes that overflow lie nowhere; an
// empty array lies anywhere (it is written back as it was read).
bool array_in_heap(std::int64_t count, std::int64_t offset, const TformCode &code,
                   std::uint64_t heapBytes);

// ---- Headers ----

// A header: its cards in order (END excluded), and a lazily built index of
// the first card of each keyword.
class Header {
 public:
  std::vector<Card> cards;

  // The index of the first card with this keyword, or -1.
  int find(std::string_view key) const;
  // Must be called after any change to the cards.
  void changed() { indexed_ = false; }

 private:
  // Open addressing over the cards' own keywords: slots hold a card's
  // index (or -1), a power of two of them at least twice the cards.  A
  // file has thousands of headers of a hundred cards each: a node and a
  // copied key per card would cost more than looking the keys up.
  mutable std::vector<int> slots_;
  mutable bool indexed_ = false;
};

// Whether a keyword is one of a column's ("TFORM12"): the keyword's letters
// in *pBase, its number in *pNumber.  Only the column keywords FITS and its
// conventions define count (TTYPE, TFORM, TUNIT, TDIM, TNULL, TSCAL, TZERO,
// TDISP, TUCD, TCOMM, the limits and the coordinate keywords); any other
// name ending in digits is a keyword of the table.
bool column_keyword(const std::string &keyword, std::string *pBase,
                    int *pNumber);

// A logical cell whose byte on disk was neither 'T' nor 'F': its element
// index in the column, and the byte, written back while the cell stays 0.
struct OddLogical {
  std::int64_t element;
  unsigned char raw;
};

// One tolerance the reader applied.
struct Note {
  std::string id;
  std::string text;
  const oi_hdu *hdu;   // null when the note concerns the file, or its HDU
                       // was removed
  std::string column;  // "" when none
};

}  // namespace oi

// ---- The handles ----

struct oi_column {
  oi_hdu *hdu = nullptr;
  const oi::TformCode *code = nullptr;  // the TFORM letter
  const oi::TformCode *heapCode = nullptr;  // P/Q: the element type in the heap
  std::string ttype, tform, tunit;
  std::int64_t repeat = 0;      // elements a row (A: characters, X: bits,
                                // P/Q: 1 descriptor)
  std::int64_t heapMax = -1;    // P/Q: the maximum from TFORM "(n)", or -1
  std::size_t rowBytes = 0;     // bytes of a row in memory
  std::size_t diskBytes = 0;    // bytes of a row on disk
  std::size_t offset = 0;       // of the field in a row on disk
  std::vector<std::int64_t> dims;  // TDIM when it agrees, else { repeat }
  // The TDIM card: none, one the model describes (rewritten from dims after
  // an edit), or one it set aside (it disagreed with the repeat count, or
  // shapes heap arrays) and leaves as read.
  enum class Tdim { None, Agrees, Ignored } tdim = Tdim::None;
  bool hasTnull = false;
  std::int64_t tnull = 0;
  bool hasScaling = false;
  double tscal = 1.0, tzero = 0.0;

  oi::Buffer data;                      // nrows x rowBytes
  std::vector<oi::OddLogical> oddLogicals;  // sorted by element

  // Conversions and decoded cells, dropped when the data change.
  std::vector<double> asDouble;
  bool asDoubleValid = false;
  std::vector<std::int64_t> asInt64;
  bool asInt64Valid = false;
  oi::Buffer cell;

  void data_changed() {
    asDoubleValid = asInt64Valid = false;
    std::vector<double>().swap(asDouble);
    std::vector<std::int64_t>().swap(asInt64);
  }
};

namespace oi {
// Everything of an HDU but its columns, which it owns one by one.
struct HduFields {
  oi_file *file = nullptr;
  int index = 0;                 // position in the file
  oi_hdu_type type = OI_HDU_OTHER;
  oi_kind kind = OI_KIND_NONE;
  oi::Header header;

  // From the header, kept current by every edit of it.
  std::string extname;
  int extver = 0;
  int revision = 0;

  // Images and other HDUs kept whole.
  int bitpix = 8;
  std::vector<std::int64_t> naxes;
  oi::Buffer raw;                // the data bytes as stored, fill excluded

  // Binary tables.
  std::int64_t nrows = 0;
  std::size_t rowLen = 0;        // NAXIS1
  std::size_t padBytes = 0;      // bytes of each row after the last column
  oi::Buffer padding;            // nrows x padBytes, as stored
  oi::Buffer gap;                // bytes between the rows and THEAP
  oi::Buffer heap;               // the heap, as stored
  bool hasTheap = false;

  bool is_table() const { return type == OI_HDU_BINTABLE; }
};
}  // namespace oi

struct oi_hdu : oi::HduFields {
  std::vector<std::unique_ptr<oi_column>> columns;
};

struct oi_file {
  std::vector<std::unique_ptr<oi_hdu>> hdus;
  std::vector<oi::Note> notes;

  // The notes of each HDU (their places in notes), built when a copy of an
  // HDU asks for them: a file of thousands of HDUs copied one by one (a
  // merge) would otherwise scan every note for each.  Any change to the
  // notes drops it.
  mutable std::unordered_map<const oi_hdu *, std::vector<std::size_t>> notesByHdu;
  mutable bool notesIndexed = false;
  void notes_changed() { notesIndexed = false; }

  // Tables by kind and by name, rebuilt after any change that may move
  // them (an HDU added or removed, a naming keyword set).
  struct Index {
    std::vector<oi_hdu *> byKind[10];
    std::unordered_map<std::string, oi_hdu *> arrays, wavelengths, corrs;
  };
  mutable Index index;
  mutable bool indexed = false;
  void changed() { indexed = false; }
  const Index &get_index() const;
};

namespace oi {

// ---- Shared by the model's sources ----

// Reads a header's identity (EXTNAME, EXTVER, OI_REVN and the kind) from its
// cards.  aliasNote is set when the EXTNAME is a draft name of a kind.
void refresh_identity(oi_hdu &h, bool *pAliasName = nullptr);

// Sets a column's properties (TTYPE, TFORM and what follows from it, TUNIT,
// TDIM, TNULL, TSCAL, TZERO) from the header cards of column number n.
// Fails on a TFORM the model cannot hold; the rest is tolerated, and what
// was tolerated is described in *pNotes (id, text pairs) when not null.
void load_column(oi_hdu &h, oi_column &c, int n,
                 std::vector<std::pair<std::string, std::string>> *pNotes);

// Reads a TFORM (fits/tform.h) into the column's code, repeat, heap type
// and widths; fails with the reader's status, naming the TFORM.
void parse_tform(const std::string &tform, oi_column &c);

// Number of the column in its table (1-based).
int column_number(const oi_column &c);

// Rewrites the structural cards of a table (NAXIS1, NAXIS2, PCOUNT,
// TFIELDS, THEAP and each column's TTYPE, TFORM, TUNIT, TDIM) from the
// model, leaving every card whose value already agrees untouched.
void sync_table_cards(oi_hdu &h);

// Lays out a table's columns after a change: offsets, NAXIS1.
void layout_columns(oi_hdu &h);

// Adds a note to the file and reports it.
void add_note(oi_file &f, const oi_hdu *h, const std::string &id,
              const std::string &text, const std::string &column = "");

// The notes of h, in their order, for a copy of it; and the same notes
// given to copy, an HDU of f, in file order among f's own (unreported:
// the reader reported them when it made them).  take_notes allocates
// nothing when f's notes have room for them.
std::vector<Note> notes_of(const oi_hdu &h);
// Builds f's index of notes by HDU when a change dropped it.
void index_notes(const oi_file &f);
void take_notes(oi_file &f, const oi_hdu *copy, std::vector<Note> notes);
// Adds (and reports) the notes a file's tables need where they depart
// from the standard's definitions in ways the reader tolerates (no
// OI_REVN, a DATE-OBS with a time of day, a narrower TARGET, ...): what
// the reader notes once it has read every HDU.
void note_tolerances(oi_file &f);

// Makes an empty file, an HDU from its cards.
std::unique_ptr<oi_file> make_file();

// The primary header of a new file.
std::vector<Card> minimal_primary_cards();

// Deep copy of an HDU into file f (not yet placed).
std::unique_ptr<oi_hdu> copy_hdu(const oi_hdu &src, oi_file *f);

// Renumbers the HDUs of a file from index `from` on, after an insertion
// or removal there (those before it keep their numbers: an HDU added at
// the end of a file of thousands renumbers one).
void renumber(oi_file &f, std::size_t from = 0);

// Removes the HDUs at the given indexes (sorted, distinct, none the
// primary) in one pass, as oi_file_remove_hdu removes each: their notes
// stay, of no HDU.  All or nothing: it fails (BAD_HDU_NUM, or out of
// memory) before it changes anything.  Removing thousands one by one would
// move and renumber the HDUs after each.
void remove_hdus_at(oi_file &f, const std::vector<int> &indexes);

// Drops the notes of the HDUs removed from f and those of the file as a
// whole, keeping those of the HDUs it holds: for a file built from the
// HDUs of others (a merge), where oi_file_copy_hdu brings each one's notes
// along and what the merge set aside has none to leave.
void forget_stray_notes(oi_file &f);

// The last value of a keyword as a string (the first card of its name), or
// null.
const Card *find_card(const oi_hdu &h, const std::string &key);

// The table of a kind by its naming keyword (the first of the kind for a
// null name), the table a table links to by name, a column by TTYPE in any
// letter case, a standard column by its name or an alias: what the
// accessors of the same names answer, for the model's own use.
oi_hdu *find_table(const oi_file &f, oi_kind kind, const char *name);
// The first table of kind whose INSNAME, ARRNAME or CORRNAME (key, or any
// of them for a null key) holds name (oi_file_find_named).
oi_hdu *find_named(const oi_file &f, oi_kind kind, const char *key, const char *name);
oi_hdu *link(const oi_hdu &h, oi_kind kind);
oi_column *find_column(const oi_hdu &h, const char *ttype);
oi_column *standard_column_of(const oi_hdu &h, const char *ttype);

// Case-insensitive equality of a column name.
bool same_name(const std::string &a, const char *b);

}  // namespace oi

#endif  // OIEXCHANGE_MODEL_INTERNAL_H
