/*
 * oicheck.i -- the Python extension _oicheck: the six conformity checks and
 * their result record, seen from Python as CheckResult.
 *
 * A check takes one dataset proxy (made by the companion module oifile,
 * which registers oi_fits * under the same runtime type name) and returns
 * the pair (level, CheckResult).  The wrapper allocates the record for the
 * call, and the proxy it returns owns it: the record and its string pool
 * are released when the proxy goes away.  delete_CheckResult releases the
 * pool at once and leaves an empty record, still owned, for the proxy to go
 * on using.  The severities reach Python only as the integers 0 to 3: the
 * module defines no constants and no globals.
 *
 * The declarations below are a deliberate subset of oicheck.h: the record
 * shows only level, description and numBreach (the locations reach Python
 * through the report text), and oi_fits stays opaque here.
 */
%module oicheck

%{
#include <stdlib.h>
#include <string.h>
#include "oicheck.h"

/* Descriptions stored from Python: malloc blocks that this module may free.
   Every other description lies in a result's string pool.  An entry is
   removed before its block is freed, so an address in the set is always a
   live block of ours and can never be mistaken for pool memory. */
static GHashTable *setter_descriptions = NULL;

/* Replaces *pDescription by a copy of text (NULL for none); returns 0 when
   memory runs out, with *pDescription unchanged. */
static int oi_binding_set_description(char **pDescription, const char *text) {
  char *copy = NULL;
  if (text) {
    size_t size = strlen(text) + 1;
    copy = (char *)malloc(size);
    if (!copy) return 0;
    memcpy(copy, text, size);
  }
  if (!setter_descriptions)
    setter_descriptions = g_hash_table_new(g_direct_hash, g_direct_equal);
  if (*pDescription && g_hash_table_remove(setter_descriptions, *pDescription))
    free(*pDescription);
  if (copy) g_hash_table_add(setter_descriptions, copy);
  *pDescription = copy;
  return 1;
}

/* Leaves the record as new_CheckResult makes it, once its pool is gone. */
static void oi_binding_forget_texts(oi_check_result *pResult) {
  if (pResult->description && setter_descriptions &&
      g_hash_table_remove(setter_descriptions, pResult->description))
    free(pResult->description);
  memset(pResult, 0, sizeof *pResult);
}

/* Nonzero while delete_CheckResult runs for a proxy being collected, as
   opposed to a call from Python: only then does the record go too. */
static int oi_binding_collecting = 0;

/* What releases a record when its proxy goes away, until the companion
   module's CheckResult class is registered: SWIG finds a proxy's
   destructor in its type's client data, and without one it would keep the
   record and print a leak warning.  Proxies made meanwhile are bare, since
   there is no class to make instances of (hence no klass here). */
static SwigPyClientData oi_binding_bare_result;

static int oi_binding_result_flags(void) {
  return SWIGTYPE_p_oi_check_result->clientdata == &oi_binding_bare_result
             ? SWIG_POINTER_OWN | SWIG_POINTER_NOSHADOW
             : SWIG_POINTER_OWN;
}

/* (level, result) as a tuple; steals both references, NULL on failure. */
static PyObject *oi_binding_pair(PyObject *level, PyObject *result) {
  PyObject *pair = NULL;
  if (level && result) pair = PyTuple_Pack(2, level, result);
  Py_XDECREF(level);
  Py_XDECREF(result);
  return pair;
}
%}

%init %{
  if (!SWIGTYPE_p_oi_check_result->clientdata) {
    PyObject *destroy = PyDict_GetItemString(d, "delete_CheckResult");
    if (destroy) {
      Py_INCREF(destroy);
      Py_INCREF(Py_None);
      oi_binding_bare_result.klass = Py_None;
      oi_binding_bare_result.destroy = destroy;
      oi_binding_bare_result.delargs =
          !(PyCFunction_GET_FLAGS(destroy) & METH_O);
      SWIG_TypeClientData(SWIGTYPE_p_oi_check_result, &oi_binding_bare_result);
    }
  }
%}

/* The severities exist only as integers on the Python side. */
%ignore OI_BREACH_NONE;
%ignore OI_BREACH_WARNING;
%ignore OI_BREACH_NOT_OIFITS;
%ignore OI_BREACH_NOT_FITS;
typedef enum {
  OI_BREACH_NONE = 0,
  OI_BREACH_WARNING = 1,
  OI_BREACH_NOT_OIFITS = 2,
  OI_BREACH_NOT_FITS = 3
} oi_breach_level;

/* A record's proxy keeps owning it whatever is called: delete_CheckResult
   from Python only empties the record (see the destructor).  The proxy is
   being collected when its reference count has reached zero, which no call
   from Python can see. */
%typemap(in, noblock=1) oi_check_result *self (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum"" of type '" "$type""'");
  }
  $1 = ($ltype)argp;
  if ($disown) oi_binding_collecting = Py_REFCNT($input) == 0;
}

/* SWIG lets None through as a null pointer, and every wrapper but the two
   integer setters dereferences its record or dataset: refuse None (or a
   proxy whose pointer was cleared) with the argument's own message. */
%typemap(check, noblock=1) oi_check_result *self, oi_fits *pOi {
  if (!$1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum"" of type '" "$1_type""'");
  }
}
/* The integer setters store only when they have a record. */
%typemap(check) (oi_check_result *self, oi_breach_level level) "";
%typemap(check) (oi_check_result *self, int numBreach) "";

/* A description that a check recorded lies in the result's string pool and
   must never be freed on its own; only text stored by this setter is. */
%typemap(memberin, noblock=1) char *description {
  if (!oi_binding_set_description(&$1, $input)) {
    SWIG_exception_fail(SWIG_MemoryError, "out of memory for the description");
  }
}

/* The check's result record is an output: the caller passes only the
   dataset.  The record is zero-filled so that a proxy for it never shows
   stray memory, whatever the check does with it. */
%typemap(in, numinputs=0, noblock=1) oi_check_result *pResult {
  $1 = (oi_check_result *)calloc(1, sizeof(oi_check_result));
  if (!$1) {
    SWIG_exception_fail(SWIG_MemoryError, "out of memory for the check result");
  }
}
/* Several outputs would become a list; the checks promise a tuple. */
%typemap(argout, noblock=1) oi_check_result *pResult {
  $result = oi_binding_pair($result, SWIG_NewPointerObj(SWIG_as_voidptr($1), $1_descriptor, oi_binding_result_flags()));
  if (!$result) SWIG_fail;
  /* The record now belongs to its proxy; keep cleanup away. */
  $1 = NULL;
}
/* Reached with a record only when the call failed before handing it out. */
%typemap(freearg, noblock=1) oi_check_result *pResult {
  if ($1) {
    if ($1->chunk) free_check_result($1);
    free($1);
  }
}

%rename(CheckResult) oi_check_result;
typedef struct {
  oi_breach_level level;
  char *description;
  int numBreach;
} oi_check_result;

%extend oi_check_result {
  /* Releases the string pool, and the record too when its proxy is being
     collected.  Called from Python it leaves the record to its proxy: the
     texts are cleared so that nothing can read the released pool, a
     second delete finds nothing to release, and the record goes when the
     proxy does. */
  ~oi_check_result() {
    const int collecting = oi_binding_collecting;
    oi_binding_collecting = 0;
    if ($self->chunk) free_check_result($self);
    oi_binding_forget_texts($self);
    if (collecting) free($self);
  }
  const char *__str__() {
    const char *text = format_check_result($self);
    return text ? text : "Check passed\n";
  }
}

oi_breach_level check_unique_targets(oi_fits *pOi, oi_check_result *pResult);
oi_breach_level check_targets_present(oi_fits *pOi, oi_check_result *pResult);
oi_breach_level check_elements_present(oi_fits *pOi, oi_check_result *pResult);
oi_breach_level check_flagging(oi_fits *pOi, oi_check_result *pResult);
oi_breach_level check_t3amp(oi_fits *pOi, oi_check_result *pResult);
oi_breach_level check_waveorder(oi_fits *pOi, oi_check_result *pResult);
