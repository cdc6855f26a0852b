// from_records.cpp -- oi_file_from_oi_fits: the model of the file
// write_oi_fits writes, built from the records themselves.
//
// The HDUs are those of write_oi_fits (OI_TARGET, then each list in order,
// EXTVER counting from 1 in each), every card the card CFITSIO writes for
// the table writers, in their order (written_cards.h), and every cell what
// the writers encode (records/written_values.h): the model writes the
// bytes write_oi_fits writes, and holds what the model's reader makes of
// them.  What the writers refuse is refused with the same status, met in
// the same order: a table's TFORMs, then its keywords, then its cells row
// by row, column by column (OI_WAVELENGTH's columns one after the other),
// the first refusal ending the build.  The writers' warning about a
// record of another revision is given as they give it, before the table's
// keywords.
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bridge/written_cards.h"
#include "model/model_internal.h"
#include "oibridge.h"
#include "records/layouts.h"
#include "records/written_values.h"

namespace oi {

namespace {

// One table of the dataset as its writer takes it.
struct Source {
  const TableLayout &layout;
  const char *table;   // the table record
  int nwave;           // a data table's channels; 0 for the others
  const char *rows;    // the row structs; null for OI_WAVELENGTH
  std::int64_t count;  // rows to write: numrec, nelement, ntarget or nwave
  int extver;          // the EXTVER written
};

// The name of a table in a message: OI_VIS 2.
std::string table_name(const Source &s) {
  std::string name = s.layout.extname;
  if (s.extver) name += " " + std::to_string(s.extver);
  return name;
}

// Owns the TFORMs the writers make for a table.
class Tforms {
 public:
  Tforms(const TableLayout &layout, int nwave) : n_(layout.ncolumns) {
    std::vector<const char *> templates;
    for (int i = 0; i < layout.ncolumns; ++i) templates.push_back(layout.columns[i].tform);
    tform_ = make_tform(templates.data(), n_, nwave);
  }
  ~Tforms() { free_tform(tform_, n_); }
  Tforms(const Tforms &) = delete;
  Tforms &operator=(const Tforms &) = delete;
  bool made() const { return tform_ != nullptr; }
  const char *operator[](int i) const { return tform_[i]; }

 private:
  int n_;
  char **tform_;
};

// The keyword cards of the table, after fits_create_tbl's header.
void append_keywords(const Source &s, std::vector<Card> *pCards) {
  const TableLayout &layout = s.layout;
  for (int k = 0; k < layout.nkeywords; ++k) {
    const Keyword &key = layout.keywords[k];
    const WrittenKey w = written_key(key, s.table, s.extver);
    Card card;
    switch (w.kind) {
      case WrittenKey::Kind::None:
        // A unit for a keyword left out finds no card to go on.
        if (key.unit[0] != '\0')
          fail(KEY_NO_EXIST, "%s: no %s keyword to give the unit %s", table_name(s).c_str(),
               key.name, key.unit);
        continue;
      case WrittenKey::Kind::Int:
        card = integer_card(key.name, w.integer, key.comment);
        break;
      case WrittenKey::Kind::Real: {
        char text[FLEN_VALUE];
        if (!real_text(w.real, text, sizeof text))
          fail(BAD_F2C, "%s: %s = %g has no form a FITS header can hold",
               table_name(s).c_str(), key.name, w.real);
        card = value_card(key.name, text, key.comment);
        break;
      }
      case WrittenKey::Kind::Text: {
        const std::size_t onCard = text_on_card(w.text);
        if (onCard > kCardTextRoom)
          fail(NUM_OVERFLOW, "%s: %s takes %zu characters on its card, where %zu fit",
               table_name(s).c_str(), key.name, onCard, kCardTextRoom);
        const std::string text(w.text, strnlen(w.text, FLEN_VALUE));
        card = text_card(key.name, text.c_str(), key.comment);
        break;
      }
    }
    if (key.unit[0] != '\0') card = unit_card(card, key.unit);
    pCards->push_back(std::move(card));
  }
}

// Where the record holds the values of a column in row r: in the row
// struct, in the array it points to, or in the table record's array of a
// value per row; null when it holds no array there.
const char *cell_source(const Source &s, const Column &column, std::int64_t r) {
  const std::size_t row = static_cast<std::size_t>(r);
  switch (column.store) {
    case Store::Inline:
      return s.rows + row * s.layout.rowSize + column.offset;
    case Store::PerChannel:
      return static_cast<const char *>(channel_array(s.rows + row * s.layout.rowSize, column));
    case Store::Parallel: {
      const char *base = static_cast<const char *>(channel_array(s.table, column));
      return base ? base + row * value_size(column.datatype) : nullptr;
    }
  }
  return nullptr;
}

[[noreturn]] void no_values(const Source &s, const char *what, std::int64_t r) {
  fail(NULL_INPUT_PTR, "%s: no %s values to write in row %lld", table_name(s).c_str(), what,
       static_cast<long long>(r + 1));
}

// The n values at src of the record's column into the model's cell at dst,
// encoded as the writers encode them.
void put_cell(const Source &s, const Column &column, const oi_column &c, std::int64_t r,
              const char *src, unsigned char *dst) {
  const std::size_t n = static_cast<std::size_t>(c.repeat);
  const oi_type stored = c.code->type;
  if (column.datatype == TINT && stored == OI_TYPE_INT16) {
    for (std::size_t k = 0; k < n; ++k) {
      int v;
      std::memcpy(&v, src + k * sizeof v, sizeof v);
      if (!fits_i_cell(v))
        fail(NUM_OVERFLOW, "%s: %s in row %lld holds %d, beyond the 16 bits of its cell",
             table_name(s).c_str(), column.ttype, static_cast<long long>(r + 1), v);
      const std::int16_t w = static_cast<std::int16_t>(v);
      std::memcpy(dst + 2 * k, &w, sizeof w);
    }
  } else if ((column.datatype == TDOUBLE && stored == OI_TYPE_DOUBLE) ||
             (column.datatype == TFLOAT && stored == OI_TYPE_FLOAT)) {
    std::memcpy(dst, src, c.rowBytes);  // the bits as they are: NaN payloads, -0.0
  } else if (column.datatype == TLOGICAL && stored == OI_TYPE_LOGICAL) {
    // The model holds a 'T' cell as 1, an 'F' one as 0.
    for (std::size_t k = 0; k < n; ++k)
      dst[k] = logical_cell(static_cast<BOOL>(src[k])) == 'T';
  } else if (column.datatype == TSTRING && stored == OI_TYPE_STRING) {
    if (!text_fits_cell(src, column.capacity, n))
      fail(NUM_OVERFLOW, "%s: %s in row %lld: a text longer than its %zu-character cell",
           table_name(s).c_str(), column.ttype, static_cast<long long>(r + 1), n);
    text_cell(src, n, dst);
  } else {
    fail(BAD_DATATYPE, "%s: the writers hold no conversion of %s into TFORM %s",
         table_name(s).c_str(), column.ttype, c.tform.c_str());
  }
}

// The cells of every row, in the order the writers meet them.
void put_rows(const Source &s, oi_hdu &h) {
  const TableLayout &layout = s.layout;
  bool parallel = false;
  for (int i = 0; i < layout.ncolumns; ++i)
    parallel |= layout.columns[i].store == Store::Parallel;
  if (parallel) {
    // Each column whole, one after the other.
    for (int i = 0; i < layout.ncolumns; ++i) {
      const Column &column = layout.columns[i];
      oi_column &c = *h.columns[static_cast<std::size_t>(i)];
      for (std::int64_t r = 0; r < h.nrows; ++r) {
        const char *src = cell_source(s, column, r);
        if (!src) no_values(s, column.ttype, 0);
        put_cell(s, column, c, r, src,
                 c.data.data() + static_cast<std::size_t>(r) * c.rowBytes);
      }
    }
    return;
  }
  if (!s.rows && h.nrows > 0) no_values(s, "row", 0);
  for (std::int64_t r = 0; r < h.nrows; ++r) {
    for (int i = 0; i < layout.ncolumns; ++i) {
      const Column &column = layout.columns[i];
      oi_column &c = *h.columns[static_cast<std::size_t>(i)];
      // Cells of no elements are not written (CFITSIO refuses them), so
      // they need no values.
      if (c.repeat == 0) continue;
      const char *src = cell_source(s, column, r);
      if (!src) no_values(s, column.ttype, r);
      put_cell(s, column, c, r, src, c.data.data() + static_cast<std::size_t>(r) * c.rowBytes);
    }
  }
}

// Appends the table write_oi_target, write_oi_array and the others write.
void add_table(oi_file &f, const Source &s) {
  const TableLayout &layout = s.layout;
  const Tforms tforms(layout, s.nwave);
  warn_other_revision(layout, s.table);
  if (!tforms.made())
    fail(MEMORY_ALLOCATION, "%s: out of memory for the TFORMs", table_name(s).c_str());
  // A channel count below zero makes TFORMs such as "-2D", which
  // fits_create_tbl refuses.
  for (int i = 0; i < layout.ncolumns; ++i)
    if (tforms[i][0] == '-')
      fail(BAD_TFORM_DTYPE, "%s: TFORM '%s' of %s: no channel count", table_name(s).c_str(),
           tforms[i], layout.columns[i].ttype);

  auto hp = std::make_unique<oi_hdu>();
  oi_hdu &h = *hp;
  h.file = &f;
  h.index = static_cast<int>(f.hdus.size());
  h.type = OI_HDU_BINTABLE;
  h.bitpix = 8;
  h.nrows = s.count > 0 ? s.count : 0;
  std::vector<ColumnForm> forms;
  std::uint64_t width = 0;
  for (int i = 0; i < layout.ncolumns; ++i) {
    const Column &column = layout.columns[i];
    forms.push_back({column.ttype, tforms[i], column.tunit});
    oi_column scratch;
    parse_tform(tforms[i], scratch);
    width += scratch.diskBytes;
  }
  append_table_cards(&h.header.cards, width, h.nrows, forms, layout.extname);
  append_keywords(s, &h.header.cards);
  h.header.changed();
  h.naxes = {static_cast<std::int64_t>(width), h.nrows};
  h.rowLen = static_cast<std::size_t>(width);
  refresh_identity(h);
  // The columns as the reader takes them from these cards.  (The writers
  // give no TDIM, TNULL, scaling or lower-case TFORM, of which the reader
  // would take note.)
  for (int n = 1; n <= layout.ncolumns; ++n) {
    auto c = std::make_unique<oi_column>();
    c->hdu = &h;
    load_column(h, *c, n, nullptr);
    c->data.resize(checked_mul(static_cast<std::uint64_t>(h.nrows), c->rowBytes, "a column"));
    h.columns.push_back(std::move(c));
  }
  layout_columns(h);
  put_rows(s, h);
  f.hdus.push_back(std::move(hp));
}

template <class Table>
void add_data_tables(oi_file &f, GList *list) {
  int extver = 1;
  for (GList *link = list; link; link = link->next) {
    const Table &t = *static_cast<const Table *>(link->data);
    add_table(f, {DataTable<Table>::layout, reinterpret_cast<const char *>(&t), t.nwave,
                  reinterpret_cast<const char *>(t.record), t.numrec, extver++});
  }
}

oi_file *from_records(const oi_fits &oi) {
  auto f = std::make_unique<oi_file>();
  auto primary = std::make_unique<oi_hdu>();
  primary->file = f.get();
  primary->type = OI_HDU_PRIMARY;
  primary->bitpix = 16;
  primary->header.cards = primary_cards();
  refresh_identity(*primary);
  f->hdus.push_back(std::move(primary));

  add_table(*f, {kTargetLayout, reinterpret_cast<const char *>(&oi.targets), 0,
                 reinterpret_cast<const char *>(oi.targets.targ), oi.targets.ntarget, 0});
  int extver = 1;
  for (GList *link = oi.arrayList; link; link = link->next) {
    const oi_array &a = *static_cast<const oi_array *>(link->data);
    add_table(*f, {kArrayLayout, reinterpret_cast<const char *>(&a), 0,
                   reinterpret_cast<const char *>(a.elem), a.nelement, extver++});
  }
  extver = 1;
  for (GList *link = oi.wavelengthList; link; link = link->next) {
    const oi_wavelength &w = *static_cast<const oi_wavelength *>(link->data);
    add_table(*f, {kWavelengthLayout, reinterpret_cast<const char *>(&w), 0, nullptr, w.nwave,
                   extver++});
  }
  add_data_tables<oi_vis>(*f, oi.visList);
  add_data_tables<oi_vis2>(*f, oi.vis2List);
  add_data_tables<oi_t3>(*f, oi.t3List);
  renumber(*f);
  note_tolerances(*f);
  return f.release();
}

}  // namespace

}  // namespace oi

extern "C" {

oi_file *oi_file_from_oi_fits(const oi_fits *pOi, STATUS *pStatus) noexcept {
  return oi::model_call("oi_file_from_oi_fits", pStatus, static_cast<oi_file *>(nullptr),
                        [&]() -> oi_file * {
                          if (!pOi) oi::fail(NULL_INPUT_PTR, "no dataset given");
                          return oi::from_records(*pOi);
                        });
}

}  // extern "C"
