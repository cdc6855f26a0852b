// fits_builder.h -- a tiny writer of raw FITS bytes for hostile-file tests
// and fuzz seeds.
//
// CFITSIO refuses to write most malformed headers (a NAXIS2 beyond the
// data, a width-0 string column, an EXTNAME used twice with different
// columns are all easy here), so files are laid out by hand: 80-byte cards
// in 2880-byte blocks, big-endian binary-table rows.  A Table holds its
// header as an ordered list of cards that a test may edit before the file
// is serialised; the mandatory keywords are derived from the columns unless
// a card overrides them.
#ifndef OIEXCHANGE_FITS_BUILDER_H
#define OIEXCHANGE_FITS_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fits/fits_codes.h"

namespace oifx {

constexpr std::size_t kBlock = 2880;
constexpr std::size_t kCard = 80;

// One header card from keyword and value text, padded to 80 bytes.  The
// value text is used as given: quote strings with str().
inline std::string card(const std::string &key, const std::string &value,
                        const std::string &comment = "") {
  std::string c = key;
  c.resize(8, ' ');
  if (key != "CONTINUE" && key != "COMMENT" && key != "HISTORY") {
    c += "= ";
    std::string v = value;
    // Fixed format: numbers and logicals end in column 30.
    if (!v.empty() && v[0] != '\'' && v.size() < 20)
      v = std::string(20 - v.size(), ' ') + v;
    c += v;
  } else {
    c += "  " + value;
  }
  if (!comment.empty()) c += " / " + comment;
  c.resize(kCard, ' ');
  return c;
}

// A quoted FITS string value, padded to at least 8 characters.
inline std::string str(const std::string &s) {
  std::string q;
  for (char ch : s) {
    q += ch;
    if (ch == '\'') q += '\'';
  }
  if (q.size() < 8) q.resize(8, ' ');
  return "'" + q + "'";
}

inline std::string num(long long v) { return std::to_string(v); }

inline void pad_to_block(std::string *bytes, char fill) {
  const std::size_t rem = bytes->size() % kBlock;
  if (rem) bytes->append(kBlock - rem, fill);
}

// Header cards end with END and are blank-padded to whole blocks.
inline std::string header_bytes(const std::vector<std::string> &cards) {
  std::string h;
  for (const std::string &c : cards) h += c;
  h += card("END", "").substr(0, 3) + std::string(kCard - 3, ' ');
  pad_to_block(&h, ' ');
  return h;
}

inline std::string primary_hdu() {
  return header_bytes({card("SIMPLE", "T"), card("BITPIX", "8"),
                       card("NAXIS", "0"), card("EXTEND", "T")});
}

// ---- Big-endian cell encoders ----

inline void put16(std::string *out, int v) {
  const auto u = static_cast<std::uint16_t>(v);
  out->push_back(static_cast<char>(u >> 8));
  out->push_back(static_cast<char>(u & 0xff));
}
inline void put32(std::string *out, std::uint32_t u) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<char>(u >> s));
}
inline void put64(std::string *out, std::uint64_t u) {
  for (int s = 56; s >= 0; s -= 8) out->push_back(static_cast<char>(u >> s));
}
inline void putE(std::string *out, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(out, u);
}
inline void putD(std::string *out, double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  put64(out, u);
}
inline void putA(std::string *out, const std::string &s, std::size_t width) {
  std::string v = s.substr(0, width);
  v.resize(width, ' ');
  *out += v;
}

// ---- Columns and tables ----

struct Col {
  std::string ttype;
  std::string tform;  // e.g. "I", "16A", "5D", "5L"
  std::string tunit;
};

// The repeat count and letter of a TFORM ("5D" -> 5, 'D'); a missing count
// is 1.  Only for the forms the builder itself encodes.
inline std::pair<long long, char> parse_tform(const std::string &tform) {
  std::size_t i = 0;
  long long repeat = 0;
  bool digits = false;
  if (i < tform.size() && tform[i] == '-') ++i;  // negative: keep the text
  while (i < tform.size() && tform[i] >= '0' && tform[i] <= '9') {
    repeat = repeat * 10 + (tform[i] - '0');
    ++i;
    digits = true;
  }
  if (!digits) repeat = 1;
  if (tform[0] == '-') repeat = -repeat;
  return {repeat, i < tform.size() ? tform[i] : '?'};
}

// The bytes of a cell on disk; 0 for a letter FITS does not define.  A
// descriptor column holds one descriptor, whatever its count says.
inline long long cell_bytes(const std::string &tform) {
  auto [repeat, code] = parse_tform(tform);
  const oi::TformCode *c = oi::tform_code(code);
  if (repeat < 0 || !c) return 0;
  std::uint64_t bytes = 0;
  oi::disk_bytes(*c, c->type == OI_TYPE_VARLEN ? 1 : static_cast<std::uint64_t>(repeat),
                 &bytes);
  return static_cast<long long>(bytes);
}

// A deterministic value for cell (row, element) of a column: small
// integers that are valid target and station numbers, distinct floating
// values, alternating flags, short texts.
inline void default_cell(std::string *out, const Col &col, long long row) {
  auto [repeat, code] = parse_tform(col.tform);
  if (code == 'A') {
    putA(out, col.ttype.substr(0, 3) + std::to_string(row + 1),
         static_cast<std::size_t>(repeat < 0 ? 0 : repeat));
    return;
  }
  for (long long k = 0; k < repeat; ++k) {
    const double value = 1.0 + row + k / 8.0;
    switch (code) {
      case 'I': put16(out, static_cast<int>((row + k) % 3 + 1)); break;
      case 'J': put32(out, static_cast<std::uint32_t>((row + k) % 3 + 1)); break;
      case 'K': put64(out, static_cast<std::uint64_t>((row + k) % 3 + 1)); break;
      case 'E': putE(out, static_cast<float>(value * 1e-6)); break;
      case 'D': putD(out, value); break;
      case 'L': out->push_back((row + k) % 2 ? 'F' : 'T'); break;
      case 'B': out->push_back(static_cast<char>(row + k)); break;
      default: out->push_back('\0'); break;
    }
  }
}

struct Table {
  std::string extname;
  std::vector<Col> cols;
  // The table's own keywords after EXTNAME, as (keyword, value text).
  std::vector<std::pair<std::string, std::string>> keys;
  long long nrows = 0;
  // Cards that replace the derived mandatory ones ("NAXIS2" -> "99"), or
  // the empty value to drop one.  Applied to any card by its keyword.
  std::vector<std::pair<std::string, std::string>> overrides;
  // Raw rows; when empty, the rows are made with default_cell.
  std::string rows;
  bool customRows = false;

  long long naxis1() const {
    long long n = 0;
    for (const Col &c : cols) n += cell_bytes(c.tform);
    return n;
  }

  void set_key(const std::string &key, const std::string &value) {
    for (auto &kv : keys)
      if (kv.first == key) {
        kv.second = value;
        return;
      }
    keys.emplace_back(key, value);
  }
  void drop_key(const std::string &key) {
    for (auto it = keys.begin(); it != keys.end(); ++it)
      if (it->first == key) {
        keys.erase(it);
        return;
      }
  }
  void override_card(const std::string &key, const std::string &value) {
    overrides.emplace_back(key, value);
  }
  Col *col(const std::string &ttype) {
    for (Col &c : cols)
      if (c.ttype == ttype) return &c;
    return nullptr;
  }

  std::vector<std::string> cards() const {
    std::vector<std::pair<std::string, std::string>> kv = {
        {"XTENSION", str("BINTABLE")},
        {"BITPIX", "8"},
        {"NAXIS", "2"},
        {"NAXIS1", num(naxis1())},
        {"NAXIS2", num(nrows)},
        {"PCOUNT", "0"},
        {"GCOUNT", "1"},
        {"TFIELDS", num(static_cast<long long>(cols.size()))}};
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      kv.emplace_back("TTYPE" + n, str(cols[i].ttype));
      kv.emplace_back("TFORM" + n, str(cols[i].tform));
      if (!cols[i].tunit.empty())
        kv.emplace_back("TUNIT" + n, str(cols[i].tunit));
    }
    if (!extname.empty()) kv.emplace_back("EXTNAME", str(extname));
    for (const auto &k : keys) kv.push_back(k);
    for (const auto &o : overrides) {
      bool found = false;
      for (auto it = kv.begin(); it != kv.end(); ++it)
        if (it->first == o.first) {
          found = true;
          if (o.second.empty())
            kv.erase(it);
          else
            it->second = o.second;
          break;
        }
      if (!found && !o.second.empty()) kv.push_back(o);
    }
    std::vector<std::string> out;
    for (const auto &k : kv) out.push_back(card(k.first, k.second));
    return out;
  }

  std::string data() const {
    std::string d;
    if (customRows) {
      d = rows;
    } else {
      for (long long r = 0; r < nrows; ++r)
        for (const Col &c : cols) default_cell(&d, c, r);
    }
    pad_to_block(&d, '\0');
    return d;
  }

  std::string bytes() const { return header_bytes(cards()) + data(); }
};

// ---- The six OIFITS tables in their standard layout ----

inline Table target_table(int ntarget = 3) {
  Table t;
  t.extname = "OI_TARGET";
  t.cols = {{"TARGET_ID", "I", ""},  {"TARGET", "16A", ""},
            {"RAEP0", "D", "deg"},   {"DECEP0", "D", "deg"},
            {"EQUINOX", "E", "yr"},  {"RA_ERR", "D", "deg"},
            {"DEC_ERR", "D", "deg"}, {"SYSVEL", "D", "m/s"},
            {"VELTYP", "8A", ""},    {"VELDEF", "8A", ""},
            {"PMRA", "D", "deg/yr"}, {"PMDEC", "D", "deg/yr"},
            {"PMRA_ERR", "D", "deg/yr"}, {"PMDEC_ERR", "D", "deg/yr"},
            {"PARALLAX", "E", "deg"}, {"PARA_ERR", "E", "deg"},
            {"SPECTYP", "16A", ""}};
  t.keys = {{"OI_REVN", "1"}};
  t.nrows = ntarget;
  return t;
}

inline Table array_table(const std::string &arrname = "ARR", int nelement = 3) {
  Table t;
  t.extname = "OI_ARRAY";
  t.cols = {{"TEL_NAME", "16A", ""}, {"STA_NAME", "16A", ""},
            {"STA_INDEX", "I", ""},  {"DIAMETER", "E", "m"},
            {"STAXYZ", "3D", "m"}};
  t.keys = {{"OI_REVN", "1"},        {"ARRNAME", str(arrname)},
            {"FRAME", str("GEOCENTRIC")}, {"ARRAYX", "1.0"},
            {"ARRAYY", "2.0"},       {"ARRAYZ", "3.0"},
            {"EXTVER", "1"}};
  t.nrows = nelement;
  return t;
}

inline Table wavelength_table(const std::string &insname = "INS", int nwave = 3) {
  Table t;
  t.extname = "OI_WAVELENGTH";
  t.cols = {{"EFF_WAVE", "E", "m"}, {"EFF_BAND", "E", "m"}};
  t.keys = {{"OI_REVN", "1"}, {"INSNAME", str(insname)}, {"EXTVER", "1"}};
  t.nrows = nwave;
  return t;
}

inline std::vector<std::pair<std::string, std::string>> data_keys(
    const std::string &arrname, const std::string &insname) {
  std::vector<std::pair<std::string, std::string>> k = {
      {"OI_REVN", "1"}, {"DATE-OBS", str("2007-04-09")}};
  if (!arrname.empty()) k.emplace_back("ARRNAME", str(arrname));
  k.emplace_back("INSNAME", str(insname));
  k.emplace_back("EXTVER", "1");
  return k;
}

inline Table vis_table(int nrows = 2, int nwave = 3,
                       const std::string &arrname = "ARR",
                       const std::string &insname = "INS") {
  const std::string n = std::to_string(nwave);
  Table t;
  t.extname = "OI_VIS";
  t.cols = {{"TARGET_ID", "I", ""},  {"TIME", "D", "s"},
            {"MJD", "D", "day"},     {"INT_TIME", "D", "s"},
            {"VISAMP", n + "D", ""}, {"VISAMPERR", n + "D", ""},
            {"VISPHI", n + "D", "deg"}, {"VISPHIERR", n + "D", "deg"},
            {"UCOORD", "1D", "m"},   {"VCOORD", "1D", "m"},
            {"STA_INDEX", "2I", ""}, {"FLAG", n + "L", ""}};
  t.keys = data_keys(arrname, insname);
  t.nrows = nrows;
  return t;
}

inline Table vis2_table(int nrows = 2, int nwave = 3,
                        const std::string &arrname = "ARR",
                        const std::string &insname = "INS") {
  const std::string n = std::to_string(nwave);
  Table t;
  t.extname = "OI_VIS2";
  t.cols = {{"TARGET_ID", "I", ""},    {"TIME", "D", "s"},
            {"MJD", "D", "day"},       {"INT_TIME", "D", "s"},
            {"VIS2DATA", n + "D", ""}, {"VIS2ERR", n + "D", ""},
            {"UCOORD", "1D", "m"},     {"VCOORD", "1D", "m"},
            {"STA_INDEX", "2I", ""},   {"FLAG", n + "L", ""}};
  t.keys = data_keys(arrname, insname);
  t.nrows = nrows;
  return t;
}

inline Table t3_table(int nrows = 2, int nwave = 3,
                      const std::string &arrname = "ARR",
                      const std::string &insname = "INS") {
  const std::string n = std::to_string(nwave);
  Table t;
  t.extname = "OI_T3";
  t.cols = {{"TARGET_ID", "I", ""},    {"TIME", "D", "s"},
            {"MJD", "D", "day"},       {"INT_TIME", "D", "s"},
            {"T3AMP", n + "D", ""},    {"T3AMPERR", n + "D", ""},
            {"T3PHI", n + "D", "deg"}, {"T3PHIERR", n + "D", "deg"},
            {"U1COORD", "1D", "m"},    {"V1COORD", "1D", "m"},
            {"U2COORD", "1D", "m"},    {"V2COORD", "1D", "m"},
            {"STA_INDEX", "3I", ""},   {"FLAG", n + "L", ""}};
  t.keys = data_keys(arrname, insname);
  t.nrows = nrows;
  return t;
}

// One table of each type, in the order the library writes them.
inline std::vector<Table> standard_tables() {
  return {target_table(), array_table(), wavelength_table(),
          vis_table(),    vis2_table(),  t3_table()};
}

// A whole file: empty primary array, then the tables.
inline std::string file_bytes(const std::vector<Table> &tables) {
  std::string f = primary_hdu();
  for (const Table &t : tables) f += t.bytes();
  return f;
}

inline bool write_bytes(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace oifx

#endif  // OIEXCHANGE_FITS_BUILDER_H
