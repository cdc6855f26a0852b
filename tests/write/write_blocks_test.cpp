// The writers encode blocks of rows themselves; the file must be byte for
// byte the one that one fits_write_col call per cell gives.  Every table is
// written both ways, with values chosen to trip an encoder (NaN payloads,
// -0.0, infinities, denormals, 16-bit limits, flag bytes of every sign,
// strings of every length with control and high bytes), at row counts
// around a block boundary, and the two files are compared.
#include <memory>
#include <string>

#include "record_builders.h"
#include "test_support.h"
#include "records/write_hooks.h"

namespace {

using wtest::Gen;
using wtest::OddGen;

enum class Kind { Target, Array, Wavelength, Vis, Vis2, T3 };

const char *kind_name(Kind k) {
  switch (k) {
    case Kind::Target: return "OI_TARGET";
    case Kind::Array: return "OI_ARRAY";
    case Kind::Wavelength: return "OI_WAVELENGTH";
    case Kind::Vis: return "OI_VIS";
    case Kind::Vis2: return "OI_VIS2";
    case Kind::T3: return "OI_T3";
  }
  return "?";
}

// NAXIS1 of each table (the file format's row widths).
std::size_t row_bytes(Kind k, int nwave) {
  switch (k) {
    case Kind::Target: return 134;
    case Kind::Array: return 62;
    case Kind::Wavelength: return 8;
    case Kind::Vis: return 46 + 33 * static_cast<std::size_t>(nwave);
    case Kind::Vis2: return 46 + 17 * static_cast<std::size_t>(nwave);
    case Kind::T3: return 64 + 33 * static_cast<std::size_t>(nwave);
  }
  return 0;
}

// One table record of any kind, released at the end of its scope.
struct Table {
  Kind kind;
  oi_target target{};
  oi_array array{};
  oi_wavelength wave{};
  oi_vis vis{};
  oi_vis2 vis2{};
  oi_t3 t3{};

  Table(Kind k, std::int64_t rows, int nwave, const Gen &g) : kind(k) {
    const int n = static_cast<int>(rows);
    switch (k) {
      case Kind::Target: target = wtest::target_table(n, g); break;
      case Kind::Array: array = wtest::array_table("ARR", n, g); break;
      case Kind::Wavelength: wave = wtest::wavelength_table("INS", n, g); break;
      case Kind::Vis: vis = wtest::vis_table("ARR", "INS", rows, nwave, g); break;
      case Kind::Vis2: vis2 = wtest::vis2_table("", "INS", rows, nwave, g); break;
      case Kind::T3: t3 = wtest::t3_table("ARR", "INS", rows, nwave, g); break;
    }
  }
  ~Table() {
    free_oi_target(&target);
    free_oi_array(&array);
    free_oi_wavelength(&wave);
    free_oi_vis(&vis);
    free_oi_vis2(&vis2);
    free_oi_t3(&t3);
  }
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  STATUS write(fitsfile *f, STATUS *pStatus) const {
    switch (kind) {
      case Kind::Target: return write_oi_target(f, target, pStatus);
      case Kind::Array: return write_oi_array(f, array, 1, pStatus);
      case Kind::Wavelength: return write_oi_wavelength(f, wave, 1, pStatus);
      case Kind::Vis: return write_oi_vis(f, vis, 1, pStatus);
      case Kind::Vis2: return write_oi_vis2(f, vis2, 1, pStatus);
      case Kind::T3: return write_oi_t3(f, t3, 1, pStatus);
    }
    return *pStatus;
  }
};

// What one way of writing left behind.
struct Outcome {
  STATUS status = 0;
  std::string stderrText;
  std::string bytes;
};

Outcome write_one_way(const Table &table, bool cellByCell,
                      const std::string &path) {
  Outcome out;
  fitsfile *f = nullptr;
  STATUS createStatus = 0;
  fits_create_file(&f, path.c_str(), &createStatus);
  EXPECT_EQ(createStatus, 0);
  if (createStatus) return out;
  oi::set_cell_by_cell_writes(cellByCell);
  {
    oitest::Capture err(2);
    table.write(f, &out.status);
    out.stderrText = err.text();
  }
  oi::set_cell_by_cell_writes(false);
  STATUS closeStatus = 0;
  fits_close_file(f, &closeStatus);
  EXPECT_EQ(closeStatus, 0);
  out.bytes = oitest::read_file(path);
  return out;
}

// Writes the table in blocks and cell by cell, and checks that status,
// report and file agree.
void expect_same_both_ways(const Table &table, STATUS expected) {
  oitest::TempDir dir;
  const Outcome blocks = write_one_way(table, false, dir.file("blocks.fits"));
  const Outcome cells = write_one_way(table, true, dir.file("cells.fits"));
  EXPECT_EQ(cells.status, expected);
  EXPECT_EQ(blocks.status, cells.status);
  EXPECT_EQ(blocks.stderrText, cells.stderrText);
  ASSERT_FALSE(cells.bytes.empty());
  ASSERT_EQ(blocks.bytes.size(), cells.bytes.size());
  if (blocks.bytes != cells.bytes) {
    std::size_t at = 0;
    while (blocks.bytes[at] == cells.bytes[at]) ++at;
    ADD_FAILURE() << "files differ first at byte " << at << " (block "
                  << at / 2880 << ")";
  }
}

struct Shape {
  Kind kind;
  int nwave;
  enum Rows { None, One, BlockPlusOne } rows;
};

std::int64_t row_count(const Shape &s) {
  switch (s.rows) {
    case Shape::None: return 0;
    case Shape::One: return 1;
    case Shape::BlockPlusOne:
      return oi::rows_per_block(row_bytes(s.kind, s.nwave)) + 1;
  }
  return 0;
}

void PrintTo(const Shape &s, std::ostream *os) {
  *os << kind_name(s.kind) << ", " << s.nwave << " channels, rows " << s.rows;
}

std::string shape_name(const testing::TestParamInfo<Shape> &info) {
  static const char *const rows[] = {"NoRows", "OneRow", "BlockPlusOne"};
  std::string name = kind_name(info.param.kind);
  name.erase(0, 3);  // "OI_"
  for (char &c : name)
    if (c == '_') c = 'x';
  return name + "_" + std::to_string(info.param.nwave) + "ch_" +
         rows[info.param.rows];
}

class BlocksMatchCells : public testing::TestWithParam<Shape> {};

TEST_P(BlocksMatchCells, SameFile) {
  const Shape s = GetParam();
  const Table table(s.kind, row_count(s), s.nwave, OddGen());
  expect_same_both_ways(table, 0);
}

std::vector<Shape> all_shapes() {
  std::vector<Shape> shapes;
  for (Shape::Rows rows : {Shape::None, Shape::One, Shape::BlockPlusOne}) {
    for (Kind k : {Kind::Target, Kind::Array, Kind::Wavelength})
      shapes.push_back({k, 0, rows});
    // No channels (TFORMs 0D, 0L), a few, and a wide spectrum.
    for (Kind k : {Kind::Vis, Kind::Vis2, Kind::T3})
      for (int nwave : {0, 3, 171}) shapes.push_back({k, nwave, rows});
  }
  return shapes;
}

INSTANTIATE_TEST_SUITE_P(AllTables, BlocksMatchCells,
                         testing::ValuesIn(all_shapes()), shape_name);

// A block that CFITSIO would refuse, or that has nothing to read, goes
// through CFITSIO cell by cell: the first refused cell ends the write with
// CFITSIO's own status and messages, and what was written before it stays.
TEST(BlocksMatchCells, RefusedValuesFailAsCellByCell) {
  struct Case {
    const char *name;
    Kind kind;
    int nwave;
    std::int64_t row;  // the row to spoil, from 0; negative: from the end
    void (*spoil)(Table &, std::int64_t);
    STATUS expected;
  };
  const Case cases[] = {
      {"TARGET_ID 32768 in the second block of OI_TARGET", Kind::Target, 0,
       -5,
       [](Table &t, std::int64_t r) { t.target.targ[r].target_id = 32768; },
       NUM_OVERFLOW},
      {"STA_INDEX -32769 in the first OI_ARRAY row", Kind::Array, 0, 0,
       [](Table &t, std::int64_t r) { t.array.elem[r].sta_index = -32769; },
       NUM_OVERFLOW},
      {"second STA_INDEX 70000 in the last OI_VIS row", Kind::Vis, 3, -1,
       [](Table &t, std::int64_t r) { t.vis.record[r].sta_index[1] = 70000; },
       NUM_OVERFLOW},
      {"TARGET_ID INT_MIN in an OI_T3 row of the first block", Kind::T3, 3,
       40,
       [](Table &t, std::int64_t r) { t.t3.record[r].target_id = INT_MIN; },
       NUM_OVERFLOW},
      {"no VIS2ERR array in an OI_VIS2 row", Kind::Vis2, 3, 7,
       [](Table &t, std::int64_t r) {
         std::free(t.vis2.record[r].vis2err);
         t.vis2.record[r].vis2err = nullptr;
       },
       NULL_INPUT_PTR},
      {"no EFF_BAND array in OI_WAVELENGTH", Kind::Wavelength, 0, 0,
       [](Table &t, std::int64_t) {
         std::free(t.wave.eff_band);
         t.wave.eff_band = nullptr;
       },
       NULL_INPUT_PTR},
      {"no channel arrays at all with 0 channels is fine", Kind::T3, 0, 2,
       [](Table &t, std::int64_t r) {
         oi_t3_record &x = t.t3.record[r];
         for (DATA **p : {&x.t3amp, &x.t3amperr, &x.t3phi, &x.t3phierr}) {
           std::free(*p);
           *p = nullptr;
         }
         std::free(x.flag);
         x.flag = nullptr;
       },
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Two full blocks and one row: the spoiled block sits between blocks
    // that are written whole.
    const std::int64_t rows =
        2 * oi::rows_per_block(row_bytes(c.kind, c.nwave)) + 1;
    Table table(c.kind, rows, c.nwave, OddGen());
    c.spoil(table, c.row < 0 ? rows + c.row : c.row);
    expect_same_both_ways(table, c.expected);
  }
}

}  // namespace
