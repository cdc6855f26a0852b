// make_seeds.cpp -- writes the starting inputs of the fuzz targets into the
// folder given as the only argument.
//
// Three kinds of seed: small files laid out by hand like real ones (every
// table, optional keywords left out, other storage types, several tables
// of a type in mixed order); the same files after a trip through
// read_oi_fits and write_oi_fits, so the library's own writer's output is
// there too; and one-card mutations of a valid header (row counts, repeat
// counts, widths, names), which start the search at the places where
// hostile files differ from good ones.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fits_builder.h"
#include "oifile.h"

using oifx::Table;

namespace {

std::vector<std::pair<std::string, std::vector<Table>>> hand_made() {
  std::vector<std::pair<std::string, std::vector<Table>>> seeds;
  seeds.emplace_back("standard", oifx::standard_tables());
  seeds.emplace_back("target_only", std::vector<Table>{oifx::target_table(2)});

  // Tables of each type twice, types interleaved, data tables first.
  seeds.emplace_back(
      "mixed_order",
      std::vector<Table>{oifx::vis_table(2, 4, "A1", "I1"),
                         oifx::t3_table(1, 4, "A2", "I1"),
                         oifx::target_table(3),
                         oifx::array_table("A1", 4),
                         oifx::vis2_table(3, 2, "A1", "I2"),
                         oifx::wavelength_table("I1", 4),
                         oifx::array_table("A2", 2),
                         oifx::wavelength_table("I2", 2),
                         oifx::vis_table(1, 2, "", "I2")});

  {  // No ARRNAME, names missing from the file, one channel.
    std::vector<Table> t = {oifx::target_table(1), oifx::wavelength_table("W", 1),
                            oifx::vis_table(2, 1, "", "W"),
                            oifx::vis2_table(2, 1, "NOARR", "W"),
                            oifx::t3_table(2, 1, "", "NOINS")};
    seeds.emplace_back("no_arrname", t);
  }
  {  // Empty tables with channels.
    std::vector<Table> t = {oifx::target_table(0), oifx::array_table("A", 0),
                            oifx::wavelength_table("I", 0),
                            oifx::vis_table(0, 4), oifx::vis2_table(0, 4),
                            oifx::t3_table(0, 4)};
    seeds.emplace_back("empty_tables", t);
  }
  {  // Other storage types and scaling.
    std::vector<Table> t = oifx::standard_tables();
    t[0].col("TARGET_ID")->tform = "J";
    t[0].col("EQUINOX")->tform = "D";
    t[1].col("STA_INDEX")->tform = "J";
    t[1].col("STAXYZ")->tform = "3E";
    t[2].col("EFF_WAVE")->tform = "D";
    t[3].col("VISAMP")->tform = "3E";
    t[3].override_card("TSCAL1", "2");
    t[3].override_card("TZERO1", "10");
    t[5].col("STA_INDEX")->tform = "3J";
    seeds.emplace_back("types", t);
  }
  {  // Strings narrower and wider than the record's fields.
    std::vector<Table> t = oifx::standard_tables();
    t[0].col("TARGET")->tform = "40A";
    t[0].col("VELTYP")->tform = "2A";
    t[1].col("TEL_NAME")->tform = "24A";
    t[1].col("STA_NAME")->tform = "1A";
    seeds.emplace_back("strings", t);
  }
  {  // Long DATE-OBS continued over several cards, revision 2.
    std::vector<Table> t = oifx::standard_tables();
    t[3].set_key("DATE-OBS", "'2007-04-09T00:00:00.000 and a long tail that "
                             "goes on well&'");
    t[3].keys.insert(t[3].keys.begin() + 2,
                     {"CONTINUE", "'past one card of text&'"});
    t[4].set_key("OI_REVN", "2");
    seeds.emplace_back("long_strings", t);
  }
  {  // The same EXTNAME twice with different columns.
    std::vector<Table> t = oifx::standard_tables();
    Table other = oifx::vis_table(1, 2);
    other.cols.erase(other.cols.begin() + 6);  // no VISPHI
    t.push_back(other);
    seeds.emplace_back("conflicting_vis", t);
  }
  {  // A heap: a variable-length column of doubles, its arrays after the rows.
    Table heap;
    heap.extname = "HEAP";
    heap.cols = {{"ID", "J", ""}, {"VAR", "1PD(3)", ""}};
    heap.nrows = 2;
    heap.customRows = true;
    for (std::uint32_t r = 0; r < 2; ++r) {
      oifx::put32(&heap.rows, r);
      oifx::put32(&heap.rows, r + 1);
      oifx::put32(&heap.rows, 8 * r);
    }
    for (int i = 0; i < 3; ++i) oifx::putD(&heap.rows, 0.5 * i);
    heap.override_card("PCOUNT", "24");
    std::vector<Table> t = oifx::standard_tables();
    t.push_back(heap);
    seeds.emplace_back("heap", t);
  }
  return seeds;
}

// One-card changes of the standard file's tables.
std::vector<std::pair<std::string, std::vector<Table>>> mutations() {
  struct Edit {
    const char *name;
    int table;
    const char *key;
    const char *value;
  };
  static const Edit edits[] = {
      {"target_naxis2_huge", 0, "NAXIS2", "4294967299"},
      {"target_naxis2_large", 0, "NAXIS2", "100000"},
      {"array_naxis1_short", 1, "NAXIS1", "10"},
      {"array_staxyz_2d", 1, "TFORM5", "'2D      '"},
      {"vis_repeat_huge", 3, "TFORM5", "'1000000000D'"},
      {"vis_repeat_zero", 3, "TFORM5", "'0D      '"},
      {"vis_flag_as_i", 3, "TFORM12", "'3I      '"},
      {"vis2_target_id_e", 4, "TFORM1", "'E       '"},
      {"t3_sta_index_scaled", 5, "TSCAL13", "0.5"},
      {"target_string_0a", 0, "TFORM2", "'0A      '"},
      {"wave_no_insname", 2, "INSNAME", ""},
      {"vis_no_extname", 3, "EXTNAME", ""},
      {"t3_pcount_heap", 5, "PCOUNT", "2880"},
      {"vis_theap", 3, "THEAP", "8"},
      {"vis_tnull", 3, "TNULL1", "1"},
  };
  std::vector<std::pair<std::string, std::vector<Table>>> out;
  for (const Edit &e : edits) {
    std::vector<Table> t = oifx::standard_tables();
    t[e.table].override_card(e.key, e.value);
    out.emplace_back(e.name, t);
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  oi_hush_errors = 1;
  int failures = 0;
  auto seeds = hand_made();
  for (auto &m : mutations()) seeds.push_back(m);
  for (const auto &seed : seeds) {
    const std::string path = dir + "/" + seed.first + ".fits";
    if (!oifx::write_bytes(path, oifx::file_bytes(seed.second))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      ++failures;
      continue;
    }
    // The library's own rendering of the same dataset, when it reads.
    oi_fits oi;
    std::memset(&oi, 0, sizeof oi);
    STATUS status = 0;
    read_oi_fits(path.c_str(), &oi, &status);
    if (status == 0) {
      const std::string written = "!" + dir + "/" + seed.first + "_written.fits";
      write_oi_fits(written.c_str(), oi, &status);
    }
    if (oi.arrayHash) free_oi_fits(&oi);
  }
  return failures ? 1 : 0;
}
