// bulk.cpp -- the layout of the six tables, and whole-file reading and
// writing with one CFITSIO call per column per chunk of rows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "layout.h"

namespace bench {
namespace {

// Per-channel columns carry repeat 0; the tform then is the bare code.
constexpr ColDef kTargetCols[] = {
    {"TARGET_ID", "I", "", TINT, 1, 0},
    {"TARGET", "16A", "", TSTRING, 1, 16},
    {"RAEP0", "D", "deg", TDOUBLE, 1, 0},
    {"DECEP0", "D", "deg", TDOUBLE, 1, 0},
    {"EQUINOX", "E", "yr", TFLOAT, 1, 0},
    {"RA_ERR", "D", "deg", TDOUBLE, 1, 0},
    {"DEC_ERR", "D", "deg", TDOUBLE, 1, 0},
    {"SYSVEL", "D", "m/s", TDOUBLE, 1, 0},
    {"VELTYP", "8A", "", TSTRING, 1, 8},
    {"VELDEF", "8A", "", TSTRING, 1, 8},
    {"PMRA", "D", "deg/yr", TDOUBLE, 1, 0},
    {"PMDEC", "D", "deg/yr", TDOUBLE, 1, 0},
    {"PMRA_ERR", "D", "deg/yr", TDOUBLE, 1, 0},
    {"PMDEC_ERR", "D", "deg/yr", TDOUBLE, 1, 0},
    {"PARALLAX", "E", "deg", TFLOAT, 1, 0},
    {"PARA_ERR", "E", "deg", TFLOAT, 1, 0},
    {"SPECTYP", "16A", "", TSTRING, 1, 16},
};
// A nonzero repeat must agree with the count in the tform: STAXYZ is "3D" in the file and three
// doubles per row in memory. Nothing cross-checks the two.
constexpr ColDef kArrayCols[] = {
    {"TEL_NAME", "16A", "", TSTRING, 1, 16},
    {"STA_NAME", "16A", "", TSTRING, 1, 16},
    {"STA_INDEX", "I", "", TINT, 1, 0},
    {"DIAMETER", "E", "m", TFLOAT, 1, 0},
    {"STAXYZ", "3D", "m", TDOUBLE, 3, 0},
};
// No column here has repeat 0, so bulk_read leaves nwave at 0 for these tables. The channel count
// is their number of rows.
constexpr ColDef kWavelengthCols[] = {
    {"EFF_WAVE", "E", "m", TFLOAT, 1, 0},
    {"EFF_BAND", "E", "m", TFLOAT, 1, 0},
};
// The columns with repeat 0 get their length from the table's nwave. With 8 channels, VISAMP is
// written as "8D" and takes 64 bytes per row in memory, while FLAG is written as "8L" and takes 8.
constexpr ColDef kVisCols[] = {
    {"TARGET_ID", "I", "", TINT, 1, 0},
    {"TIME", "D", "s", TDOUBLE, 1, 0},
    {"MJD", "D", "day", TDOUBLE, 1, 0},
    {"INT_TIME", "D", "s", TDOUBLE, 1, 0},
    {"VISAMP", "D", "", TDOUBLE, 0, 0},
    {"VISAMPERR", "D", "", TDOUBLE, 0, 0},
    {"VISPHI", "D", "deg", TDOUBLE, 0, 0},
    {"VISPHIERR", "D", "deg", TDOUBLE, 0, 0},
    {"UCOORD", "1D", "m", TDOUBLE, 1, 0},
    {"VCOORD", "1D", "m", TDOUBLE, 1, 0},
    {"STA_INDEX", "2I", "", TINT, 2, 0},
    {"FLAG", "L", "", TLOGICAL, 0, 0},
};
constexpr ColDef kVis2Cols[] = {
    {"TARGET_ID", "I", "", TINT, 1, 0},
    {"TIME", "D", "s", TDOUBLE, 1, 0},
    {"MJD", "D", "day", TDOUBLE, 1, 0},
    {"INT_TIME", "D", "s", TDOUBLE, 1, 0},
    {"VIS2DATA", "D", "", TDOUBLE, 0, 0},
    {"VIS2ERR", "D", "", TDOUBLE, 0, 0},
    {"UCOORD", "1D", "m", TDOUBLE, 1, 0},
    {"VCOORD", "1D", "m", TDOUBLE, 1, 0},
    {"STA_INDEX", "2I", "", TINT, 2, 0},
    {"FLAG", "L", "", TLOGICAL, 0, 0},
};
// STA_INDEX is a 16-bit column in the file but int in memory, so each row holds three ints, 12
// bytes. CFITSIO converts between the two because the calls pass TINT.
constexpr ColDef kT3Cols[] = {
    {"TARGET_ID", "I", "", TINT, 1, 0},
    {"TIME", "D", "s", TDOUBLE, 1, 0},
    {"MJD", "D", "day", TDOUBLE, 1, 0},
    {"INT_TIME", "D", "s", TDOUBLE, 1, 0},
    {"T3AMP", "D", "", TDOUBLE, 0, 0},
    {"T3AMPERR", "D", "", TDOUBLE, 0, 0},
    {"T3PHI", "D", "deg", TDOUBLE, 0, 0},
    {"T3PHIERR", "D", "deg", TDOUBLE, 0, 0},
    {"U1COORD", "1D", "m", TDOUBLE, 1, 0},
    {"V1COORD", "1D", "m", TDOUBLE, 1, 0},
    {"U2COORD", "1D", "m", TDOUBLE, 1, 0},
    {"V2COORD", "1D", "m", TDOUBLE, 1, 0},
    {"STA_INDEX", "3I", "", TINT, 3, 0},
    {"FLAG", "L", "", TLOGICAL, 0, 0},
};

constexpr char kRevn[] = "Revision number of the table definition";

// The last field marks a key as optional. With false, a missing key makes bulk_read fail.
constexpr KeyDef kTargetKeys[] = {{"OI_REVN", TINT, kRevn, "", false}};
constexpr KeyDef kArrayKeys[] = {
    {"OI_REVN", TINT, kRevn, "", false},
    {"ARRNAME", TSTRING, "Array name", "", false},
    {"FRAME", TSTRING, "Coordinate frame", "", false},
    {"ARRAYX", TDOUBLE, "Array centre x coordinate", "m", false},
    {"ARRAYY", TDOUBLE, "Array centre y coordinate", "m", false},
    {"ARRAYZ", TDOUBLE, "Array centre z coordinate", "m", false},
};
constexpr KeyDef kWavelengthKeys[] = {
    {"OI_REVN", TINT, kRevn, "", false},
    {"INSNAME", TSTRING, "Detector name", "", false},
};
// ARRNAME is optional in the data tables: absent means "names no array".
constexpr KeyDef kDataKeys[] = {
    {"OI_REVN", TINT, kRevn, "", false},
    {"DATE-OBS", TSTRING, "UTC start date of observations", "", false},
    {"ARRNAME", TSTRING, "Array name", "", true},
    {"INSNAME", TSTRING, "Detector name", "", false},
};

// N is deduced from the array itself, so the counts in kDefs follow when a column or key is added.
// A plain pointer would not compile here.
template <class T, std::size_t N>
constexpr int countof(const T (&)[N]) {
  return static_cast<int>(N);
}

// def_of indexes this array by the value of Kind, so the entries must stay in the order of the
// enumerators. A null EXTVER comment, as for OI_TARGET, makes bulk_write leave that key out.
const TableDef kDefs[kNumKinds] = {
    {Kind::Target, "OI_TARGET", nullptr, kTargetKeys, countof(kTargetKeys),
     kTargetCols, countof(kTargetCols)},
    {Kind::Array, "OI_ARRAY", "ID number of this OI_ARRAY", kArrayKeys,
     countof(kArrayKeys), kArrayCols, countof(kArrayCols)},
    {Kind::Wavelength, "OI_WAVELENGTH", "ID number of this OI_WAVELENGTH",
     kWavelengthKeys, countof(kWavelengthKeys), kWavelengthCols,
     countof(kWavelengthCols)},
    {Kind::Vis, "OI_VIS", "ID number of this OI_VIS", kDataKeys,
     countof(kDataKeys), kVisCols, countof(kVisCols)},
    {Kind::Vis2, "OI_VIS2", "ID number of this OI_VIS2", kDataKeys,
     countof(kDataKeys), kVis2Cols, countof(kVis2Cols)},
    {Kind::T3, "OI_T3", "ID number of this OI_T3", kDataKeys,
     countof(kDataKeys), kT3Cols, countof(kT3Cols)},
};

// Pointers to each string cell of a chunk, as CFITSIO's TSTRING calls want.
std::vector<char *> string_cells(unsigned char *base, std::size_t cellBytes,
                                 long n) {
  // The pointers borrow the column's buffer, so they hold only while that buffer is not resized.
  // For a "16A" column they lie 17 bytes apart, which leaves each cell room for its terminator.
  std::vector<char *> cells(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i)
    cells[i] = reinterpret_cast<char *>(base + i * cellBytes);
  return cells;
}

}  // namespace

const TableDef &def_of(Kind kind) { return kDefs[static_cast<int>(kind)]; }

// The match is exact, case included. The null result is how bulk_read recognises a table to skip.
const TableDef *def_by_extname(const char *extname) {
  for (const TableDef &def : kDefs)
    if (std::strcmp(def.extname, extname) == 0) return &def;
  return nullptr;
}

// Size of one value in memory, not in the file: a "16A" string takes 17 bytes with its terminator,
// and an "I" value takes sizeof(int). Allocation, reading and writing all compute their offsets
// from it, so they agree on the layout.
std::size_t value_bytes(const ColDef &col) {
  switch (col.datatype) {
    case TSTRING: return static_cast<std::size_t>(col.width) + 1;
    case TDOUBLE: return sizeof(double);
    case TFLOAT: return sizeof(float);
    case TINT: return sizeof(int);
    default: return 1;  // TLOGICAL
  }
}

// Sizes the buffers from def, which must be set beforehand; keys are left alone. For 100 rows of 8
// channels, VISAMP gets 100 * 8 * 8 = 6400 bytes and a two-element STA_INDEX 100 * 2 * 4 = 800
// with a 4-byte int.
void TableData::allocate(std::int64_t rows, int channels, bool zeroed) {
  nrows = rows;
  nwave = channels;
  cols.resize(static_cast<std::size_t>(def->ncols));
  for (int c = 0; c < def->ncols; ++c) {
    const ColDef &col = def->cols[c];
    cols[c].repeat = col.repeat ? col.repeat : channels;
    cols[c].bytes.clear();
    // Clearing first means the resize has no old contents to carry over if the buffer must grow.
    cols[c].bytes.resize(static_cast<std::size_t>(rows) * cols[c].repeat *
                         value_bytes(col));
    // An empty vector may return a null data(), which memset must not be given even for zero
    // bytes.
    if (zeroed && !cols[c].bytes.empty())
      std::memset(cols[c].bytes.data(), 0, cols[c].bytes.size());
  }
}

// Counts the column buffers as held in memory, string terminators included; keyword values are not
// counted.
std::size_t FileData::column_bytes() const {
  std::size_t total = 0;
  for (const TableData &t : tables)
    for (const ColumnData &c : t.cols) total += c.bytes.size();
  return total;
}

// Asks CFITSIO how many rows suit its buffers, but goes row by row once a single row exceeds a
// quarter of the total buffer space. The result is at least 1, which the chunk loops need in order
// to advance. If *pStatus is already set, the CFITSIO call does nothing and the answer is 1.
long chunk_rows(fitsfile *fptr, long rowBytes, int *pStatus) {
  long nopt = 1;
  fits_get_rowsize(fptr, &nopt, pStatus);
  if (rowBytes > static_cast<long>(NIOBUF) * IOBUFLEN / 4 || nopt < 1)
    nopt = 1;
  return nopt;
}

// Returns 0 or the first CFITSIO error. After an error pData may hold only part of the file, so
// its tables count only when the result is 0.
int bulk_read(const std::string &path, FileData *pData) {
  int status = 0;
  fitsfile *fptr = nullptr;
  pData->tables.clear();
  fits_open_file(&fptr, path.c_str(), READONLY, &status);
  if (status) return status;
  int nhdu = 0;
  fits_get_num_hdus(fptr, &nhdu, &status);
  // Versions are numbered by order of appearance within each kind, and the file's own EXTVER is
  // not consulted. The third OI_VIS2 gets 3 whatever its header says.
  int extver[kNumKinds] = {};
  // HDU 1 is the primary HDU, which cannot be a binary table.
  for (int hdu = 2; hdu <= nhdu && status == 0; ++hdu) {
    int hdutype = 0;
    fits_movabs_hdu(fptr, hdu, &hdutype, &status);
    if (status || hdutype != BINARY_TBL) continue;
    char extname[FLEN_VALUE], comment[FLEN_COMMENT];
    fits_read_key(fptr, TSTRING, "EXTNAME", extname, comment, &status);
    // After a failed read extname may be unset, so it is looked up only when status is 0.
    const TableDef *def = status ? nullptr : def_by_extname(extname);
    if (!def) continue;

    TableData table;
    table.def = def;
    table.extver = ++extver[static_cast<int>(def->kind)];
    table.keys.resize(static_cast<std::size_t>(def->nkeys));
    for (int k = 0; k < def->nkeys && status == 0; ++k) {
      const KeyDef &key = def->keys[k];
      if (key.datatype == TSTRING) {
        char value[FLEN_VALUE];
        fits_read_key(fptr, TSTRING, key.name, value, comment, &status);
        if (status == KEY_NO_EXIST && key.optional) {
          // CFITSIO calls return at once while status is nonzero, so the tolerated error must be
          // cleared before the next read.
          status = 0;
          value[0] = '\0';
        }
        table.keys[k].text = value;
      } else {
        // Integer keys are read as double too, since number holds both sorts; bulk_write casts
        // back to int for TINT keys.
        fits_read_key(fptr, TDOUBLE, key.name, &table.keys[k].number, comment,
                      &status);
      }
    }

    LONGLONG nrows = 0;
    fits_get_num_rowsll(fptr, &nrows, &status);
    std::vector<int> colnums(static_cast<std::size_t>(def->ncols));
    int nwave = 0;
    for (int c = 0; c < def->ncols && status == 0; ++c) {
      // Columns are found by name, so their order in the file may differ from the definition.
      // colnums maps one to the other.
      fits_get_colnum(fptr, CASEINSEN, const_cast<char *>(def->cols[c].ttype),
                      &colnums[c], &status);
      // The first per-channel column decides the channel count for the whole table; in OI_VIS that
      // is VISAMP.
      if (def->cols[c].repeat == 0 && nwave == 0) {
        int code = 0;
        long repeat = 0, width = 0;
        fits_get_coltype(fptr, colnums[c], &code, &repeat, &width, &status);
        nwave = static_cast<int>(repeat);
      }
    }
    // After a failure nrows and nwave may not be set, so nothing may be allocated from them.
    if (status) break;
    table.allocate(nrows, nwave);

    long rowBytes = 0;
    fits_read_key(fptr, TLONG, "NAXIS1", &rowBytes, comment, &status);
    const long chunk = chunk_rows(fptr, rowBytes, &status);
    for (LONGLONG first = 0; first < nrows && status == 0; first += chunk) {
      const long n = static_cast<long>(std::min<LONGLONG>(chunk, nrows - first));
      for (int c = 0; c < def->ncols && status == 0; ++c) {
        const ColDef &col = def->cols[c];
        const int repeat = table.cols[c].repeat;
        if (repeat == 0) continue;
        const std::size_t cell = value_bytes(col) * repeat;
        // With 8 channels of double a cell is 64 bytes, so a chunk starting at row 200 lands at
        // byte 12800.
        unsigned char *base = table.cols[c].bytes.data() + first * cell;
        int anynul = 0;
        if (col.datatype == TSTRING) {
          std::vector<char *> cells = string_cells(base, cell, n);
          char nullText[] = "NULL";
          // CFITSIO counts rows from 1, while first counts from 0. The element count is n alone
          // because every string column has repeat 1.
          fits_read_col(fptr, TSTRING, colnums[c], first + 1, 1, n, nullText,
                        cells.data(), &anynul, &status);
        } else {
          fits_read_col(fptr, col.datatype, colnums[c], first + 1, 1,
                        static_cast<LONGLONG>(n) * repeat, nullptr, base,
                        &anynul, &status);
        }
      }
    }
    pData->tables.push_back(std::move(table));
  }
  // Closing gets its own status so that an earlier error is kept and returned in preference to one
  // from closing.
  int closeStatus = 0;
  fits_close_file(fptr, &closeStatus);
  return status ? status : closeStatus;
}

int bulk_write(const std::string &path, const FileData &data) {
  int status = 0;
  fitsfile *fptr = nullptr;
  ::unlink(path.c_str());
  // CFITSIO refuses to create a file that already exists, hence the unlink before it. Its result
  // is ignored because having no old file is fine.
  fits_create_file(&fptr, path.c_str(), &status);
  if (status) return status;
  for (const TableData &table : data.tables) {
    if (status) break;
    const TableDef &def = *table.def;
    // tforms owns the built strings while tform only points into them. It is sized up front, since
    // growing it could move the strings and leave those pointers dangling.
    std::vector<std::string> tforms(static_cast<std::size_t>(def.ncols));
    std::vector<char *> ttype, tform, tunit;
    for (int c = 0; c < def.ncols; ++c) {
      const ColDef &col = def.cols[c];
      // With nwave 8, "D" becomes "8D"; with no channels it becomes "0D", a column that exists but
      // holds nothing.
      tforms[c] = col.repeat ? col.tform
                             : std::to_string(table.nwave) + col.tform;
      ttype.push_back(const_cast<char *>(col.ttype));
      tform.push_back(const_cast<char *>(tforms[c].c_str()));
      tunit.push_back(const_cast<char *>(col.tunit));
    }
    // The table is created with 0 rows and CFITSIO extends it as rows are written.
    fits_create_tbl(fptr, BINARY_TBL, 0, def.ncols, ttype.data(),
                    tform.data(), tunit.data(), def.extname, &status);
    for (int k = 0; k < def.nkeys; ++k) {
      const KeyDef &key = def.keys[k];
      const KeyValue &value = table.keys[k];
      char *name = const_cast<char *>(key.name);
      char *comment = const_cast<char *>(key.comment);
      if (key.datatype == TSTRING) {
        // An absent optional key was read as empty text, so skipping it here keeps it absent in
        // the copy.
        if (key.optional && value.text.empty()) continue;
        fits_write_key(fptr, TSTRING, name,
                       const_cast<char *>(value.text.c_str()), comment,
                       &status);
      } else if (key.datatype == TINT) {
        int v = static_cast<int>(value.number);
        // The tables written are always of revision 1.
        if (std::strcmp(key.name, "OI_REVN") == 0) v = 1;
        fits_write_key(fptr, TINT, name, &v, comment, &status);
      } else {
        double v = value.number;
        fits_write_key(fptr, TDOUBLE, name, &v, comment, &status);
      }
      // The unit is put into the comment of an existing key, so this has to follow the key's own
      // write.
      if (key.unit[0])
        fits_write_key_unit(fptr, name, key.unit, &status);
    }
    if (def.extverComment) {
      int v = table.extver;
      fits_write_key(fptr, TINT, const_cast<char *>("EXTVER"), &v,
                     const_cast<char *>(def.extverComment), &status);
    }

    long rowBytes = 0;
    char comment[FLEN_COMMENT];
    // CFITSIO worked out the row length from the tforms when it created the table, so it is read
    // back rather than computed again.
    fits_read_key(fptr, TLONG, "NAXIS1", &rowBytes, comment, &status);
    const long chunk = chunk_rows(fptr, rowBytes, &status);
    for (LONGLONG first = 0; first < table.nrows && status == 0;
         first += chunk) {
      const long n =
          static_cast<long>(std::min<LONGLONG>(chunk, table.nrows - first));
      for (int c = 0; c < def.ncols && status == 0; ++c) {
        const ColDef &col = def.cols[c];
        const int repeat = table.cols[c].repeat;
        if (repeat == 0) continue;  // a zero-element cell cannot be written
        const std::size_t cell = value_bytes(col) * repeat;
        auto *base = const_cast<unsigned char *>(table.cols[c].bytes.data()) +
                     first * cell;
        if (col.datatype == TSTRING) {
          std::vector<char *> cells = string_cells(base, cell, n);
          // The columns were created in definition order, so c + 1 is the column number and no
          // lookup by name is needed as in bulk_read.
          fits_write_col(fptr, TSTRING, c + 1, first + 1, 1, n, cells.data(),
                         &status);
        } else {
          fits_write_col(fptr, col.datatype, c + 1, first + 1, 1,
                         static_cast<LONGLONG>(n) * repeat, base, &status);
        }
      }
    }
  }
  int closeStatus = 0;
  fits_close_file(fptr, &closeStatus);
  return status ? status : closeStatus;
}

}  // namespace bench
