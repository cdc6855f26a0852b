// to_records.cpp -- the model's revision-1 view (oi_file_to_oi_fits, and
// the library's own RecordView): the dataset read_oi_fits reads from the
// same file, field for field.
//
// The tables are found as read_oi_fits finds them: OI_TARGET as
// fits_movnam_hdu does (the first binary table whose EXTNAME, or else
// HDUNAME, is OI_TARGET in any letter case), the other five by their exact
// EXTNAME, each list in file order.  Keywords are read as fits_read_key
// reads them (keyword_reads.h), from the header position its search
// starts at; columns are found by TTYPE in any letter case and converted
// as fits_read_col converts them (column_values.h).  Where read_oi_fits
// would fail (a table or keyword missing, a column it cannot convert, a
// per-channel column of another length) the bridge goes on with zeros and
// empty texts, each row's values taken from its own cell only, so that the
// checks and the summary run on any file the model reads: a file without
// OI_TARGET gives an empty target table, revision-2 tables give their
// classic columns.  Revision warnings are not repeated (each record keeps
// its OI_REVN).
#include <strings.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/column_values.h"
#include "bridge/keyword_reads.h"
#include "bridge/record_view.h"
#include "bridge/table_rows.h"
#include "fits/table_size.h"
#include "model/model_internal.h"
#include "oibridge.h"
#include "records/cfitsio_file.h"
#include "records/dataset_tables.h"
#include "records/layouts.h"
#include "records/record_cells.h"

namespace oi {

namespace {

// A record being built, released with its own function unless kept.
template <class T>
class Pending {
 public:
  Pending(void (*release)(T *)) : release_(release) {
    p_ = static_cast<T *>(std::calloc(1, sizeof(T)));
    if (!p_) throw std::bad_alloc();
  }
  ~Pending() {
    if (!p_) return;
    release_(p_);
    std::free(p_);
  }
  Pending(const Pending &) = delete;
  Pending &operator=(const Pending &) = delete;
  T *get() const { return p_; }
  T *keep() {
    T *p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T *p_;
  void (*release_)(T *);
};

void no_room(const char *what) {
  fail(MEMORY_ALLOCATION, "out of memory for the %s", what);
}

// Where read_oi_fits's keyword search starts in a table other than
// OI_TARGET: past EXTNAME, where the scan of the file left it, when the
// table is read during that scan; from the top when it is read at its own
// turn, which is what happens to a table of another revision.
template <class T>
void read_table_keywords(const oi_hdu *h, const TableLayout &layout, T *record,
                         int afterExtname) {
  if (read_keywords(*h, layout, record, afterExtname) != kRevision)
    read_keywords(*h, layout, record, 0);
}

int int32_count(std::int64_t n, const oi_hdu *h, const char *what) {
  if (n > INT_MAX)
    fail(NUM_OVERFLOW, "HDU %d: %s %lld does not fit a 32-bit count", oi_hdu_index(h) + 1,
         what, static_cast<long long>(n));
  return static_cast<int>(n);
}

// The rows a table's records take.  A table whose records would be far
// larger than the table (rows that hold no bytes, which a header may count
// by the billion), or more than a 32-bit count where the records keep one,
// is refused as read_oi_fits refuses it, before anything is allocated.
// The library's own view (view true, for the six checks) gives such a
// table no rows instead: they hold none of the values the records would,
// the validator's rules on the table's columns name what it lacks, and
// the checks of the other tables still run.
std::int64_t record_rows(const oi_hdu *h, const TableLayout &layout, int nwave, bool count32,
                         bool view) {
  const std::int64_t nrows = oi_table_nrows(h);
  if (count32 && nrows > INT_MAX) {
    if (view) return 0;
    int32_count(nrows, h, "row count");
  }
  if (!memory_within_bound(static_cast<std::uint64_t>(nrows), record_bytes_per_row(layout, nwave),
                           static_cast<std::uint64_t>(oi_hdu_data_size(h)))) {
    if (view) return 0;
    fail(MEMORY_ALLOCATION, "HDU %d (%s): %lld rows of %d channels: too large for the table",
         oi_hdu_index(h) + 1, layout.extname, static_cast<long long>(nrows), nwave);
  }
  return nrows;
}

void read_target(oi_hdu *h, int position, oi_target *pTargets, bool view) {
  read_keywords(*h, kTargetLayout, pTargets, position);
  const int n = static_cast<int>(record_rows(h, kTargetLayout, 0, true, view));
  auto *rows = malloc_array<target>(static_cast<std::size_t>(n));
  if (!rows) no_room("targets");
  pTargets->targ = rows;
  pTargets->ntarget = n;
  fill_rows(*h, kTargetLayout, reinterpret_cast<char *>(rows), n, 0, nullptr);
}

oi_array *read_array(oi_hdu *h, int afterExtname, bool view) {
  Pending<oi_array> p(free_oi_array);
  read_table_keywords(h, kArrayLayout, p.get(), afterExtname);
  const int n = static_cast<int>(record_rows(h, kArrayLayout, 0, true, view));
  auto *rows = malloc_array<element>(static_cast<std::size_t>(n));
  if (!rows) no_room("array elements");
  p.get()->elem = rows;
  p.get()->nelement = n;
  fill_rows(*h, kArrayLayout, reinterpret_cast<char *>(rows), n, 0, nullptr);
  return p.keep();
}

oi_wavelength *read_wavelength(oi_hdu *h, int afterExtname, bool view) {
  Pending<oi_wavelength> p(free_oi_wavelength);
  oi_wavelength *w = p.get();
  read_table_keywords(h, kWavelengthLayout, w, afterExtname);
  const int n = static_cast<int>(record_rows(h, kWavelengthLayout, 0, true, view));
  w->eff_wave = malloc_array<float>(static_cast<std::size_t>(n));
  w->eff_band = malloc_array<float>(static_cast<std::size_t>(n));
  if (!w->eff_wave || !w->eff_band) no_room("channel arrays");
  w->nwave = n;
  // Each column whole, in one read of n values from the first row.
  for (const Column &column : kWavelengthColumns) {
    float *values;
    std::memcpy(&values, reinterpret_cast<char *>(w) + column.offset, sizeof values);
    Values(oi_table_find_column(h, column.ttype)).read_flat(n, values);
  }
  return p.keep();
}

template <class Table>
Table *read_data(oi_hdu *h, int afterExtname, void (*release)(Table *), ChannelArena *arena) {
  using Row = typename DataTable<Table>::Row;
  const TableLayout &layout = DataTable<Table>::layout;
  Pending<Table> p(release);
  Table *t = p.get();
  read_table_keywords(h, layout, t, afterExtname);
  // The channel count is the repeat of the table's first per-channel column
  // (VISAMP, VIS2DATA, T3AMP), or of any other one the table has.
  std::int64_t nwave = Values(oi_table_find_column(h, channel_column(layout)->ttype)).repeat();
  for (int c = 0; c < layout.ncolumns && nwave == 0; ++c)
    if (layout.columns[c].store == Store::PerChannel)
      nwave = Values(oi_table_find_column(h, layout.columns[c].ttype)).repeat();
  const int channels = int32_count(nwave, h, "channel count");
  const std::int64_t nrows = record_rows(h, layout, channels, false, arena != nullptr);
  Row *rows = malloc_array<Row>(static_cast<std::size_t>(nrows));
  if (!rows) no_room("table rows");
  t->record = rows;
  t->numrec = nrows;
  t->nwave = channels;
  // A view's table that fails half-filled lets go of its rows before it
  // is released (the guard goes first).
  struct DropRows {
    Table *t;
    ~DropRows() { drop_view_rows(t); }
  } drop{arena ? t : nullptr};
  fill_rows(*h, layout, reinterpret_cast<char *>(rows), nrows, channels, arena);
  drop.t = nullptr;
  return p.keep();
}

// ---- The dataset ----

// A binary table, with its EXTNAME as read_oi_fits's scan reads it and
// the position that read leaves the keyword search at.
struct Named {
  oi_hdu *h;
  bool hasExtname;
  std::string extname;
  int afterExtname;
};

std::vector<Named> binary_tables(const oi_file *f) {
  std::vector<Named> tables;
  for (int i = 1; i < oi_file_hdu_count(f); ++i) {
    oi_hdu *h = oi_file_hdu(f, i);
    if (oi_hdu_get_type(h) != OI_HDU_BINTABLE) continue;
    char extname[FLEN_VALUE];
    KeyReader keys(*h, 0);
    const bool named = keys.text("EXTNAME", extname);
    // A search that finds nothing leaves the position where it was: at
    // the second card, where fits_movnam_hdu starts.
    tables.push_back({h, named, named ? extname : "", named ? keys.position() : 1});
  }
  return tables;
}

// The OI_TARGET table fits_movnam_hdu finds, and the position its search
// leaves: past the EXTNAME, or else HDUNAME, that matched.
const Named *find_target(const std::vector<Named> &tables, int *pPosition) {
  for (const Named &t : tables) {
    if (t.hasExtname && strcasecmp(t.extname.c_str(), "OI_TARGET") == 0) {
      *pPosition = t.afterExtname;
      return &t;
    }
    KeyReader keys(*t.h, t.afterExtname);
    char hduname[FLEN_VALUE];
    if (keys.text("HDUNAME", hduname) && strcasecmp(hduname, "OI_TARGET") == 0) {
      *pPosition = keys.position();
      return &t;
    }
  }
  return nullptr;
}

// Appends the records made from every table named extname, in file order.
template <class Table, class Read, class Added>
void read_list(const std::vector<Named> &tables, const char *extname, Read read,
               GList **pList, int *pCount, Added added) {
  GList *last = g_list_last(*pList);
  for (const Named &t : tables) {
    if (!t.hasExtname || t.extname != extname) continue;
    Table *record = read(t.h, t.afterExtname);
    // Appended after the last link, in constant time; the list holds the
    // record from here on.
    if (last) {
      last = g_list_append(last, record)->next;
    } else {
      *pList = last = g_list_append(nullptr, record);
    }
    ++*pCount;
    added(record);
  }
}

template <class Table>
void read_data_list(oi_fits *pOi, const std::vector<Named> &tables, const char *extname,
                    void (*release)(Table *), GList **pList, int *pCount,
                    ChannelArena *arena) {
  read_list<Table>(
      tables, extname,
      [&](oi_hdu *h, int pos) { return read_data<Table>(h, pos, release, arena); },
      pList, pCount, [&](Table *p) { index_names(pOi, p); });
}

void to_records(const oi_file &f, oi_fits *pOi, ChannelArena *arena) {
  const std::vector<Named> tables = binary_tables(&f);
  int position = 0;
  const bool view = arena != nullptr;
  if (const Named *t = find_target(tables, &position))
    read_target(t->h, position, &pOi->targets, view);
  // The indexes of data tables look into the array and wavelength lists,
  // which are complete by then.
  auto none = [](void *) {};
  read_list<oi_array>(
      tables, "OI_ARRAY", [&](oi_hdu *h, int pos) { return read_array(h, pos, view); },
      &pOi->arrayList, &pOi->numArray, none);
  read_list<oi_wavelength>(
      tables, "OI_WAVELENGTH", [&](oi_hdu *h, int pos) { return read_wavelength(h, pos, view); },
      &pOi->wavelengthList, &pOi->numWavelength, none);
  read_data_list<oi_vis>(pOi, tables, "OI_VIS", free_oi_vis, &pOi->visList, &pOi->numVis,
                         arena);
  read_data_list<oi_vis2>(pOi, tables, "OI_VIS2", free_oi_vis2, &pOi->vis2List,
                          &pOi->numVis2, arena);
  read_data_list<oi_t3>(pOi, tables, "OI_T3", free_oi_t3, &pOi->t3List, &pOi->numT3, arena);
}

// An empty dataset, which free_oi_fits releases.
void empty_dataset(oi_fits *pOi) {
  std::memset(pOi, 0, sizeof *pOi);
  pOi->arrayHash = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, nullptr);
  pOi->wavelengthHash = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, nullptr);
}

}  // namespace

RecordView::RecordView(const oi_file &f) {
  empty_dataset(&oi_);
  try {
    to_records(f, &oi_, &arena_);
  } catch (...) {
    release();
    throw;
  }
}

RecordView::~RecordView() { release(); }

// The per-channel arrays belong to the model or the arena: the rows go
// before free_oi_fits releases the rest.
void RecordView::release() noexcept {
  for (GList *l = oi_.visList; l; l = l->next) drop_view_rows(static_cast<oi_vis *>(l->data));
  for (GList *l = oi_.vis2List; l; l = l->next) drop_view_rows(static_cast<oi_vis2 *>(l->data));
  for (GList *l = oi_.t3List; l; l = l->next) drop_view_rows(static_cast<oi_t3 *>(l->data));
  free_oi_fits(&oi_);
  std::memset(&oi_, 0, sizeof oi_);
}

}  // namespace oi

extern "C" {

STATUS oi_file_to_oi_fits(const oi_file *f, oi_fits *pOi, STATUS *pStatus) noexcept {
  if (!pStatus || *pStatus) return pStatus ? *pStatus : NULL_INPUT_PTR;
  if (!pOi) {
    *pStatus = NULL_INPUT_PTR;
    oi::report(OI_REPORT_ERROR, "oi_file_to_oi_fits: no dataset given\n");
    return *pStatus;
  }
  // Releasable from here on, whatever follows.
  oi::empty_dataset(pOi);
  return oi::model_call_status("oi_file_to_oi_fits", pStatus, [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    oi::to_records(*f, pOi, nullptr);
  });
}

}  // extern "C"
