// hostile_cases.h -- hostile files for the model reader, laid out byte by
// byte, each with the status its read must end in.  Shared by the hostile
// tests and the allocation bounds.
#ifndef OIEXCHANGE_HOSTILE_CASES_H
#define OIEXCHANGE_HOSTILE_CASES_H

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "fits_builder.h"
#include "oimodel.h"

namespace oimt {

using oifx::card;
using oifx::num;
using oifx::str;
using oifx::Table;

// A table with a variable-length column VAR (1PD) whose descriptors are
// given, over a heap of heapBytes bytes (doubles 0, 1, 2, ...), after a
// gap of gapBytes bytes ('g') between the rows and THEAP.
inline Table heap_table(const std::vector<std::pair<std::uint32_t, std::uint32_t>> &descriptors,
                        std::size_t heapBytes, std::size_t gapBytes = 0) {
  // A row is 12 bytes: 4 for ID (J) and 8 for the descriptor of VAR (1PD), which is an element
  // count followed by a byte offset from the start of the heap.
  Table t;
  t.extname = "HEAP";
  t.cols = {{"ID", "J", ""}, {"VAR", "1PD(4)", ""}};
  t.nrows = static_cast<long long>(descriptors.size());
  t.customRows = true;
  for (std::size_t r = 0; r < descriptors.size(); ++r) {
    oifx::put32(&t.rows, static_cast<std::uint32_t>(r));
    oifx::put32(&t.rows, descriptors[r].first);
    oifx::put32(&t.rows, descriptors[r].second);
  }
  // The gap and the heap go into the same byte string as the rows, so the order of these appends
  // is the layout on disk. heapBytes should be a multiple of 8, because the division drops a
  // remainder that PCOUNT would still count.
  t.rows += std::string(gapBytes, 'g');
  for (std::size_t i = 0; i < heapBytes / 8; ++i) oifx::putD(&t.rows, static_cast<double>(i));
  // PCOUNT covers everything after the rows, gap included. Without a gap the heap starts right
  // behind the rows, which is where a reader looks when there is no THEAP card; with 2 rows and a
  // gap of 16, THEAP is 24 + 16 = 40.
  t.override_card("PCOUNT", num(static_cast<long long>(gapBytes + heapBytes)));
  if (gapBytes)
    t.override_card("THEAP", num(static_cast<long long>(12 * descriptors.size() + gapBytes)));
  return t;
}

// The table is taken by value, so the override stays in this copy and the caller can reuse one
// valid table for many cases.
inline std::string with_override(Table t, const std::string &key, const std::string &value) {
  t.override_card(key, value);
  return oifx::file_bytes({t});
}

inline std::string gzip(const std::string &bytes) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. An output of that size lets a single deflate call
  // with Z_FINISH take the whole input; the string is then cut to the bytes written.
  std::string out(deflateBound(&zs, bytes.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The table with `extra` bytes after the columns of every row.
inline Table padded_rows(Table t, int extra) {
  // The width and the data have to be taken before the rows are cleared and NAXIS1 is overridden.
  // Only nrows * width bytes are carried over, so a heap behind the rows would be lost. The TFORMs
  // stay as they are, which leaves the extra bytes belonging to no column.
  const long long width = t.naxis1();
  const std::string data = t.data();
  t.customRows = true;
  t.rows.clear();
  for (long long r = 0; r < t.nrows; ++r)
    t.rows += data.substr(static_cast<std::size_t>(r * width), static_cast<std::size_t>(width)) +
              std::string(static_cast<std::size_t>(extra), 'p');
  t.override_card("NAXIS1", num(width + extra));
  return t;
}

struct Case {
  const char *name;
  std::string bytes;
  STATUS expected;
  // Read from a stream, when it differs: a stream is refused for its bound
  // (MEMORY_ALLOCATION) as soon as an HDU claims more bytes than it is
  // read to, without reading on to see whether it ends first.
  STATUS streamed = 0;
};

inline std::vector<Case> cases() {
  const Table vis = oifx::vis2_table(3, 4);
  std::vector<Case> c;
  c.push_back({"an empty file", "", READ_ERROR});
  c.push_back({"text, not FITS", std::string(4000, 'x'), NO_SIMPLE});
  c.push_back({"a line of text, shorter than a block", "this is no FITS file\n", NO_SIMPLE});
  c.push_back({"a primary header cut in its first block",
               (card("SIMPLE", "T") + card("BITPIX", "8")).substr(0, 100), READ_ERROR});
  c.push_back({"SIMPLE = F",
               oifx::header_bytes({card("SIMPLE", "F"), card("BITPIX", "8"), card("NAXIS", "0")}),
               BAD_SIMPLE});
  std::string noEnd = card("SIMPLE", "T") + card("BITPIX", "8") + card("NAXIS", "0");
  noEnd.resize(2 * 2880, ' ');
  c.push_back({"no END card", noEnd, READ_ERROR});
  c.push_back({"rows beyond the file", with_override(vis, "NAXIS2", "1000000000"), READ_ERROR,
               MEMORY_ALLOCATION});
  c.push_back({"rows that narrow to 2", with_override(vis, "NAXIS2", "4294967298"), READ_ERROR,
               MEMORY_ALLOCATION});
  c.push_back({"TFIELDS 1000", with_override(vis, "TFIELDS", "1000"), BAD_TFIELDS});
  c.push_back({"TFIELDS 13 million", with_override(vis, "TFIELDS", "13000000"), BAD_TFIELDS});
  c.push_back({"negative NAXIS1", with_override(vis, "NAXIS1", "-1"), BAD_NAXES});
  c.push_back({"NAXIS 1000", with_override(vis, "NAXIS", "1000"), BAD_NAXIS});
  c.push_back({"BITPIX 7", with_override(vis, "BITPIX", "7"), BAD_BITPIX});
  c.push_back({"NAXIS2 not a number", with_override(vis, "NAXIS2", "'three'"), BAD_NAXES});
  // The header screen looks at every card of a structural keyword, not
  // only the first, whose value the model takes.
  Table again = vis;
  again.set_key("NAXIS1", "-1");
  c.push_back({"a second NAXIS1 card, negative", oifx::file_bytes({again}), BAD_NAXES});
  Table huge = vis;
  huge.override_card("NAXIS1", "4294967296");
  huge.override_card("NAXIS2", "4294967296");
  c.push_back({"rows whose bytes pass 64 bits", oifx::file_bytes({huge}), BAD_NAXES});
  c.push_back({"an unquoted column name of 70 characters",
               with_override(vis, "TTYPE3", std::string(70, 'T')), BAD_KEYCHAR});
  c.push_back({"GCOUNT 2 on a binary table", with_override(vis, "GCOUNT", "2"),
               BAD_BTABLE_FORMAT});
  c.push_back({"negative PCOUNT", with_override(vis, "PCOUNT", "-5"), BAD_PCOUNT});
  c.push_back({"a heap beyond the file", with_override(vis, "PCOUNT", "100000"), READ_ERROR});
  c.push_back({"columns wider than a row", with_override(vis, "NAXIS1", "10"), BAD_ROW_WIDTH});
  c.push_back({"no TFORM", with_override(vis, "TFORM3", ""), NO_TFORM});
  c.push_back({"an unknown TFORM letter", with_override(vis, "TFORM3", str("1Z")),
               BAD_TFORM_DTYPE});
  c.push_back({"a repeat count beyond any file",
               with_override(vis, "TFORM3", str("99999999999999999999D")), BAD_TFORM});
  c.push_back({"two descriptors a cell", with_override(vis, "TFORM3", str("2PD")), BAD_TFORM});
  std::string ctrl = oifx::file_bytes({vis});
  ctrl[2880 + 80 * 9 + 20] = '\t';
  c.push_back({"a control character in a card", ctrl, BAD_KEYCHAR});
  std::string binary = oifx::file_bytes({vis});
  binary[2880 + 80 * 5 + 2] = static_cast<char>(0xC1);
  c.push_back({"a keyword of binary bytes", binary, BAD_KEYCHAR});
  c.push_back({"an array past the heap", oifx::file_bytes({heap_table({{2, 0}, {3, 16}}, 32)}),
               BAD_HEAP_PTR});
  c.push_back({"an array of 2^31 elements",
               oifx::file_bytes({heap_table({{0x80000000u, 0}}, 32)}), BAD_HEAP_PTR});
  c.push_back({"an offset of 4 GB", oifx::file_bytes({heap_table({{1, 0xFFFFFFF8u}}, 32)}),
               BAD_HEAP_PTR});
  c.push_back({"THEAP past the data", with_override(heap_table({{1, 0}}, 32), "THEAP", "100"),
               BAD_HEAP_PTR});
  c.push_back({"THEAP inside the rows", with_override(heap_table({{1, 0}}, 32), "THEAP", "4"),
               BAD_HEAP_PTR});
  // 10 MB of zeros compress a thousandfold.
  std::string bomb = oifx::primary_hdu();
  bomb.resize(10 << 20, ' ');
  c.push_back({"a compressed file inflating a thousandfold", gzip(bomb), MEMORY_ALLOCATION});
  std::string packed = gzip(oifx::file_bytes({vis}));
  c.push_back({"compressed data cut short", packed.substr(0, packed.size() / 2),
               DATA_DECOMPRESSION_ERR});
  packed[packed.size() / 2] ^= 0x55;
  packed[packed.size() / 2 + 1] ^= 0x55;
  c.push_back({"corrupt compressed data", packed, DATA_DECOMPRESSION_ERR});
  return c;
}

}  // namespace oimt

#endif  // OIEXCHANGE_HOSTILE_CASES_H
