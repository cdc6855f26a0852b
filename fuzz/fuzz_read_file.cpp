// fuzz_read_file.cpp -- arbitrary bytes as an OIFITS file, through the
// whole road of a dataset: read_oi_fits, then (when the read succeeds) the
// summary, the six checks and their reports, deep copies of every table and
// the lookups, write_oi_fits and a read of the written file.
//
// Beyond the sanitizers, three things count as findings:
//  - a read that succeeds while CFITSIO itself reaches a different number
//    of OIFITS tables in the file (a table silently dropped or invented);
//  - a written file that does not read back, or reads back with other
//    table, row and channel counts, or other names;
//  - END_OF_FILE from read_oi_fits once the file has been opened: the
//    sequential readers' "no further table" must never leak out of it.
#include <strings.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "fuzz_common.h"
#include "oicheck.h"
#include "oifile.h"

namespace {

struct Counts {
  int target = 0, array = 0, wavelength = 0, vis = 0, vis2 = 0, t3 = 0;
  bool operator==(const Counts &o) const {
    return target == o.target && array == o.array &&
           wavelength == o.wavelength && vis == o.vis && vis2 == o.vis2 &&
           t3 == o.t3;
  }
};

// The OIFITS tables CFITSIO reaches by moving from HDU to HDU, counted by
// EXTNAME.  False when the scan ends otherwise than at the end of the file.
bool scan_tables(const std::string &path, Counts *pCounts) {
  STATUS status = 0;
  fitsfile *fptr = nullptr;
  fits_open_file(&fptr, path.c_str(), READONLY, &status);
  if (status) return false;
  for (;;) {
    int hdutype = 0;
    fits_movrel_hdu(fptr, 1, &hdutype, &status);
    if (status) break;
    if (hdutype != BINARY_TBL) continue;
    char extname[FLEN_VALUE], comment[FLEN_COMMENT];
    fits_read_key(fptr, TSTRING, "EXTNAME", extname, comment, &status);
    if (status) break;
    // OI_TARGET is found with fits_movnam_hdu, which ignores letter case;
    // the other tables are matched exactly.
    if (!strcasecmp(extname, "OI_TARGET")) pCounts->target = 1;
    if (!std::strcmp(extname, "OI_ARRAY")) ++pCounts->array;
    if (!std::strcmp(extname, "OI_WAVELENGTH")) ++pCounts->wavelength;
    if (!std::strcmp(extname, "OI_VIS")) ++pCounts->vis;
    if (!std::strcmp(extname, "OI_VIS2")) ++pCounts->vis2;
    if (!std::strcmp(extname, "OI_T3")) ++pCounts->t3;
  }
  const bool atEnd = status == END_OF_FILE;
  status = 0;
  fits_close_file(fptr, &status);
  fits_clear_errmsg();
  return atEnd;
}

Counts counts_of(const oi_fits &oi) {
  Counts c;
  c.target = 1;
  c.array = oi.numArray;
  c.wavelength = oi.numWavelength;
  c.vis = oi.numVis;
  c.vis2 = oi.numVis2;
  c.t3 = oi.numT3;
  return c;
}

// Row and channel counts of every table, as one comparable text.
std::string shape(const oi_fits &oi) {
  std::string s = std::to_string(oi.targets.ntarget);
  for (GList *l = oi.arrayList; l; l = l->next)
    s += " a" + std::to_string(static_cast<oi_array *>(l->data)->nelement);
  for (GList *l = oi.wavelengthList; l; l = l->next)
    s += " w" + std::to_string(static_cast<oi_wavelength *>(l->data)->nwave);
  for (GList *l = oi.visList; l; l = l->next) {
    auto *p = static_cast<oi_vis *>(l->data);
    s += " v" + std::to_string(p->numrec) + "x" + std::to_string(p->nwave);
  }
  for (GList *l = oi.vis2List; l; l = l->next) {
    auto *p = static_cast<oi_vis2 *>(l->data);
    s += " s" + std::to_string(p->numrec) + "x" + std::to_string(p->nwave);
  }
  for (GList *l = oi.t3List; l; l = l->next) {
    auto *p = static_cast<oi_t3 *>(l->data);
    s += " t" + std::to_string(p->numrec) + "x" + std::to_string(p->nwave);
  }
  return s;
}

// A keyword text as it reads back from a written file: bytes that a FITS
// header cannot hold become blanks, and trailing blanks are not kept.
std::string as_written(const char *text) {
  std::string s(text);
  for (char &c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
      c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Every table's names and date, each in brackets, in list order.
std::string names(const oi_fits &oi, bool written) {
  auto text = [written](const char *t) {
    return "[" + (written ? as_written(t) : std::string(t)) + "]";
  };
  std::string s;
  for (GList *l = oi.arrayList; l; l = l->next) {
    auto *p = static_cast<oi_array *>(l->data);
    s += text(p->arrname) + text(p->frame);
  }
  for (GList *l = oi.wavelengthList; l; l = l->next)
    s += text(static_cast<oi_wavelength *>(l->data)->insname);
  auto data = [&](GList *list, auto *typed) {
    using Table = std::remove_pointer_t<decltype(typed)>;
    for (GList *l = list; l; l = l->next) {
      auto *p = static_cast<Table *>(l->data);
      s += text(p->date_obs) + text(p->arrname) + text(p->insname);
    }
  };
  data(oi.visList, static_cast<oi_vis *>(nullptr));
  data(oi.vis2List, static_cast<oi_vis2 *>(nullptr));
  data(oi.t3List, static_cast<oi_t3 *>(nullptr));
  return s;
}

void run_checks(oi_fits *pOi) {
  using Check = oi_breach_level (*)(oi_fits *, oi_check_result *);
  static const Check checks[] = {check_unique_targets, check_targets_present,
                                 check_elements_present, check_flagging,
                                 check_t3amp, check_waveorder};
  for (Check check : checks) {
    oi_check_result result;
    const oi_breach_level level = check(pOi, &result);
    if (level != result.level) oifuzz::fail("check level differs from result");
    const char *text = format_check_result(&result);
    if ((text == nullptr) != (level == OI_BREACH_NONE))
      oifuzz::fail("check report present for a passed check, or missing");
    free_check_result(&result);
  }
}

// Deep copies of every table, released again; lookups of what the first
// rows of the data tables name.
template <class Table, class Dup, class Free>
void copy_list(GList *list, Dup dup, Free release) {
  for (GList *l = list; l; l = l->next) {
    Table *copy = dup(static_cast<Table *>(l->data));
    if (!copy) oifuzz::fail("a copy failed with memory to spare");
    release(copy);
    std::free(copy);
  }
}

template <class Table>
void look_up(const oi_fits *pOi, GList *list) {
  for (GList *l = list; l; l = l->next) {
    auto *p = static_cast<Table *>(l->data);
    oi_fits_lookup_array(pOi, p->arrname);
    oi_fits_lookup_wavelength(pOi, p->insname);
    if (p->numrec == 0) continue;
    oi_fits_lookup_target(pOi, p->record[0].target_id);
    for (int s : p->record[0].sta_index)
      oi_fits_lookup_element(pOi, p->arrname, s);
  }
}

void copy_and_look_up(const oi_fits *pOi) {
  oi_target *targets = dup_oi_target(&pOi->targets);
  if (!targets) oifuzz::fail("a copy failed with memory to spare");
  free_oi_target(targets);
  std::free(targets);
  copy_list<oi_array>(pOi->arrayList, dup_oi_array, free_oi_array);
  copy_list<oi_wavelength>(pOi->wavelengthList, dup_oi_wavelength,
                           free_oi_wavelength);
  copy_list<oi_vis>(pOi->visList, dup_oi_vis, free_oi_vis);
  copy_list<oi_vis2>(pOi->vis2List, dup_oi_vis2, free_oi_vis2);
  copy_list<oi_t3>(pOi->t3List, dup_oi_t3, free_oi_t3);
  look_up<oi_vis>(pOi, pOi->visList);
  look_up<oi_vis2>(pOi, pOi->vis2List);
  look_up<oi_t3>(pOi, pOi->t3List);
}

// A dataset that read_oi_fits opened holds its indexes: release it then.
void release(oi_fits *pOi) {
  if (pOi->arrayHash) free_oi_fits(pOi);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  oifuzz::init(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = oifuzz::scratch("in.fits");
  const std::string out = oifuzz::scratch("out.fits");
  if (!oifuzz::write_file(in, data, size)) oifuzz::fail("cannot write input");

  oi_fits oi;
  std::memset(&oi, 0, sizeof oi);
  STATUS status = 0;
  read_oi_fits(in.c_str(), &oi, &status);
  fits_clear_errmsg();
  if (status == END_OF_FILE && oi.arrayHash)
    oifuzz::fail("read_oi_fits answered END_OF_FILE");
  if (status) {
    release(&oi);
    return 0;
  }

  Counts reached;
  if (scan_tables(in, &reached) && !(reached == counts_of(oi))) {
    const Counts read = counts_of(oi);
    std::fprintf(stderr,
                 "reached %d %d %d %d %d %d, read %d %d %d %d %d %d\n",
                 reached.target, reached.array, reached.wavelength, reached.vis,
                 reached.vis2, reached.t3, read.target, read.array,
                 read.wavelength, read.vis, read.vis2, read.t3);
    oifuzz::fail("read_oi_fits succeeded with other table counts than CFITSIO reaches");
  }

  format_oi_fits_summary(&oi);
  run_checks(&oi);
  copy_and_look_up(&oi);

  unlink(out.c_str());
  STATUS wstatus = 0;
  write_oi_fits(out.c_str(), oi, &wstatus);
  fits_clear_errmsg();
  if (wstatus == 0) {
    oi_fits back;
    std::memset(&back, 0, sizeof back);
    STATUS rstatus = 0;
    read_oi_fits(out.c_str(), &back, &rstatus);
    fits_clear_errmsg();
    if (rstatus) oifuzz::fail("a file written by write_oi_fits does not read back");
    if (shape(back) != shape(oi))
      oifuzz::fail("the written file reads back with other table shapes");
    // Names and dates survive the trip too, but for one change that the
    // format forces: header text is printable ASCII, so CFITSIO writes any
    // other byte of a keyword value as a blank.
    const std::string before = names(oi, true), after = names(back, false);
    if (before != after) {
      std::fprintf(stderr, "before: %s\nafter:  %s\n", before.c_str(),
                   after.c_str());
      oifuzz::fail("the written file reads back with other names");
    }
    release(&back);
  }
  unlink(out.c_str());
  release(&oi);
  return 0;
}
