// bounds_rowless.cpp -- tables whose rows hold no bytes: an OI_VIS2 of no
// column with NAXIS2 = 2^31 or 2^40 beside a small valid file, a few
// blocks on disk.  Every oix command must treat it at no cost per row:
// before, filter walked the 2^40 rows for ever (2.1 GB and 6.9 s for
// 2^31), and check gave up with "could not allocate memory".
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bounds.h"
#include "oimodel.h"

namespace {

oi_hdu *table(oi_file *f, oi_kind kind, std::int64_t rows, STATUS *s) {
  oi_hdu *h = oi_file_add_oi_table(f, kind, 2, rows, 3, -1, s);
  if (kind != OI_KIND_TARGET && kind != OI_KIND_WAVELENGTH)
    oi_hdu_set_key_string(h, "ARRNAME", "ARR", nullptr, s);
  if (kind != OI_KIND_TARGET && kind != OI_KIND_ARRAY)
    oi_hdu_set_key_string(h, "INSNAME", "INS", nullptr, s);
  if (oi_hdu_find_key(h, "DATE-OBS") >= 0) oi_hdu_set_key_string(h, "DATE-OBS", "2024-01-02", nullptr, s);
  return h;
}

// A revision-2 file of one target, array, instrument and OI_VIS2 of two
// rows, and an OI_VIS2 of `rows` rows without any column.
bool write_file(const std::string &path, std::int64_t rows) {
  STATUS s = 0;
  oi_file *f = oi_file_new(&s);
  oi_hdu *p = oi_file_hdu(f, 0);
  for (const char *k : {"ORIGIN", "TELESCOP", "INSTRUME", "OBSERVER", "OBJECT", "INSMODE"})
    oi_hdu_set_key_string(p, k, "X", nullptr, &s);
  oi_hdu_set_key_string(p, "CONTENT", "OIFITS2", nullptr, &s);
  oi_hdu_set_key_string(p, "DATE", "2024-01-02", nullptr, &s);
  oi_hdu_set_key_string(p, "DATE-OBS", "2024-01-02", nullptr, &s);
  table(f, OI_KIND_TARGET, 1, &s);
  table(f, OI_KIND_ARRAY, 2, &s);
  table(f, OI_KIND_WAVELENGTH, 3, &s);
  table(f, OI_KIND_VIS2, 2, &s);
  oi_hdu *empty = oi_file_add_table(f, "OI_VIS2", rows, -1, &s);
  oi_hdu_set_key_int(empty, "OI_REVN", 2, nullptr, &s);
  oi_hdu_set_key_string(empty, "INSNAME", "INS", nullptr, &s);
  oi_hdu_set_key_string(empty, "ARRNAME", "ARR", nullptr, &s);
  oi_hdu_set_key_string(empty, "DATE-OBS", "2024-01-02", nullptr, &s);
  oi_file_write(f, path.c_str(), OI_WRITE_REPLACE, &s);
  oi_file_free(f);
  return s == 0;
}

std::vector<bounds::Line> rowless(const bounds::Context &ctx) {
  std::vector<bounds::Line> lines;
  if (ctx.oix.empty()) return lines;
  bounds::Limits limits;
  limits.seconds = 30;
  limits.addressSpaceMB = 2048;
  for (int power : {31, 40}) {
    const std::string in = ctx.scratch + "/rowless" + std::to_string(power) + ".fits";
    const std::string out = ctx.scratch + "/out.fits";
    if (!write_file(in, std::int64_t(1) << power)) {
      bounds::Line l;
      l.what = "2^" + std::to_string(power) + " rows: the file could not be made";
      l.expectSuccess = true;
      lines.push_back(l);
      continue;
    }
    const struct {
      const char *what;
      std::vector<std::string> args;
      bool succeeds;  // else status 1, the file breaking the format
    } commands[] = {
        {"info", {"info", in}, true},
        {"check", {"check", in}, false},
        {"copy", {"copy", "-f", in, out}, true},
        {"filter --insname", {"filter", "-q", "--insname", "INS", in, out}, true},
        {"filter --mjd", {"filter", "-q", "--mjd", "0:1e9", in, out}, true},
        {"filter --exclude-target", {"filter", "-q", "--exclude-target", "NONE", in, out}, true},
        {"merge", {"merge", "-q", "-o", out, in, in}, true},
        {"convert --revision 1", {"convert", "-q", "--revision", "1", "--lossy", in, out}, true},
    };
    for (const auto &c : commands) {
      std::vector<std::string> argv{ctx.oix};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      bounds::Line l;
      l.what = "oix " + std::string(c.what) + ", 2^" + std::to_string(power) + " rows";
      l.run = bounds::run_program(argv, "", limits);
      // The same as for a file of a few blocks: no cost a row.
      l.maxSeconds = 1.0;
      l.maxMB = 48;
      // check must end with its report (status 1: the table lacks every
      // column), not give up (status 2): another status fails the line.
      const bool reported = c.succeeds || l.run.exitStatus == 1;
      l.expectSuccess = c.succeeds || !reported;
      if (!reported) l.note = "expected status 1, a report";
      lines.push_back(l);
      std::remove(out.c_str());
    }
  }
  return lines;
}

}  // namespace

OI_BOUND_CASE("rowless", rowless);
