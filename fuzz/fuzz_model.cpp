// fuzz_model.cpp -- arbitrary bytes through the file model: read from
// memory, every accessor of every HDU, card and column (conversions and
// variable-length cells included), the bridge to the revision-1 records
// with the six checks and the summary on what it gives, the validator in
// every profile with both formats, a write to a file
// and a read of what was written; then a copy edited (rows, columns,
// channels), written and read back.
//
// Beyond the sanitizers, these count as findings:
//  - a model that read (or was edited after) but cannot be written;
//  - a written file that does not read back, or whose own copy differs
//    from it (writing must be stable: read(write(m)) writes as m does);
//  - an accessor that answers outside what the model says it holds (a
//    card that is not 80 characters, a column whose data pointer is null
//    while it has bytes);
//  - a bridge that fails otherwise than for a table too large for its
//    records (their memory, or a count beyond 32 bits);
//  - a validation that fails otherwise (it gives a report for any file the
//    model reads), or a report that says more than it holds: a breach of
//    no rule, of an HDU the file lacks, without a message, more breaches
//    kept than counted, a format that gives nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "oicheck.h"
#include "oibridge.h"
#include "oimodel.h"
#include "oivalidate.h"

namespace {

void look_at_cards(const oi_hdu *h) {
  STATUS status = 0;
  for (int i = 0; i < oi_hdu_card_count(h); ++i) {
    if (std::strlen(oi_hdu_card(h, i)) != 80) oifuzz::fail("a card is not 80 characters");
    const char *key = oi_hdu_card_keyword(h, i);
    oi_hdu_card_type(h, i);
    oi_hdu_card_value(h, i);
    oi_hdu_card_comment(h, i);
    if (oi_hdu_find_key(h, key) > i) oifuzz::fail("a keyword is found after its card");
    status = 0;
    oi_hdu_key_string(h, key, &status);
    status = 0;
    oi_hdu_key_int(h, key, &status);
    status = 0;
    oi_hdu_key_double(h, key, &status);
    status = 0;
    oi_hdu_key_logical(h, key, &status);
  }
}

void look_at_columns(oi_hdu *h) {
  for (int i = 0; i < oi_table_ncols(h); ++i) {
    oi_column *c = oi_table_column(h, i);
    if (oi_table_find_column(h, oi_column_name(c)) == nullptr)
      oifuzz::fail("a column is not found by its name");
    oi_column_tform(c);
    oi_column_unit(c);
    int64_t dims[8], tnull;
    double scale, zero;
    oi_column_dims(c, dims, 8);
    oi_column_tnull(c, &tnull);
    oi_column_scaling(c, &scale, &zero);
    oi_column_keyword(c, "TDISP");
    const size_t bytes = static_cast<size_t>(oi_table_nrows(h)) * oi_column_row_bytes(c);
    if (bytes && !oi_column_data(c)) oifuzz::fail("a column with bytes has no data");
    STATUS status = 0;
    oi_column_as_double(c, &status);
    status = 0;
    oi_column_as_int64(c, &status);
    char text[32];
    const int64_t rows = oi_table_nrows(h) < 16 ? oi_table_nrows(h) : 16;
    for (int64_t r = 0; r < rows; ++r) {
      oi_column_string(c, r, text, sizeof text);
      if (oi_column_type(c) != OI_TYPE_VARLEN) continue;
      int64_t n = 0;
      status = 0;
      oi_column_varlen_cell(c, r, &n, &status);
      if (status) oifuzz::fail("a variable-length cell the reader accepted does not decode");
    }
  }
  for (oi_kind kind : {OI_KIND_TARGET, OI_KIND_ARRAY, OI_KIND_WAVELENGTH, OI_KIND_CORR})
    oi_hdu_link(h, kind);
  STATUS status = 0;
  oi_table_column_double(h, "FLUXDATA", &status);
}

void look_at(oi_file *f) {
  oi_file_revision(f);
  for (int i = 0; i < oi_file_hdu_count(f); ++i) {
    oi_hdu *h = oi_file_hdu(f, i);
    if (oi_hdu_index(h) != i) oifuzz::fail("an HDU does not know its place");
    oi_hdu_get_type(h);
    oi_hdu_kind(h);
    oi_hdu_extname(h);
    oi_hdu_extver(h);
    oi_hdu_revision(h);
    oi_hdu_bitpix(h);
    for (int a = 1; a <= oi_hdu_naxis(h); ++a) oi_hdu_axis(h, a);
    if (oi_hdu_data_size(h) && oi_hdu_get_type(h) != OI_HDU_BINTABLE && !oi_hdu_raw_data(h))
      oifuzz::fail("an HDU with data bytes has none");
    look_at_cards(h);
    look_at_columns(h);
  }
  for (int k = OI_KIND_TARGET; k <= OI_KIND_INSPOL; ++k) {
    const oi_kind kind = static_cast<oi_kind>(k);
    for (int j = 0; j < oi_file_kind_count(f, kind); ++j)
      if (oi_hdu_kind(oi_file_kind_hdu(f, kind, j)) != kind)
        oifuzz::fail("the index of kinds is wrong");
    oi_file_find(f, kind, nullptr);
    oi_file_find(f, kind, "A");
  }
  for (int i = 0; i < oi_file_note_count(f); ++i) {
    oi_file_note_id(f, i);
    oi_file_note_text(f, i);
    oi_file_note_hdu(f, i);
    oi_file_note_column(f, i);
  }
}

// Edits every table of a copy: rows kept and added, a column added and
// one removed, channels cut.  Each edit may be refused; whatever the
// edits did, the model must still write and read back.
void edit(oi_file *f) {
  for (int i = 1; i < oi_file_hdu_count(f); ++i) {
    oi_hdu *h = oi_file_hdu(f, i);
    if (oi_hdu_get_type(h) != OI_HDU_BINTABLE) continue;
    STATUS status = 0;
    const int64_t nrows = oi_table_nrows(h);
    if (nrows > 0 && nrows < (1 << 20)) {
      std::string keep(static_cast<size_t>(nrows), '\0');
      for (int64_t r = 0; r < nrows; r += 2) keep[static_cast<size_t>(r)] = 1;
      oi_table_keep_rows(h, reinterpret_cast<const unsigned char *>(keep.data()), &status);
    }
    status = 0;
    if (oi_table_nrows(h) < (1 << 20)) oi_table_set_nrows(h, oi_table_nrows(h) + 1, &status);
    status = 0;
    oi_table_add_column(h, "FUZZ_ADDED", "2E", "m", 0, &status);
    status = 0;
    if (oi_table_ncols(h) > 1) oi_table_remove_column(h, oi_table_ncols(h) - 1, &status);
    for (int c = 0; c < oi_table_ncols(h); ++c) {
      const int64_t nwave = oi_column_repeat(oi_table_column(h, c));
      if (nwave < 2 || nwave > 4096 || oi_column_type(oi_table_column(h, c)) == OI_TYPE_STRING)
        continue;
      std::string keep(static_cast<size_t>(nwave), 1);
      keep[0] = 0;
      status = 0;
      oi_table_keep_channels(h, reinterpret_cast<const unsigned char *>(keep.data()), nwave,
                             &status);
      break;
    }
  }
}

// The revision-1 view, and everything the records' users run on it.
void bridge(const oi_file *f) {
  oi_fits oi;
  std::memset(&oi, 0, sizeof oi);
  STATUS status = 0;
  oi_file_to_oi_fits(f, &oi, &status);
  if (status && status != MEMORY_ALLOCATION && status != NUM_OVERFLOW)
    oifuzz::fail("the bridge to the records failed");
  oi_breach_level (*checks[])(oi_fits *, oi_check_result *) = {
      check_unique_targets, check_targets_present, check_elements_present,
      check_flagging,       check_t3amp,           check_waveorder};
  for (auto check : checks) {
    oi_check_result result;
    check(&oi, &result);
    format_check_result(&result);
    free_check_result(&result);
  }
  format_oi_fits_summary(&oi);
  free_oi_fits(&oi);
}

// Every rule in each profile, a report that holds what it says, and both
// of its formats.
void validate(const oi_file *f) {
  for (const char *name : {"default", "strict", "lenient"}) {
    STATUS status = 0;
    oi_profile *p = oi_profile_new(name, &status);
    if (name[0] == 's') oi_profile_set_limit(p, 3);
    oi_report *r = oi_validate(f, p, &status);
    oi_profile_free(p);
    if (!r) {
      if (status != MEMORY_ALLOCATION && status != NUM_OVERFLOW)
        oifuzz::fail("the validator failed on a file the model reads");
      continue;
    }
    int64_t counted = 0;
    for (int s = OI_SEVERITY_NOTE; s <= OI_SEVERITY_NOT_FITS; ++s)
      counted += oi_report_count(r, static_cast<oi_severity>(s));
    if (oi_report_breach_count(r) > counted) oifuzz::fail("a report keeps more than it counts");
    for (int64_t i = 0; i < oi_report_breach_count(r); ++i) {
      const oi_breach *b = oi_report_breach(r, i);
      if (oi_rule_find(oi_breach_rule(b)) < 0) oifuzz::fail("a breach of no rule");
      if (oi_breach_hdu(b) < -1 || oi_breach_hdu(b) >= oi_file_hdu_count(f))
        oifuzz::fail("a breach of an HDU the file lacks");
      if (!oi_breach_message(b)) oifuzz::fail("a breach without a message");
    }
    for (int format : {OI_FORMAT_TEXT, OI_FORMAT_JSON}) {
      char *text = oi_report_format(r, format, "fuzz.fits", &status);
      if (!text && status != MEMORY_ALLOCATION) oifuzz::fail("a report that does not format");
      std::free(text);
      status = 0;
    }
    oi_report_free(r);
  }
}

std::string read_whole(const std::string &path) {
  std::string bytes;
  FILE *in = std::fopen(path.c_str(), "rb");
  if (!in) return bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
  std::fclose(in);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  oifuzz::init(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  STATUS status = 0;
  oi_file *f = oi_file_read_memory(data, size, 0, &status);
  if (status) {
    if (f) oifuzz::fail("a failed read returned a file");
    return 0;
  }
  look_at(f);
  bridge(f);
  validate(f);

  const std::string out = oifuzz::scratch("out.fits");
  const std::string again = oifuzz::scratch("again.fits");
  unlink(out.c_str());
  unlink(again.c_str());
  if (oi_file_write(f, out.c_str(), OI_WRITE_DEFAULT, &status))
    oifuzz::fail("a model that read cannot be written");
  oi_file *back = oi_file_read(out.c_str(), OI_READ_DEFAULT, &status);
  if (status) oifuzz::fail("a written file does not read back");
  if (oi_file_hdu_count(back) != oi_file_hdu_count(f))
    oifuzz::fail("a written file reads back with other HDUs");
  look_at(back);
  if (oi_file_write(back, again.c_str(), OI_WRITE_DEFAULT, &status))
    oifuzz::fail("a model read from a written file cannot be written");
  if (read_whole(out) != read_whole(again)) oifuzz::fail("writing is not stable");
  oi_file_free(back);

  oi_file *edited = oi_file_copy(f, &status);
  if (status) oifuzz::fail("a model that read cannot be copied");
  edit(edited);
  look_at(edited);
  bridge(edited);
  validate(edited);
  unlink(out.c_str());
  if (oi_file_write(edited, out.c_str(), OI_WRITE_DEFAULT, &status))
    oifuzz::fail("an edited model cannot be written");
  back = oi_file_read(out.c_str(), OI_READ_DEFAULT, &status);
  if (status) oifuzz::fail("an edited model's file does not read back");
  if (oi_file_hdu_count(back) != oi_file_hdu_count(edited))
    oifuzz::fail("an edited model's file reads back with other HDUs");
  oi_file_free(back);
  oi_file_free(edited);
  oi_file_free(f);
  unlink(out.c_str());
  unlink(again.c_str());
  return 0;
}
