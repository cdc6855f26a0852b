/*
 * oifile.i -- the Python module oifile: datasets for the checks of
 * _oicheck, read from and written to OIFITS files.
 *
 *   ds = oifile.read_oi_fits("x.fits")     # an OiFits that owns its dataset
 *   level, r = _oicheck.check_waveorder(ds)
 *   oifile.write_oi_fits("!copy.fits", ds)
 *
 * File names.  read_oi_fits reads the file of exactly the name given
 * (oi_fits_read): no CFITSIO extended syntax, driver, URL or filter, and
 * what is not a regular file is refused at once.  write_oi_fits hands its
 * name to CFITSIO's write_oi_fits, whose syntax ("!" to replace a file,
 * ".gz" to compress, ...) oifile.h describes; never build it from
 * untrusted input.  A name with a NUL inside raises ValueError, as
 * Python's own open() does, rather than naming the file cut at the NUL.
 *
 * The dataset type is registered under the runtime type name _p_oi_fits,
 * the name _oicheck knows it by, so its proxies pass straight to the
 * checks.  A failed read or write raises FitsError, a subclass of IOError
 * (OSError in Python 3) whose status holds the CFITSIO status and whose
 * strerror holds CFITSIO's text for it; errno is None, since a CFITSIO
 * status is no operating-system error (104, "could not open the named
 * file", is ECONNRESET as an errno); the library's own error
 * report (under "oi_fits_read" for a read) still goes to standard error
 * unless set_hush_errors(1) was called.
 *
 * Ownership: an OiFits owns its dataset and releases it when it goes away;
 * free_oi_fits(ds) releases the tables at once and leaves ds an empty
 * dataset.  The lookups return copies that their proxies own, never
 * pointers into the dataset, so no proxy outlives what it points to.
 */
%module oifile

%{
#include <stdlib.h>
#include <string.h>
#include "oifile.h"

static PyObject *fits_error_type = NULL;

/* Raises FitsError("TEXT (CFITSIO status N)") with the attributes status
   (N) and strerror (TEXT).  CFITSIO's message stack is cleared: from Python
   nothing else can read it, and its lines would otherwise turn up in the
   next unrelated report. */
static void oi_binding_raise(int status) {
  char text[FLEN_STATUS];
  char message[FLEN_STATUS + 32];
  PyObject *error, *code, *reason;
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  snprintf(message, sizeof message, "%s (CFITSIO status %d)", text, status);
  error = PyObject_CallFunction(fits_error_type, (char *)"s", message);
  if (!error) return;
#if PY_VERSION_HEX >= 0x03000000
  code = PyLong_FromLong(status);
  reason = PyUnicode_FromString(text);
#else
  code = PyInt_FromLong(status);
  reason = PyString_FromString(text);
#endif
  if (code && reason && PyObject_SetAttrString(error, "status", code) == 0 &&
      PyObject_SetAttrString(error, "strerror", reason) == 0)
    PyErr_SetObject(fits_error_type, error);
  Py_XDECREF(code);
  Py_XDECREF(reason);
  Py_DECREF(error);
}

/* Makes *pOi a dataset that holds nothing: what init_oi_fits leaves, with
   an empty target table of the supported revision, so that it can be
   checked, written (without a revision warning) and released. */
static void oi_binding_empty(oi_fits *pOi) {
  memset(pOi, 0, sizeof *pOi);
  pOi->targets.revision = 1;
  init_oi_fits(pOi);
}

static oi_fits *oi_binding_new_dataset(void) {
  oi_fits *pOi = (oi_fits *)malloc(sizeof(oi_fits));
  if (pOi) oi_binding_empty(pOi);
  return pOi;
}

static oi_fits *oi_binding_read(const char *filename) {
  STATUS status = 0;
  oi_fits *pOi = (oi_fits *)calloc(1, sizeof(oi_fits));
  if (!pOi) {
    PyErr_NoMemory();
    return NULL;
  }
  if (oi_fits_read(filename, pOi, &status) == 0) return pOi;
  /* The indexes are made only once the file is open: without them the
     dataset was never touched and holds nothing to release. */
  if (pOi->arrayHash || pOi->wavelengthHash) free_oi_fits(pOi);
  free(pOi);
  oi_binding_raise(status);
  return NULL;
}

static void oi_binding_write(const char *filename, const oi_fits *pOi) {
  STATUS status = 0;
  if (write_oi_fits(filename, *pOi, &status) != 0) oi_binding_raise(status);
}

/* Releases the tables now; the dataset is left empty, not dangling, for
   the proxy (and anything else that still holds it) to go on using. */
static void oi_binding_release(oi_fits *pOi) {
  free_oi_fits(pOi);
  oi_binding_empty(pOi);
}

/* Copies of what the lookups find: the proxies own them. */
static oi_array *oi_binding_lookup_array(const oi_fits *pOi,
                                         const char *arrname) {
  const oi_array *pFound = oi_fits_lookup_array(pOi, arrname);
  oi_array *pCopy;
  if (!pFound) return NULL;
  pCopy = dup_oi_array(pFound);
  if (!pCopy) PyErr_NoMemory();
  return pCopy;
}

static oi_wavelength *oi_binding_lookup_wavelength(const oi_fits *pOi,
                                                   const char *insname) {
  const oi_wavelength *pFound = oi_fits_lookup_wavelength(pOi, insname);
  oi_wavelength *pCopy;
  if (!pFound) return NULL;
  pCopy = dup_oi_wavelength(pFound);
  if (!pCopy) PyErr_NoMemory();
  return pCopy;
}

static void *oi_binding_copy(const void *pFound, size_t size) {
  void *pCopy;
  if (!pFound) return NULL;
  pCopy = malloc(size);
  if (!pCopy) {
    PyErr_NoMemory();
    return NULL;
  }
  memcpy(pCopy, pFound, size);
  return pCopy;
}

static element *oi_binding_lookup_element(const oi_fits *pOi,
                                          const char *arrname, int staIndex) {
  return (element *)oi_binding_copy(
      oi_fits_lookup_element(pOi, arrname, staIndex), sizeof(element));
}

static target *oi_binding_lookup_target(const oi_fits *pOi, int targetId) {
  return (target *)oi_binding_copy(oi_fits_lookup_target(pOi, targetId),
                                   sizeof(target));
}

static int oi_binding_get_hush_errors(void) { return oi_hush_errors; }
static void oi_binding_set_hush_errors(int hush) { oi_hush_errors = hush; }

static PyObject *oi_binding_floats(const float *values, int n) {
  PyObject *tuple;
  int i;
  if (n < 0 || (n > 0 && !values)) n = 0;
  tuple = PyTuple_New(n);
  for (i = 0; tuple && i < n; ++i) {
    PyObject *value = PyFloat_FromDouble(values[i]);
    if (!value) {
      Py_DECREF(tuple);
      return NULL;
    }
    PyTuple_SET_ITEM(tuple, i, value);
  }
  return tuple;
}

/* The array members, as tuples of floats. */
static PyObject *element_staxyz_get(element *pElem) {
  return Py_BuildValue("(ddd)", pElem->staxyz[0], pElem->staxyz[1],
                       pElem->staxyz[2]);
}
static PyObject *oi_wavelength_eff_wave_get(oi_wavelength *pWave) {
  return oi_binding_floats(pWave->eff_wave, pWave->nwave);
}
static PyObject *oi_wavelength_eff_band_get(oi_wavelength *pWave) {
  return oi_binding_floats(pWave->eff_band, pWave->nwave);
}
%}

%init %{
  fits_error_type = PyErr_NewException((char *)"oifile.FitsError",
                                       PyExc_IOError, NULL);
  if (fits_error_type) PyDict_SetItemString(d, "FitsError", fits_error_type);
%}

%pythoncode %{
FitsError = _oifile.FitsError

# Registers the CheckResult class, so that the results the checks of
# _oicheck give for these datasets are CheckResult objects that print as
# their reports, even where only _oicheck itself was imported.
if __package__ or "." in __name__:
    from . import oicheck as _oicheck_classes
else:
    import oicheck as _oicheck_classes
%}

/* Every wrapper dereferences its record or dataset, and SWIG would pass
   None through as a null pointer: refuse it (and a proxy whose object was
   deleted) with the argument's own message.  A delete clears the proxy's
   pointer, so the proxy cannot reach the freed memory afterwards; it works
   only on a proxy that owns its object. */
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (SWIG_IsOK(res) && argp && ($disown)) {
    res = SWIG_ConvertPtr($input, &argp, $descriptor, SWIG_POINTER_RELEASE);
  }
  if (!SWIG_IsOK(res) || !argp) {
    SWIG_exception_fail(SWIG_IsOK(res) ? SWIG_TypeError : SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum"" of type '" "$type""'");
  }
  $1 = ($ltype)argp;
}
%typemap(check, noblock=1) oi_fits *pOi, const oi_fits *pOi,
                           const char *filename, const char *arrname,
                           const char *insname {
  if (!$1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum"" of type '" "$1_type""'");
  }
}

/* A file name is cut at its first NUL on its way to C, which would name
   another file: refuse such a name with the message of Python's open(). */
%typemap(in, noblock=1) const char *filename (int res, char *buf = 0,
                                              size_t size = 0, int alloc = 0) {
  res = SWIG_AsCharPtrAndSize($input, &buf, &size, &alloc);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum"" of type '" "$1_type""'");
  }
  if (buf && size > 1 && memchr(buf, '\0', size - 1)) {
    SWIG_exception_fail(SWIG_ValueError, "embedded null byte");
  }
  $1 = ($1_ltype)buf;
}
%typemap(freearg, noblock=1) const char *filename {
  if (alloc$argnum == SWIG_NEWOBJ) free((char *)buf$argnum);
}

/* The helpers raise their own exceptions and return NULL (or nothing). */
%exception {
  $action
  if (PyErr_Occurred()) SWIG_fail;
}

%immutable;

%rename(OiFits) oi_fits;
typedef struct {
  int numArray;
  int numWavelength;
  int numVis;
  int numVis2;
  int numT3;
} oi_fits;
%extend oi_fits {
  oi_fits() {
    oi_fits *pOi = oi_binding_new_dataset();
    if (!pOi) PyErr_NoMemory();
    return pOi;
  }
  ~oi_fits() {
    free_oi_fits($self);
    free($self);
  }
}

%nodefaultctor;

%rename(OiArray) oi_array;
typedef struct {
  int revision;
  char arrname[FLEN_VALUE];
  char frame[FLEN_VALUE];
  double arrayx;
  double arrayy;
  double arrayz;
  int nelement;
} oi_array;
%extend oi_array {
  ~oi_array() {
    free_oi_array($self);
    free($self);
  }
}

%rename(Element) element;
typedef struct {
  char tel_name[17];
  char sta_name[17];
  int sta_index;
  float diameter;
} element;
%extend element {
  PyObject *staxyz;
}

%rename(OiWavelength) oi_wavelength;
typedef struct {
  int revision;
  char insname[FLEN_VALUE];
  int nwave;
} oi_wavelength;
%extend oi_wavelength {
  PyObject *eff_wave;
  PyObject *eff_band;
  ~oi_wavelength() {
    free_oi_wavelength($self);
    free($self);
  }
}

%rename("Target", %$isclass) target;
typedef struct {
  int target_id;
  char target[17];
  double raep0;
  double decep0;
  float equinox;
  double ra_err;
  double dec_err;
  double sysvel;
  char veltyp[9];
  char veldef[9];
  double pmra;
  double pmdec;
  double pmra_err;
  double pmdec_err;
  float parallax;
  float para_err;
  char spectyp[17];
} target;

%clearnodefaultctor;
%mutable;

%newobject oi_binding_read;
%newobject oi_binding_lookup_array;
%newobject oi_binding_lookup_element;
%newobject oi_binding_lookup_wavelength;
%newobject oi_binding_lookup_target;

%rename(read_oi_fits) oi_binding_read;
oi_fits *oi_binding_read(const char *filename);
%rename(write_oi_fits) oi_binding_write;
void oi_binding_write(const char *filename, const oi_fits *pOi);
%rename(free_oi_fits) oi_binding_release;
void oi_binding_release(oi_fits *pOi);

const char *format_oi_fits_summary(const oi_fits *pOi);

%rename(oi_fits_lookup_array) oi_binding_lookup_array;
oi_array *oi_binding_lookup_array(const oi_fits *pOi, const char *arrname);
%rename(oi_fits_lookup_element) oi_binding_lookup_element;
element *oi_binding_lookup_element(const oi_fits *pOi, const char *arrname,
                                   int staIndex);
%rename(oi_fits_lookup_wavelength) oi_binding_lookup_wavelength;
oi_wavelength *oi_binding_lookup_wavelength(const oi_fits *pOi,
                                            const char *insname);
%rename(oi_fits_lookup_target) oi_binding_lookup_target;
target *oi_binding_lookup_target(const oi_fits *pOi, int targetId);

%rename(get_hush_errors) oi_binding_get_hush_errors;
int oi_binding_get_hush_errors(void);
%rename(set_hush_errors) oi_binding_set_hush_errors;
void oi_binding_set_hush_errors(int hush);
