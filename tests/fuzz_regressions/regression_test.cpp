// regression_test.cpp -- every input that fuzzing found to break a reader,
// read again: through read_oi_fits and, when that succeeds, a write of the
// dataset and a read of the written file; through the table readers on an
// open file; and through the file model (its cells, a write, a read of the
// written file).  Each must end in a clean status.
//
// Each file is read in a child process, so a crash is a failed test rather
// than a lost test run.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oifile.h"
#include "oimodel.h"
#include "test_support.h"

namespace {

struct Regression {
  const char *file;
  const char *what;  // what the input found
};

const std::vector<Regression> &regressions() {
  static const std::vector<Regression> all = {
      // Found by fuzz_read_tables: an OI_WAVELENGTH header whose OI_REVN
      // card reads "1" followed by 50 bytes of 0xC1.  Reading any integer
      // keyword whose value is a token of 29 or more characters that does
      // not convert makes CFITSIO 4.2 overrun a message buffer (ffc2j), and
      // the fortified C library aborts; the readers must look at the raw
      // value first.
      {"oi_revn_long_token.fits", "OI_REVN value of a long non-integer token"},
      // Found by fuzz_read_file: the same fault reached through
      // read_oi_target, the OI_TARGET table's OI_REVN card holding
      // "llll..." from column 25 to the end of the card.
      {"oi_revn_letters_in_target.fits", "OI_TARGET OI_REVN of letters"},
      // Built after the fix of the two above: the OI_ARRAY header holds a
      // valid OI_REVN and, further on, a second OI_REVN of "1" and 40 'X'.
      // A keyword search starts where the last one stopped, so a check of
      // the value followed by a second read finds the other card.
      {"oi_revn_twice.fits", "a second OI_REVN card with a long token"},
      // Found by fuzz_read_tables: an OI_ARRAY header with a second NAXIS1
      // card whose value is 65 bytes of 0xB9.  CFITSIO parsed the first;
      // the readers' own read of NAXIS1 (row length) finds the second and
      // CFITSIO aborts converting it.
      {"naxis1_twice_long_token.fits", "a second NAXIS1 card with a long token"},
      // Found by fuzz_read_tables: in an OI_TARGET header a card
      // "TFORM09 = 'PARA_ERR'" stands where TTYPE16 was, and CFITSIO takes
      // it for TFORM9, so VELTYP becomes a variable-length string column
      // ("P", then "A").  Its descriptors, read from the row bytes, claim
      // long strings, and fits_read_col copies that many bytes into the
      // reader's buffer for the cell (heap overflow).
      {"tform_turns_veltyp_variable_length.fits",
       "variable-length string column with long descriptors"},
      // Found by fuzz_read_file (a mutated real observation); rebuilt as an
      // OI_TARGET table whose TTYPE1 card is "TTYPE1  = " and 70 unquoted
      // '@'.  CFITSIO 4.2 copies such a column name into its 70-byte field
      // with strcpy while it parses the header (ffgtbp), on the first move
      // to that HDU, and the fortified C library aborts: the readers must
      // look at a header before CFITSIO parses it.
      {"ttype_unquoted_fills_card.fits", "unquoted TTYPE value filling its card"},
      // Found by fuzz_read_file (a mutated real observation): an extension
      // header whose GCOUNT card is overwritten with binary bytes, cut to
      // its first seven cards here.  CFITSIO 4.2 then goes on with an unset
      // value while it parses the header; in the fuzz build it asked for a
      // gigabyte.  Only valgrind sees it reliably (fuzz_regression_tests_
      // valgrind): the readers must refuse the header before CFITSIO
      // parses it.
      {"gcount_card_of_binary_bytes.fits",
       "mandatory card of binary bytes: CFITSIO reads an unset value"},
      // Found by fuzz_read_file: a 15987-byte file (not whole blocks) whose
      // last, partial block holds "TTYPE11 = " and 70 bytes of 0xFF.
      // CFITSIO parses the cards of a partial last block; a look at the
      // header that reads whole blocks stops short of it.
      {"ttype_in_partial_last_block.fits",
       "unquoted TTYPE value in a block the file holds only in part"},
      // The shape the fuzzer first found, rebuilt: the value starts right
      // after the '=' in column 9, 70 unquoted '@' and one blank.  CFITSIO
      // aborts on any unquoted TTYPE value of 70 characters or more, up to
      // a '/' or the end of the card, wherever it starts.
      {"ttype_unquoted_after_equals.fits",
       "unquoted TTYPE value starting next to the '='"},
      // Found by fuzz_model: an OI_TARGET whose TARGET column is '0A' (no
      // characters), with a row.  The model asked strnlen for the text of
      // a cell of no bytes in a column that holds no memory (UBSan: null
      // passed where the C library forbids it).
      {"model_string_column_of_no_width.fits", "a string column of width 0"},
      // Built (tests/support/fits_builder.h): OI_TARGET, then an OI_ARRAY
      // header whose TFIELDS reads 13000000.  CFITSIO allocated about 2 GB
      // of column descriptions while the HDU index was built; the header
      // screen now refuses a TFIELDS beyond 999.
      {"tfields_13_million.fits", "TFIELDS far beyond the standard's 999"},
      // Built the same way, with NAXIS1 = -5 in the OI_ARRAY header:
      // CFITSIO read memory it never set while parsing it (valgrind, in
      // ffgext).
      {"naxis1_negative.fits", "negative NAXIS1"},
      // Built: OI_TARGET, then the OI_ARRAY and OI_WAVELENGTH headers
      // without END cards, then 3000 blanks, so the file ends inside a
      // block.  CFITSIO's buffer of such a block holds what it held before
      // beyond the file's end; the look at the header once refused it and
      // then let it pass, and the whole-file read decoded OI_ARRAY for ever.
      {"headers_without_end_then_blank_text.fits",
       "headers without END, blank text cut inside a block"},
      // Built: OI_TARGET, OI_WAVELENGTH and an OI_T3 of three rows, cut in
      // the middle of its second row, inside the file's last block.  Read
      // as a whole table with rows of zeros (status 0) before the tables'
      // extents were compared with the file's size.
      {"t3_cut_inside_last_block.fits", "a table cut inside the last block"},
      // Built: an OI_TARGET whose TARGET column is stored as complex ('C')
      // with TDISP2 = 'F1073741824.2', a width CFITSIO turns negative;
      // showing the number as text overran CFITSIO's buffer and the
      // reader's (11.5 KB, as found).
      {"tdisp_width_wraps_on_complex.fits", "display width that wraps negative"},
      // Built: OI_ARRAY's TEL_NAME stored as a double with TDISP1 =
      // 'I2147483647': every cell took seconds and about 2 GB.
      {"tdisp_integer_width_2p31.fits", "display width of 2^31 - 1"},
      // Built: an OI_VIS2 whose VIS2ERR holds 4 values a row against
      // VIS2DATA's 3; read as success with VIS2ERR cut to 3 values.
      {"vis2err_longer_than_vis2data.fits", "per-channel column of another length"},
      // Found by fuzz_read_tables (a seed's OI_ARRAY with one bit
      // changed), rebuilt: OI_REVN = "(                  1", whose value
      // does not parse, and a later OI_REVN of "1" and 40 'X'.  The look
      // at the first card's value failed and left the keyword search past
      // it, so the conversion found the second card and CFITSIO aborted.
      {"oi_revn_unparsed_then_long_token.fits",
       "an unparsed OI_REVN, then one of a long token"},
  };
  return all;
}

// The status of every read of `path`, packed as the child's report.
struct Outcome {
  STATUS whole = 0;      // read_oi_fits
  STATUS written = 0;    // write_oi_fits of what was read (if read)
  STATUS reread = 0;     // read_oi_fits of the written file (if written)
  STATUS tables = 0;     // the first failing table reader, or 0
  STATUS model = 0;      // oi_file_read
  STATUS modelWritten = 0;  // oi_file_write of the model (if read)
  STATUS modelReread = 0;   // oi_file_read of the written file (if written)
};

// Every accessor of the model that reads cells, over every column.
void look_at_model(oi_file *f) {
  for (int i = 0; i < oi_file_hdu_count(f); ++i) {
    oi_hdu *h = oi_file_hdu(f, i);
    for (int k = 0; k < oi_table_ncols(h); ++k) {
      oi_column *c = oi_table_column(h, k);
      STATUS s = 0;
      oi_column_as_double(c, &s);
      s = 0;
      oi_column_as_int64(c, &s);
      char text[80];
      for (int64_t r = 0; r < oi_table_nrows(h) && r < 100; ++r) {
        oi_column_string(c, r, text, sizeof text);
        int64_t n;
        s = 0;
        oi_column_varlen_cell(c, r, &n, &s);
      }
    }
  }
}

template <class Table>
STATUS next_reads(fitsfile *fptr, STATUS (*next)(fitsfile *, Table *, STATUS *),
                  void (*release)(Table *)) {
  int hdutype;
  STATUS status = 0;
  fits_movabs_hdu(fptr, 1, &hdutype, &status);
  while (status == 0) {
    Table table;
    std::memset(&table, 0, sizeof table);
    next(fptr, &table, &status);
    if (status == END_OF_FILE) return 0;
    release(&table);
  }
  return status;
}

Outcome read_everything(const std::string &path, const std::string &out) {
  oi_hush_errors = 1;
  Outcome o;
  oi_fits oi;
  std::memset(&oi, 0, sizeof oi);
  read_oi_fits(path.c_str(), &oi, &o.whole);
  if (o.whole == 0) {
    write_oi_fits(out.c_str(), oi, &o.written);
    if (o.written == 0) {
      oi_fits back;
      std::memset(&back, 0, sizeof back);
      read_oi_fits(out.c_str(), &back, &o.reread);
      if (back.arrayHash) free_oi_fits(&back);
    }
  }
  if (oi.arrayHash) free_oi_fits(&oi);

  oi_file *model = oi_file_read(path.c_str(), 0, &o.model);
  if (model) {
    look_at_model(model);
    const std::string copy = out + ".model";
    oi_file_write(model, copy.c_str(), 0, &o.modelWritten);
    if (o.modelWritten == 0) oi_file_free(oi_file_read(copy.c_str(), 0, &o.modelReread));
    oi_file_free(model);
  }

  fitsfile *fptr = nullptr;
  STATUS status = 0;
  fits_open_file(&fptr, path.c_str(), READONLY, &status);
  if (status == 0) {
    oi_target targets;
    std::memset(&targets, 0, sizeof targets);
    STATUS s = 0;
    read_oi_target(fptr, &targets, &s);
    free_oi_target(&targets);
    STATUS results[] = {
        s == BAD_HDU_NUM ? 0 : s,  // no OI_TARGET is a clean answer too
        next_reads(fptr, read_next_oi_array, free_oi_array),
        next_reads(fptr, read_next_oi_wavelength, free_oi_wavelength),
        next_reads(fptr, read_next_oi_vis, free_oi_vis),
        next_reads(fptr, read_next_oi_vis2, free_oi_vis2),
        next_reads(fptr, read_next_oi_t3, free_oi_t3)};
    for (STATUS r : results)
      if (r && !o.tables) o.tables = r;
    status = 0;
    fits_close_file(fptr, &status);
  }
  return o;
}

// Runs read_everything in a child.  False when the child did not come
// back with its report and a clean exit (it crashed, was killed, or
// valgrind found an error in it); *pWait then holds its wait status.
bool in_child(const std::string &path, const std::string &out, Outcome *pOut,
              int *pWait) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Outcome o = read_everything(path, out);
    const bool sent = write(fds[1], &o, sizeof o) == sizeof o;
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  const bool got = read(fds[0], pOut, sizeof *pOut) == sizeof *pOut;
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  *pWait = wstatus;
  return got && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

// Test names and messages show the input's file name.
void PrintTo(const Regression &r, std::ostream *os) { *os << r.file; }

class FuzzRegression : public testing::TestWithParam<Regression> {};

TEST_P(FuzzRegression, ReadsToACleanStatus) {
  const Regression &r = GetParam();
  SCOPED_TRACE(r.what);
  const std::string path = std::string(OI_REGRESSION_DIR) + "/" + r.file;
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;
  oitest::TempDir dir;
  Outcome o;
  int wait = 0;
  if (!in_child(path, dir.file("written.fits"), &o, &wait)) {
    if (WIFSIGNALED(wait))
      FAIL() << r.file << " crashed the reader (signal " << WTERMSIG(wait) << ")";
    FAIL() << r.file << ": the reading process exited with "
           << WEXITSTATUS(wait) << " (under valgrind: a memory error)";
  }
  // END_OF_FILE only ever means "no further table" to a sequential
  // reader's caller; out of a whole-file read it would hide a table.
  EXPECT_NE(o.whole, END_OF_FILE);
  EXPECT_NE(o.tables, END_OF_FILE);
  if (o.whole == 0) {
    EXPECT_EQ(o.tables, 0) << "the table readers fail where the whole read did not";
    if (o.written == 0) EXPECT_EQ(o.reread, 0) << "the written file does not read";
  }
  if (o.model == 0) {
    EXPECT_EQ(o.modelWritten, 0) << "a model that read cannot be written";
    EXPECT_EQ(o.modelReread, 0) << "the model's written file does not read";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(regressions()),
                         [](const testing::TestParamInfo<Regression> &info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

// Every file in inputs/ has its entry above, saying what it found.
TEST(FuzzRegressionInputs, EveryInputIsDescribed) {
  std::set<std::string> described;
  for (const Regression &r : regressions()) described.insert(r.file);
  DIR *d = opendir(OI_REGRESSION_DIR);
  ASSERT_NE(d, nullptr);
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == '.') continue;
    EXPECT_TRUE(described.count(name)) << name << " has no entry in regressions()";
  }
  closedir(d);
}

}  // namespace
