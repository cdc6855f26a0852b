/*
 * science_abi.c -- the science layer's header as a C99 caller sees it.
 *
 * Compiled as strict C99 with every warning an error, so oiscience.h must
 * be plain C.  Every function is assigned to a pointer of its stated type,
 * so a changed signature fails to compile; then the points and granules of
 * a file built through the model are read back column by column, through
 * the shared library, as drawing code would take them.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "oiscience.h"
#include "c_check.h"

/* Each assignment makes the compiler compare the header's declaration with the type written here,
   and taking the address makes the linker find the function. The result is 0 when all addresses
   are there and 1 otherwise. */
static int check_signatures(void) {
  oi_frame *(*points)(const oi_file *, const oi_filter_criteria *, STATUS *) = oi_points_new;
  oi_frame *(*granules)(const oi_file *, unsigned, STATUS *) = oi_granules_new;
  void (*frame_free)(oi_frame *) = oi_frame_free;
  int64_t (*nrows)(const oi_frame *) = oi_frame_nrows;
  int (*ncols)(const oi_frame *) = oi_frame_ncols;
  const char *(*name)(const oi_frame *, int) = oi_frame_column_name;
  oi_frame_type (*type)(const oi_frame *, int) = oi_frame_column_type;
  const char *(*unit)(const oi_frame *, int) = oi_frame_column_unit;
  const char *(*meaning)(const oi_frame *, int) = oi_frame_column_meaning;
  int (*find)(const oi_frame *, const char *) = oi_frame_find_column;
  /* The four array getters take a non-const frame but return const data, so callers read the
     arrays and do not write to them. */
  const double *(*doubles)(oi_frame *, int, STATUS *) = oi_frame_double;
  const int64_t *(*ints)(oi_frame *, int, STATUS *) = oi_frame_int64;
  const unsigned char *(*bools)(oi_frame *, int, STATUS *) = oi_frame_bool;
  /* Text columns are read in two steps: this gives one int32_t code per row, and oi_frame_value
     turns a code into its text. oi_frame_value_code goes the other way. */
  const int32_t *(*codes)(oi_frame *, int, STATUS *) = oi_frame_codes;
  int32_t (*value_count)(const oi_frame *, int) = oi_frame_value_count;
  const char *(*value)(const oi_frame *, int, int32_t) = oi_frame_value;
  int32_t (*value_code)(const oi_frame *, int, const char *) = oi_frame_value_code;
  int (*note_count)(const oi_frame *) = oi_frame_note_count;
  const char *(*note_id)(const oi_frame *, int) = oi_frame_note_id;
  const char *(*note_text)(const oi_frame *, int) = oi_frame_note_text;
  int (*note_hdu)(const oi_frame *, int) = oi_frame_note_hdu;
  /* The common type only lets the pointers share one array; none may be called through it. A new
     function needs an entry here as well as a pointer above. */
  const any_function all[] = {
      (any_function)points,     (any_function)granules,    (any_function)frame_free,
      (any_function)nrows,      (any_function)ncols,       (any_function)name,
      (any_function)type,       (any_function)unit,        (any_function)meaning,
      (any_function)find,       (any_function)doubles,     (any_function)ints,
      (any_function)bools,      (any_function)codes,       (any_function)value_count,
      (any_function)value,      (any_function)value_code,  (any_function)note_count,
      (any_function)note_id,    (any_function)note_text,   (any_function)note_hdu};
  size_t i;
  /* Stops at the first null entry, since the caller only asks whether there is one. */
  for (i = 0; i < sizeof all / sizeof all[0]; ++i)
    if (!all[i]) return 1;
  return 0;
}

/* A revision-2 file: one target, two stations, 3 channels, two OI_VIS2
   rows (the second flagged in its last channel). */
static oi_file *small_file(STATUS *pStatus) {
  oi_file *f = oi_file_new(pStatus);
  oi_hdu *t = oi_file_add_oi_table(f, OI_KIND_TARGET, 2, 1, 0, -1, pStatus);
  oi_hdu *a = oi_file_add_oi_table(f, OI_KIND_ARRAY, 2, 2, 0, -1, pStatus);
  /* A wavelength table has one row per channel, so its 3 rows must agree with the 3 channels given
     to the OI_VIS2 table on the next line. */
  oi_hdu *w = oi_file_add_oi_table(f, OI_KIND_WAVELENGTH, 2, 3, 0, -1, pStatus);
  oi_hdu *v = oi_file_add_oi_table(f, OI_KIND_VIS2, 2, 2, 3, -1, pStatus);
  float *wave;
  int16_t *i16;
  double *d;
  unsigned char *flag;
  /* Leaves before any column is looked up if a table could not be made. The file is still
     returned, so the caller has it to free, and the caller tests the status. */
  if (*pStatus) return f;
  oi_column_set_string(oi_table_find_column(t, "TARGET"), 0, "HD 1", pStatus);
  ((int16_t *)oi_column_data_mut(oi_table_find_column(t, "TARGET_ID")))[0] = 1;
  oi_column_set_string(oi_table_find_column(a, "STA_NAME"), 0, "A0", pStatus);
  oi_column_set_string(oi_table_find_column(a, "STA_NAME"), 1, "G1", pStatus);
  /* Station numbers are values of their own, not row positions: row 0 (A0) is station 1 and row 1
     (G1) is station 2. */
  i16 = (int16_t *)oi_column_data_mut(oi_table_find_column(a, "STA_INDEX"));
  i16[0] = 1;
  i16[1] = 2;
  i16 = (int16_t *)oi_column_data_mut(oi_table_find_column(v, "TARGET_ID"));
  i16[0] = i16[1] = 1;
  /* Two stations per row: elements 0 and 1 belong to the first row, 2 and 3 to the second. Both
     rows get the pair 1, 2, so main expects a single station text, A0-G1. */
  i16 = (int16_t *)oi_column_data_mut(oi_table_find_column(v, "STA_INDEX"));
  i16[0] = i16[2] = 1;
  i16[1] = i16[3] = 2;
  /* With VCOORD below, the baselines are 3-4-5 triangles: 5 m for the first row and 10 m for the
     second, which keeps the expected spatial frequency easy to work out. */
  d = (double *)oi_column_data_mut(oi_table_find_column(v, "UCOORD"));
  d[0] = 3.0;
  d[1] = 6.0;
  d = (double *)oi_column_data_mut(oi_table_find_column(v, "VCOORD"));
  d[0] = 4.0;
  d[1] = 8.0;
  /* Three channels per row, so element 5 is 1 * 3 + 2: second row, last channel. FLAG below has
     the same layout, and its element 5 marks the same point. */
  d = (double *)oi_column_data_mut(oi_table_find_column(v, "VIS2DATA"));
  d[0] = 0.5;
  d[5] = 0.25;
  flag = (unsigned char *)oi_column_data_mut(oi_table_find_column(v, "FLAG"));
  flag[5] = 1;
  /* The names tie the tables together: ARRNAME "A" leads from the data to the stations, INSNAME
     "I" to the wavelengths. Both sides must be spelled alike. */
  oi_hdu_set_key_string(a, "ARRNAME", "A", NULL, pStatus);
  oi_hdu_set_key_string(w, "INSNAME", "I", NULL, pStatus);
  oi_hdu_set_key_string(v, "ARRNAME", "A", NULL, pStatus);
  oi_hdu_set_key_string(v, "INSNAME", "I", NULL, pStatus);
  /* Metres, stored as float. The checks in main use the same float constants, because rounding
     4.0e-6 to float can move a frequency of 2.5e6 by far more than the 1e-3 allowed there. */
  wave = (float *)oi_column_data_mut(oi_table_find_column(w, "EFF_WAVE"));
  wave[0] = 1.0e-6f;
  wave[1] = 2.0e-6f;
  wave[2] = 4.0e-6f;
  return f;
}

int main(void) {
  STATUS status = 0;
  oi_file *f;
  oi_frame *p, *g;
  oi_filter_criteria *c = oi_filter_criteria_new();
  const double *x, *y;
  const int64_t *row;
  const int32_t *code;
  const unsigned char *flag;
  CHECK(check_signatures() == 0);
  f = small_file(&status);
  CHECK(status == 0);

  /* NULL criteria select everything. */
  p = oi_points_new(f, NULL, &status);
  CHECK(status == 0 && p != NULL);
  /* One frame row per data row and channel: 2 * 3 = 6, the flagged point included. */
  CHECK(oi_frame_nrows(p) == 6 && oi_frame_ncols(p) == OI_POINTS_NCOLS);
  CHECK(strcmp(oi_frame_column_name(p, OI_POINTS_SPATIAL_FREQUENCY), "spatial_frequency") == 0);
  CHECK(oi_frame_find_column(p, "vis2data") == OI_POINTS_VIS2DATA);
  /* Column names are matched with their case, and an unknown name gives -1. */
  CHECK(oi_frame_find_column(p, "VIS2DATA") == -1);
  CHECK(strcmp(oi_frame_column_unit(p, OI_POINTS_SPATIAL_FREQUENCY), "rad^-1") == 0);
  CHECK(oi_frame_column_type(p, OI_POINTS_STATIONS) == OI_FRAME_STRING);
  CHECK(oi_frame_column_meaning(p, OI_POINTS_FLAG) != NULL);
  /* OI_POINTS_NCOLS is one past the last column, so this tests the upper bound. */
  CHECK(oi_frame_column_name(p, OI_POINTS_NCOLS) == NULL);

  /* Each array has 6 elements, with the channel running fastest: index = row * 3 + channel. The
     arrays belong to the frame and must not be used after oi_frame_free(p). */
  x = oi_frame_double(p, OI_POINTS_SPATIAL_FREQUENCY, &status);
  y = oi_frame_double(p, OI_POINTS_VIS2DATA, &status);
  row = oi_frame_int64(p, OI_POINTS_ROW_NUMBER, &status);
  code = oi_frame_codes(p, OI_POINTS_STATIONS, &status);
  flag = oi_frame_bool(p, OI_POINTS_FLAG, &status);
  CHECK(status == 0 && x && y && row && code && flag);
  /* Row 2, channel 3: a baseline of 10 m at 4 um. */
  CHECK(fabs(x[5] - 10.0 / 4.0e-6f) < 1e-3 && y[0] == 0.5 && y[5] == 0.25);
  /* ROW_NUMBER counts from 1, unlike the array index. */
  CHECK(row[0] == 1 && row[5] == 2 && flag[5] == 1 && flag[4] == 0);
  /* Six points share one text, so the column has one distinct value. code[3], the first point of
     the second row, leads to the same text. */
  CHECK(oi_frame_value_count(p, OI_POINTS_STATIONS) == 1 &&
        strcmp(oi_frame_value(p, OI_POINTS_STATIONS, code[3]), "A0-G1") == 0);
  CHECK(oi_frame_value_code(p, OI_POINTS_KIND, "OI_VIS2") == 0 &&
        oi_frame_value_code(p, OI_POINTS_KIND, "OI_T3") == -1);
  CHECK(oi_frame_value(p, OI_POINTS_STATIONS, 1) == NULL);
  /* The same array again, and wrong requests refused with their status. */
  CHECK(oi_frame_double(p, OI_POINTS_VIS2DATA, &status) == y);
  /* Getters do not convert: asking for integers from a column of doubles gives NULL and an error.
     The status is then cleared so that the next code seen is from the next call. */
  CHECK(oi_frame_int64(p, OI_POINTS_VIS2DATA, &status) == NULL && status == BAD_DATATYPE);
  status = 0;
  CHECK(oi_frame_double(p, -1, &status) == NULL && status == BAD_COL_NUM);
  status = 0;
  oi_frame_free(p);

  /* The flag criterion selects points: the flagged one is gone. */
  oi_filter_criteria_set_flagged(c, 1);
  p = oi_points_new(f, c, &status);
  /* Single points are dropped, not whole rows: 6 - 1 = 5. A partial selection leaves no note. */
  CHECK(status == 0 && oi_frame_nrows(p) == 5 && oi_frame_note_count(p) == 0);
  oi_frame_free(p);
  /* Criteria that keep nothing: an empty frame, noted. */
  CHECK(oi_filter_criteria_add_name(c, OI_FILTER_TARGET, "HD 2", &status) == 0);
  /* The criteria add up: c still holds the flag setting, and now asks for a target the file does
     not have. An empty result is no error, so status stays 0. */
  p = oi_points_new(f, c, &status);
  CHECK(status == 0 && p && oi_frame_nrows(p) == 0 && oi_frame_note_count(p) == 1 &&
        strcmp(oi_frame_note_id(p, 0), "NO_POINTS") == 0 && oi_frame_note_hdu(p, 0) == 0);
  oi_frame_free(p);

  g = oi_granules_new(f, OI_GRANULES_DEFAULT, &status);
  /* Both data rows share target and instrument, so they fall into one granule. */
  CHECK(status == 0 && g && oi_frame_nrows(g) == 1 && oi_frame_ncols(g) == OI_GRANULE_NCOLS);
  /* Counts table rows, not points: 2 rather than 6. */
  CHECK(oi_frame_int64(g, OI_GRANULE_NB_VIS2, &status)[0] == 2);
  CHECK(oi_frame_int64(g, OI_GRANULE_NB_CHANNELS, &status)[0] == 3);
  CHECK(strcmp(oi_frame_value(g, OI_GRANULE_TARGET_NAME, 0), "HD 1") == 0);
  /* The shortest wavelength. It is compared with the float constant because 1.0e-6 as a double is
     a slightly different number. */
  CHECK(oi_frame_double(g, OI_GRANULE_EM_MIN, &status)[0] == 1.0e-6f);
  oi_frame_free(g);

  /* A missing file is a status, not a crash. */
  CHECK(oi_points_new(NULL, NULL, &status) == NULL && status == NULL_INPUT_PTR);
  /* status still holds NULL_INPUT_PTR from the check above; no later call reads it. */
  oi_file_free(f);
  oi_filter_criteria_free(c);
  oi_frame_free(NULL);
  return failures ? 1 : 0;
}
