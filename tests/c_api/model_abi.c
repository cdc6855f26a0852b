/*
 * model_abi.c -- the file model's header as a C99 caller sees it.
 *
 * Compiled as strict C99 with every warning an error, so oimodel.h (with
 * the oireport.h it includes, and the bridges' oibridge.h) must be plain C.  Every function the model
 * implements is assigned to a pointer of its stated type, so a changed
 * signature fails to compile; then a file is built, written, read back and
 * looked at through the shared library.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "oibridge.h"
#include "oimodel.h"
#include "c_check.h"

/* Works in two halves. The compiler checks each assignment, since C demands a diagnostic when
   pointer types to functions differ, down to a const on a pointed-to parameter. The linker then
   has to find a definition for each name whose address is taken here. A function added to the
   header is covered only once it gets both a pointer here and an entry in the table below. */
static int check_signatures(void) {
  oi_file *(*read_path)(const char *, unsigned, STATUS *) = oi_file_read;
  oi_file *(*read_stream)(FILE *, unsigned, STATUS *) = oi_file_read_stream;
  oi_file *(*read_memory)(const void *, size_t, unsigned, STATUS *) = oi_file_read_memory;
  STATUS (*write_path)(const oi_file *, const char *, unsigned, STATUS *) = oi_file_write;
  STATUS (*write_stream)(const oi_file *, FILE *, STATUS *) = oi_file_write_stream;
  STATUS (*write_memory)(const oi_file *, void **, size_t *, STATUS *) = oi_file_write_memory;
  oi_file *(*make)(STATUS *) = oi_file_new;
  oi_file *(*copy)(const oi_file *, STATUS *) = oi_file_copy;
  void (*release)(oi_file *) = oi_file_free;
  int (*revision)(const oi_file *) = oi_file_revision;
  int (*hdu_count)(const oi_file *) = oi_file_hdu_count;
  /* The file comes in const while the HDU goes out non-const. This lets main pass the result of
     oi_file_hdu straight to oi_table_column_double, which wants a non-const HDU, without a cast. */
  oi_hdu *(*hdu)(const oi_file *, int) = oi_file_hdu;
  int (*hdu_index)(const oi_hdu *) = oi_hdu_index;
  int (*kind_count)(const oi_file *, oi_kind) = oi_file_kind_count;
  oi_hdu *(*kind_hdu)(const oi_file *, oi_kind, int) = oi_file_kind_hdu;
  oi_hdu *(*find)(const oi_file *, oi_kind, const char *) = oi_file_find;
  oi_hdu *(*find_named)(const oi_file *, oi_kind, const char *, const char *) =
      oi_file_find_named;
  oi_hdu_type (*get_type)(const oi_hdu *) = oi_hdu_get_type;
  oi_kind (*kind)(const oi_hdu *) = oi_hdu_kind;
  const char *(*extname)(const oi_hdu *) = oi_hdu_extname;
  int (*extver)(const oi_hdu *) = oi_hdu_extver;
  int (*hdu_revision)(const oi_hdu *) = oi_hdu_revision;
  oi_hdu *(*link)(const oi_hdu *, oi_kind) = oi_hdu_link;
  int (*bitpix)(const oi_hdu *) = oi_hdu_bitpix;
  int (*naxis)(const oi_hdu *) = oi_hdu_naxis;
  int64_t (*axis)(const oi_hdu *, int) = oi_hdu_axis;
  int64_t (*data_size)(const oi_hdu *) = oi_hdu_data_size;
  const void *(*raw_data)(const oi_hdu *) = oi_hdu_raw_data;
  int (*card_count)(const oi_hdu *) = oi_hdu_card_count;
  const char *(*card)(const oi_hdu *, int) = oi_hdu_card;
  const char *(*card_keyword)(const oi_hdu *, int) = oi_hdu_card_keyword;
  oi_value_type (*card_type)(const oi_hdu *, int) = oi_hdu_card_type;
  const char *(*card_value)(const oi_hdu *, int) = oi_hdu_card_value;
  const char *(*card_comment)(const oi_hdu *, int) = oi_hdu_card_comment;
  int (*find_key)(const oi_hdu *, const char *) = oi_hdu_find_key;
  const char *(*key_string)(const oi_hdu *, const char *, STATUS *) = oi_hdu_key_string;
  int64_t (*key_int)(const oi_hdu *, const char *, STATUS *) = oi_hdu_key_int;
  double (*key_double)(const oi_hdu *, const char *, STATUS *) = oi_hdu_key_double;
  int (*key_logical)(const oi_hdu *, const char *, STATUS *) = oi_hdu_key_logical;
  STATUS (*set_string)(oi_hdu *, const char *, const char *, const char *, STATUS *) =
      oi_hdu_set_key_string;
  STATUS (*set_int)(oi_hdu *, const char *, int64_t, const char *, STATUS *) = oi_hdu_set_key_int;
  STATUS (*set_double)(oi_hdu *, const char *, double, const char *, STATUS *) =
      oi_hdu_set_key_double;
  STATUS (*set_logical)(oi_hdu *, const char *, int, const char *, STATUS *) =
      oi_hdu_set_key_logical;
  STATUS (*remove_key)(oi_hdu *, const char *, STATUS *) = oi_hdu_remove_key;
  STATUS (*append_card)(oi_hdu *, const char *, STATUS *) = oi_hdu_append_card;
  int64_t (*nrows)(const oi_hdu *) = oi_table_nrows;
  int (*ncols)(const oi_hdu *) = oi_table_ncols;
  oi_column *(*column)(const oi_hdu *, int) = oi_table_column;
  oi_column *(*find_column)(const oi_hdu *, const char *) = oi_table_find_column;
  oi_column *(*standard_column)(const oi_hdu *, const char *) = oi_table_standard_column;
  /* Returns const doubles: the caller reads this array but edits a column through
     oi_column_data_mut. The HDU is non-const here, unlike in most of the lookups above. */
  const double *(*column_double)(oi_hdu *, const char *, STATUS *) = oi_table_column_double;
  const char *(*name)(const oi_column *) = oi_column_name;
  int (*column_index)(const oi_column *) = oi_column_index;
  const char *(*tform)(const oi_column *) = oi_column_tform;
  const char *(*unit)(const oi_column *) = oi_column_unit;
  oi_type (*type)(const oi_column *) = oi_column_type;
  int64_t (*repeat)(const oi_column *) = oi_column_repeat;
  size_t (*element_size)(const oi_column *) = oi_column_element_size;
  size_t (*row_bytes)(const oi_column *) = oi_column_row_bytes;
  int (*dims)(const oi_column *, int64_t *, int) = oi_column_dims;
  int (*has_tdim)(const oi_column *) = oi_column_has_tdim;
  int (*tnull)(const oi_column *, int64_t *) = oi_column_tnull;
  int (*scaling)(const oi_column *, double *, double *) = oi_column_scaling;
  const char *(*column_keyword)(const oi_column *, const char *) = oi_column_keyword;
  /* These two differ in const on both sides: a const column gives read-only data, and only a
     non-const column gives data that can be written. */
  const void *(*data)(const oi_column *) = oi_column_data;
  void *(*data_mut)(oi_column *) = oi_column_data_mut;
  const double *(*as_double)(oi_column *, STATUS *) = oi_column_as_double;
  const int64_t *(*as_int64)(oi_column *, STATUS *) = oi_column_as_int64;
  size_t (*string)(const oi_column *, int64_t, char *, size_t) = oi_column_string;
  STATUS (*set_cell_string)(oi_column *, int64_t, const char *, STATUS *) = oi_column_set_string;
  oi_type (*varlen_type)(const oi_column *) = oi_column_varlen_type;
  const void *(*varlen_cell)(oi_column *, int64_t, int64_t *, STATUS *) = oi_column_varlen_cell;
  STATUS (*set_varlen_cell)(oi_column *, int64_t, const void *, int64_t, STATUS *) =
      oi_column_set_varlen_cell;
  oi_hdu *(*add_table)(oi_file *, const char *, int64_t, int, STATUS *) = oi_file_add_table;
  oi_hdu *(*add_oi_table)(oi_file *, oi_kind, int, int64_t, int, int, STATUS *) =
      oi_file_add_oi_table;
  oi_hdu *(*copy_hdu)(oi_file *, const oi_hdu *, int, STATUS *) = oi_file_copy_hdu;
  STATUS (*remove_hdu)(oi_file *, int, STATUS *) = oi_file_remove_hdu;
  oi_column *(*add_column)(oi_hdu *, const char *, const char *, const char *, int, STATUS *) =
      oi_table_add_column;
  STATUS (*set_dims)(oi_column *, const int64_t *, int, STATUS *) = oi_column_set_dims;
  STATUS (*set_unit)(oi_column *, const char *, STATUS *) = oi_column_set_unit;
  STATUS (*set_name)(oi_column *, const char *, STATUS *) = oi_column_set_name;
  STATUS (*remove_column)(oi_hdu *, int, STATUS *) = oi_table_remove_column;
  STATUS (*set_nrows)(oi_hdu *, int64_t, STATUS *) = oi_table_set_nrows;
  STATUS (*keep_rows)(oi_hdu *, const unsigned char *, STATUS *) = oi_table_keep_rows;
  STATUS (*keep_channels)(oi_hdu *, const unsigned char *, int64_t, STATUS *) =
      oi_table_keep_channels;
  STATUS (*file_keep_channels)(oi_file *, oi_hdu *, const unsigned char *, STATUS *) =
      oi_file_keep_channels;
  int (*note_count)(const oi_file *) = oi_file_note_count;
  const char *(*note_id)(const oi_file *, int) = oi_file_note_id;
  const char *(*note_text)(const oi_file *, int) = oi_file_note_text;
  int (*note_hdu)(const oi_file *, int) = oi_file_note_hdu;
  const char *(*note_column)(const oi_file *, int) = oi_file_note_column;
  /* The two bridge functions are declared in oibridge.h, not in oimodel.h, which is why both
     headers are included above. */
  STATUS (*to_oi_fits)(const oi_file *, oi_fits *, STATUS *) = oi_file_to_oi_fits;
  oi_file *(*from_oi_fits)(const oi_fits *, STATUS *) = oi_file_from_oi_fits;
  /* An array needs one element type, so each pointer is cast to any_function. C allows the cast,
     but a call through the wrong type is undefined, so the entries are only compared with null and
     not called. Being listed also counts as a use of the local pointer, which matters where an
     unused variable is a warning and a warning is an error. */
  any_function all[] = {
      (any_function)read_path,    (any_function)read_stream,  (any_function)read_memory,   (any_function)write_path,
      (any_function)write_stream, (any_function)write_memory, (any_function)make,         (any_function)copy,          (any_function)release,
      (any_function)revision,     (any_function)hdu_count,    (any_function)hdu,           (any_function)hdu_index,
      (any_function)kind_count,   (any_function)kind_hdu,     (any_function)find,          (any_function)find_named,    (any_function)get_type,
      (any_function)kind,         (any_function)extname,      (any_function)extver,        (any_function)hdu_revision,
      (any_function)link,         (any_function)bitpix,       (any_function)naxis,         (any_function)axis,
      (any_function)data_size,    (any_function)raw_data,     (any_function)card_count,    (any_function)card,
      (any_function)card_keyword, (any_function)card_type,    (any_function)card_value,    (any_function)card_comment,
      (any_function)find_key,     (any_function)key_string,   (any_function)key_int,       (any_function)key_double,
      (any_function)key_logical,  (any_function)set_string,   (any_function)set_int,       (any_function)set_double,
      (any_function)set_logical,  (any_function)remove_key,   (any_function)append_card,   (any_function)nrows,
      (any_function)ncols,        (any_function)column,       (any_function)find_column,   (any_function)standard_column,
      (any_function)column_double, (any_function)name,        (any_function)column_index,  (any_function)tform,
      (any_function)unit,         (any_function)type,         (any_function)repeat,        (any_function)element_size,
      (any_function)row_bytes,    (any_function)dims,         (any_function)has_tdim,      (any_function)tnull,
      (any_function)scaling,
      (any_function)column_keyword, (any_function)data,       (any_function)data_mut,      (any_function)as_double,
      (any_function)as_int64,     (any_function)string,       (any_function)set_cell_string, (any_function)varlen_type,
      (any_function)varlen_cell, (any_function)set_varlen_cell,  (any_function)add_table,    (any_function)add_oi_table,  (any_function)copy_hdu,
      (any_function)remove_hdu,   (any_function)add_column,   (any_function)set_dims,      (any_function)set_unit,
      (any_function)set_name,     (any_function)remove_column, (any_function)set_nrows,    (any_function)keep_rows,
      (any_function)keep_channels, (any_function)file_keep_channels, (any_function)note_count, (any_function)note_id,
      (any_function)note_text,    (any_function)note_hdu,     (any_function)note_column,
      (any_function)to_oi_fits,   (any_function)from_oi_fits,
  };
  size_t i, missing = 0;
  /* The bound comes from the array itself, so new entries are covered without a count to keep in
     step. */
  for (i = 0; i < sizeof all / sizeof all[0]; ++i)
    if (!all[i]) ++missing;
  /* Zero means that every entry has an address. Otherwise the result is the number of null
     entries, and main's CHECK compares it with 0. */
  return (int)missing;
}

/* CHECK counts a failure and carries on, so one run can report several. The steps depend on each
   other in order: build in memory, write, try to write again, read back, compare. */
int main(void) {
  /* One status serves all the calls. An error code that was provoked on purpose has to be cleared
     by hand before the next test for 0. */
  STATUS status = 0;
  /* An array and not a pointer to a literal, because mkstemp replaces the six X characters in
     place and a string literal must not be modified. */
  char path[] = "/tmp/oi-model-abi-XXXXXX";
  oi_file *f, *back;
  oi_hdu *vis2;
  double *data;
  const double *read;
  int fd;

  CHECK(check_signatures() == 0);
  f = oi_file_new(&status);
  /* Revision 2, 3 rows, 4 channels. VIS2DATA therefore holds 3 * 4 = 12 doubles, stored row after
     row. */
  vis2 = oi_file_add_oi_table(f, OI_KIND_VIS2, 2, 3, 4, -1, &status);
  oi_hdu_set_key_string(vis2, "INSNAME", "INS", NULL, &status);
  /* The pointer leads into the column's own storage: what is stored through it gets written to
     disk with no further call. VIS2DATA is a column of doubles, so the cast has to be to double. */
  data = (double *)oi_column_data_mut(oi_table_find_column(vis2, "VIS2DATA"));
  /* Index 11 is the last element, row 2 and channel 3 counting from 0: 2 * 4 + 3. A wrong row
     count, channel count or row order on the way through the file would most likely show up here. */
  data[11] = 0.75;
  /* mkstemp picks an unused name, creates the file and opens it. Only the name is wanted, so the
     descriptor is closed at once. */
  fd = mkstemp(path);
  close(fd);
  /* The empty file has to go before the first write, because a write with the default flags
     refuses a path that exists, as the second write below shows. */
  unlink(path);
  CHECK(oi_file_write(f, path, OI_WRITE_DEFAULT, &status) == 0);
  /* The same call again must now fail, since the path is taken: OI_WRITE_DEFAULT does not
     overwrite. The error is both returned and left in status. */
  CHECK(oi_file_write(f, path, OI_WRITE_DEFAULT, &status) == FILE_NOT_CREATED);
  /* Clears the expected FILE_NOT_CREATED. Without this the test of status after the read would
     fail even if the read went well. */
  status = 0;
  back = oi_file_read(path, OI_READ_DEFAULT, &status);
  CHECK(status == 0 && back != NULL);
  /* Two HDUs, though only one table was added: a new file already holds its primary HDU at index
     0, so the OI_VIS2 table is at index 1. */
  CHECK(oi_file_hdu_count(back) == 2);
  CHECK(oi_hdu_kind(oi_file_hdu(back, 1)) == OI_KIND_VIS2);
  /* The array is borrowed from the file that was read. It is not freed here, and it is last used
     before oi_file_free(back). */
  read = oi_table_column_double(oi_file_hdu(back, 1), "VIS2DATA", &status);
  /* 0.75 is 3/4, which binary floating point holds exactly, so == is right here. The null test
     comes first and guards the access to element 11. */
  CHECK(status == 0 && read != NULL && read[11] == 0.75);
  /* NULL asks for a table of this kind whatever its name; this one is called INS. Comparing
     pointers works because both lookups give the same handle for the same HDU. */
  CHECK(oi_file_find(back, OI_KIND_VIS2, NULL) == oi_file_hdu(back, 1));
  /* Comes after the last use of read and of the HDU handles, which were taken from this file and
     have no release of their own here. */
  oi_file_free(back);
  oi_file_free(f);
  /* Removes the file that oi_file_write made; the earlier unlink removed only the empty one from
     mkstemp. */
  unlink(path);
  /* Reduced to 0 or 1 because an exit status keeps only its low 8 bits: 256 failures returned as a
     count would read as success. */
  return failures ? 1 : 0;
}
