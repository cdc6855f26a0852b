/*
 * transform_abi.c -- the transforms' header as a C99 caller sees it.
 *
 * Compiled as strict C99 with every warning an error, so oitransform.h
 * must be plain C.  Every function is assigned to a pointer of its stated
 * type, so a changed signature fails to compile; then a file built through
 * the model is filtered, merged with itself, converted and fixed, and the
 * log is read back, through the shared library.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "oitransform.h"
#include "c_check.h"

/* A wrong type stops the compilation, and a name that the library does not define stops the link.
   What is left for run time is the null test, which gives 0 when all entries are set. */
static int check_signatures(void) {
  oi_transform_log *(*log_new)(void) = oi_transform_log_new;
  void (*log_free)(oi_transform_log *) = oi_transform_log_free;
  void (*log_clear)(oi_transform_log *) = oi_transform_log_clear;
  int (*log_count)(const oi_transform_log *) = oi_transform_log_count;
  const char *(*log_id)(const oi_transform_log *, int) = oi_transform_log_id;
  const char *(*log_text)(const oi_transform_log *, int) = oi_transform_log_text;
  int (*log_input)(const oi_transform_log *, int) = oi_transform_log_input;
  oi_convert_options *(*convert_new)(void) = oi_convert_options_new;
  void (*convert_free)(oi_convert_options *) = oi_convert_options_free;
  STATUS (*convert_key)(oi_convert_options *, const char *, const char *, STATUS *) =
      oi_convert_options_set_key;
  STATUS (*convert_fov)(oi_convert_options *, double, const char *, STATUS *) =
      oi_convert_options_set_fov;
  /* The lossy, log and flagged setters take no status and return nothing, so a caller has no
     result to test after them. */
  void (*convert_lossy)(oi_convert_options *, int) = oi_convert_options_set_lossy;
  void (*convert_log)(oi_convert_options *, oi_transform_log *) = oi_convert_options_set_log;
  oi_file *(*convert)(const oi_file *, int, const oi_convert_options *, STATUS *) = oi_convert;
  oi_merge_options *(*merge_new)(void) = oi_merge_options_new;
  void (*merge_free)(oi_merge_options *) = oi_merge_options_free;
  STATUS (*merge_tolerance)(oi_merge_options *, double, STATUS *) = oi_merge_options_set_tolerance;
  STATUS (*merge_convert)(oi_merge_options *, const oi_convert_options *, STATUS *) =
      oi_merge_options_set_convert;
  void (*merge_log)(oi_merge_options *, oi_transform_log *) = oi_merge_options_set_log;
  /* The inputs are const at both levels. C does not convert oi_file ** to this type by itself,
     which is why main declares its array with const oi_file * elements. */
  oi_file *(*merge)(const oi_file *const *, int, const oi_merge_options *, STATUS *) = oi_merge;
  oi_filter_criteria *(*criteria_new)(void) = oi_filter_criteria_new;
  void (*criteria_free)(oi_filter_criteria *) = oi_filter_criteria_free;
  STATUS (*criteria_name)(oi_filter_criteria *, oi_filter_criterion, const char *, STATUS *) =
      oi_filter_criteria_add_name;
  STATUS (*criteria_range)(oi_filter_criteria *, oi_filter_criterion, double, double, STATUS *) =
      oi_filter_criteria_set_range;
  void (*criteria_flagged)(oi_filter_criteria *, int) = oi_filter_criteria_set_flagged;
  STATUS (*criteria_negate)(oi_filter_criteria *, oi_filter_criterion, int, STATUS *) =
      oi_filter_criteria_negate;
  void (*criteria_log)(oi_filter_criteria *, oi_transform_log *) = oi_filter_criteria_set_log;
  int (*keeps_name)(const oi_filter_criteria *, oi_filter_criterion, const char *) =
      oi_filter_criteria_keeps_name;
  int (*keeps_value)(const oi_filter_criteria *, oi_filter_criterion, double) =
      oi_filter_criteria_keeps_value;
  oi_file *(*filter)(const oi_file *, const oi_filter_criteria *, STATUS *) = oi_filter;
  oi_fix_options *(*fix_new)(void) = oi_fix_options_new;
  void (*fix_free)(oi_fix_options *) = oi_fix_options_free;
  STATUS (*fix_convert)(oi_fix_options *, const oi_convert_options *, STATUS *) =
      oi_fix_options_set_convert;
  void (*fix_log)(oi_fix_options *, oi_transform_log *) = oi_fix_options_set_log;
  oi_file *(*fix)(const oi_file *, const oi_fix_options *, STATUS *) = oi_fix;
  /* Casting to one type makes a loop over the pointers possible. They may not be called in this
     form, only compared with null. */
  const any_function all[] = {
      (any_function)log_new,        (any_function)log_free,       (any_function)log_clear,
      (any_function)log_count,      (any_function)log_id,         (any_function)log_text,
      (any_function)log_input,      (any_function)convert_new,    (any_function)convert_free,
      (any_function)convert_key,    (any_function)convert_fov,    (any_function)convert_lossy,
      (any_function)convert_log,    (any_function)convert,        (any_function)merge_new,
      (any_function)merge_free,     (any_function)merge_tolerance, (any_function)merge_convert,
      (any_function)merge_log,      (any_function)merge,          (any_function)criteria_new,
      (any_function)criteria_free,  (any_function)criteria_name,  (any_function)criteria_range,
      (any_function)criteria_flagged, (any_function)criteria_negate, (any_function)criteria_log,
      (any_function)keeps_name,     (any_function)keeps_value,    (any_function)filter,
      (any_function)fix_new,        (any_function)fix_free,       (any_function)fix_convert,
      (any_function)fix_log,        (any_function)fix};
  size_t i;
  /* The length is worked out from the array, so an added entry is tested without further change. */
  for (i = 0; i < sizeof all / sizeof all[0]; ++i)
    if (!all[i]) return 1;
  return 0;
}

/* A revision-2 file: one target, an array, 3 channels, one OI_VIS2 row. */
static oi_file *small_file(STATUS *pStatus) {
  oi_file *f = oi_file_new(pStatus);
  oi_hdu *t = oi_file_add_oi_table(f, OI_KIND_TARGET, 2, 1, 0, -1, pStatus);
  oi_hdu *a = oi_file_add_oi_table(f, OI_KIND_ARRAY, 2, 1, 0, -1, pStatus);
  oi_hdu *w = oi_file_add_oi_table(f, OI_KIND_WAVELENGTH, 2, 3, 0, -1, pStatus);
  /* One row of 3 channels, to match the 3 rows of the wavelength table above. The filter test in
     main depends on the two staying in step. */
  oi_hdu *v = oi_file_add_oi_table(f, OI_KIND_VIS2, 2, 1, 3, -1, pStatus);
  float *wave;
  int16_t *id;
  /* The column lookups below need the tables to exist, so an error ends the build here. The file
     goes back to the caller either way. */
  if (*pStatus) return f;
  oi_column_set_string(oi_table_find_column(t, "TARGET"), 0, "HD 1", pStatus);
  id = (int16_t *)oi_column_data_mut(oi_table_find_column(t, "TARGET_ID"));
  id[0] = 1;
  /* The data row names its target by number, so this must equal the TARGET_ID given to the target
     row above. */
  id = (int16_t *)oi_column_data_mut(oi_table_find_column(v, "TARGET_ID"));
  id[0] = 1;
  /* ARRNAME and INSNAME are how the OI_VIS2 table refers to its array and wavelength tables. The
     name "I" is also what main looks up after filtering. */
  oi_hdu_set_key_string(a, "ARRNAME", "A", NULL, pStatus);
  oi_hdu_set_key_string(w, "INSNAME", "I", NULL, pStatus);
  oi_hdu_set_key_string(v, "ARRNAME", "A", NULL, pStatus);
  oi_hdu_set_key_string(v, "INSNAME", "I", NULL, pStatus);
  /* 1, 2 and 3 micrometres, in metres. The lower limit of 1.5e-6 in main falls between the first
     two. */
  wave = (float *)oi_column_data_mut(oi_table_find_column(w, "EFF_WAVE"));
  wave[0] = 1.0e-6f;
  wave[1] = 2.0e-6f;
  wave[2] = 3.0e-6f;
  return f;
}

/* Each transform starts from the same f, which it takes as const, and returns a new file, so the
   sections do not build on each other. They do share one log, which is cleared where entries are
   to be counted. */
int main(void) {
  STATUS status = 0;
  oi_file *f, *cut, *twice, *old, *fixed;
  oi_fix_options *x = oi_fix_options_new();
  const oi_file *both[2];
  oi_transform_log *log = oi_transform_log_new();
  oi_filter_criteria *c = oi_filter_criteria_new();
  oi_convert_options *o = oi_convert_options_new();
  CHECK(check_signatures() == 0);
  f = small_file(&status);
  CHECK(status == 0);

  /* The log is attached before oi_filter runs, so that the run has somewhere to record what it
     did. */
  oi_filter_criteria_set_log(c, log);
  /* INFINITY leaves the range open at the top: 1 micrometre is out, 2 and 3 are kept. */
  CHECK(oi_filter_criteria_set_range(c, OI_FILTER_WAVELENGTH, 1.5e-6, INFINITY, &status) == 0);
  cut = oi_filter(f, c, &status);
  CHECK(status == 0 && cut != NULL);
  CHECK(oi_table_nrows(oi_file_find(cut, OI_KIND_WAVELENGTH, "I")) == 2);
  /* The data must be cut along with the wavelength table: the number of values per row falls from
     3 to 2, the same as the wavelength rows. Otherwise values and wavelengths would no longer
     match. */
  CHECK(oi_column_repeat(oi_table_find_column(oi_file_find(cut, OI_KIND_VIS2, NULL), "VIS2DATA")) == 2);
  /* The dropped channel gives a single entry, although two tables were changed. The entry carries
     -1 as its input number. */
  CHECK(oi_transform_log_count(log) == 1 &&
        strcmp(oi_transform_log_id(log, 0), "CHANNELS_DROPPED") == 0 &&
        oi_transform_log_input(log, 0) == -1 && oi_transform_log_text(log, 0) != NULL);
  /* One entry means that index 0 is the only valid one; an index past the end gives NULL. */
  CHECK(oi_transform_log_id(log, 1) == NULL);
  oi_transform_log_clear(log);
  CHECK(oi_transform_log_count(log) == 0);

  /* The same file may stand in the list twice, as the merge only reads its inputs. */
  both[0] = f;
  both[1] = f;
  /* NULL options are accepted, and the merge then uses its defaults. */
  twice = oi_merge(both, 2, NULL, &status);
  CHECK(status == 0 && twice != NULL);
  /* The two equal array tables become one, while both data tables are kept: 1 and 2. Measurements
     are not merged away even when they are identical. */
  CHECK(oi_file_kind_count(twice, OI_KIND_ARRAY) == 1);
  CHECK(oi_file_kind_count(twice, OI_KIND_VIS2) == 2);

  /* Going from revision 2 back to revision 1 can lose content, so the options say that loss is
     accepted. */
  oi_convert_options_set_lossy(o, 1);
  oi_convert_options_set_log(o, log);
  /* The second argument is the revision wanted; f itself stays at revision 2 and is used again by
     the fix. */
  old = oi_convert(f, 1, o, &status);
  CHECK(status == 0 && old != NULL && oi_file_revision(old) == 1);

  /* The file holds no primary keyword of revision 2: the fix derives
     what it can and names the rest (ORIGIN, OBSERVER, INSMODE). */
  oi_transform_log_clear(log);
  /* The log has just been emptied of anything the conversion wrote, so the entries counted below
     come from oi_fix alone. */
  oi_fix_options_set_log(x, log);
  /* NULL is a valid argument here and leaves status at 0. */
  CHECK(oi_fix_options_set_convert(x, NULL, &status) == 0);
  fixed = oi_fix(f, x, &status);
  CHECK(status == 0 && fixed != NULL);
  /* CONTENT sits in the primary header, HDU 0. small_file does not set it, so the value must have
     been supplied by oi_fix. */
  CHECK(strcmp(oi_hdu_key_string(oi_file_hdu(fixed, 0), "CONTENT", &status), "OIFITS2") == 0);
  /* Three entries would be used up by the three keywords left open, so more than 3 means that
     other changes were logged too. The last entry, at count - 1, must be one of those left open. */
  CHECK(oi_transform_log_count(log) > 3 &&
        strcmp(oi_transform_log_id(log, oi_transform_log_count(log) - 1), "LEFT_KEY") == 0);

  /* Each transform returned a file of its own, so each is freed separately, and f as well. */
  oi_file_free(fixed);
  oi_fix_options_free(x);
  oi_file_free(old);
  oi_file_free(twice);
  oi_file_free(cut);
  oi_file_free(f);
  /* The options and criteria that were given the log are released before the log itself. */
  oi_convert_options_free(o);
  oi_filter_criteria_free(c);
  oi_transform_log_free(log);
  /* NULL is harmless to every release. */
  oi_convert_options_free(NULL);
  /* No merge options are made in this program, so this is the only call it makes to their release
     function. */
  oi_merge_options_free(NULL);
  oi_fix_options_free(NULL);
  oi_filter_criteria_free(NULL);
  oi_transform_log_free(NULL);
  /* Any number of failed checks gives 1, so the exit status cannot wrap round to 0. */
  return failures ? 1 : 0;
}
