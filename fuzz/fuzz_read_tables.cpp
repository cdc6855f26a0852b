// fuzz_read_tables.cpp -- arbitrary bytes as a FITS file on an open handle, read
// table by table: read_oi_target, every read_next_* loop from the primary
// HDU, and the named reads of the first array and instrument found (and of
// a name no table has).
//
// After every read, failed or not, the record must be releasable with its
// free_oi_* function and its counts must match its arrays: each array is
// walked to its last element, so the address sanitizer sees any array
// shorter than its count.  Text fields must be terminated inside the
// field.
#include <cstring>
#include <string>

#include "fuzz_common.h"

namespace {

volatile double g_sink;

template <std::size_t N>
void check_text(const char (&field)[N]) {
  if (strnlen(field, N) >= N) oifuzz::fail("text field not terminated");
}

void walk(const oi_target &t) {
  if (t.ntarget < 0 || (t.ntarget > 0 && !t.targ))
    oifuzz::fail("target count without array");
  for (int i = 0; i < t.ntarget; ++i) {
    check_text(t.targ[i].target);
    check_text(t.targ[i].veltyp);
    check_text(t.targ[i].veldef);
    check_text(t.targ[i].spectyp);
    g_sink = t.targ[i].raep0;
  }
}

void walk(const oi_array &a) {
  check_text(a.arrname);
  check_text(a.frame);
  if (a.nelement < 0 || (a.nelement > 0 && !a.elem))
    oifuzz::fail("element count without array");
  for (int i = 0; i < a.nelement; ++i) {
    check_text(a.elem[i].tel_name);
    check_text(a.elem[i].sta_name);
    g_sink = a.elem[i].staxyz[2];
  }
}

void walk(const oi_wavelength &w) {
  check_text(w.insname);
  if (w.nwave < 0 || (w.nwave > 0 && (!w.eff_wave || !w.eff_band)))
    oifuzz::fail("channel count without arrays");
  for (int i = 0; i < w.nwave; ++i) g_sink = w.eff_wave[i] + w.eff_band[i];
}

template <class Table>
void walk_header(const Table &t) {
  check_text(t.date_obs);
  check_text(t.arrname);
  check_text(t.insname);
  if (t.numrec < 0 || t.nwave < 0 || (t.numrec > 0 && !t.record))
    oifuzz::fail("row count without rows");
}

void touch(const DATA *p, int n) {
  if (n > 0) g_sink = p[0] + p[n - 1];
}
void touch(const BOOL *p, int n) {
  if (n > 0) g_sink = p[0] + p[n - 1];
}

void walk(const oi_vis &v) {
  walk_header(v);
  for (int64_t i = 0; i < v.numrec; ++i) {
    const oi_vis_record &r = v.record[i];
    touch(r.visamp, v.nwave);
    touch(r.visamperr, v.nwave);
    touch(r.visphi, v.nwave);
    touch(r.visphierr, v.nwave);
    touch(r.flag, v.nwave);
  }
}

void walk(const oi_vis2 &v) {
  walk_header(v);
  for (int64_t i = 0; i < v.numrec; ++i) {
    const oi_vis2_record &r = v.record[i];
    touch(r.vis2data, v.nwave);
    touch(r.vis2err, v.nwave);
    touch(r.flag, v.nwave);
  }
}

void walk(const oi_t3 &t) {
  walk_header(t);
  for (int64_t i = 0; i < t.numrec; ++i) {
    const oi_t3_record &r = t.record[i];
    touch(r.t3amp, t.nwave);
    touch(r.t3amperr, t.nwave);
    touch(r.t3phi, t.nwave);
    touch(r.t3phierr, t.nwave);
    touch(r.flag, t.nwave);
  }
}

void release(oi_target *p) { free_oi_target(p); }
void release(oi_array *p) { free_oi_array(p); }
void release(oi_wavelength *p) { free_oi_wavelength(p); }
void release(oi_vis *p) { free_oi_vis(p); }
void release(oi_vis2 *p) { free_oi_vis2(p); }
void release(oi_t3 *p) { free_oi_t3(p); }

// Calls a sequential reader from the primary HDU until it stops; at most
// as many tables as the file could hold headers.
template <class Table>
void read_all_next(fitsfile *fptr, STATUS (*next)(fitsfile *, Table *, STATUS *),
                   std::size_t maxTables) {
  STATUS status = 0;
  int hdutype;
  fits_movabs_hdu(fptr, 1, &hdutype, &status);
  for (std::size_t n = 0; status == 0; ++n) {
    // Each success moves on by at least one HDU.
    if (n > maxTables) oifuzz::fail("a sequential reader does not advance");
    Table table;
    std::memset(&table, 0, sizeof table);
    next(fptr, &table, &status);
    fits_clear_errmsg();
    if (status == END_OF_FILE) break;
    walk(table);
    release(&table);
  }
}

std::string first_arrname(fitsfile *fptr) {
  STATUS status = 0;
  int hdutype;
  fits_movabs_hdu(fptr, 1, &hdutype, &status);
  oi_array a;
  std::memset(&a, 0, sizeof a);
  read_next_oi_array(fptr, &a, &status);
  fits_clear_errmsg();
  std::string name = status == 0 ? a.arrname : "";
  if (status != END_OF_FILE) release(&a);
  return name;
}

std::string first_insname(fitsfile *fptr) {
  STATUS status = 0;
  int hdutype;
  fits_movabs_hdu(fptr, 1, &hdutype, &status);
  oi_wavelength w;
  std::memset(&w, 0, sizeof w);
  read_next_oi_wavelength(fptr, &w, &status);
  fits_clear_errmsg();
  std::string name = status == 0 ? w.insname : "";
  if (status != END_OF_FILE) release(&w);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  oifuzz::init(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A real file, not fits_open_memfile: CFITSIO's memory driver takes a
  // table's declared extent for the buffer's size and reads past the
  // buffer when a table runs beyond it, which no reader can see coming.
  const std::string in = oifuzz::scratch("in.fits");
  if (!oifuzz::write_file(in, data, size)) oifuzz::fail("cannot write input");
  fitsfile *fptr = nullptr;
  STATUS status = 0;
  fits_open_file(&fptr, in.c_str(), READONLY, &status);
  fits_clear_errmsg();
  if (status) return 0;
  const std::size_t maxTables = size / 2880 + 1;

  {
    oi_target targets;
    std::memset(&targets, 0, sizeof targets);
    STATUS s = 0;
    read_oi_target(fptr, &targets, &s);
    fits_clear_errmsg();
    walk(targets);
    release(&targets);
  }
  read_all_next<oi_array>(fptr, read_next_oi_array, maxTables);
  read_all_next<oi_wavelength>(fptr, read_next_oi_wavelength, maxTables);
  read_all_next<oi_vis>(fptr, read_next_oi_vis, maxTables);
  read_all_next<oi_vis2>(fptr, read_next_oi_vis2, maxTables);
  read_all_next<oi_t3>(fptr, read_next_oi_t3, maxTables);

  std::string names[] = {first_arrname(fptr), "NO SUCH NAME"};
  for (std::string &name : names) {
    oi_array a;
    std::memset(&a, 0, sizeof a);
    STATUS s = 0;
    read_oi_array(fptr, &name[0], &a, &s);
    fits_clear_errmsg();
    walk(a);
    release(&a);
  }
  std::string insnames[] = {first_insname(fptr), "NO SUCH NAME"};
  for (std::string &name : insnames) {
    oi_wavelength w;
    std::memset(&w, 0, sizeof w);
    STATUS s = 0;
    read_oi_wavelength(fptr, &name[0], &w, &s);
    fits_clear_errmsg();
    walk(w);
    release(&w);
  }

  status = 0;
  fits_close_file(fptr, &status);
  fits_clear_errmsg();
  return 0;
}
