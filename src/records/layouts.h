// layouts.h -- the on-disk layout of the six revision-1 tables as the
// records of exchange.h hold them: a projection of the standard's tables
// (standard/standard_tables.h) onto the record structs.
//
// The standard gives each column's TTYPE, TFORM letter, count and TUNIT, and
// each keyword's name, type, unit and comment.  What is written here is only
// what the records add: the field that holds each column or keyword (its
// offset, and with it its C type and size), how a column is stored (in the
// row, or as an array the row or the table points to), the EXTVER the
// writers add, the comments and TFORM spellings of the revision-1 writers
// where they are not the standard's, and the names the exported functions
// report under.  A field is named for its column or keyword, in lower case
// ('-' as '_'), and that is how it finds its entry in the standard.
//
// The projection is made at compile time, and static_asserts below hold it
// to the standard: each layout has exactly the columns and keywords that
// the standard asks of a revision-1 table, in the standard's order; each
// column's field is of the C type that its TFORM letter is read into
// (fits/fits_codes.h, 16-bit integers widened to int), and holds the
// standard's count (a string, its width and a terminator).
//
// The readers find keywords and columns through these lists, the writers
// write exactly these headers and columns, and the copy and release
// functions walk the per-channel arrays they name.  Internal header; never
// installed.
#ifndef OIEXCHANGE_RECORDS_LAYOUTS_H
#define OIEXCHANGE_RECORDS_LAYOUTS_H

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "exchange.h"
#include "fits/fits_codes.h"
#include "standard/standard_tables.h"

namespace oi {

// The records' flags are the one-byte logicals of fits/fits_codes.h.
static_assert(sizeof(BOOL) == 1, "a BOOL is one byte");

// Where the values of a column live in memory.
enum class Store {
  Inline,      // `count` values inside the row struct, at `offset`
  PerChannel,  // the row struct holds, at `offset`, a pointer to nwave values
  Parallel,    // the table record holds, at `offset`, a pointer to one value
               // per table row (OI_WAVELENGTH keeps its columns that way)
};

struct Column {
  const char *ttype;      // the standard's name
  char tform[8];          // fixed TFORM, or a template: '?' = channel count
  const char *tunit;      // "" means the column has no TUNITn keyword
  int datatype;           // CFITSIO code of the field: TINT, TFLOAT, ...
  Store store;
  std::size_t offset;     // of the field in the row struct or table record
  int count;              // values per cell for Inline fields (1, 2 or 3)
  std::size_t capacity;   // TSTRING: bytes of the field with its terminator
};

// What a header keyword means to the reader and the writer.
enum class KeyRole {
  Revision,  // OI_REVN: read into `revision`; always written as 1
  Required,  // read straight into the field; always written
  Name,      // ARRNAME of OI_ARRAY, INSNAME of OI_WAVELENGTH: the name a
             // named read selects by (it then stores the caller's name)
  Optional,  // ARRNAME of a data table: missing means "no array", and it
             // is written only when not empty
  ExtVer,    // EXTVER: never read; written from the writer's argument
};

struct Keyword {
  const char *name;
  int datatype;           // TINT, TDOUBLE or TSTRING
  KeyRole role;
  std::size_t offset;     // of the field in the table record
  const char *comment;
  const char *unit;       // "" or the unit given with fits_write_key_unit
};

struct TableLayout {
  const char *extname;
  const char *revisionLabel;  // table name in the reader's revision warning
  const char *nextReader;     // exported name reporting for sequential reads
  const char *writer;         // exported name of the writer
  const char *recordName;     // the writer's parameter, in its warning
  const Keyword *keywords;
  int nkeywords;
  const Column *columns;
  int ncolumns;
  std::size_t rowSize;        // sizeof the row struct; 0 for Parallel tables
};

// The one table revision this library reads and writes.
constexpr int kRevision = 1;

// ---- What the records add: the fields ----

// The CFITSIO datatype of a field's C type (of its elements, for an array
// or a pointer to one); 0 for a type no column is held in.
template <class F>
struct FieldType {
  static constexpr int datatype = 0;
};
template <>
struct FieldType<int> {
  static constexpr int datatype = TINT;
};
template <>
struct FieldType<float> {
  static constexpr int datatype = TFLOAT;
};
template <>
struct FieldType<double> {
  static constexpr int datatype = TDOUBLE;
};
template <class T, std::size_t N>
struct FieldType<T[N]> : FieldType<T> {};
template <std::size_t N>
struct FieldType<char[N]> {  // a string with its terminator
  static constexpr int datatype = TSTRING;
};
template <>
struct FieldType<float *> : FieldType<float> {};
template <>
struct FieldType<DATA *> : FieldType<DATA> {};
template <>
struct FieldType<BOOL *> {
  static constexpr int datatype = TLOGICAL;
};

// The field of a record that holds a column.
struct ColumnField {
  const char *name;      // the field's name: the column's TTYPE, lower case
  Store store;
  std::size_t offset;
  int datatype;          // of its C type (FieldType)
  std::size_t extent;    // elements of an array field (a string: bytes); 1
                         // for a scalar or a pointer
  bool countOne;         // TFORM written with a count of one ("1D")
};

template <class F>
constexpr ColumnField column_field(const char *name, Store store,
                                   std::size_t offset, bool countOne) {
  return {name, store, offset, FieldType<F>::datatype,
          std::is_array<F>::value ? std::extent<F>::value : 1, countOne};
}

// The field of a table record that holds a keyword.
struct KeyField {
  const char *name;      // the field's name, or the keyword's where they
                         // differ (OI_REVN is held in `revision`)
  bool extver;           // EXTVER, which no record holds: written from the
                         // writer's argument
  std::size_t offset;
  int datatype;          // of its C type (FieldType)
  const char *comment;   // the writers' comment where it is not the
                         // standard's, or ""
};

template <class F>
constexpr KeyField key_field(const char *name, std::size_t offset,
                             const char *comment) {
  return {name, false, offset, FieldType<F>::datatype, comment};
}

#define OI_FIELD(T, f, store, one) \
  column_field<decltype(T::f)>(#f, Store::store, offsetof(T, f), one)
// A column held in the row struct.
#define OI_ROW(T, f) OI_FIELD(T, f, Inline, false)
// The same, its TFORM written with a count of one: the revision-1 writers
// have always spelt the coordinates' TFORM "1D".
#define OI_ROW_ONE(T, f) OI_FIELD(T, f, Inline, true)
// A column whose cells the row struct points to, nwave values each.
#define OI_CHAN(T, f) OI_FIELD(T, f, PerChannel, false)
// A column the table record points to, one value a row.
#define OI_PARALLEL(T, f) OI_FIELD(T, f, Parallel, false)

#define OI_KEY(T, f) key_field<decltype(T::f)>(#f, offsetof(T, f), "")
#define OI_KEY_SAYING(T, f, comment) \
  key_field<decltype(T::f)>(#f, offsetof(T, f), comment)
#define OI_KEY_REVN(T) \
  key_field<decltype(T::revision)>("OI_REVN", offsetof(T, revision), "")
#define OI_KEY_EXTVER(comment) KeyField{"EXTVER", true, 0, TINT, comment}

inline constexpr ColumnField kTargetFields[] = {
    OI_ROW(target, target_id),   OI_ROW(target, target),
    OI_ROW(target, raep0),       OI_ROW(target, decep0),
    OI_ROW(target, equinox),     OI_ROW(target, ra_err),
    OI_ROW(target, dec_err),     OI_ROW(target, sysvel),
    OI_ROW(target, veltyp),      OI_ROW(target, veldef),
    OI_ROW(target, pmra),        OI_ROW(target, pmdec),
    OI_ROW(target, pmra_err),    OI_ROW(target, pmdec_err),
    OI_ROW(target, parallax),    OI_ROW(target, para_err),
    OI_ROW(target, spectyp),
};

inline constexpr ColumnField kArrayFields[] = {
    OI_ROW(element, tel_name), OI_ROW(element, sta_name),
    OI_ROW(element, sta_index), OI_ROW(element, diameter),
    OI_ROW(element, staxyz),
};

inline constexpr ColumnField kWavelengthFields[] = {
    OI_PARALLEL(oi_wavelength, eff_wave),
    OI_PARALLEL(oi_wavelength, eff_band),
};

inline constexpr ColumnField kVisFields[] = {
    OI_ROW(oi_vis_record, target_id),    OI_ROW(oi_vis_record, time),
    OI_ROW(oi_vis_record, mjd),          OI_ROW(oi_vis_record, int_time),
    OI_CHAN(oi_vis_record, visamp),      OI_CHAN(oi_vis_record, visamperr),
    OI_CHAN(oi_vis_record, visphi),      OI_CHAN(oi_vis_record, visphierr),
    OI_ROW_ONE(oi_vis_record, ucoord),   OI_ROW_ONE(oi_vis_record, vcoord),
    OI_ROW(oi_vis_record, sta_index),    OI_CHAN(oi_vis_record, flag),
};

inline constexpr ColumnField kVis2Fields[] = {
    OI_ROW(oi_vis2_record, target_id),   OI_ROW(oi_vis2_record, time),
    OI_ROW(oi_vis2_record, mjd),         OI_ROW(oi_vis2_record, int_time),
    OI_CHAN(oi_vis2_record, vis2data),   OI_CHAN(oi_vis2_record, vis2err),
    OI_ROW_ONE(oi_vis2_record, ucoord),  OI_ROW_ONE(oi_vis2_record, vcoord),
    OI_ROW(oi_vis2_record, sta_index),   OI_CHAN(oi_vis2_record, flag),
};

inline constexpr ColumnField kT3Fields[] = {
    OI_ROW(oi_t3_record, target_id),    OI_ROW(oi_t3_record, time),
    OI_ROW(oi_t3_record, mjd),          OI_ROW(oi_t3_record, int_time),
    OI_CHAN(oi_t3_record, t3amp),       OI_CHAN(oi_t3_record, t3amperr),
    OI_CHAN(oi_t3_record, t3phi),       OI_CHAN(oi_t3_record, t3phierr),
    OI_ROW_ONE(oi_t3_record, u1coord),  OI_ROW_ONE(oi_t3_record, v1coord),
    OI_ROW_ONE(oi_t3_record, u2coord),  OI_ROW_ONE(oi_t3_record, v2coord),
    OI_ROW(oi_t3_record, sta_index),    OI_CHAN(oi_t3_record, flag),
};

inline constexpr KeyField kTargetKeyFields[] = {
    OI_KEY_REVN(oi_target),
};

inline constexpr KeyField kArrayKeyFields[] = {
    OI_KEY_REVN(oi_array),
    OI_KEY(oi_array, arrname),
    OI_KEY(oi_array, frame),
    OI_KEY(oi_array, arrayx),
    OI_KEY(oi_array, arrayy),
    OI_KEY(oi_array, arrayz),
    OI_KEY_EXTVER("ID number of this OI_ARRAY"),
};

// The revision-1 writers have always called INSNAME the detector's name.
inline constexpr KeyField kWavelengthKeyFields[] = {
    OI_KEY_REVN(oi_wavelength),
    OI_KEY_SAYING(oi_wavelength, insname, "Detector name"),
    OI_KEY_EXTVER("ID number of this OI_WAVELENGTH"),
};

// The three data tables share one header layout (oi_vis, oi_vis2 and oi_t3
// have the same leading fields), differing only in the EXTVER comment.
#define OI_DATA_KEY_FIELDS(T, extverComment)            \
  {                                                     \
    OI_KEY_REVN(T), OI_KEY(T, date_obs), OI_KEY(T, arrname), \
        OI_KEY_SAYING(T, insname, "Detector name"),     \
        OI_KEY_EXTVER(extverComment),                   \
  }

inline constexpr KeyField kVisKeyFields[] =
    OI_DATA_KEY_FIELDS(oi_vis, "ID number of this OI_VIS");
inline constexpr KeyField kVis2KeyFields[] =
    OI_DATA_KEY_FIELDS(oi_vis2, "ID number of this OI_VIS2");
inline constexpr KeyField kT3KeyFields[] =
    OI_DATA_KEY_FIELDS(oi_t3, "ID number of this OI_T3");

#undef OI_DATA_KEY_FIELDS
#undef OI_KEY_EXTVER
#undef OI_KEY_REVN
#undef OI_KEY_SAYING
#undef OI_KEY
#undef OI_PARALLEL
#undef OI_CHAN
#undef OI_ROW_ONE
#undef OI_ROW
#undef OI_FIELD

// ---- The projection ----

namespace layout_detail {

// Whether a field (or keyword) name names the standard's entry: the same
// letters, the field in lower case and with '_' for '-'.
constexpr bool names(const char *field, const char *standard) {
  for (;; ++field, ++standard) {
    const char f = *field, s = *standard;
    const char upper = f >= 'a' && f <= 'z' ? static_cast<char>(f - 'a' + 'A') : f;
    if (upper != s && !(f == '_' && s == '-')) return false;
    if (f == '\0') return true;
  }
}

// The entry of the standard's columns (keywords) a field names, or -1.
constexpr int column_index(const StdTable &t, const char *field) {
  for (int i = 0; i < t.ncolumns; ++i)
    if (names(field, t.columns[i].ttype)) return i;
  return -1;
}
constexpr int keyword_index(const StdTable &t, const char *field) {
  for (int i = 0; i < t.nkeywords; ++i)
    if (names(field, t.keywords[i].name)) return i;
  return -1;
}

// The CFITSIO datatype the records read a TFORM letter into: the letter's
// native buffer, but every integer column in an int.
constexpr int record_datatype(char letter) {
  for (const TformCode &c : kTformCodes)
    if (c.letter == letter) return c.buffer == TSHORT ? TINT : c.buffer;
  return 0;
}

// The datatype the records hold a keyword of a value type in.
constexpr int key_datatype(oi_value_type type) {
  return type == OI_VALUE_STRING    ? TSTRING
         : type == OI_VALUE_INTEGER ? TINT
         : type == OI_VALUE_FLOAT   ? TDOUBLE
                                    : 0;
}

// A column's TFORM as the writers spell it: "?D" for a per-channel column
// (the channel count goes in its place), else the count and the letter,
// the count left out when it is one, unless the field asks for it.
constexpr void spell_tform(const StdColumn &s, bool countOne, char (&out)[8]) {
  int n = 0;
  if (s.rule == RepeatRule::Nwave) {
    out[n++] = '?';
  } else if (s.repeat != 1 || countOne) {
    char digits[8] = {};
    int nd = 0;
    for (int r = s.repeat; r > 0 && nd < 6; r /= 10)
      digits[nd++] = static_cast<char>('0' + r % 10);
    while (nd > 0) out[n++] = digits[--nd];
  }
  out[n++] = s.letter;
  out[n] = '\0';
}

template <std::size_t N>
constexpr std::array<Column, N> project_columns(const StdTable &t,
                                                const ColumnField (&fields)[N]) {
  std::array<Column, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const ColumnField &f = fields[i];
    const int at = column_index(t, f.name);
    const StdColumn &s = t.columns[at < 0 ? 0 : at];  // -1 fails below
    Column &c = out[i];
    c.ttype = s.ttype;
    spell_tform(s, f.countOne, c.tform);
    c.tunit = s.unit;
    c.datatype = record_datatype(s.letter);
    c.store = f.store;
    c.offset = f.offset;
    c.count = f.store == Store::PerChannel ? 0 : s.letter == 'A' ? 1 : s.repeat;
    c.capacity = c.datatype == TSTRING ? f.extent : 0;
  }
  return out;
}

constexpr KeyRole key_role(const StdTable &t, const StdKeyword &s) {
  if (names("OI_REVN", s.name)) return KeyRole::Revision;
  if (t.nameKey != nullptr && names(t.nameKey, s.name)) return KeyRole::Name;
  return s.rev1 == Need::Optional ? KeyRole::Optional : KeyRole::Required;
}

template <std::size_t N>
constexpr std::array<Keyword, N> project_keywords(const StdTable &t,
                                                  const KeyField (&fields)[N]) {
  std::array<Keyword, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const KeyField &f = fields[i];
    Keyword &k = out[i];
    if (f.extver) {
      k = {f.name, TINT, KeyRole::ExtVer, 0, f.comment, ""};
      continue;
    }
    const int at = keyword_index(t, f.name);
    const StdKeyword &s = t.keywords[at < 0 ? 0 : at];  // -1 fails below
    k.name = s.name;
    k.datatype = key_datatype(s.type);
    k.role = key_role(t, s);
    k.offset = f.offset;
    k.comment = f.comment[0] != '\0' ? f.comment : s.comment;
    k.unit = s.unit;
  }
  return out;
}

// The checks of the projection against the standard.

// Every field names a column, these are the columns the standard has in a
// revision-1 table, and they come in the standard's order.
template <std::size_t N>
constexpr bool revision1_columns(const StdTable &t, const ColumnField (&fields)[N]) {
  int last = -1;
  for (const ColumnField &f : fields) {
    const int at = column_index(t, f.name);
    if (at <= last || t.columns[at].rev1 == Need::Absent) return false;
    last = at;
  }
  int inRevision1 = 0;
  for (int i = 0; i < t.ncolumns; ++i) inRevision1 += t.columns[i].rev1 != Need::Absent;
  return inRevision1 == static_cast<int>(N);
}

// Each field is of the type its column's letter is read into, stored as
// the column's count asks, and holds that count (a string: its width and
// the terminator).
template <std::size_t N>
constexpr bool fields_hold_columns(const StdTable &t, const ColumnField (&fields)[N]) {
  for (const ColumnField &f : fields) {
    const int at = column_index(t, f.name);
    if (at < 0) return false;
    const StdColumn &s = t.columns[at];
    if (!tform_letter(s.letter) || f.datatype != record_datatype(s.letter))
      return false;
    const bool perChannel = s.rule == RepeatRule::Nwave;
    if (perChannel != (f.store == Store::PerChannel)) return false;
    if (!perChannel && s.rule != RepeatRule::Fixed) return false;
    if (f.store == Store::Parallel && s.repeat != 1) return false;
    if (f.store == Store::Inline &&
        f.extent != static_cast<std::size_t>(s.letter == 'A' ? s.repeat + 1 : s.repeat))
      return false;
  }
  return true;
}

// The keywords the standard has in a revision-1 table, in its order, each
// held in a field of its type; then EXTVER, last, in every table but
// OI_TARGET (whose writer takes no EXTVER: a file has one).
template <std::size_t N>
constexpr bool revision1_keywords(const StdTable &t, const KeyField (&fields)[N]) {
  int last = -1, held = 0;
  for (const KeyField &f : fields) {
    if (f.extver) continue;
    const int at = keyword_index(t, f.name);
    if (at <= last || t.keywords[at].rev1 == Need::Absent) return false;
    if (f.datatype != key_datatype(t.keywords[at].type)) return false;
    last = at;
    ++held;
  }
  int inRevision1 = 0;
  for (int i = 0; i < t.nkeywords; ++i) inRevision1 += t.keywords[i].rev1 != Need::Absent;
  return inRevision1 == held && fields[N - 1].extver == (t.kind != OI_KIND_TARGET);
}

// The one OI_REVN the records read and write is the standard's.
constexpr bool revision1_table(const StdTable &t) { return t.revn1 == kRevision; }

}  // namespace layout_detail

#define OI_PROJECT(name, kind)                                                \
  static_assert(layout_detail::revision1_table(standard_table_of(kind)),      \
                #name ": a table of revision 1");                             \
  static_assert(layout_detail::revision1_columns(standard_table_of(kind),     \
                                                 k##name##Fields),            \
                #name ": the standard's revision-1 columns, in order");       \
  static_assert(layout_detail::fields_hold_columns(standard_table_of(kind),   \
                                                   k##name##Fields),          \
                #name ": each field of its column's type and count");         \
  static_assert(layout_detail::revision1_keywords(standard_table_of(kind),    \
                                                  k##name##KeyFields),        \
                #name ": the standard's revision-1 keywords, in order");      \
  inline constexpr auto k##name##Columns =                                    \
      layout_detail::project_columns(standard_table_of(kind), k##name##Fields); \
  inline constexpr auto k##name##Keywords = layout_detail::project_keywords(  \
      standard_table_of(kind), k##name##KeyFields)

OI_PROJECT(Target, OI_KIND_TARGET);
OI_PROJECT(Array, OI_KIND_ARRAY);
OI_PROJECT(Wavelength, OI_KIND_WAVELENGTH);
OI_PROJECT(Vis, OI_KIND_VIS);
OI_PROJECT(Vis2, OI_KIND_VIS2);
OI_PROJECT(T3, OI_KIND_T3);

#undef OI_PROJECT

template <std::size_t K, std::size_t C>
constexpr TableLayout make_layout(oi_kind kind, const char *revisionLabel,
                                  const char *nextReader, const char *writer,
                                  const char *recordName,
                                  const std::array<Keyword, K> &keywords,
                                  const std::array<Column, C> &columns,
                                  std::size_t rowSize) {
  return {standard_table_of(kind).extname, revisionLabel, nextReader, writer,
          recordName, keywords.data(), static_cast<int>(K), columns.data(),
          static_cast<int>(C), rowSize};
}

inline constexpr TableLayout kTargetLayout = make_layout(
    OI_KIND_TARGET, "OI_TARGETS", "read_oi_target", "write_oi_target",
    "targets", kTargetKeywords, kTargetColumns, sizeof(target));
inline constexpr TableLayout kArrayLayout = make_layout(
    OI_KIND_ARRAY, "OI_ARRAY", "read_next_oi_array", "write_oi_array", "array",
    kArrayKeywords, kArrayColumns, sizeof(element));
inline constexpr TableLayout kWavelengthLayout = make_layout(
    OI_KIND_WAVELENGTH, "OI_WAVELENGTH", "read_next_oi_wavelength",
    "write_oi_wavelength", "wave", kWavelengthKeywords, kWavelengthColumns, 0);
inline constexpr TableLayout kVisLayout = make_layout(
    OI_KIND_VIS, "OI_VIS", "read_next_oi_vis", "write_oi_vis", "vis",
    kVisKeywords, kVisColumns, sizeof(oi_vis_record));
inline constexpr TableLayout kVis2Layout = make_layout(
    OI_KIND_VIS2, "OI_VIS2", "read_next_oi_vis2", "write_oi_vis2", "vis2",
    kVis2Keywords, kVis2Columns, sizeof(oi_vis2_record));
inline constexpr TableLayout kT3Layout = make_layout(
    OI_KIND_T3, "OI_T3", "read_next_oi_t3", "write_oi_t3", "t3", kT3Keywords,
    kT3Columns, sizeof(oi_t3_record));

// The data-table family: one template serves OI_VIS, OI_VIS2 and OI_T3.
template <class Table>
struct DataTable;

template <>
struct DataTable<oi_vis> {
  using Row = oi_vis_record;
  static constexpr const TableLayout &layout = kVisLayout;
};
template <>
struct DataTable<oi_vis2> {
  using Row = oi_vis2_record;
  static constexpr const TableLayout &layout = kVis2Layout;
};
template <>
struct DataTable<oi_t3> {
  using Row = oi_t3_record;
  static constexpr const TableLayout &layout = kT3Layout;
};

// The first per-channel column, whose repeat count gives a data table's
// channel count (VISAMP, VIS2DATA or T3AMP).
inline const Column *channel_column(const TableLayout &layout) {
  for (int i = 0; i < layout.ncolumns; ++i)
    if (layout.columns[i].store == Store::PerChannel) return &layout.columns[i];
  return nullptr;
}

// The keyword a named read selects a table by (ARRNAME of OI_ARRAY,
// INSNAME of OI_WAVELENGTH), or null.
inline const char *name_keyword(const TableLayout &layout) {
  for (int i = 0; i < layout.nkeywords; ++i)
    if (layout.keywords[i].role == KeyRole::Name) return layout.keywords[i].name;
  return nullptr;
}

// Byte size of one value of a field of the given datatype (a string
// field's values are its characters).
inline std::size_t value_size(int datatype) {
  const TformCode *code = buffer_code(datatype);
  return code ? code->memSize : 1;
}

// Per-channel fields hold DATA * or BOOL *; copying the pointer bytes keeps
// the generic code free of type punning.
inline void *channel_array(const char *row, const Column &column) {
  void *p;
  std::memcpy(&p, row + column.offset, sizeof p);
  return p;
}
inline void set_channel_array(char *row, const Column &column, void *p) {
  std::memcpy(row + column.offset, &p, sizeof p);
}

}  // namespace oi

#endif  // OIEXCHANGE_RECORDS_LAYOUTS_H
