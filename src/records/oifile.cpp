// oifile.cpp -- the dataset of one OIFITS file.
//
// read_oi_fits reads the OI_TARGET table and then makes one pass per table
// type (OI_ARRAY, OI_WAVELENGTH, OI_VIS, OI_VIS2, OI_T3) over the whole
// file, so tables are found wherever they stand; each list keeps file order.
// The passes run over an index of the file's headers made by one scan, which
// answers exactly as the sequential searches would without re-reading every
// header six times.  While the data tables are read, the names they use are
// entered into two indexes that map an array name to its OI_ARRAY record and
// an instrument name to its OI_WAVELENGTH record.
//
// Also here: release of a dataset, the lookups, deep copies of single table
// records, the text summary, and write_oi_fits.
#include "oifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/boundary.h"
#include "records/layouts.h"
#include "records/compressed_open.h"
#include "records/dataset_tables.h"
#include "records/cfitsio_file.h"
#include "records/decoders.h"

extern "C" {
GString *pGStr = nullptr;
}

namespace {

// ---- Release ----

// GLib hands each record back as a gpointer; each wrapper calls the release
// function of the record's own type.
void release_array(gpointer p) noexcept {
  free_oi_array(static_cast<oi_array *>(p));
}
void release_wavelength(gpointer p) noexcept {
  free_oi_wavelength(static_cast<oi_wavelength *>(p));
}
void release_vis(gpointer p) noexcept { free_oi_vis(static_cast<oi_vis *>(p)); }
void release_vis2(gpointer p) noexcept {
  free_oi_vis2(static_cast<oi_vis2 *>(p));
}
void release_t3(gpointer p) noexcept { free_oi_t3(static_cast<oi_t3 *>(p)); }

void free_list(GList *list, free_func internalFree) {
  for (GList *link = list; link != nullptr; link = link->next) {
    if (internalFree) internalFree(link->data);
    std::free(link->data);
  }
  g_list_free(list);
}

// ---- Whole-file reading ----

oi_array *find_oi_array(const oi_fits *pOi, const char *arrname) {
  for (GList *link = pOi->arrayList; link; link = link->next) {
    auto *pArray = static_cast<oi_array *>(link->data);
    if (std::strcmp(pArray->arrname, arrname) == 0) return pArray;
  }
  g_log(nullptr, G_LOG_LEVEL_WARNING, "Missing OI_ARRAY with ARRNAME=%s",
        arrname);
  return nullptr;
}

oi_wavelength *find_oi_wavelength(const oi_fits *pOi, const char *insname) {
  for (GList *link = pOi->wavelengthList; link; link = link->next) {
    auto *pWave = static_cast<oi_wavelength *>(link->data);
    if (std::strcmp(pWave->insname, insname) == 0) return pWave;
  }
  g_log(nullptr, G_LOG_LEVEL_WARNING,
        "Missing OI_WAVELENGTH with INSNAME=%s", insname);
  return nullptr;
}

// A data table's names go into the indexes keyed by the record's own
// fields.  A name mapped to null (its table is missing) counts as absent, so
// each later table naming it looks it up, and warns, again.
template <class Table>
void index_names(oi_fits *pOi, Table *pTable) {
  if (pTable->arrname[0] != '\0' &&
      g_hash_table_lookup(pOi->arrayHash, pTable->arrname) == nullptr)
    g_hash_table_insert(pOi->arrayHash, pTable->arrname,
                        find_oi_array(pOi, pTable->arrname));
  if (g_hash_table_lookup(pOi->wavelengthHash, pTable->insname) == nullptr)
    g_hash_table_insert(pOi->wavelengthHash, pTable->insname,
                        find_oi_wavelength(pOi, pTable->insname));
}

// One pass: every table named extname, in file order, decoded into a new
// malloc'd record appended to *pList.  Ends with status 0 once no further
// table follows.  The record of the attempt that ended the pass is freed;
// when its decoding had begun, the arrays it attached are released first.
template <class Table, class Decode, class Added>
void read_pass(fitsfile *fptr, oi::HduIndex &index, const char *extname,
               const char *readerName, Decode decode, free_func release,
               GList **pList, int *pCount, Added added, STATUS *pStatus) {
  *pCount = 0;
  // Prepending and reversing once keeps a pass linear in its table count;
  // the list is reversed on every path, so it is in file order also after
  // a failure.
  GList *reversed = nullptr;
  int hdu = 1;
  while (*pStatus == 0) {
    void *ahead = nullptr;
    index.next(fptr, &hdu, extname, &ahead, pStatus);
    if (*pStatus) {
      // A search that fails otherwise than by finding no further table
      // (a header that cannot be read, a table without EXTNAME) is the
      // sequential reader's failure, and reported under its name.
      if (*pStatus != END_OF_FILE) oi::report_error(readerName, *pStatus);
      break;
    }
    auto *pTable = static_cast<Table *>(ahead);
    if (!pTable) {
      pTable = static_cast<Table *>(std::malloc(sizeof(Table)));
      if (!pTable) {
        *pStatus = MEMORY_ALLOCATION;
        break;
      }
      decode(fptr, pTable, pStatus);
      if (*pStatus) {
        oi::report_error(readerName, *pStatus);
        release(pTable);
        std::free(pTable);
        break;
      }
    }
    reversed = g_list_prepend(reversed, pTable);
    ++*pCount;
    added(pTable);
  }
  *pList = g_list_reverse(reversed);
  if (*pStatus == END_OF_FILE) *pStatus = 0;
}

// The data passes index each table's names as soon as it is read; the
// indexes look only into the array and wavelength lists, whose passes have
// ended by then.
template <class Table>
void no_index(Table *) {}

void read_all(fitsfile *fptr, oi_fits *pOi, STATUS *pStatus) {
  pOi->arrayHash = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
                                         nullptr);
  pOi->wavelengthHash = g_hash_table_new_full(g_str_hash, g_str_equal,
                                              nullptr, nullptr);
  pOi->arrayList = pOi->wavelengthList = nullptr;
  pOi->visList = pOi->vis2List = pOi->t3List = nullptr;

  oi::HduIndex index(fptr, true);
  oi::read_target(fptr, index, &pOi->targets, pStatus);
  if (*pStatus) return;

  read_pass<oi_array>(
      fptr, index, oi::kArrayLayout.extname, oi::kArrayLayout.nextReader,
      [](fitsfile *f, oi_array *p, STATUS *s) {
        oi::decode_array(f, p, nullptr, s);
      },
      release_array, &pOi->arrayList, &pOi->numArray, no_index<oi_array>,
      pStatus);
  if (*pStatus) return;
  read_pass<oi_wavelength>(
      fptr, index, oi::kWavelengthLayout.extname, oi::kWavelengthLayout.nextReader,
      [](fitsfile *f, oi_wavelength *p, STATUS *s) {
        oi::decode_wavelength(f, p, nullptr, s);
      },
      release_wavelength, &pOi->wavelengthList, &pOi->numWavelength,
      no_index<oi_wavelength>, pStatus);
  if (*pStatus) return;
  read_pass<oi_vis>(fptr, index, oi::kVisLayout.extname, oi::kVisLayout.nextReader,
                    [](fitsfile *f, oi_vis *p, STATUS *s) {
                      oi::decode_vis(f, p, s);
                    },
                    release_vis, &pOi->visList, &pOi->numVis,
                    [pOi](oi_vis *p) { index_names(pOi, p); }, pStatus);
  if (*pStatus) return;
  read_pass<oi_vis2>(fptr, index, oi::kVis2Layout.extname, oi::kVis2Layout.nextReader,
                     [](fitsfile *f, oi_vis2 *p, STATUS *s) {
                       oi::decode_vis2(f, p, s);
                     },
                     release_vis2, &pOi->vis2List,
                     &pOi->numVis2,
                     [pOi](oi_vis2 *p) { index_names(pOi, p); }, pStatus);
  if (*pStatus) return;
  read_pass<oi_t3>(fptr, index, oi::kT3Layout.extname, oi::kT3Layout.nextReader,
                   [](fitsfile *f, oi_t3 *p, STATUS *s) {
                     oi::decode_t3(f, p, s);
                   },
                   release_t3, &pOi->t3List, &pOi->numT3,
                   [pOi](oi_t3 *p) { index_names(pOi, p); }, pStatus);
}

// ---- Copies ----

void free_table(oi_vis *p) { free_oi_vis(p); }
void free_table(oi_vis2 *p) { free_oi_vis2(p); }
void free_table(oi_t3 *p) { free_oi_t3(p); }

template <class T>
T *dup_block(const T *pIn, std::size_t n) {
  T *p = oi::malloc_array<T>(n);
  if (p && n) std::memcpy(p, pIn, n * sizeof(T));
  return p;
}

// Copies an array that a record owns into *pOut.  A null array (which a
// caller may leave however many values its count gives) is copied as
// null.  False only when the heap is exhausted.
template <class T>
bool dup_array(const T *pIn, std::size_t n, T **pOut) {
  *pOut = pIn ? dup_block(pIn, n) : nullptr;
  return *pOut || !pIn;
}

// Copies a table whose one array is its rows (OI_TARGET, OI_ARRAY); null,
// with nothing left allocated, on an exhausted heap.
template <class Table, class Row>
Table *dup_rows(const Table *pInTab, Row *Table::*rows, int Table::*count) {
  Table *pOut = dup_block(pInTab, 1);
  if (!pOut) return nullptr;
  const int n = pInTab->*count;
  if (!dup_array(pInTab->*rows, n > 0 ? static_cast<std::size_t>(n) : 0,
                 &(pOut->*rows))) {
    std::free(pOut);
    return nullptr;
  }
  return pOut;
}

// Copies a data table: the record, its rows byte for byte, then every row's
// per-channel arrays in column order.  On an exhausted heap everything
// allocated so far is released and the result is null.
template <class Table>
Table *dup_data(const Table *pInTab) {
  const oi::TableLayout &layout = oi::DataTable<Table>::layout;
  Table *pOut = dup_block(pInTab, 1);
  if (!pOut) return nullptr;
  const std::size_t nrows = pInTab->numrec > 0 ? pInTab->numrec : 0;
  if (!dup_array(pInTab->record, nrows, &pOut->record)) {
    std::free(pOut);
    return nullptr;
  }
  if (!pOut->record) return pOut;
  const std::size_t nwave = pInTab->nwave > 0 ? pInTab->nwave : 0;
  for (std::size_t i = 0; i < nrows; ++i) {
    char *row = reinterpret_cast<char *>(&pOut->record[i]);
    bool ok = true;
    for (int c = 0; c < layout.ncolumns; ++c) {
      const oi::Column &column = layout.columns[c];
      if (column.store != oi::Store::PerChannel) continue;
      const void *src = oi::channel_array(row, column);
      void *copy = nullptr;
      if (ok && src) {
        const std::size_t bytes = nwave * oi::value_size(column.datatype);
        copy = std::malloc(bytes ? bytes : 1);
        if (copy && bytes) std::memcpy(copy, src, bytes);
        ok = copy != nullptr;
      }
      oi::set_channel_array(row, column, copy);
    }
    if (!ok) {
      // Rows after i still point into the input: release only up to i.
      pOut->numrec = static_cast<int64_t>(i) + 1;
      free_table(pOut);
      std::free(pOut);
      return nullptr;
    }
  }
  return pOut;
}

// ---- Summary ----

// The single-precision value nearest 1e11: what an empty channel list shows
// as its shortest wavelength.
constexpr float kNoShortest = 1e11f;

// A record without its wavelength array shows as one without channels.
int known_channels(const oi_wavelength *pWave) {
  return pWave->eff_wave ? pWave->nwave : 0;
}

float get_min_wavelength(const oi_wavelength *pWave) {
  float min = kNoShortest;
  for (int i = 0; i < known_channels(pWave); ++i)
    if (pWave->eff_wave[i] < min) min = pWave->eff_wave[i];
  return min;
}

float get_max_wavelength(const oi_wavelength *pWave) {
  float max = 0.0f;
  for (int i = 0; i < known_channels(pWave); ++i)
    if (pWave->eff_wave[i] > max) max = pWave->eff_wave[i];
  return max;
}

void format_array_list_summary(GString *pStr, GList *arrayList) {
  for (GList *link = arrayList; link; link = link->next) {
    auto *pArray = static_cast<const oi_array *>(link->data);
    g_string_append_printf(pStr, "    ARRNAME='%s'  %d elements\n",
                           pArray->arrname, pArray->nelement);
  }
}

void format_wavelength_list_summary(GString *pStr, GList *waveList) {
  for (GList *link = waveList; link; link = link->next) {
    auto *pWave = static_cast<const oi_wavelength *>(link->data);
    g_string_append_printf(pStr,
                           "    INSNAME='%s'  %d channels  %7.1f-%7.1fnm\n",
                           pWave->insname, pWave->nwave,
                           1e9 * static_cast<double>(get_min_wavelength(pWave)),
                           1e9 * static_cast<double>(get_max_wavelength(pWave)));
  }
}

template <class Table>
void format_data_list_summary(GString *pStr, const char *kind, int count,
                              GList *list) {
  g_string_append_printf(pStr, "  %d %s tables:\n", count, kind);
  for (GList *link = list; link; link = link->next) {
    auto *pTable = static_cast<const Table *>(link->data);
    g_string_append_printf(
        pStr,
        "    INSNAME='%s'  ARRNAME='%s'  DATE_OBS=%s\n"
        "     %5ld records x %3d wavebands\n",
        pTable->insname, pTable->arrname, pTable->date_obs,
        static_cast<long>(pTable->numrec), pTable->nwave);
  }
}

// A path opened as exactly the file of that name.  CFITSIO, even through
// fits_open_diskfile, strips leading blanks, refuses long names and opens
// "x.fits.gz" when "x.fits" does not exist; and it would wait forever on a
// FIFO.  So the file is opened here, without blocking, checked to be a
// regular file, and CFITSIO is given /dev/fd/N: the very file that was
// checked, whatever its name holds.  The descriptor stays open until
// CFITSIO has opened its own.
class LiteralPath {
 public:
  LiteralPath(const char *path, STATUS *pStatus) {
    if (*pStatus) return;
    if (!path) {
      ffpmsg("no file name given (NULL)");
      *pStatus = FILE_NOT_OPENED;
      return;
    }
    fd_ = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
      fail(path, std::strerror(errno), pStatus);
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      fail(path, S_ISDIR(st.st_mode) ? "a directory" : "not a regular file",
           pStatus);
      return;
    }
    std::snprintf(alias_, sizeof alias_, "/dev/fd/%d", fd_);
    // Without /dev/fd (an unusual system) the name itself is the best left.
    name_ = access(alias_, R_OK) == 0 ? alias_ : path;
  }
  ~LiteralPath() {
    if (fd_ >= 0) close(fd_);
  }
  LiteralPath(const LiteralPath &) = delete;
  LiteralPath &operator=(const LiteralPath &) = delete;

  const char *name() const { return name_; }

  // CFITSIO's messages name the file as it was given: say which it is.
  void explain(const char *path, STATUS status) const {
    if (status == 0 || name_ != alias_) return;
    char message[FLEN_ERRMSG];
    std::snprintf(message, sizeof message, "(%s is the file %s)", alias_,
                  path);
    ffpmsg(message);
  }

 private:
  static void fail(const char *path, const char *why, STATUS *pStatus) {
    char message[FLEN_ERRMSG];
    std::snprintf(message, sizeof message, "cannot open (%s): %s", why, path);
    ffpmsg(message);
    *pStatus = FILE_NOT_OPENED;
  }
  int fd_ = -1;
  char alias_[32] = "";
  const char *name_ = nullptr;
};

// ---- Whole-file writing ----

// CFITSIO writes through a buffered stream and does not see the failure of
// its last buffered write: a file cut short by a full disk or a size limit
// closes with status 0, flush or no flush.  So the size of the closed file
// is compared with the end of its last HDU, which the flush has brought up
// to date.  This works only for a plain disk file; for the other drivers
// (memory, compressed output, standard output) diskName is left empty and
// only CFITSIO's statuses count.
LONGLONG written_size(fitsfile *fptr, char *diskName, STATUS *pStatus) {
  fits_flush_file(fptr, pStatus);
  int nhdus = 0, hdutype = 0;
  fits_get_num_hdus(fptr, &nhdus, pStatus);
  fits_movabs_hdu(fptr, nhdus, &hdutype, pStatus);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  fits_get_hduaddrll(fptr, &headStart, &dataStart, &dataEnd, pStatus);
  char url[FLEN_FILENAME] = "", name[FLEN_FILENAME] = "";
  fits_url_type(fptr, url, pStatus);
  fits_file_name(fptr, name, pStatus);
  if (*pStatus == 0 && std::strcmp(url, "file://") == 0) {
    // The name as given, less a leading '!', and less "file://" if given so.
    const char *path = name;
    if (std::strncmp(path, "file://", 7) == 0) path += 7;
    std::snprintf(diskName, FLEN_FILENAME, "%s", path);
  }
  return dataEnd;
}

void check_size_on_disk(const char *diskName, LONGLONG expected,
                        STATUS *pStatus) {
  struct stat sb;
  const bool found = stat(diskName, &sb) == 0;
  if (found && static_cast<LONGLONG>(sb.st_size) == expected) return;
  char message[FLEN_ERRMSG];
  if (found)
    std::snprintf(message, sizeof message,
                  "%.30s: only %lld of its %lld bytes reached the disk",
                  diskName, static_cast<long long>(sb.st_size),
                  static_cast<long long>(expected));
  else
    std::snprintf(message, sizeof message,
                  "%.40s is gone after writing", diskName);
  ffpmsg(message);
  *pStatus = WRITE_ERROR;
}

}  // namespace

namespace oi {

void index_names(oi_fits *pOi, oi_vis *pTable) { ::index_names(pOi, pTable); }
void index_names(oi_fits *pOi, oi_vis2 *pTable) { ::index_names(pOi, pTable); }
void index_names(oi_fits *pOi, oi_t3 *pTable) { ::index_names(pOi, pTable); }

void write_tables(fitsfile *fptr, const oi_fits &oi, STATUS *pStatus) {
  // No test between tables: after a failure every writer returns at once.
  write_oi_target(fptr, oi.targets, pStatus);
  int extver = 1;
  for (GList *link = oi.arrayList; link; link = link->next)
    write_oi_array(fptr, *static_cast<oi_array *>(link->data), extver++,
                   pStatus);
  extver = 1;
  for (GList *link = oi.wavelengthList; link; link = link->next)
    write_oi_wavelength(fptr, *static_cast<oi_wavelength *>(link->data),
                        extver++, pStatus);
  extver = 1;
  for (GList *link = oi.visList; link; link = link->next)
    write_oi_vis(fptr, *static_cast<oi_vis *>(link->data), extver++,
                 pStatus);
  extver = 1;
  for (GList *link = oi.vis2List; link; link = link->next)
    write_oi_vis2(fptr, *static_cast<oi_vis2 *>(link->data), extver++,
                  pStatus);
  extver = 1;
  for (GList *link = oi.t3List; link; link = link->next)
    write_oi_t3(fptr, *static_cast<oi_t3 *>(link->data), extver++, pStatus);
}

}  // namespace oi

extern "C" {

// ---- Set-up, release, reading ----

void init_oi_fits(oi_fits *pOi) noexcept {
  oi::boundary_void("init_oi_fits", [&] {
    pOi->numArray = pOi->numWavelength = 0;
    pOi->numVis = pOi->numVis2 = pOi->numT3 = 0;
    pOi->arrayList = pOi->wavelengthList = nullptr;
    pOi->visList = pOi->vis2List = pOi->t3List = nullptr;
    pOi->arrayHash = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
                                           nullptr);
    pOi->wavelengthHash = g_hash_table_new_full(g_str_hash, g_str_equal,
                                                nullptr, nullptr);
  });
}

STATUS read_oi_fits(const char *filename, oi_fits *pOi, STATUS *pStatus) noexcept {
  return oi::boundary("read_oi_fits", pStatus, [&] {
    // The guard closes the file on every path, before the report.
    oi::FitsFile file(pStatus);
    oi::check_compressed_input(filename, pStatus);
    fits_open_file(file.out(), filename, READONLY, pStatus);
    if (*pStatus == 0) read_all(file.get(), pOi, pStatus);
  });
}

STATUS oi_fits_read(const char *path, oi_fits *pOi, STATUS *pStatus) noexcept {
  return oi::boundary("oi_fits_read", pStatus, [&] {
    LiteralPath literal(path, pStatus);
    {
      oi::FitsFile file(pStatus);
      if (*pStatus == 0) oi::check_compressed_file(literal.name(), pStatus);
      if (*pStatus == 0)
        fits_open_diskfile(file.out(), literal.name(), READONLY, pStatus);
      if (*pStatus == 0) read_all(file.get(), pOi, pStatus);
    }  // closed here, before the explanation and the report
    literal.explain(path, *pStatus);
  });
}

void free_oi_fits(oi_fits *pOi) noexcept {
  oi::boundary_void("free_oi_fits", [&] {
    // The index keys point into the data records: destroy the indexes
    // first.  A zeroed dataset that read_oi_fits could not open has none.
    if (pOi->arrayHash) g_hash_table_destroy(pOi->arrayHash);
    if (pOi->wavelengthHash) g_hash_table_destroy(pOi->wavelengthHash);
    free_oi_target(&pOi->targets);
    free_list(pOi->arrayList, release_array);
    free_list(pOi->wavelengthList, release_wavelength);
    free_list(pOi->visList, release_vis);
    free_list(pOi->vis2List, release_vis2);
    free_list(pOi->t3List, release_t3);
  });
}

// ---- Lookups ----

oi_array *oi_fits_lookup_array(const oi_fits *pOi, const char *arrname) noexcept {
  return oi::boundary_pointer("oi_fits_lookup_array", [&] {
    return static_cast<oi_array *>(
        g_hash_table_lookup(pOi->arrayHash, arrname));
  });
}

element *oi_fits_lookup_element(const oi_fits *pOi, const char *arrname,
                                int staIndex) noexcept {
  return oi::boundary_pointer("oi_fits_lookup_element", [&]() -> element * {
    oi_array *pArray = oi_fits_lookup_array(pOi, arrname);
    if (!pArray || !pArray->elem) return nullptr;
    for (int i = 0; i < pArray->nelement; ++i)
      if (pArray->elem[i].sta_index == staIndex) return &pArray->elem[i];
    return nullptr;
  });
}

oi_wavelength *oi_fits_lookup_wavelength(const oi_fits *pOi,
                                         const char *insname) noexcept {
  return oi::boundary_pointer("oi_fits_lookup_wavelength", [&] {
    return static_cast<oi_wavelength *>(
        g_hash_table_lookup(pOi->wavelengthHash, insname));
  });
}

target *oi_fits_lookup_target(const oi_fits *pOi, int targetId) noexcept {
  return oi::boundary_pointer("oi_fits_lookup_target", [&]() -> target * {
    if (!pOi->targets.targ) return nullptr;
    for (int i = 0; i < pOi->targets.ntarget; ++i)
      if (pOi->targets.targ[i].target_id == targetId)
        return &pOi->targets.targ[i];
    return nullptr;
  });
}

// ---- Copies ----

oi_target *dup_oi_target(const oi_target *pInTab) noexcept {
  return oi::boundary_pointer("dup_oi_target", [&] {
    return dup_rows(pInTab, &oi_target::targ, &oi_target::ntarget);
  });
}

oi_array *dup_oi_array(const oi_array *pInTab) noexcept {
  return oi::boundary_pointer("dup_oi_array", [&] {
    return dup_rows(pInTab, &oi_array::elem, &oi_array::nelement);
  });
}

oi_wavelength *dup_oi_wavelength(const oi_wavelength *pInTab) noexcept {
  return oi::boundary_pointer("dup_oi_wavelength", [&]() -> oi_wavelength * {
    oi_wavelength *pOut = dup_block(pInTab, 1);
    if (!pOut) return nullptr;
    const std::size_t n = pInTab->nwave > 0 ? pInTab->nwave : 0;
    const bool wave = dup_array(pInTab->eff_wave, n, &pOut->eff_wave);
    const bool band = dup_array(pInTab->eff_band, n, &pOut->eff_band);
    if (!wave || !band) {
      free_oi_wavelength(pOut);
      std::free(pOut);
      return nullptr;
    }
    return pOut;
  });
}

oi_vis *dup_oi_vis(const oi_vis *pInTab) noexcept {
  return oi::boundary_pointer("dup_oi_vis", [&] { return dup_data(pInTab); });
}

oi_vis2 *dup_oi_vis2(const oi_vis2 *pInTab) noexcept {
  return oi::boundary_pointer("dup_oi_vis2", [&] { return dup_data(pInTab); });
}

oi_t3 *dup_oi_t3(const oi_t3 *pInTab) noexcept {
  return oi::boundary_pointer("dup_oi_t3", [&] { return dup_data(pInTab); });
}

// ---- Summary ----

const char *format_oi_fits_summary(const oi_fits *pOi) noexcept {
  return oi::boundary_pointer("format_oi_fits_summary", [&]() -> const char * {
    if (pGStr == nullptr) pGStr = g_string_sized_new(512);
    g_string_printf(pGStr, "OIFITS data:\n");
    g_string_append_printf(pGStr, "  %d OI_ARRAY tables:\n", pOi->numArray);
    format_array_list_summary(pGStr, pOi->arrayList);
    g_string_append_printf(pGStr, "  %d OI_WAVELENGTH tables:\n",
                           pOi->numWavelength);
    format_wavelength_list_summary(pGStr, pOi->wavelengthList);
    format_data_list_summary<oi_vis>(pGStr, "OI_VIS", pOi->numVis,
                                     pOi->visList);
    format_data_list_summary<oi_vis2>(pGStr, "OI_VIS2", pOi->numVis2,
                                      pOi->vis2List);
    format_data_list_summary<oi_t3>(pGStr, "OI_T3", pOi->numT3, pOi->t3List);
    return pGStr->str;
  });
}

void print_oi_fits_summary(const oi_fits *pOi) noexcept {
  oi::boundary_void("print_oi_fits_summary", [&] {
    const char *text = format_oi_fits_summary(pOi);
    if (text) std::printf("%s", text);
  });
}

// ---- Whole-file writing ----

STATUS write_oi_fits(const char *filename, oi_fits oi, STATUS *pStatus) noexcept {
  return oi::boundary("write_oi_fits", pStatus, [&] {
    // Nothing between the creation and the close throws (the writers keep
    // their exceptions to themselves), so the handle needs no guard.
    fitsfile *fptr = nullptr;
    fits_create_file(&fptr, filename, pStatus);
    if (*pStatus) return;  // nothing was created: nothing to close
    oi::write_tables(fptr, oi, pStatus);
    char diskName[FLEN_FILENAME] = "";
    const LONGLONG size = written_size(fptr, diskName, pStatus);
    // CFITSIO closes the file even after an error; the first error stands.
    fits_close_file(fptr, pStatus);
    if (*pStatus == 0 && diskName[0] != '\0')
      check_size_on_disk(diskName, size, pStatus);
  });
}

}  // extern "C"
