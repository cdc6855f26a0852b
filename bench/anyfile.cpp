// anyfile.cpp -- reading and writing any FITS file column by column with
// CFITSIO's bulk calls.
#include "anyfile.h"

#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// The buffer type of a column of CFITSIO type code (as fits_get_coltype
// gives it): the type stored on disk.  J columns report TLONG, which is
// eight bytes here; int is their four.
int buffer_type(int typecode) {
  // CFITSIO negates the type code of a variable-length column, so the sign is dropped before the
  // choice: both TLONG and -TLONG give TINT. read_table keeps the sign separately, in varlen.
  switch (std::abs(typecode)) {
    case TLONG: return TINT;
    case TBIT: return TBYTE;
    default: return std::abs(typecode);
  }
}

// The pixel counterpart of buffer_type, shared by read_image and any_write so that the buffer has
// one layout in both directions. LONG_IMG means 32-bit pixels whatever the size of long, hence
// TINT. DOUBLE_IMG takes the default branch.
int image_type(int bitpix) {
  switch (bitpix) {
    case BYTE_IMG: return TBYTE;
    case SHORT_IMG: return TSHORT;
    case LONG_IMG: return TINT;
    case LONGLONG_IMG: return TLONGLONG;
    case FLOAT_IMG: return TFLOAT;
    default: return TDOUBLE;
  }
}

// Has no case for TSTRING, whose size depends on the column: ask AnyColumn::element_bytes for the
// elements of a column. A new buffer type needs its size here, or it would count as one byte.
std::size_t type_bytes(int datatype) {
  switch (datatype) {
    case TSHORT: return 2;
    case TINT: case TFLOAT: return 4;
    case TLONGLONG: case TDOUBLE: case TCOMPLEX: return 8;
    case TDBLCOMPLEX: return 16;
    default: return 1;   // TBYTE, TLOGICAL
  }
}

// CFITSIO wants an array of char pointers for strings, so this lays one over the contiguous
// buffer: with 17-byte cells, row 2 starts at byte 34. The pointers borrow from base and hold only
// as long as that buffer is not resized.
std::vector<char *> string_cells(unsigned char *base, std::size_t cellBytes,
                                 long n) {
  std::vector<char *> cells(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i)
    cells[i] = reinterpret_cast<char *>(base + i * cellBytes);
  return cells;
}

void read_cards(fitsfile *fptr, AnyHdu *pHdu, int *pStatus) {
  int nkeys = 0;
  // The count leaves out the END card, and records are numbered from 1, so the loop below runs
  // from 1 to nkeys inclusive.
  fits_get_hdrspace(fptr, &nkeys, nullptr, pStatus);
  pHdu->cards.reserve(static_cast<std::size_t>(std::max(nkeys, 0)));
  char card[FLEN_CARD];
  for (int k = 1; k <= nkeys && *pStatus == 0; ++k) {
    fits_read_record(fptr, k, card, pStatus);
    pHdu->cards.emplace_back(card);
  }
  char comment[FLEN_COMMENT], value[FLEN_VALUE];
  if (*pStatus == 0) {
    // EXTNAME is optional. Its absence has to be cleared from the status, because CFITSIO calls do
    // nothing once they are handed an error, and the reading of the data follows.
    fits_read_key(fptr, TSTRING, "EXTNAME", value, comment, pStatus);
    if (*pStatus == KEY_NO_EXIST) {
      *pStatus = 0;
      value[0] = '\0';
    }
    pHdu->extname = value;
  }
}

void read_image(fitsfile *fptr, AnyHdu *pHdu, int *pStatus) {
  pHdu->image = true;
  int naxis = 0;
  long naxes[9] = {};
  // naxes has room for nine axes and CFITSIO is told so, while naxis reports the image's true
  // number; the min below keeps the copy inside the array.
  fits_get_img_param(fptr, 9, &pHdu->bitpix, &naxis, naxes, pStatus);
  if (*pStatus) return;
  pHdu->naxes.assign(naxes, naxes + std::min(naxis, 9));
  // A header without axes has no pixels, not one, so the product starts at 0 there. An axis of
  // length 0 also gives 0. A 3 x 4 image of BITPIX 16 gives 12 pixels and 24 bytes.
  LONGLONG npix = naxis ? 1 : 0;
  for (long n : pHdu->naxes) npix *= n;
  const int type = image_type(pHdu->bitpix);
  pHdu->pixels.resize(static_cast<std::size_t>(npix) * type_bytes(type));
  if (npix == 0) return;
  // The stored values, as the file holds them.
  fits_set_bscale(fptr, 1.0, 0.0, pStatus);
  int anynul = 0;
  fits_read_img(fptr, type, 1, npix, nullptr, pHdu->pixels.data(), &anynul,
                pStatus);
}

// Works in three passes: the description of every column, then the variable-length columns row by
// row, then the fixed ones in chunks of rows. The later passes rely on datatype, repeat, width and
// varlen from the first to size the buffers.
void read_table(fitsfile *fptr, AnyHdu *pHdu, int *pStatus) {
  LONGLONG nrows = 0;
  int ncols = 0;
  fits_get_num_rowsll(fptr, &nrows, pStatus);
  fits_get_num_cols(fptr, &ncols, pStatus);
  if (*pStatus) return;
  pHdu->nrows = nrows;
  pHdu->cols.resize(static_cast<std::size_t>(ncols));
  char comment[FLEN_COMMENT], value[FLEN_VALUE], key[FLEN_KEYWORD];
  for (int c = 0; c < ncols && *pStatus == 0; ++c) {
    AnyColumn &col = pHdu->cols[c];
    int typecode = 0;
    LONGLONG repeat = 0, width = 0;
    fits_get_coltypell(fptr, c + 1, &typecode, &repeat, &width, pStatus);
    col.datatype = buffer_type(typecode);
    col.varlen = typecode < 0;
    col.repeat = static_cast<long>(repeat);
    // For strings CFITSIO's repeat counts characters. A 16A column becomes one element of width
    // 16, which takes 17 bytes with its NUL.
    if (col.datatype == TSTRING) {
      col.width = static_cast<int>(repeat);
      col.repeat = 1;
    } else if (std::abs(typecode) == TBIT) {
      // Bits are read as packed bytes, so the count is rounded up: 12 bits give (12 + 7) / 8 = 2
      // bytes.
      col.repeat = static_cast<long>((repeat + 7) / 8);
    }
    const char *names[] = {"TTYPE", "TFORM", "TUNIT", "TDIM"};
    std::string *fields[] = {&col.ttype, &col.tform, &col.tunit, &col.tdim};
    for (int f = 0; f < 4 && *pStatus == 0; ++f) {
      // Column keywords are numbered from 1 while c counts from 0. A keyword that is missing
      // leaves an empty string, and its error is cleared so that the next one is still read.
      fits_make_keyn(names[f], c + 1, key, pStatus);
      fits_read_key(fptr, TSTRING, key, value, comment, pStatus);
      if (*pStatus == KEY_NO_EXIST) {
        *pStatus = 0;
        value[0] = '\0';
      }
      *fields[f] = value;
    }
    // Replaces TSCAL and TZERO for this open file only, leaving its header alone, so that the
    // reads below give the stored values. It has to come before them.
    fits_set_tscale(fptr, c + 1, 1.0, 0.0, pStatus);
  }
  if (*pStatus) return;

  // Variable-length cells: one call per row, each into its place.
  for (int c = 0; c < ncols && *pStatus == 0; ++c) {
    AnyColumn &col = pHdu->cols[c];
    if (!col.varlen) continue;
    col.lengths.resize(static_cast<std::size_t>(nrows));
    LONGLONG total = 0;
    // The lengths are gathered first so that the buffer is allocated once, at its final size,
    // before any cell is read into it.
    for (LONGLONG r = 0; r < nrows && *pStatus == 0; ++r) {
      LONGLONG length = 0, offset = 0;
      fits_read_descriptll(fptr, c + 1, r + 1, &length, &offset, pStatus);
      col.lengths[r] = length;
      total += length;
    }
    const std::size_t element = col.element_bytes();
    col.bytes.resize(static_cast<std::size_t>(total) * element);
    LONGLONG at = 0;
    for (LONGLONG r = 0; r < nrows && *pStatus == 0; ++r) {
      const LONGLONG n = col.lengths[r];
      if (n == 0) continue;
      int anynul = 0;
      if (col.datatype == TSTRING) {
        char *cell = reinterpret_cast<char *>(col.bytes.data()) + at;
        char nullText[] = "";
        fits_read_col(fptr, TSTRING, c + 1, r + 1, 1, 1, nullText, &cell,
                      &anynul, pStatus);
      } else {
        fits_read_col(fptr, col.datatype, c + 1, r + 1, 1, n, nullptr,
                      col.bytes.data() + at * element, &anynul, pStatus);
      }
      at += n;
    }
  }

  // Fixed cells: one call per column per chunk of rows.
  for (AnyColumn &col : pHdu->cols)
    if (!col.varlen)
      col.bytes.resize(static_cast<std::size_t>(nrows) * col.repeat *
                       col.element_bytes());
  long rowBytes = 0;
  fits_read_key(fptr, TLONG, "NAXIS1", &rowBytes, comment, pStatus);
  const long chunk = chunk_rows(fptr, rowBytes, pStatus);
  // The last chunk is cut to the rows that remain: 2500 rows in chunks of 1000 are read as 1000,
  // 1000 and 500. Going through all columns of one chunk before the next keeps the reads close
  // together in the file, where a row's cells lie side by side.
  for (LONGLONG first = 0; first < nrows && *pStatus == 0; first += chunk) {
    const long n = static_cast<long>(std::min<LONGLONG>(chunk, nrows - first));
    for (int c = 0; c < ncols && *pStatus == 0; ++c) {
      AnyColumn &col = pHdu->cols[c];
      // A column with repeat 0 is legal and has no data, so there is nothing to ask CFITSIO for.
      if (col.varlen || col.repeat == 0) continue;
      const std::size_t cell = col.element_bytes() * col.repeat;
      unsigned char *base = col.bytes.data() + first * cell;
      int anynul = 0;
      if (col.datatype == TSTRING) {
        std::vector<char *> cells = string_cells(base, cell, n);
        char nullText[] = "";
        fits_read_col(fptr, TSTRING, c + 1, first + 1, 1, n, nullText,
                      cells.data(), &anynul, pStatus);
      } else {
        fits_read_col(fptr, col.datatype, c + 1, first + 1, 1,
                      static_cast<LONGLONG>(n) * col.repeat, nullptr, base,
                      &anynul, pStatus);
      }
    }
  }
}

// The const_casts are there for CFITSIO's signatures, which take plain char pointers for text that
// they only read.
void write_key(fitsfile *fptr, const AnyKey &key, int *pStatus) {
  char *name = const_cast<char *>(key.name.c_str());
  char *text = const_cast<char *>(key.text.c_str());
  char *comment = const_cast<char *>(key.comment.c_str());
  switch (key.type) {
    case AnyKey::Text:
      fits_write_key(fptr, TSTRING, name, text, comment, pStatus);
      break;
    case AnyKey::LongText:
      fits_write_key_longstr(fptr, name, text, comment, pStatus);
      break;
    case AnyKey::Integer: {
      // The number is held as a double, so integers are exact up to 2^53 in magnitude.
      LONGLONG v = static_cast<LONGLONG>(key.number);
      fits_write_key(fptr, TLONGLONG, name, &v, comment, pStatus);
      break;
    }
    case AnyKey::Real: {
      double v = key.number;
      fits_write_key(fptr, TDOUBLE, name, &v, comment, pStatus);
      break;
    }
    case AnyKey::Logical: {
      int v = key.number != 0;
      fits_write_key(fptr, TLOGICAL, name, &v, comment, pStatus);
      break;
    }
    case AnyKey::Comment:
      fits_write_comment(fptr, text, pStatus);
      break;
    case AnyKey::History:
      fits_write_history(fptr, text, pStatus);
      break;
  }
}

// Creates the table from the column descriptions, adds the TDIM cards and the caller's keys, then
// writes the fixed columns by chunks and the variable-length ones by rows. The three pointer
// arrays borrow the strings of hdu, which must stay unchanged meanwhile.
void write_table(fitsfile *fptr, const AnyHdu &hdu, int *pStatus) {
  std::vector<char *> ttype, tform, tunit;
  for (const AnyColumn &col : hdu.cols) {
    ttype.push_back(const_cast<char *>(col.ttype.c_str()));
    tform.push_back(const_cast<char *>(col.tform.c_str()));
    tunit.push_back(const_cast<char *>(col.tunit.c_str()));
  }
  // Created at full size, so the rows need not grow the file one by one.
  fits_create_tbl(fptr, BINARY_TBL, hdu.nrows,
                  static_cast<int>(hdu.cols.size()), ttype.data(),
                  tform.data(), tunit.data(), hdu.extname.c_str(), pStatus);
  char key[FLEN_KEYWORD];
  for (std::size_t c = 0; c < hdu.cols.size(); ++c)
    if (!hdu.cols[c].tdim.empty()) {
      fits_make_keyn("TDIM", static_cast<int>(c + 1), key, pStatus);
      fits_write_key(fptr, TSTRING, key,
                     const_cast<char *>(hdu.cols[c].tdim.c_str()), nullptr,
                     pStatus);
    }
  for (const AnyKey &k : hdu.keys) write_key(fptr, k, pStatus);

  long rowBytes = 0;
  char comment[FLEN_COMMENT];
  // The row size comes back from the header just created, where CFITSIO worked it out from the
  // TFORMs, so it need not be computed here.
  fits_read_key(fptr, TLONG, "NAXIS1", &rowBytes, comment, pStatus);
  const long chunk = chunk_rows(fptr, rowBytes, pStatus);
  for (LONGLONG first = 0; first < hdu.nrows && *pStatus == 0;
       first += chunk) {
    const long n = static_cast<long>(std::min<LONGLONG>(chunk, hdu.nrows - first));
    for (std::size_t c = 0; c < hdu.cols.size() && *pStatus == 0; ++c) {
      const AnyColumn &col = hdu.cols[c];
      if (col.varlen || col.repeat == 0) continue;
      const std::size_t cell = col.element_bytes() * col.repeat;
      auto *base = const_cast<unsigned char *>(col.bytes.data()) + first * cell;
      const int colnum = static_cast<int>(c + 1);
      if (col.datatype == TSTRING) {
        std::vector<char *> cells = string_cells(base, cell, n);
        fits_write_col(fptr, TSTRING, colnum, first + 1, 1, n, cells.data(),
                       pStatus);
      } else {
        fits_write_col(fptr, col.datatype, colnum, first + 1, 1,
                       static_cast<LONGLONG>(n) * col.repeat, base, pStatus);
      }
    }
  }
  // Variable-length cells go to the heap behind the table's rows. lengths must have an entry for
  // each row, and at adds them up to find where a row's elements begin.
  for (std::size_t c = 0; c < hdu.cols.size() && *pStatus == 0; ++c) {
    const AnyColumn &col = hdu.cols[c];
    if (!col.varlen) continue;
    std::size_t at = 0;
    for (std::int64_t r = 0; r < hdu.nrows && *pStatus == 0; ++r) {
      const std::int64_t len = col.lengths[r];
      auto *base = const_cast<unsigned char *>(col.bytes.data()) +
                   at * col.element_bytes();
      fits_write_col(fptr, col.datatype, static_cast<int>(c + 1), r + 1, 1,
                     len, base, pStatus);
      at += static_cast<std::size_t>(len);
    }
  }
}

}  // namespace

// The one place that knows a string element takes a byte more than its width. Buffer sizes and
// offsets in both directions are built on it.
std::size_t AnyColumn::element_bytes() const {
  return datatype == TSTRING ? static_cast<std::size_t>(width) + 1
                             : type_bytes(datatype);
}

// Counts pixels and column buffers only: header cards, keys and the lengths of variable-length
// cells are left out.
std::size_t AnyFile::data_bytes() const {
  std::size_t total = 0;
  for (const AnyHdu &h : hdus) {
    total += h.pixels.size();
    for (const AnyColumn &c : h.cols) total += c.bytes.size();
  }
  return total;
}

AnyColumn any_column(const std::string &ttype, const std::string &tform,
                     const std::string &tunit, int datatype, long repeat,
                     std::int64_t nrows) {
  AnyColumn col;
  col.ttype = ttype;
  col.tform = tform;
  col.tunit = tunit;
  col.datatype = datatype;
  col.repeat = repeat;
  if (datatype == TSTRING) {
    // The width is the number that leads the TFORM, so a string column's tform must start with
    // one: "16A" gives 16, and 100 rows then take 100 x 1 x 17 = 1700 bytes. The repeat argument
    // is ignored for strings.
    col.width = std::atoi(tform.c_str());
    col.repeat = 1;
  }
  col.bytes.resize(static_cast<std::size_t>(nrows) * col.repeat *
                   col.element_bytes());
  return col;
}

int any_read(const std::string &path, AnyFile *pFile) {
  int status = 0;
  fitsfile *fptr = nullptr;
  pFile->hdus.clear();
  fits_open_file(&fptr, path.c_str(), READONLY, &status);
  // Nothing was opened, so there is nothing to close.
  if (status) return status;
  int nhdu = 0;
  fits_get_num_hdus(fptr, &nhdu, &status);
  pFile->hdus.reserve(static_cast<std::size_t>(std::max(nhdu, 0)));
  for (int n = 1; n <= nhdu && status == 0; ++n) {
    int hdutype = 0;
    fits_movabs_hdu(fptr, n, &hdutype, &status);
    AnyHdu hdu;
    read_cards(fptr, &hdu, &status);
    if (hdutype == IMAGE_HDU)
      read_image(fptr, &hdu, &status);
    else if (hdutype == BINARY_TBL)
      read_table(fptr, &hdu, &status);
    // The HDU is added even when reading it failed, so after an error pFile may end with a partly
    // filled one. An HDU that is neither an image nor a binary table keeps its cards only.
    pFile->hdus.push_back(std::move(hdu));
  }
  // The close gets a status of its own, so that it is not confused with an earlier error. The
  // first error is the one returned.
  int closeStatus = 0;
  fits_close_file(fptr, &closeStatus);
  return status ? status : closeStatus;
}

int any_write(const std::string &path, const AnyFile &file, bool checksums) {
  int status = 0;
  fitsfile *fptr = nullptr;
  ::unlink(path.c_str());
  // CFITSIO refuses to create a file that already exists, hence the unlink just above.
  fits_create_file(&fptr, path.c_str(), &status);
  if (status) return status;
  for (std::size_t n = 0; n < file.hdus.size() && status == 0; ++n) {
    const AnyHdu &hdu = file.hdus[n];
    // A FITS file must begin with an image HDU, so the first one is written as an image even when
    // its image flag is not set. Its extname is not written.
    if (hdu.image || n == 0) {
      std::vector<long> naxes = hdu.naxes;
      fits_create_img(fptr, hdu.bitpix, static_cast<int>(naxes.size()),
                      naxes.empty() ? nullptr : naxes.data(), &status);
      if (n > 0 && !hdu.extname.empty())
        fits_write_key(fptr, TSTRING, "EXTNAME",
                       const_cast<char *>(hdu.extname.c_str()), nullptr,
                       &status);
      for (const AnyKey &k : hdu.keys) write_key(fptr, k, &status);
      // As in read_image, no axes means no pixels, and the header stands alone.
      LONGLONG npix = naxes.empty() ? 0 : 1;
      for (long a : naxes) npix *= a;
      if (npix > 0)
        fits_write_img(fptr, image_type(hdu.bitpix), 1, npix,
                       const_cast<unsigned char *>(hdu.pixels.data()), &status);
    } else {
      write_table(fptr, hdu, &status);
    }
  }
  if (checksums)
    for (std::size_t n = 0; n < file.hdus.size() && status == 0; ++n) {
      // Checksums come in a second pass, once every HDU has its final header and data, because a
      // later change would make them stale.
      fits_movabs_hdu(fptr, static_cast<int>(n + 1), nullptr, &status);
      fits_write_chksum(fptr, &status);
    }
  int closeStatus = 0;
  fits_close_file(fptr, &closeStatus);
  return status ? status : closeStatus;
}

}  // namespace bench
