// anyfile.h -- any FITS file held HDU by HDU and column by column, read
// and written with CFITSIO's bulk calls: the reference of the whole-file
// benchmarks.
//
// any_read is what an application that wanted every byte of a file fast,
// with CFITSIO alone, would do: every header card as its 80-character
// record, every column of every binary table with one fits_read_col per
// column per chunk of rows into one contiguous buffer in the type stored on
// disk (I int16, J int32, K int64, E float, D double, C and M complex
// pairs, L one byte, A the cell plus a NUL, B and X bytes), every image
// with one fits_read_img.  Variable-length cells are read row by row and
// concatenated.  Scaling (TSCAL/TZERO, BSCALE/BZERO) is CFITSIO's, as a
// caller of these calls would get it.
//
// any_write writes such a file from keys (formatted by CFITSIO, so that
// the generator needs no card syntax of its own) and columns, with one
// fits_write_col per column per chunk of rows, then the checksums of every
// HDU when asked.  The revision-2 shapes are made with it.
#ifndef OIBENCH_ANYFILE_H
#define OIBENCH_ANYFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "layout.h"

namespace bench {

using Bytes = std::vector<unsigned char, UninitAllocator<unsigned char>>;

// A header keyword to write.  Names longer than 8 characters or with
// blanks are written with the HIERARCH convention by CFITSIO.
struct AnyKey {
  enum Type { Text, LongText, Integer, Real, Logical, Comment, History };
  Type type = Text;
  std::string name;
  std::string text;       // Text, LongText, Comment, History
  double number = 0;      // Integer, Real, Logical (nonzero: T)
  std::string comment;
};

struct AnyColumn {
  std::string ttype, tform, tunit, tdim;   // tdim "" = no TDIMn
  int datatype = 0;       // CFITSIO type of the buffer
  long repeat = 0;        // elements per cell (strings: 1 cell)
  int width = 0;          // TSTRING: characters of the cell
  bool varlen = false;    // P or Q: cells of any length, concatenated
  std::vector<std::int64_t> lengths;   // varlen: elements of each row
  Bytes bytes;            // the cells of every row, in row order

  // Bytes of one element of the buffer (strings: the cell and its NUL).
  std::size_t element_bytes() const;
};

struct AnyHdu {
  bool image = false;               // else a binary table
  std::string extname;              // "" for the primary HDU
  std::vector<AnyKey> keys;         // written after the structural cards
  std::vector<std::string> cards;   // read: every record but END, in order
  // Binary tables.
  std::int64_t nrows = 0;
  std::vector<AnyColumn> cols;
  // Images (the primary HDU of the shapes is a header only).
  int bitpix = 8;
  std::vector<long> naxes;
  Bytes pixels;                     // stored type, native byte order
};

struct AnyFile {
  std::vector<AnyHdu> hdus;         // the primary HDU first
  // Bytes of every column buffer and image.
  std::size_t data_bytes() const;
};

// A column of nrows rows of repeat elements of the CFITSIO type datatype,
// its buffer sized (not zeroed).  tform is the TFORM to write.
AnyColumn any_column(const std::string &ttype, const std::string &tform,
                     const std::string &tunit, int datatype, long repeat,
                     std::int64_t nrows);

// Reads every HDU of a file.  Returns the CFITSIO status.
int any_read(const std::string &path, AnyFile *pFile);
// Writes a new file (an existing one is replaced); checksums, when asked,
// are written into every HDU last.  Returns the CFITSIO status.
int any_write(const std::string &path, const AnyFile &file, bool checksums);

}  // namespace bench

#endif  // OIBENCH_ANYFILE_H
