// bounds_gaps.cpp -- what bytes between HDUs that are no HDU cost the
// model's reader, which skips them to the next block that begins an
// extension's header.  Every byte must be looked at a bounded number of
// times, however many blocks in the gap begin as headers and however far
// those false headers claim their data reach: the time grows with the
// file, never with its square.
//
// Each file is read with oi_file_read in a child; the read succeeds (what
// follows the last true HDU is noted as bytes left out).
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bounds.h"
#include "oimodel.h"

namespace {

constexpr std::size_t kBlock = 2880;

std::string card(const std::string &key, const std::string &value) {
  std::string c = key;
  c.resize(8, ' ');
  c += "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
  c.resize(80, ' ');
  return c;
}

std::string header(const std::vector<std::string> &cards) {
  std::string h;
  for (const std::string &c : cards) h += c;
  h += std::string("END").append(77, ' ');
  h.resize((h.size() + kBlock - 1) / kBlock * kBlock, ' ');
  return h;
}

std::string primary() {
  return header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0")});
}

// A table of one column of descriptors (1PD) whose rows take every byte
// after its header: they are the false headers that follow, which read as
// arrays far outside the heap, so the table is refused only once all its
// rows have been read.
std::string nested_table(std::size_t blocksAfter) {
  const std::size_t rows = blocksAfter * kBlock / 8;
  return header({card("XTENSION", "'BINTABLE'"), card("BITPIX", "8"), card("NAXIS", "2"),
                 card("NAXIS1", "8"), card("NAXIS2", std::to_string(rows)),
                 card("PCOUNT", "0"), card("GCOUNT", "1"), card("TFIELDS", "1"),
                 card("TTYPE1", "'VAR'"), card("TFORM1", "'1PD'")});
}

// Writes the bytes to path and lets them go: a child forked later would
// count them in its peak otherwise.
bool write_file(const std::string &path, std::string &&bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::string().swap(bytes);
  return std::fclose(f) == 0 && ok;
}

bounds::Line read_line(const std::string &what, const std::string &path, double maxSeconds,
                       double maxMB) {
  bounds::Line l;
  l.what = what;
  l.maxSeconds = maxSeconds;
  l.maxMB = maxMB;
  l.expectSuccess = true;
  l.note = "reads, the gap noted";
  l.run = bounds::run_function(
      [&] {
        oi_set_report_handler([](oi_report_kind, const char *, void *) {}, nullptr, nullptr);
        STATUS status = 0;
        oi_file *f = oi_file_read(path.c_str(), OI_READ_DEFAULT, &status);
        const int notes = f ? oi_file_note_count(f) : 0;
        oi_file_free(f);
        return status == 0 && notes > 0 ? 0 : 1;
      },
      bounds::Limits{60, 4096});
  return l;
}

std::vector<bounds::Line> gaps(const bounds::Context &ctx) {
  std::vector<bounds::Line> lines;
  const std::string garbage(kBlock, 'g');

  // 14,000 false tables one after the other, each claiming every byte
  // after it (40 MB): a search that went on from the block after each
  // refused one would read 14,000 times 20 MB.
  {
    const std::size_t n = 14000;
    std::string bytes = primary() + garbage;
    for (std::size_t k = 0; k < n; ++k) bytes += nested_table(n - 1 - k);
    const std::string path = ctx.scratch + "/nested.fits";
    if (write_file(path, std::move(bytes)))
      lines.push_back(read_line("14,000 false tables each to the end, 40 MB", path, 2, 300));
  }
  // 35,000 blocks that begin as a header and break at once (100 MB).
  {
    std::string bad = card("XTENSION", "'BINTABLE'") + "\x01";
    bad.resize(kBlock, ' ');
    std::string bytes = primary() + garbage;
    for (int k = 0; k < 35000; ++k) bytes += bad;
    const std::string path = ctx.scratch + "/broken.fits";
    if (write_file(path, std::move(bytes)))
      lines.push_back(read_line("35,000 false headers, 100 MB", path, 2, 100));
  }
  // 20,000 gaps, each before a small true table (115 MB).
  {
    std::string bytes = primary();
    const std::string table = header({card("XTENSION", "'BINTABLE'"), card("BITPIX", "8"),
                                      card("NAXIS", "2"), card("NAXIS1", "0"),
                                      card("NAXIS2", "0"), card("PCOUNT", "0"),
                                      card("GCOUNT", "1"), card("TFIELDS", "0")});
    for (int k = 0; k < 20000; ++k) bytes += garbage + table;
    const std::string path = ctx.scratch + "/many.fits";
    if (write_file(path, std::move(bytes)))
      lines.push_back(read_line("20,000 gaps before 20,000 tables, 115 MB", path, 3, 200));
  }
  return lines;
}

OI_BOUND_CASE("gaps", gaps);

}  // namespace
