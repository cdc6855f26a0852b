// layouts.h -- the on-disk layout of the six OIFITS tables, in one place.
//
// Each table is described once, as data: its EXTNAME, its header keywords
// (in the order they are written), and its columns (TTYPE, TFORM or TFORM
// template, TUNIT, CFITSIO datatype, and where the value lives in the
// record).  The readers find keywords and columns through these lists, the
// writers write exactly these headers and columns, and the copy and release
// functions walk the per-channel arrays they name.  Internal header; never
// installed.
#ifndef OIEXCHANGE_RECORDS_LAYOUTS_H
#define OIEXCHANGE_RECORDS_LAYOUTS_H

#include <cstddef>
#include <cstring>

#include "exchange.h"
#include "fits/fits_codes.h"
#include "standard/oi_standard.h"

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
  const char *ttype;
  const char *tform;      // fixed TFORM, or a template: '?' = channel count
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

#define OI_ROW(T, f) Store::Inline, offsetof(T, f)
#define OI_CHAN(T, f) Store::PerChannel, offsetof(T, f)

inline constexpr Column kTargetColumns[] = {
    {"TARGET_ID", "I", "", TINT, OI_ROW(target, target_id), 1, 0},
    {"TARGET", "16A", "", TSTRING, OI_ROW(target, target), 1, 17},
    {"RAEP0", "D", "deg", TDOUBLE, OI_ROW(target, raep0), 1, 0},
    {"DECEP0", "D", "deg", TDOUBLE, OI_ROW(target, decep0), 1, 0},
    {"EQUINOX", "E", "yr", TFLOAT, OI_ROW(target, equinox), 1, 0},
    {"RA_ERR", "D", "deg", TDOUBLE, OI_ROW(target, ra_err), 1, 0},
    {"DEC_ERR", "D", "deg", TDOUBLE, OI_ROW(target, dec_err), 1, 0},
    {"SYSVEL", "D", "m/s", TDOUBLE, OI_ROW(target, sysvel), 1, 0},
    {"VELTYP", "8A", "", TSTRING, OI_ROW(target, veltyp), 1, 9},
    {"VELDEF", "8A", "", TSTRING, OI_ROW(target, veldef), 1, 9},
    {"PMRA", "D", "deg/yr", TDOUBLE, OI_ROW(target, pmra), 1, 0},
    {"PMDEC", "D", "deg/yr", TDOUBLE, OI_ROW(target, pmdec), 1, 0},
    {"PMRA_ERR", "D", "deg/yr", TDOUBLE, OI_ROW(target, pmra_err), 1, 0},
    {"PMDEC_ERR", "D", "deg/yr", TDOUBLE, OI_ROW(target, pmdec_err), 1, 0},
    {"PARALLAX", "E", "deg", TFLOAT, OI_ROW(target, parallax), 1, 0},
    {"PARA_ERR", "E", "deg", TFLOAT, OI_ROW(target, para_err), 1, 0},
    {"SPECTYP", "16A", "", TSTRING, OI_ROW(target, spectyp), 1, 17},
};

inline constexpr Column kArrayColumns[] = {
    {"TEL_NAME", "16A", "", TSTRING, OI_ROW(element, tel_name), 1, 17},
    {"STA_NAME", "16A", "", TSTRING, OI_ROW(element, sta_name), 1, 17},
    {"STA_INDEX", "I", "", TINT, OI_ROW(element, sta_index), 1, 0},
    {"DIAMETER", "E", "m", TFLOAT, OI_ROW(element, diameter), 1, 0},
    {"STAXYZ", "3D", "m", TDOUBLE, OI_ROW(element, staxyz), 3, 0},
};

inline constexpr Column kWavelengthColumns[] = {
    {"EFF_WAVE", "E", "m", TFLOAT, Store::Parallel,
     offsetof(oi_wavelength, eff_wave), 1, 0},
    {"EFF_BAND", "E", "m", TFLOAT, Store::Parallel,
     offsetof(oi_wavelength, eff_band), 1, 0},
};

inline constexpr Column kVisColumns[] = {
    {"TARGET_ID", "I", "", TINT, OI_ROW(oi_vis_record, target_id), 1, 0},
    {"TIME", "D", "s", TDOUBLE, OI_ROW(oi_vis_record, time), 1, 0},
    {"MJD", "D", "day", TDOUBLE, OI_ROW(oi_vis_record, mjd), 1, 0},
    {"INT_TIME", "D", "s", TDOUBLE, OI_ROW(oi_vis_record, int_time), 1, 0},
    {"VISAMP", "?D", "", TDOUBLE, OI_CHAN(oi_vis_record, visamp), 0, 0},
    {"VISAMPERR", "?D", "", TDOUBLE, OI_CHAN(oi_vis_record, visamperr), 0, 0},
    {"VISPHI", "?D", "deg", TDOUBLE, OI_CHAN(oi_vis_record, visphi), 0, 0},
    {"VISPHIERR", "?D", "deg", TDOUBLE, OI_CHAN(oi_vis_record, visphierr), 0,
     0},
    {"UCOORD", "1D", "m", TDOUBLE, OI_ROW(oi_vis_record, ucoord), 1, 0},
    {"VCOORD", "1D", "m", TDOUBLE, OI_ROW(oi_vis_record, vcoord), 1, 0},
    {"STA_INDEX", "2I", "", TINT, OI_ROW(oi_vis_record, sta_index), 2, 0},
    {"FLAG", "?L", "", TLOGICAL, OI_CHAN(oi_vis_record, flag), 0, 0},
};

inline constexpr Column kVis2Columns[] = {
    {"TARGET_ID", "I", "", TINT, OI_ROW(oi_vis2_record, target_id), 1, 0},
    {"TIME", "D", "s", TDOUBLE, OI_ROW(oi_vis2_record, time), 1, 0},
    {"MJD", "D", "day", TDOUBLE, OI_ROW(oi_vis2_record, mjd), 1, 0},
    {"INT_TIME", "D", "s", TDOUBLE, OI_ROW(oi_vis2_record, int_time), 1, 0},
    {"VIS2DATA", "?D", "", TDOUBLE, OI_CHAN(oi_vis2_record, vis2data), 0, 0},
    {"VIS2ERR", "?D", "", TDOUBLE, OI_CHAN(oi_vis2_record, vis2err), 0, 0},
    {"UCOORD", "1D", "m", TDOUBLE, OI_ROW(oi_vis2_record, ucoord), 1, 0},
    {"VCOORD", "1D", "m", TDOUBLE, OI_ROW(oi_vis2_record, vcoord), 1, 0},
    {"STA_INDEX", "2I", "", TINT, OI_ROW(oi_vis2_record, sta_index), 2, 0},
    {"FLAG", "?L", "", TLOGICAL, OI_CHAN(oi_vis2_record, flag), 0, 0},
};

inline constexpr Column kT3Columns[] = {
    {"TARGET_ID", "I", "", TINT, OI_ROW(oi_t3_record, target_id), 1, 0},
    {"TIME", "D", "s", TDOUBLE, OI_ROW(oi_t3_record, time), 1, 0},
    {"MJD", "D", "day", TDOUBLE, OI_ROW(oi_t3_record, mjd), 1, 0},
    {"INT_TIME", "D", "s", TDOUBLE, OI_ROW(oi_t3_record, int_time), 1, 0},
    {"T3AMP", "?D", "", TDOUBLE, OI_CHAN(oi_t3_record, t3amp), 0, 0},
    {"T3AMPERR", "?D", "", TDOUBLE, OI_CHAN(oi_t3_record, t3amperr), 0, 0},
    {"T3PHI", "?D", "deg", TDOUBLE, OI_CHAN(oi_t3_record, t3phi), 0, 0},
    {"T3PHIERR", "?D", "deg", TDOUBLE, OI_CHAN(oi_t3_record, t3phierr), 0, 0},
    {"U1COORD", "1D", "m", TDOUBLE, OI_ROW(oi_t3_record, u1coord), 1, 0},
    {"V1COORD", "1D", "m", TDOUBLE, OI_ROW(oi_t3_record, v1coord), 1, 0},
    {"U2COORD", "1D", "m", TDOUBLE, OI_ROW(oi_t3_record, u2coord), 1, 0},
    {"V2COORD", "1D", "m", TDOUBLE, OI_ROW(oi_t3_record, v2coord), 1, 0},
    {"STA_INDEX", "3I", "", TINT, OI_ROW(oi_t3_record, sta_index), 3, 0},
    {"FLAG", "?L", "", TLOGICAL, OI_CHAN(oi_t3_record, flag), 0, 0},
};

#undef OI_ROW
#undef OI_CHAN

inline constexpr const char kRevnComment[] =
    "Revision number of the table definition";

#define OI_KEY_REVN(T) \
  {"OI_REVN", TINT, KeyRole::Revision, offsetof(T, revision), kRevnComment, ""}

inline constexpr Keyword kTargetKeywords[] = {
    OI_KEY_REVN(oi_target),
};

inline constexpr Keyword kArrayKeywords[] = {
    OI_KEY_REVN(oi_array),
    {"ARRNAME", TSTRING, KeyRole::Name, offsetof(oi_array, arrname),
     "Array name", ""},
    {"FRAME", TSTRING, KeyRole::Required, offsetof(oi_array, frame),
     "Coordinate frame", ""},
    {"ARRAYX", TDOUBLE, KeyRole::Required, offsetof(oi_array, arrayx),
     "Array centre x coordinate", "m"},
    {"ARRAYY", TDOUBLE, KeyRole::Required, offsetof(oi_array, arrayy),
     "Array centre y coordinate", "m"},
    {"ARRAYZ", TDOUBLE, KeyRole::Required, offsetof(oi_array, arrayz),
     "Array centre z coordinate", "m"},
    {"EXTVER", TINT, KeyRole::ExtVer, 0, "ID number of this OI_ARRAY", ""},
};

inline constexpr Keyword kWavelengthKeywords[] = {
    OI_KEY_REVN(oi_wavelength),
    {"INSNAME", TSTRING, KeyRole::Name, offsetof(oi_wavelength, insname),
     "Detector name", ""},
    {"EXTVER", TINT, KeyRole::ExtVer, 0, "ID number of this OI_WAVELENGTH",
     ""},
};

// The three data tables share one header layout (oi_vis, oi_vis2 and oi_t3
// have the same leading fields), differing only in the EXTVER comment.
#define OI_DATA_KEYWORDS(T, extverComment)                                   \
  {                                                                          \
    OI_KEY_REVN(T),                                                          \
        {"DATE-OBS", TSTRING, KeyRole::Required, offsetof(T, date_obs),      \
         "UTC start date of observations", ""},                              \
        {"ARRNAME", TSTRING, KeyRole::Optional, offsetof(T, arrname),        \
         "Array name", ""},                                                  \
        {"INSNAME", TSTRING, KeyRole::Required, offsetof(T, insname),        \
         "Detector name", ""},                                               \
        {"EXTVER", TINT, KeyRole::ExtVer, 0, extverComment, ""},             \
  }

inline constexpr Keyword kVisKeywords[] =
    OI_DATA_KEYWORDS(oi_vis, "ID number of this OI_VIS");
inline constexpr Keyword kVis2Keywords[] =
    OI_DATA_KEYWORDS(oi_vis2, "ID number of this OI_VIS2");
inline constexpr Keyword kT3Keywords[] =
    OI_DATA_KEYWORDS(oi_t3, "ID number of this OI_T3");

#undef OI_DATA_KEYWORDS
#undef OI_KEY_REVN

#define OI_LAYOUT(keys, cols) keys, count_of(keys), cols, count_of(cols)

inline constexpr TableLayout kTargetLayout = {
    "OI_TARGET", "OI_TARGETS", "read_oi_target", "write_oi_target", "targets",
    OI_LAYOUT(kTargetKeywords, kTargetColumns), sizeof(target)};
inline constexpr TableLayout kArrayLayout = {
    "OI_ARRAY", "OI_ARRAY", "read_next_oi_array", "write_oi_array", "array",
    OI_LAYOUT(kArrayKeywords, kArrayColumns), sizeof(element)};
inline constexpr TableLayout kWavelengthLayout = {
    "OI_WAVELENGTH", "OI_WAVELENGTH", "read_next_oi_wavelength",
    "write_oi_wavelength", "wave",
    OI_LAYOUT(kWavelengthKeywords, kWavelengthColumns), 0};
inline constexpr TableLayout kVisLayout = {
    "OI_VIS", "OI_VIS", "read_next_oi_vis", "write_oi_vis", "vis",
    OI_LAYOUT(kVisKeywords, kVisColumns), sizeof(oi_vis_record)};
inline constexpr TableLayout kVis2Layout = {
    "OI_VIS2", "OI_VIS2", "read_next_oi_vis2", "write_oi_vis2", "vis2",
    OI_LAYOUT(kVis2Keywords, kVis2Columns), sizeof(oi_vis2_record)};
inline constexpr TableLayout kT3Layout = {
    "OI_T3", "OI_T3", "read_next_oi_t3", "write_oi_t3", "t3",
    OI_LAYOUT(kT3Keywords, kT3Columns), sizeof(oi_t3_record)};

#undef OI_LAYOUT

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
