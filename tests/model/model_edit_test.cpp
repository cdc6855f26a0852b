// model_edit_test.cpp -- building and editing files: OI tables made from
// nothing, columns added and removed (their cards renumbered), rows and
// channels kept, keywords set and removed, HDUs added, copied and removed.
// Each edited file is written and read back by astropy; an edit that
// cannot be made whole fails with a status and changes nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fits_builder.h"
#include "hostile_cases.h"
#include "model_support.h"

namespace {

using oimt::File;

// Gives a file that already holds its primary HDU, so the first table added becomes HDU 1. The
// status is tested with EXPECT because ASSERT can only be used in a function that returns void.
File new_file() {
  STATUS status = 0;
  File f(oi_file_new(&status));
  EXPECT_EQ(status, 0);
  return f;
}

// Returns an empty string when the write works and astropy finds the expressions true, and
// otherwise a text saying what went wrong, so callers compare with "" and a failure prints its
// reason. The file stays in the directory as edited.fits, and some tests read it again after this
// call.
std::string write_and_check(const oi_file *f, const oitest::TempDir &dir,
                            const std::vector<std::string> &exprs) {
  const std::string out = dir.file("edited.fits");
  // A test may call this several times with one directory. Removing the earlier output first means
  // the check can only see what this call wrote; when there is no such file, remove fails and its
  // result is ignored.
  std::remove(out.c_str());
  STATUS status = 0;
  if (oi_file_write(f, out.c_str(), 0, &status)) return "write failed";
  return oimt::astropy_check(out, exprs);
}

// The cards of an HDU that are column keywords, as "KEYWORD=value".
std::vector<std::string> column_cards(const oi_hdu *h) {
  std::vector<std::string> out;
  for (int i = 0; i < oi_hdu_card_count(h); ++i) {
    const std::string k = oi_hdu_card_keyword(h, i);
    // A column keyword here starts with T, is longer than five characters and ends in a digit, so
    // TTYPE1 and TDISP2 are taken and THEAP is not. The cards come out in header order, so
    // comparing the list tests their places as well as their numbers.
    if (k.size() > 5 && k[0] == 'T' && k != "TFIELDS" && std::isdigit(k.back()))
      out.push_back(k + "=" + oi_hdu_card_value(h, i));
  }
  return out;
}

// Makes each kind of OI table in revision 2 and lets astropy and fitsverify judge the result, then
// does the same on a small scale for revision 1, where some kinds must be refused.
TEST(ModelEdit, EveryOiTableFromNothing) {
  File f = new_file();
  STATUS status = 0;
  const oi_kind kinds[] = {OI_KIND_TARGET, OI_KIND_ARRAY, OI_KIND_WAVELENGTH,
                           OI_KIND_VIS,    OI_KIND_VIS2,  OI_KIND_T3,
                           OI_KIND_FLUX,   OI_KIND_CORR,  OI_KIND_INSPOL};
  for (oi_kind kind : kinds) {
    // The numbers are the OIFITS revision, the rows and the channels, and -1 puts the table at the
    // end of the file. Two rows and three channels give VISAMP the shape (2, 3) that is checked
    // below.
    oi_hdu *h = oi_file_add_oi_table(f.get(), kind, 2, 2, 3, -1, &status);
    ASSERT_EQ(status, 0) << kind;
    EXPECT_EQ(oi_hdu_kind(h), kind);
    EXPECT_EQ(oi_table_nrows(h), 2);
    // The key is looked for first because setting a missing keyword would add it, and tables that
    // have no DATE-OBS should stay without one.
    if (oi_hdu_find_key(h, "DATE-OBS") >= 0)
      oi_hdu_set_key_string(h, "DATE-OBS", "2024-01-02", nullptr, &status);
  }
  EXPECT_EQ(oi_file_revision(f.get()), 2);
  oitest::TempDir dir;
  // The revision asked for is that of the file format, not each table's OI_REVN: the six tables
  // known from revision 1 are at 2, while OI_FLUX, OI_CORR and OI_INSPOL are at 1. JXX has an item
  // size of 8 because a single-precision complex number is two 4-byte floats.
  EXPECT_EQ(write_and_check(f.get(), dir,
                            {"[x.name for x in h[1:]] == ['OI_TARGET', 'OI_ARRAY', "
                             "'OI_WAVELENGTH', 'OI_VIS', 'OI_VIS2', 'OI_T3', 'OI_FLUX', "
                             "'OI_CORR', 'OI_INSPOL']",
                             "[x.header['OI_REVN'] for x in h[1:]] == [2] * 6 + [1] * 3",
                             "h['OI_VIS'].data['VISAMP'].shape == (2, 3)",
                             "h['OI_VIS'].columns['VISPHI'].unit == 'deg'",
                             "h['OI_VIS'].header['ARRNAME'] == ''",
                             "'CORRNAME' not in h['OI_VIS'].header",
                             "'VISREFMAP' not in h['OI_VIS'].columns.names",
                             "h['OI_T3'].data['STA_INDEX'].shape == (2, 3)",
                             "h['OI_INSPOL'].data['JXX'].dtype.kind == 'c'",
                             "h['OI_INSPOL'].data['JXX'].dtype.itemsize == 8",
                             "h['OI_INSPOL'].columns['INSNAME'].format == '70A'",
                             "h['OI_FLUX'].columns.names[:4] == ['TARGET_ID', 'MJD', "
                             "'INT_TIME', 'FLUXDATA']",
                             "h['OI_CORR'].header['NDATA'] == 0",
                             "not h['OI_VIS'].data['FLAG'].any()"}),
            "");
  // This reads the edited.fits that the check above left in the directory, so it has to come after
  // it. The fixture serves as the reference: only findings that it does not give itself count
  // against the new file.
  EXPECT_EQ(oimt::new_findings(oitest::fixture("md_no_target.fits"), dir.file("edited.fits")), "");

  // Revision 1 has six tables, with their revision-1 columns.
  File r1 = new_file();
  // Revision 1, one row, two channels. The link between the revision asked for and the columns and
  // keywords made is what the next checks look at.
  oi_hdu *vis = oi_file_add_oi_table(r1.get(), OI_KIND_VIS, 1, 1, 2, -1, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(oi_hdu_revision(vis), 1);
  EXPECT_EQ(oi_hdu_find_key(vis, "ARRNAME"), -1) << "optional in revision 1";
  oimt::Hushed hush;
  for (oi_kind kind : {OI_KIND_FLUX, OI_KIND_CORR, OI_KIND_INSPOL, OI_KIND_NONE}) {
    // A refused call leaves its error code in status, so it is cleared before each call; otherwise
    // a later kind could seem refused only because an earlier one was.
    status = 0;
    EXPECT_EQ(oi_file_add_oi_table(r1.get(), kind, 1, 1, 2, -1, &status), nullptr);
    EXPECT_EQ(status, BAD_OPTION);
  }
  // The two are the primary HDU and the OI_VIS table added above.
  EXPECT_EQ(oi_file_hdu_count(r1.get()), 2) << "a refused table leaves nothing behind";
}

// A table of three columns A (D, unit m), B (2J, TDISP I5), C (L).
oi_hdu *three_columns(oi_file *f) {
  STATUS status = 0;
  // Two rows. The tests that use this table rely on its order A, B, C at indices 0, 1, 2 and on a
  // row of 8 + 8 + 1 = 17 bytes.
  oi_hdu *t = oi_file_add_table(f, "THREE", 2, -1, &status);
  oi_table_add_column(t, "A", "D", "m", -1, &status);
  oi_table_add_column(t, "B", "2J", nullptr, -1, &status);
  oi_table_add_column(t, "C", "L", nullptr, -1, &status);
  oi_hdu_set_key_string(t, "TDISP2", "I5", nullptr, &status);
  EXPECT_EQ(status, 0);
  double *a = static_cast<double *>(oi_column_data_mut(oi_table_column(t, 0)));
  a[0] = 1.5;
  a[1] = -2.5;
  int32_t *b = static_cast<int32_t *>(oi_column_data_mut(oi_table_column(t, 1)));
  // Values lie row after row, two to a row, so 10 and 11 belong to row 0 and 12 and 13 to row 1,
  // which astropy shows as [[10, 11], [12, 13]].
  for (int i = 0; i < 4; ++i) b[i] = 10 + i;
  // A logical takes one byte per element in memory, with 1 for true. Index 1 is row 1, so C reads
  // False, True.
  static_cast<unsigned char *>(oi_column_data_mut(oi_table_column(t, 2)))[1] = 1;
  return t;
}

// One table goes through an insertion, a removal, changes of name, unit and shape, and then a list
// of refused edits. Each stage starts from the state the one before it left, so their order
// matters.
TEST(ModelEdit, ColumnsAddedAndRemovedRenumberTheirCards) {
  File f = new_file();
  oi_hdu *t = three_columns(f.get());
  STATUS status = 0;
  // Taken before the insertion on purpose: the same handle must still be column C when its index
  // has gone from 2 to 3.
  oi_column *c = oi_table_column(t, 2);
  // In the middle: the columns after it move up one number, cards and all.
  oi_column *mid = oi_table_add_column(t, "MID", "3E", "s", 1, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(oi_table_column(t, 1), mid);
  EXPECT_EQ(oi_table_column(t, 3), c) << "handles of other columns stay valid";
  // The row width is the sum of the columns: 8 for A (D), 12 for MID (3E), 8 for B (2J) and 1 for
  // C (L), 29 bytes in all.
  EXPECT_EQ(oi_hdu_key_int(t, "NAXIS1", &status), 8 + 12 + 8 + 1);
  EXPECT_EQ(oi_hdu_key_int(t, "TFIELDS", &status), 4);
  EXPECT_STREQ(oi_column_keyword(oi_table_find_column(t, "B"), "TDISP"), "I5");
  // Renumbered cards keep their places in the header and only their numbers change, while the
  // cards of the new column go to the end. So TTYPE3=B comes right after TUNIT1=m, and TTYPE2=MID
  // comes last but two.
  EXPECT_EQ(column_cards(t),
            (std::vector<std::string>{"TTYPE1=A", "TFORM1=D", "TUNIT1=m", "TTYPE3=B",
                                      "TFORM3=2J", "TTYPE4=C", "TFORM4=L", "TDISP3=I5",
                                      "TTYPE2=MID", "TFORM2=3E", "TUNIT2=s"}));
  oitest::TempDir dir;
  EXPECT_EQ(write_and_check(f.get(), dir,
                            {"h[1].columns.names == ['A', 'MID', 'B', 'C']",
                             "list(h[1].data['A']) == [1.5, -2.5]",
                             "h[1].data['B'].tolist() == [[10, 11], [12, 13]]",
                             "h[1].columns['B'].disp == 'I5'",
                             "h[1].columns['MID'].unit == 's'",
                             "h[1].data['C'].tolist() == [False, True]",
                             "not h[1].data['MID'].any()"}),
            "");

  // Removing A: its cards go, the others move down one number.
  ASSERT_EQ(oi_table_remove_column(t, 0, &status), 0);
  // With A gone, MID goes from 2 to 1, B from 3 to 2 and C from 4 to 3, and TDISP3 becomes TDISP2
  // again along with B. The cards of MID are still last, since removal does not sort the header by
  // column.
  EXPECT_EQ(column_cards(t),
            (std::vector<std::string>{"TTYPE2=B", "TFORM2=2J", "TTYPE3=C", "TFORM3=L",
                                      "TDISP2=I5", "TTYPE1=MID", "TFORM1=3E", "TUNIT1=s"}));
  EXPECT_EQ(write_and_check(f.get(), dir,
                            {"h[1].columns.names == ['MID', 'B', 'C']",
                             "h[1].header['NAXIS1'] == 12 + 8 + 1",
                             "h[1].columns['B'].disp == 'I5'",
                             "h[1].data['B'].tolist() == [[10, 11], [12, 13]]"}),
            "");

  // Unit, name and shape; then what is refused.
  oi_column *b = oi_table_find_column(t, "B");
  // The product of the dimensions has to equal the element count of the column: 2 x 1 fits the two
  // elements of B. The shape {3, 2} further down makes 6 against the 3 elements of MID and is
  // refused.
  const int64_t dims[] = {2, 1};
  EXPECT_EQ(oi_column_set_unit(b, "deg", &status), 0);
  EXPECT_EQ(oi_column_set_name(b, "BETA", &status), 0);
  // A new column has no TDIM card, and a change of name or unit does not bring one; only setting
  // the dimensions does.
  EXPECT_EQ(oi_column_has_tdim(b), 0);
  EXPECT_EQ(oi_column_set_dims(b, dims, 2, &status), 0);
  EXPECT_EQ(oi_column_has_tdim(b), 1);
  // A null unit removes the card instead of leaving an empty one. MID is column 1 by now, so
  // TUNIT1 is the card that must be missing from the file.
  EXPECT_EQ(oi_column_set_unit(mid, nullptr, &status), 0);
  EXPECT_EQ(write_and_check(f.get(), dir,
                            {"h[1].columns['BETA'].unit == 'deg'", "h[1].columns['BETA'].dim == '(2,1)'",
                             "h[1].columns['MID'].unit is None", "'TUNIT1' not in h[1].header"}),
            "");
  oimt::Hushed hush;
  // Each edit is a plain function pointer, which only a lambda without captures can become, so the
  // file, the table and the status are passed as arguments.
  struct Refused {
    const char *what;
    STATUS expected;
    void (*edit)(oi_file *, oi_hdu *, STATUS *);
  };
  // The cases are written for the table as it now stands: MID, BETA, C. "beta" clashes with BETA
  // because column names are compared without regard to case, position 9 is beyond the end, and
  // index 3 is one past the last column.
  const Refused refused[] = {
      {"a duplicate name", COL_NOT_UNIQUE,
       [](oi_file *, oi_hdu *h, STATUS *s) { oi_table_add_column(h, "beta", "D", nullptr, -1, s); }},
      {"a rename to a taken name", COL_NOT_UNIQUE,
       [](oi_file *, oi_hdu *h, STATUS *s) { oi_column_set_name(oi_table_column(h, 0), "C", s); }},
      {"an unknown TFORM letter", BAD_TFORM_DTYPE,
       [](oi_file *, oi_hdu *h, STATUS *s) { oi_table_add_column(h, "Z", "3Z", nullptr, -1, s); }},
      {"text after a TFORM", BAD_TFORM,
       [](oi_file *, oi_hdu *h, STATUS *s) { oi_table_add_column(h, "Z", "3D4", nullptr, -1, s); }},
      {"a position past the end", BAD_COL_NUM,
       [](oi_file *, oi_hdu *h, STATUS *s) { oi_table_add_column(h, "Z", "D", nullptr, 9, s); }},
      {"a shape of the wrong size", BAD_TDIM,
       [](oi_file *, oi_hdu *h, STATUS *s) {
         // Six elements asked of MID, which holds three in each row.
         const int64_t d[] = {3, 2};
         oi_column_set_dims(oi_table_column(h, 0), d, 2, s);
       }},
      {"removing a column that is not there", BAD_COL_NUM,
       [](oi_file *, oi_hdu *h, STATUS *s) { oi_table_remove_column(h, 3, s); }},
      {"a column of the primary HDU", NOT_BTABLE,
       [](oi_file *file, oi_hdu *, STATUS *s) {
         // HDU 0 is the primary HDU, which has no columns to add to.
         oi_table_add_column(oi_file_hdu(file, 0), "Z", "D", nullptr, -1, s);
       }},
      {"a unit of control characters", BAD_KEYCHAR,
       [](oi_file *, oi_hdu *h, STATUS *s) { oi_column_set_unit(oi_table_column(h, 0), "m\n", s); }},
  };
  // The cases share one table, so a refusal that changed something would upset the cases after it
  // as well. The cards and the column count are therefore compared after each one.
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.what);
    const std::vector<std::string> before = column_cards(t);
    status = 0;
    r.edit(f.get(), t, &status);
    EXPECT_EQ(status, r.expected);
    EXPECT_EQ(column_cards(t), before);
    EXPECT_EQ(oi_table_ncols(t), 3);
  }
}

// A column of no characters ("0A") has no block: the empty text is its
// only value (writing it went through a null pointer before).
TEST(ModelEdit, TextOfAColumnOfNoCharacters) {
  File f = new_file();
  oi_hdu *t = three_columns(f.get());
  STATUS status = 0;
  // A repeat count of zero is allowed in FITS: the column has a name and a number but takes no
  // bytes in the row.
  oi_column *c = oi_table_add_column(t, "NONE", "0A", nullptr, -1, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(oi_column_set_string(c, 1, "", &status), 0);
  // The buffer starts as "x", so reading back "" shows that the terminator was really written and
  // not merely that a length of 0 was returned.
  char text[4] = "x";
  EXPECT_EQ(oi_column_string(c, 1, text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  oimt::Hushed hush;
  // One character is already more than the width of zero. The text is refused as too long and not
  // cut short.
  EXPECT_EQ(oi_column_set_string(c, 1, "a", &status), NUM_OVERFLOW);
}

// Takes a table with fixed and variable-length columns through keeping, growing and shrinking its
// rows, and looks at the written file as well as at the model in memory.
TEST(ModelEdit, RowsKeptGrownAndShrunk) {
  STATUS status = 0;
  File f = oimt::read(oitest::fixture("md_types.fits"), &status);
  ASSERT_EQ(status, 0);
  oi_hdu *t = oi_file_hdu(f.get(), 1);
  // Keep rows 1 and 3: the odd logical byte of row 3 moves with its row,
  // the variable-length cells keep their arrays.
  const unsigned char keep[] = {1, 0, 1};
  // The mask has one byte per row, and a nonzero byte keeps the row. Rows 0 and 2 remain and close
  // up, so the old row 2 is read as row 1 below.
  ASSERT_EQ(oi_table_keep_rows(t, keep, &status), 0);
  EXPECT_EQ(oi_table_nrows(t), 2);
  EXPECT_EQ(oi_hdu_key_int(t, "NAXIS2", &status), 2);
  oitest::TempDir dir;
  const std::string out = dir.file("rows.fits");
  ASSERT_EQ(oi_file_write(f.get(), out.c_str(), 0, &status), 0);
  EXPECT_EQ(oimt::astropy_check(out, {"h[1].data['NAME'].tolist() == ['alpha', '12345678']",
                                      "h[1].data['VARJ'][1].tolist() == [-1, -2, -3]",
                                      "h[1].data['VARD'][0].tolist() == [1.0, 2.0, 3.0]",
                                      "h[1].data['FLAGS'].tolist() == [[True, False, True], "
                                      "[True, False, False]]",
                                      "h[1].data['USHORT'].tolist() == [0, 65535]"}),
            "");
  File back = oimt::read(out, &status);
  ASSERT_EQ(status, 0);
  // The note arises from the one odd logical byte, so finding it again after a write and a read
  // shows that the byte was neither turned into a plain false nor lost.
  ASSERT_EQ(oi_file_note_count(back.get()), 1);
  EXPECT_STREQ(oi_file_note_id(back.get(), 0), "LOGICAL_VALUE") << "the raw byte was kept";

  // Grown rows are zero-filled; shrinking drops the last.
  ASSERT_EQ(oi_table_set_nrows(t, 4, &status), 0);
  // Index 3 is the last of the four rows, one of the two that growing from 2 to 4 added.
  EXPECT_EQ(static_cast<const int32_t *>(oi_column_data(oi_table_find_column(t, "INT")))[3], 0);
  ASSERT_EQ(oi_table_set_nrows(t, 1, &status), 0);
  // The same path was written earlier in this test, so the old file is removed before the second
  // write.
  std::remove(out.c_str());
  ASSERT_EQ(oi_file_write(f.get(), out.c_str(), 0, &status), 0);
  // PCOUNT counts the bytes after the rows. The one row left still has an array in VARD, so the
  // heap may not vanish with the dropped rows.
  EXPECT_EQ(oimt::astropy_check(out, {"len(h[1].data) == 1", "h[1].data['BYTE'][0] == 7",
                                      "h[1].header['PCOUNT'] > 0"}),
            "");
  oimt::Hushed hush;
  status = 0;
  // The status is set to 0 between these calls so that each code is the answer to its own call.
  EXPECT_EQ(oi_table_set_nrows(t, -1, &status), BAD_ROW_NUM);
  status = 0;
  EXPECT_EQ(oi_table_keep_rows(oi_file_hdu(f.get(), 2), keep, &status), NOT_BTABLE);
}

// Builds a table with variable-length columns cell by cell, mostly from cells of another file. It
// tests how the heap and the maximum in TFORM follow as cells are set, replaced or left empty.
TEST(ModelEdit, VariableLengthCellsCopiedBetweenTables) {
  STATUS status = 0;
  File src = oimt::read(oitest::fixture("md_types.fits"), &status);
  ASSERT_EQ(status, 0);
  // This column belongs to src, so src has to stay alive until the loop below has copied the
  // cells.
  oi_column *vard = oi_table_find_column(oi_file_hdu(src.get(), 1), "VARD");
  File f = new_file();
  oi_hdu *t = oi_file_add_table(f.get(), "MERGED", 4, -1, &status);
  // P marks a cell that is a descriptor with 32-bit fields and Q one with 64-bit fields. The (1)
  // is the longest array declared so far, and it is put too low here to see it grow.
  oi_column *copy = oi_table_add_column(t, "VARD", "PD(1)", nullptr, -1, &status);
  oi_column *flags = oi_table_add_column(t, "FLAGS", "QL", nullptr, -1, &status);
  ASSERT_EQ(status, 0);
  // Rows 0..2 from the source, row 3 a cell of its own; row 0 set twice.
  const double mine[] = {-1.5, 2.5};
  // Row 0 gets two values here and is overwritten with three in the loop. The check for [1, 2, 3]
  // shows that the second setting replaces the first and does not add to it.
  ASSERT_EQ(oi_column_set_varlen_cell(copy, 0, mine, 2, &status), 0);
  for (int r = 0; r < 3; ++r) {
    // The call gives back the number of elements through n. Row 1 of the source is empty, so a
    // cell of length 0 goes through the same path as the others.
    int64_t n = 0;
    const void *cell = oi_column_varlen_cell(vard, r, &n, &status);
    ASSERT_EQ(oi_column_set_varlen_cell(copy, r, cell, n, &status), 0);
  }
  ASSERT_EQ(oi_column_set_varlen_cell(copy, 3, mine, 2, &status), 0);
  // Any nonzero byte stands for true when logicals are given as a cell: the 7 is written as T,
  // just like the 1.
  const unsigned char truth[] = {1, 0, 7};
  ASSERT_EQ(oi_column_set_varlen_cell(flags, 2, truth, 3, &status), 0);
  // The declared maximum is the longest cell set, here the three values of row 0. The repeat count
  // of 1 is written out too, although the column was made with plain "PD".
  EXPECT_STREQ(oi_column_tform(copy), "1PD(3)") << "the maximum grew";
  oitest::TempDir dir;
  // Row 0 of FLAGS was never set and must read as an array of length 0.
  EXPECT_EQ(write_and_check(f.get(), dir,
                            {"[list(x) for x in h[1].data['VARD']] == "
                             "[[1, 2, 3], [], [4.5], [-1.5, 2.5]]",
                             // astropy shows a heap of logicals as its bytes
                             "h[1].data['FLAGS'][2].tolist() == [ord('T'), ord('F'), ord('T')]",
                             "len(h[1].data['FLAGS'][0]) == 0"}),
            "");
  EXPECT_EQ(oimt::new_findings(oitest::fixture("md_no_target.fits"), dir.file("edited.fits")), "");
  oimt::Hushed hush;
  status = 0;
  // The table has rows 0 to 3, so row 4 is the first one outside it.
  EXPECT_EQ(oi_column_set_varlen_cell(copy, 4, mine, 2, &status), BAD_ROW_NUM);
  status = 0;
  // INT is a column of fixed length and has no descriptors that could point to a cell.
  EXPECT_EQ(oi_column_set_varlen_cell(oi_table_find_column(oi_file_hdu(src.get(), 1), "INT"), 0,
                                      mine, 1, &status),
            NOT_VARI_LEN);
}

// The bytes between the rows and THEAP stay between them when the rows
// change, and the arrays stay where THEAP says the heap begins.
TEST(ModelEdit, TheGapBeforeTheHeapMovesWithTheRows) {
  // Two rows of 12 bytes, a gap of 16 and a heap of 24 bytes, enough for three doubles. The first
  // pair is two values at heap offset 8, read below as 1.0 and 2.0, and the second is one value at
  // offset 0, read as 0.0.
  const std::string bytes = oifx::file_bytes({oimt::heap_table({{2, 8}, {1, 0}}, 24, 16)});
  STATUS status = 0;
  File f(oi_file_read_memory(bytes.data(), bytes.size(), 0, &status));
  ASSERT_EQ(status, 0);
  // Before any edit the model has to give back the very same bytes, so whatever differs later
  // comes from the edit. EXPECT_TRUE keeps a failure from printing the binary content.
  EXPECT_TRUE(oimt::serialise(f.get(), &status) == bytes);
  oi_hdu *h = oi_file_hdu(f.get(), 1);
  ASSERT_EQ(oi_table_set_nrows(h, 5, &status), 0);
  // THEAP counts from the start of the rows, so it grows with them: 5 x 12 + 16 = 76, where two
  // rows gave 40. PCOUNT covers only the gap and the heap and stays at 16 + 24 = 40.
  EXPECT_EQ(oi_hdu_key_int(h, "THEAP", &status), 5 * 12 + 16);
  EXPECT_EQ(oi_hdu_key_int(h, "PCOUNT", &status), 16 + 24);
  oitest::TempDir dir;
  // Descriptor offsets count from the start of the heap, so they stay right as long as THEAP does.
  // Row 4 is new, and its zeroed descriptor means an empty array.
  EXPECT_EQ(write_and_check(f.get(), dir,
                            {"h[1].data['VAR'][0].tolist() == [1.0, 2.0]",
                             "h[1].data['VAR'][1].tolist() == [0.0]",
                             "len(h[1].data['VAR'][4]) == 0", "h[1].header['THEAP'] == 76"}),
            "");
}

// Found by fuzz_model: a structural card whose comment holds a byte above
// ASCII (tolerated on reading) was remade empty when an edit changed its
// value, and the model wrote a header with a card of no characters.
TEST(ModelEdit, StructuralCardsWithCommentsAboveAscii) {
  // A hexadecimal escape runs on for as long as hexadecimal digits follow. It ends after \xe9 here
  // because "o" is not one; a letter from a to f in that place would become part of the number.
  oifx::Table t = oifx::wavelength_table("I", 2);
  t.override_card("NAXIS2", "2 / r\xe9ows");
  const std::string bytes = oifx::file_bytes({t});
  STATUS status = 0;
  File f(oi_file_read_memory(bytes.data(), bytes.size(), 0, &status));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(oi_file_note_count(f.get()), 1);
  EXPECT_STREQ(oi_file_note_id(f.get(), 0), "HEADER_NOT_ASCII");
  oi_hdu *h = oi_file_hdu(f.get(), 1);
  // Changing the rows makes the model rewrite NAXIS2, which is the card with the odd comment.
  ASSERT_EQ(oi_table_set_nrows(h, 3, &status), 0);
  // NAXIS2 follows from the rows and cannot be set as a keyword, not even to the value it already
  // has.
  ASSERT_EQ(oi_hdu_set_key_int(h, "NAXIS2", 3, nullptr, &status), BAD_OPTION);
  status = 0;
  // A FITS card has exactly 80 characters, so a card made empty or cut short would shift all the
  // cards after it.
  for (int i = 0; i < oi_hdu_card_count(h); ++i) EXPECT_EQ(std::strlen(oi_hdu_card(h, i)), 80u);
  EXPECT_EQ(oi_hdu_key_int(h, "NAXIS2", &status), 3);
  oitest::TempDir dir;
  EXPECT_EQ(write_and_check(f.get(), dir, {"len(h[1].data) == 3"}), "");
}

// An OI_VIS of 2 rows and 3 channels with VISREFMAP and a complex VISDATA.
oi_hdu *vis_with_extras(oi_file *f) {
  STATUS status = 0;
  // A wavelength table has one row per channel, so the 3 stands as its row count and the channel
  // count is 0. The INSNAME shared with the OI_VIS table is what ties the two together.
  oi_hdu *w = oi_file_add_oi_table(f, OI_KIND_WAVELENGTH, 2, 3, 0, -1, &status);
  oi_hdu_set_key_string(w, "INSNAME", "INS", nullptr, &status);
  float *wave = static_cast<float *>(oi_column_data_mut(oi_table_find_column(w, "EFF_WAVE")));
  for (int i = 0; i < 3; ++i) wave[i] = 1e-6f * (i + 1);
  oi_hdu *v = oi_file_add_oi_table(f, OI_KIND_VIS, 2, 2, 3, -1, &status);
  oi_hdu_set_key_string(v, "INSNAME", "INS", nullptr, &status);
  // Nine logicals per row, shaped below as 3 x 3. Both axes are channels, so a cut has to take out
  // rows and columns of this matrix.
  oi_column *map = oi_table_add_column(v, "VISREFMAP", "9L", nullptr, -1, &status);
  const int64_t dims[] = {3, 3};
  oi_column_set_dims(map, dims, 2, &status);
  oi_table_add_column(v, "VISDATA", "3C", nullptr, -1, &status);
  EXPECT_EQ(status, 0);
  unsigned char *m = static_cast<unsigned char *>(oi_column_data_mut(map));
  // Row r starts at byte 9r, and an element is set where i + j is odd. Channels 0 and 2 have only
  // even sums between them, so keeping those two must leave nothing but zeros.
  for (int r = 0; r < 2; ++r)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) m[r * 9 + j * 3 + i] = (i + j) % 2;
  double *amp = static_cast<double *>(oi_column_data_mut(oi_table_find_column(v, "VISAMP")));
  float *vd = static_cast<float *>(oi_column_data_mut(oi_table_find_column(v, "VISDATA")));
  // Six values are two rows of three channels. A complex number is stored as two floats, real part
  // first, so k = 3 is row 1, channel 0, and reads as 3-3j.
  for (int k = 0; k < 6; ++k) {
    amp[k] = k;
    vd[2 * k] = static_cast<float>(k);
    vd[2 * k + 1] = static_cast<float>(-k);
  }
  return v;
}

// Cuts a single table, with one column for each way a column can depend on the channels: not at
// all, once, and along both axes.
TEST(ModelEdit, ChannelsKeptInEveryPerChannelColumn) {
  File f = new_file();
  oi_hdu *v = vis_with_extras(f.get());
  STATUS status = 0;
  const unsigned char keep[] = {1, 0, 1};
  // This cuts only the table it is given. The wavelength table keeps its three rows, as the last
  // check of the file shows, so the two disagree until it is cut as well; oi_file_keep_channels
  // does both.
  ASSERT_EQ(oi_table_keep_channels(v, keep, 3, &status), 0);
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(v, "VISAMP")), 2);
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(v, "FLAG")), 2);
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(v, "VISDATA")), 2);
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(v, "STA_INDEX")), 2) << "not per channel";
  // Two of three channels kept on both axes leaves 2 x 2 = 4 elements, not 6.
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(v, "VISREFMAP")), 4);
  oitest::TempDir dir;
  EXPECT_EQ(write_and_check(f.get(), dir,
                            {"h['OI_VIS'].data['VISAMP'].tolist() == [[0, 2], [3, 5]]",
                             "h['OI_VIS'].data['VISDATA'][1].tolist() == [3-3j, 5-5j]",
                             "h['OI_VIS'].columns['VISREFMAP'].dim == '(2,2)'",
                             // (i + j) % 2 on channels 0 and 2: [[0, 0], [0, 0]]
                             "not h['OI_VIS'].data['VISREFMAP'].any()",
                             "h['OI_VIS'].columns['VISAMP'].format == '2D'",
                             "len(h['OI_WAVELENGTH'].data) == 3"}),
            "");

  // A per-channel column of the wrong length: nothing is cut.
  oimt::Hushed hush;
  status = 0;
  // The columns have two channels since the first cut, so the mask for three no longer fits and
  // the call is refused.
  EXPECT_EQ(oi_table_keep_channels(v, keep, 3, &status), BAD_DIMEN);
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(v, "VISREFMAP")), 4);
}

// Kept channels in several runs, over many rows: every value lands where
// it belongs, in a vector and in a matrix of channels (the cut moves the
// runs within each column's own bytes).
TEST(ModelEdit, ChannelsKeptInRunsOverManyRows) {
  File f = new_file();
  STATUS status = 0;
  const int nwave = 7, nrows = 5;
  oi_hdu *v = oi_file_add_oi_table(f.get(), OI_KIND_VIS, 2, nrows, nwave, -1, &status);
  // 49 is 7 x 7, one matrix over the channels for each row.
  oi_column *cube = oi_table_add_column(v, "CUBE", "49D", nullptr, -1, &status);
  const int64_t dims[] = {nwave, nwave};
  oi_column_set_dims(cube, dims, 2, &status);
  ASSERT_EQ(status, 0);
  double *amp = static_cast<double *>(oi_column_data_mut(oi_table_find_column(v, "VISAMP")));
  double *c = static_cast<double *>(oi_column_data_mut(cube));
  for (int r = 0; r < nrows; ++r)
    for (int b = 0; b < nwave; ++b) {
      // Each value spells out its own place: r * 100 + b for the vector and r * 1000 + b * 10 + a
      // for the matrix. With seven channels the digits cannot run together, so 2036 can only be
      // row 2, b = 3, a = 6, and a wrong value tells where it came from.
      amp[r * nwave + b] = r * 100 + b;
      for (int a = 0; a < nwave; ++a) c[(r * nwave + b) * nwave + a] = r * 1000 + b * 10 + a;
    }
  // The mask has the runs 0 to 1, 3, and 6, and kept lists the same channels by number. The two
  // have to be changed together.
  const unsigned char keep[] = {1, 1, 0, 1, 0, 0, 1};
  const int kept[] = {0, 1, 3, 6};
  ASSERT_EQ(oi_table_keep_channels(v, keep, nwave, &status), 0);
  ASSERT_EQ(oi_column_repeat(oi_table_find_column(v, "VISAMP")), 4);
  ASSERT_EQ(oi_column_repeat(cube), 16);
  // The data pointers are fetched again after the cut, since the layout that amp and c were used
  // with no longer holds.
  const double *amp2 = static_cast<const double *>(oi_column_data(oi_table_find_column(v, "VISAMP")));
  const double *c2 = static_cast<const double *>(oi_column_data(cube));
  for (int r = 0; r < nrows; ++r)
    for (int j = 0; j < 4; ++j) {
      // For row 1 and j = 2 the index is 1 * 4 + 2 = 6 and the value must be 103, from old channel
      // 3.
      EXPECT_EQ(amp2[r * 4 + j], r * 100 + kept[j]) << r << " " << j;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c2[(r * 4 + j) * 4 + i], r * 1000 + kept[j] * 10 + kept[i]) << r << " " << j << " " << i;
    }
}

// Cuts an instrument as a whole: its wavelength table and the data tables linked to it change
// together, tables of other instruments are left alone, and a table that does not fit stops
// everything.
TEST(ModelEdit, ChannelsOfAnInstrumentAcrossItsTables) {
  File f = new_file();
  oi_hdu *v = vis_with_extras(f.get());
  STATUS status = 0;
  oi_hdu *v2 = oi_file_add_oi_table(f.get(), OI_KIND_VIS2, 2, 1, 3, -1, &status);
  oi_hdu_set_key_string(v2, "INSNAME", "INS", nullptr, &status);
  // A table with another INSNAME and five channels. The mask for three would not fit it, so it
  // also shows that the cut passes it over before any length is compared.
  oi_hdu *other = oi_file_add_oi_table(f.get(), OI_KIND_VIS2, 2, 1, 5, -1, &status);
  oi_hdu_set_key_string(other, "INSNAME", "OTHER", nullptr, &status);
  ASSERT_EQ(status, 0);
  oi_hdu *w = oi_file_find(f.get(), OI_KIND_WAVELENGTH, "INS");
  ASSERT_EQ(oi_hdu_link(v, OI_KIND_WAVELENGTH), w);
  const unsigned char keep[] = {0, 1, 1};
  // No length is passed: the mask is taken to have one byte for each row of the wavelength table,
  // so it must be at least that long.
  ASSERT_EQ(oi_file_keep_channels(f.get(), w, keep, &status), 0);
  EXPECT_EQ(oi_table_nrows(w), 2);
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(v, "VISPHI")), 2);
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(v2, "VIS2DATA")), 2);
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(other, "VIS2DATA")), 5) << "another instrument";
  // Channel 0 is dropped, so the first wavelength left is the old second one.
  EXPECT_FLOAT_EQ(static_cast<const float *>(oi_column_data(oi_table_find_column(w, "EFF_WAVE")))[0],
                  2e-6f);
  // One table that does not fit its instrument stops the whole cut.
  oimt::Hushed hush;
  oi_table_add_column(v2, "CORRINDX_VIS2DATA", "J", nullptr, -1, &status);
  // FLAG is taken out and put back with five elements while the instrument has two channels, which
  // makes this one table unfit for any cut.
  oi_table_remove_column(v2, oi_column_index(oi_table_find_column(v2, "FLAG")), &status);
  oi_table_add_column(v2, "FLAG", "5L", nullptr, -1, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(oi_file_keep_channels(f.get(), w, keep, &status), BAD_DIMEN);
  // The first OI_VIS table fits and stands before the unfit one, yet it still has two channels. So
  // all the tables are tested before the first of them is changed.
  EXPECT_EQ(oi_table_nrows(w), 2);
  EXPECT_EQ(oi_column_repeat(oi_table_find_column(v, "VISPHI")), 2);
}

// Writes each type of keyword, replaces and removes some, and then goes through keywords and
// values that must be refused.
TEST(ModelEdit, KeywordsSetRemovedAndRefused) {
  File f = new_file();
  oi_hdu *p = oi_file_hdu(f.get(), 0);
  STATUS status = 0;
  oi_hdu_set_key_string(p, "OBJECT", "It's a star", "what was seen", &status);
  oi_hdu_set_key_int(p, "COUNT", -42, nullptr, &status);
  oi_hdu_set_key_logical(p, "DONE", 1, nullptr, &status);
  // The name is longer than eight characters and has spaces, so it can only be written by the
  // HIERARCH convention.
  oi_hdu_set_key_double(p, "ESO DET DIT", 0.25, "HIERARCH", &status);
  oi_hdu_append_card(p, "HISTORY made by a test", &status);
  // The closing & says that the value goes on in the next card, so the CONTINUE card has to be
  // added directly after this one. Together they read as "firstsecond".
  oi_hdu_set_key_string(p, "ANOTE", "first&", nullptr, &status);
  oi_hdu_append_card(p, "CONTINUE  'second'", &status);
  ASSERT_EQ(status, 0);
  // Setting again replaces the value in place, keeping the comment.
  const int at = oi_hdu_find_key(p, "OBJECT");
  // A null comment means that the one already there is kept.
  oi_hdu_set_key_string(p, "OBJECT", "MULTI", nullptr, &status);
  EXPECT_EQ(oi_hdu_find_key(p, "OBJECT"), at);
  EXPECT_STREQ(oi_hdu_card_comment(p, at), "what was seen");
  EXPECT_STREQ(oi_hdu_key_string(p, "ANOTE", &status), "firstsecond");
  oitest::TempDir dir;
  EXPECT_EQ(write_and_check(f.get(), dir,
                            {"h[0].header['OBJECT'] == 'MULTI'", "h[0].header['COUNT'] == -42",
                             "h[0].header['DONE'] is True",
                             "h[0].header['ESO DET DIT'] == 0.25",
                             "h[0].header['HISTORY'][0] == 'made by a test'",
                             "h[0].header['ANOTE'] == 'firstsecond'"}),
            "");
  // Removing a long string takes its CONTINUE cards with it.
  const int cards = oi_hdu_card_count(p);
  ASSERT_EQ(oi_hdu_remove_key(p, "ANOTE", &status), 0);
  // Two cards go: the keyword itself and its CONTINUE card.
  EXPECT_EQ(oi_hdu_card_count(p), cards - 2);

  oimt::Hushed hush;
  struct Refused {
    const char *key;
    const char *value;
    STATUS expected;
  };
  // A card has 80 characters, of which ten go to the keyword and "= " and two to the quotes. That
  // leaves 68 for a string, and this one is a single character longer.
  const std::string tooLong(69, 'v');
  // Keywords that describe the structure are refused even on the primary HDU, where the column
  // ones would have no meaning. The others fail for their form: small letters, a keyword that
  // takes no value, an equals sign in the name, a value too long, or a tab in the text.
  const Refused refused[] = {
      {"NAXIS", "1", BAD_OPTION},     {"NAXIS2", "1", BAD_OPTION},  {"TFORM3", "D", BAD_OPTION},
      {"TTYPE1", "X", BAD_OPTION},    {"BITPIX", "8", BAD_OPTION},  {"THEAP", "0", BAD_OPTION},
      {"lower", "x", BAD_KEYCHAR},    {"COMMENT", "x", BAD_KEYCHAR}, {"A=B", "x", BAD_KEYCHAR},
      {"LONG", tooLong.c_str(), NUM_OVERFLOW}, {"CTRL", "a	b", BAD_KEYCHAR},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.key);
    // The number of cards is taken before each attempt, because a refusal must not leave a
    // half-made card behind.
    const int n = oi_hdu_card_count(p);
    status = 0;
    EXPECT_EQ(oi_hdu_set_key_string(p, r.key, r.value, nullptr, &status), r.expected);
    EXPECT_EQ(oi_hdu_card_count(p), n);
  }
  status = 0;
  EXPECT_EQ(oi_hdu_remove_key(p, "NOSUCH", &status), KEY_NO_EXIST);
  status = 0;
  EXPECT_EQ(oi_hdu_remove_key(p, "SIMPLE", &status), BAD_OPTION);
  status = 0;
  // A ready-made card goes through the same rule, so appending is no way round the ban on
  // structural keywords.
  EXPECT_EQ(oi_hdu_append_card(p, "NAXIS1  =                    3", &status), BAD_OPTION);
  status = 0;
  EXPECT_EQ(oi_hdu_append_card(p, std::string(81, 'C').c_str(), &status), BAD_KEYCHAR);
}

// ch_rev1.fits (tests/data/fx_chains.py) holds keywords whose values go on
// over CONTINUE cards.  astropy joins every CONTINUE card to the card before
// it: an edit that left one behind would change a value under its reading.
TEST(ModelEdit, AKeywordGoesWithTheContinueCardsAfterIt) {
  // The full value of OBSERVER in the fixture, joined from its cards. Both astropy and this reader
  // are expected to give exactly this text when the cards are untouched.
  const std::string observer =
      "A long observer name that does not fit on one card, continued on the next one";
  const std::string comment = std::string(60, 'x') + " and then some more words on the card after";
  // The result of each edit is read twice, by astropy and by this reader. A null key leaves out
  // the second reading, as for edits of a table, and a null ours means that the value expected is
  // the long observer text.
  struct Case {
    const char *name;
    void (*edit)(oi_file *, STATUS *);
    std::vector<std::string> astropy;
    const char *key, *ours;  // a primary keyword as this reader reads the result
  };
  // The second reading takes its keyword as a string, so where LSTR becomes a number the neighbour
  // AFTER is read instead. That also shows that the cards following the removed CONTINUE cards are
  // still there.
  const Case cases[] = {
      {"a short value over a long one",
       [](oi_file *f, STATUS *s) { oi_hdu_set_key_string(oi_file_hdu(f, 0), "LSTR", "short", nullptr, s); },
       {"h[0].header['LSTR'] == 'short'", "h[0].header['AFTER'] == 'after'"}, "LSTR", "short"},
      {"a value that ends in '&'",
       [](oi_file *f, STATUS *s) { oi_hdu_set_key_string(oi_file_hdu(f, 0), "LSTR", "short&", nullptr, s); },
       {"h[0].header['LSTR'] == 'short&'", "h[0].header['AFTER'] == 'after'"}, "LSTR", "short&"},
      {"a number over a long string",
       [](oi_file *f, STATUS *s) { oi_hdu_set_key_int(oi_file_hdu(f, 0), "LSTR", 7, nullptr, s); },
       {"h[0].header['LSTR'] == 7"}, "AFTER", "after"},
      {"a value over a long one made by astropy",
       [](oi_file *f, STATUS *s) { oi_hdu_set_key_string(oi_file_hdu(f, 0), "OBSERVER", "someone", nullptr, s); },
       {"h[0].header['OBSERVER'] == 'someone'"}, "OBSERVER", "someone"},
      {"a long string removed",
       [](oi_file *f, STATUS *s) { oi_hdu_remove_key(oi_file_hdu(f, 0), "LSTR", s); },
       {"'LSTR' not in h[0].header", "h[0].header['BEFORE'] == 'before'",
        "h[0].header['AFTER'] == 'after'"}, "BEFORE", "before"},
      {"a value over a card that a CONTINUE card follows unasked",
       [](oi_file *f, STATUS *s) { oi_hdu_set_key_string(oi_file_hdu(f, 0), "ORPHAN", "mine", nullptr, s); },
       {"h[0].header['ORPHAN'] == 'mine'"}, "ORPHAN", "mine"},
      {"such a card removed",
       [](oi_file *f, STATUS *s) { oi_hdu_remove_key(oi_file_hdu(f, 0), "ORPHAN", s); },
       {"'ORPHAN' not in h[0].header", "h[0].header['OBSERVER'] == '" + observer + "'"},
       "OBSERVER", nullptr},
      {"a column whose comment goes on removed",
       [](oi_file *f, STATUS *s) { oi_table_remove_column(oi_file_hdu(f, 6), 0, s); },
       {"h['CHAINS'].columns.names == ['B']", "h['CHAINS'].header['TUNIT1'] == 'deg'",
        "h['CHAINS'].header['TCOMM1'] == '" + comment + "'",
        "list(h['CHAINS'].data['B']) == [3, 4]"}, nullptr, nullptr},
      {"a column added after a comment that goes on",
       [](oi_file *f, STATUS *s) { oi_table_add_column(oi_file_hdu(f, 6), "C", "E", "s", -1, s); },
       {"h['CHAINS'].columns.names == ['A', 'B', 'C']", "h['CHAINS'].columns['C'].unit == 's'",
        "h['CHAINS'].header['TCOMM2'] == '" + comment + "'"}, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    STATUS status = 0;
    // The file is read afresh for each case, so no edit sees the result of another.
    File f = oimt::read(oitest::fixture("ch_rev1.fits"), &status);
    ASSERT_EQ(status, 0);
    // The edits reach this table by the fixed index 6. If the fixture were rearranged, this would
    // fail at once instead of the wrong table being edited.
    ASSERT_STREQ(oi_hdu_extname(oi_file_hdu(f.get(), 6)), "CHAINS");
    c.edit(f.get(), &status);
    ASSERT_EQ(status, 0);
    oitest::TempDir dir;
    EXPECT_EQ(write_and_check(f.get(), dir, c.astropy), "");
    if (!c.key) continue;
    File back = oimt::read(dir.file("edited.fits"), &status);
    ASSERT_EQ(status, 0);
    const char *got = oi_hdu_key_string(oi_file_hdu(back.get(), 0), c.key, &status);
    ASSERT_EQ(status, 0);
    // Making a std::string of the expected text makes this a comparison of characters and not of
    // pointers.
    EXPECT_EQ(got, c.ours ? std::string(c.ours) : observer);
  }
  // The sums of a header whose DATASUM goes on (ch_sums.fits) are written
  // anew, without the CONTINUE card, and astropy verifies them.
  STATUS status = 0;
  File sums = oimt::read(oitest::fixture("ch_sums.fits"), &status);
  ASSERT_EQ(status, 0);
  oitest::TempDir dir;
  // A DATASUM of '0' would stand for an HDU without data or with a sum of nothing, so the check
  // asks for a real one.
  EXPECT_EQ(write_and_check(sums.get(), dir, {"h['SUMMED'].header['DATASUM'] != '0'"}), "");
}

// Follows the handles of HDUs while names change and other HDUs are inserted, copied and removed
// around them. A link is found from the current names each time, and an index from the current
// order.
TEST(ModelEdit, LinksFollowNamesAndHdusMove) {
  File f = new_file();
  STATUS status = 0;
  oi_hdu *w = oi_file_add_oi_table(f.get(), OI_KIND_WAVELENGTH, 2, 2, 0, -1, &status);
  oi_hdu_set_key_string(w, "INSNAME", "A", nullptr, &status);
  oi_hdu *v2 = oi_file_add_oi_table(f.get(), OI_KIND_VIS2, 2, 1, 2, -1, &status);
  oi_hdu_set_key_string(v2, "INSNAME", "A", nullptr, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(oi_hdu_link(v2, OI_KIND_WAVELENGTH), w);
  oi_hdu_set_key_string(w, "INSNAME", "B", nullptr, &status);
  EXPECT_EQ(oi_hdu_link(v2, OI_KIND_WAVELENGTH), nullptr) << "links follow the names";
  oi_hdu_set_key_string(v2, "INSNAME", "B", nullptr, &status);
  EXPECT_EQ(oi_hdu_link(v2, OI_KIND_WAVELENGTH), w);
  // A renamed table changes kind.
  oi_hdu_set_key_string(v2, "EXTNAME", "OI_T3", nullptr, &status);
  // The kind follows EXTNAME alone here: the columns are still those of OI_VIS2, and the lists of
  // tables by kind are up to date at once.
  EXPECT_EQ(oi_hdu_kind(v2), OI_KIND_T3);
  EXPECT_EQ(oi_file_kind_count(f.get(), OI_KIND_VIS2), 0);
  EXPECT_EQ(oi_file_kind_hdu(f.get(), OI_KIND_T3, 0), v2);

  // Insert first, copy from another file, remove: the others' handles stay.
  oi_hdu *first = oi_file_add_table(f.get(), "FIRST", 0, 1, &status);
  EXPECT_EQ(oi_hdu_index(first), 1);
  EXPECT_EQ(oi_hdu_index(w), 2);
  File other = oimt::read(oitest::fixture("md_types.fits"), &status);
  ASSERT_EQ(status, 0);
  oi_hdu *copied = oi_file_copy_hdu(f.get(), oi_file_hdu(other.get(), 1), -1, &status);
  ASSERT_EQ(status, 0);
  // The copy is changed so that the source can be looked at: its first INT must still be
  // INT32_MIN.
  static_cast<int32_t *>(oi_column_data_mut(oi_table_find_column(copied, "INT")))[0] = 5;
  EXPECT_EQ(static_cast<const int32_t *>(
                oi_column_data(oi_table_find_column(oi_file_hdu(other.get(), 1), "INT")))[0],
            INT32_MIN)
      << "a copy shares nothing";
  ASSERT_EQ(oi_file_remove_hdu(f.get(), 1, &status), 0);
  EXPECT_EQ(oi_hdu_index(w), 1);
  // The copy was added as HDU 4 and is at 3 now that the first extension is gone.
  EXPECT_EQ(oi_file_hdu(f.get(), 3), copied);
  oitest::TempDir dir;
  EXPECT_EQ(write_and_check(f.get(), dir,
                            {"[x.name for x in h] == ['PRIMARY', 'OI_WAVELENGTH', 'OI_T3', 'TYPES']",
                             "h['TYPES'].data['INT'][0] == 5",
                             "h['TYPES'].data['VARD'][0].tolist() == [1, 2, 3]"}),
            "");

  File whole(oi_file_copy(other.get(), &status));
  ASSERT_EQ(status, 0);
  // Taking an HDU out of the copy must leave the file it was made from with all four of its own.
  oi_file_remove_hdu(whole.get(), 2, &status);
  EXPECT_EQ(oi_file_hdu_count(other.get()), 4);

  oimt::Hushed hush;
  // Position 0 belongs to the primary HDU, and 9 is beyond the end of a file with four HDUs.
  for (int position : {0, 9}) {
    status = 0;
    EXPECT_EQ(oi_file_add_table(f.get(), "X", 0, position, &status), nullptr);
    EXPECT_EQ(status, BAD_HDU_NUM);
  }
  status = 0;
  EXPECT_EQ(oi_file_remove_hdu(f.get(), 0, &status), BAD_HDU_NUM);
  status = 0;
  // A primary HDU cannot be copied in as an extension, so HDU 0 of the other file is refused.
  EXPECT_EQ(oi_file_copy_hdu(f.get(), oi_file_hdu(other.get(), 0), -1, &status), nullptr);
  EXPECT_EQ(status, BAD_HDU_NUM);
  EXPECT_EQ(oi_file_hdu_count(f.get()), 4);
}

}  // namespace

namespace {

// (id, HDU, column) of each note, in the file's order.
std::vector<std::string> notes(const oi_file *f) {
  std::vector<std::string> out;
  for (int i = 0; i < oi_file_note_count(f); ++i) {
    // A note need not concern a column; the pointer is null then and is shown as "-", since a
    // std::string may not be made from null.
    const char *column = oi_file_note_column(f, i);
    out.push_back(std::string(oi_file_note_id(f, i)) + " " +
                  std::to_string(oi_file_note_hdu(f, i)) + " " + (column ? column : "-"));
  }
  return out;
}

// What the reader tolerated in an HDU holds of its copy: the copy brings
// its notes, placed in file order.
TEST(ModelEdit, CopiedHduKeepsItsNotes) {
  STATUS status = 0;
  File src = oimt::read(oitest::fixture("o2_tol_flux_time.fits"), &status);
  ASSERT_EQ(status, 0);
  // No name is given, so the table is found by its kind alone.
  oi_hdu *flux = oi_file_find(src.get(), OI_KIND_FLUX, nullptr);
  ASSERT_NE(flux, nullptr);
  const std::vector<std::string> before = notes(src.get());
  ASSERT_EQ(before, std::vector<std::string>{"FLUX_TIME_COLUMN " +
                                             std::to_string(oi_hdu_index(flux)) + " TIME"});

  File f = new_file();
  oi_file_add_table(f.get(), "A", 0, -1, &status);
  oi_file_add_table(f.get(), "B", 0, -1, &status);
  oi_hdu *last = oi_file_copy_hdu(f.get(), flux, -1, &status);   // HDU 3
  oi_hdu *middle = oi_file_copy_hdu(f.get(), flux, 2, &status);  // HDU 2; the last moves to 4
  oi_hdu *first = oi_file_copy_hdu(f.get(), flux, 1, &status);   // HDU 1
  ASSERT_EQ(status, 0);
  // After the third copy the order is first 1, A 2, middle 3, B 4, last 5. The copies were made in
  // the opposite order, so the notes have been sorted by HDU and their numbers moved along with
  // each insertion.
  EXPECT_EQ(notes(f.get()), (std::vector<std::string>{
                                "FLUX_TIME_COLUMN " + std::to_string(oi_hdu_index(first)) + " TIME",
                                "FLUX_TIME_COLUMN " + std::to_string(oi_hdu_index(middle)) + " TIME",
                                "FLUX_TIME_COLUMN " + std::to_string(oi_hdu_index(last)) + " TIME"}));
  EXPECT_EQ(notes(src.get()), before) << "the source keeps its own";

  // A copy within its own file, and a copy of a copy.
  oi_file_copy_hdu(src.get(), flux, -1, &status);
  oi_hdu *again = oi_file_copy_hdu(f.get(), last, -1, &status);
  ASSERT_EQ(status, 0);
  // A copy within the same file adds a note of its own next to that of the original.
  EXPECT_EQ(notes(src.get()).size(), 2u);
  ASSERT_EQ(notes(f.get()).size(), 4u);
  EXPECT_EQ(notes(f.get())[3], "FLUX_TIME_COLUMN " + std::to_string(oi_hdu_index(again)) + " TIME");
  // Removing a copy leaves its note to the file, as for any HDU.
  oi_file_remove_hdu(f.get(), oi_hdu_index(middle), &status);
  ASSERT_EQ(status, 0);
  // The note outlives its HDU with the number -1 and keeps its place in the list, so it is still
  // the second of the four.
  EXPECT_EQ(notes(f.get())[1], "FLUX_TIME_COLUMN -1 TIME");
}

}  // namespace
