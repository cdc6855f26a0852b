// read_fits.cpp -- the table readers.
//
// Every reader locates its table (by EXTNAME, and for the named reads by
// ARRNAME or INSNAME), reads the table's keywords in the order of its
// layout, then its rows.  Each column is found by TTYPE, case-insensitively,
// so columns may stand in any order and letter case.
//
// The rows themselves are read in blocks, by row_blocks.h.
//
// A table whose data would lie beyond the end of the file, or whose arrays
// would be far larger than what the file holds, is refused before anything
// is allocated: END_OF_FILE means "no further table" to a sequential
// reader's caller, so a table cut short must never answer it.
//
// CFITSIO parses a header when it moves to an HDU, and a few malformed
// headers make it overrun its own buffers; every move the readers make is
// preceded by a look at the raw cards of the header it goes to.
//
// Also here: the index of a file's HDUs that the whole-file reader's passes
// run over, which reads each table while its header is parsed.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/boundary.h"
#include "records/layouts.h"
#include "records/cfitsio_file.h"
#include "records/cfitsio_guard.h"
#include "records/decoders.h"
#include "records/record_cells.h"
#include "records/row_blocks.h"

extern "C" {
int oi_hush_errors = 0;
}

namespace {

using oi::Column;
using oi::Keyword;
using oi::KeyRole;
using oi::Store;
using oi::TableLayout;
using oi::copy_name;
using oi::kLongestNumber;

using oi::fail;
using oi::header_is_safe;
using oi::read_structural_key;

// ---- Headers ----

// The header of the HDU that follows the current one.
bool next_header_is_safe(fitsfile *fptr, STATUS *pStatus) {
  LONGLONG headstart = 0, datastart = 0, dataend = 0;
  STATUS status = 0;
  int hdu = 0;
  fits_get_hdu_num(fptr, &hdu);
  fits_get_hduaddrll(fptr, &headstart, &datastart, &dataend, &status);
  return status != 0 || header_is_safe(fptr, dataend, hdu + 1, pStatus);
}

// ---- HDU search ----

STATUS next_named_hdu(fitsfile *fptr, const char *reqName, STATUS *pStatus) {
  if (*pStatus) return *pStatus;
  char extname[FLEN_VALUE], comment[FLEN_COMMENT];
  for (;;) {
    int hdutype;
    if (!next_header_is_safe(fptr, pStatus)) return *pStatus;
    fits_movrel_hdu(fptr, 1, &hdutype, pStatus);
    if (*pStatus) return *pStatus;  // END_OF_FILE past the last HDU
    if (hdutype != BINARY_TBL) continue;
    fits_read_key(fptr, TSTRING, "EXTNAME", extname, comment, pStatus);
    if (*pStatus) return *pStatus;
    if (std::strcmp(extname, reqName) == 0) return 0;
  }
}

STATUS specific_named_hdu(fitsfile *fptr, const char *reqName,
                          const char *keyword, const char *reqVal,
                          STATUS *pStatus) {
  if (*pStatus) return *pStatus;
  // Counting the HDUs moves to each of them: the index does it, keeping
  // CFITSIO away from headers it cannot parse safely.
  const int nhdu = oi::HduIndex(fptr).count();
  char extname[FLEN_VALUE], value[FLEN_VALUE], comment[FLEN_COMMENT];
  for (int hdu = 2; hdu <= nhdu; ++hdu) {
    int hdutype;
    fits_movabs_hdu(fptr, hdu, &hdutype, pStatus);
    if (*pStatus) return *pStatus;
    if (hdutype != BINARY_TBL) continue;
    // Tables lacking EXTNAME or the selecting keyword are simply not the
    // one sought; their failed reads leave no message behind.
    fits_write_errmark();
    fits_read_key(fptr, TSTRING, "EXTNAME", extname, comment, pStatus);
    fits_read_key(fptr, TSTRING, keyword, value, comment, pStatus);
    fits_clear_errmark();
    if (*pStatus) {
      *pStatus = 0;
      continue;
    }
    if (std::strcmp(extname, reqName) == 0 && std::strcmp(value, reqVal) == 0)
      return 0;
  }
  return *pStatus = BAD_HDU_NUM;
}

// ---- Status helpers ----

// Once a table has been found, END_OF_FILE can only mean that its data are
// cut short; a sequential reader's caller would take it for "no further
// table" and silently drop the table.
void no_end_of_file_inside(const TableLayout &layout, STATUS *pStatus) {
  if (*pStatus != END_OF_FILE) return;
  *pStatus = 0;
  char message[FLEN_ERRMSG];
  std::snprintf(message, sizeof message, "%s table ends before its last row",
                layout.extname);
  fail(pStatus, READ_ERROR, message);
}

// A count held in a 32-bit field must not be narrowed.
int checked_count(LONGLONG n, const TableLayout &layout, const char *what,
                  STATUS *pStatus) {
  if (*pStatus) return 0;
  if (n >= 0 && n <= INT_MAX) return static_cast<int>(n);
  char message[FLEN_ERRMSG];
  std::snprintf(message, sizeof message,
                "%s table: %s %lld does not fit a 32-bit count",
                layout.extname, what, static_cast<long long>(n));
  fail(pStatus, NUM_OVERFLOW, message);
  return 0;
}

// Refuses a table whose rows or heap would lie past the end of the file,
// or whose records would be far larger than its bytes in the file, before
// anything is allocated for it.
void check_table_size(fitsfile *fptr, const TableLayout &layout,
                      LONGLONG nrows, int nwave, STATUS *pStatus) {
  oi::check_table_in_file(fptr, layout.extname, pStatus);
  if (*pStatus || nrows <= 0) return;
  LONGLONG rowlen = 0;
  read_structural_key(fptr, "NAXIS1", &rowlen, pStatus);
  if (*pStatus) return;
  const std::uint64_t perRow = oi::record_bytes_per_row(layout, nwave);
  const auto rows = static_cast<std::uint64_t>(nrows);
  if (!oi::memory_within_bound(rows, perRow,
                               rows * static_cast<std::uint64_t>(rowlen))) {
    char message[FLEN_ERRMSG];
    std::snprintf(message, sizeof message,
                  "%s table: %lld rows of %d channels: too large for the file",
                  layout.extname, static_cast<long long>(nrows), nwave);
    fail(pStatus, MEMORY_ALLOCATION, message);
  }
}

// Every per-channel column of a data table holds one value a channel: a
// VIS2ERR or FLAG of another length would be cut to the channel count
// without a word, or read across rows.  A column that cannot be found is
// left to the reading of the rows, which reports it where it is needed, as
// is the count of each row of a variable-length column.
void check_channel_columns(fitsfile *fptr, const TableLayout &layout,
                           int nwave, STATUS *pStatus) {
  if (*pStatus) return;
  const Column *channels = oi::channel_column(layout);
  for (int c = 0; c < layout.ncolumns; ++c) {
    const Column &column = layout.columns[c];
    if (column.store != Store::PerChannel) continue;
    int colnum = 0, code = 0;
    LONGLONG repeat = 0;
    STATUS status = 0;
    fits_write_errmark();
    fits_get_colnum(fptr, CASEINSEN, const_cast<char *>(column.ttype), &colnum,
                    &status);
    fits_get_coltypell(fptr, colnum, &code, &repeat, nullptr, &status);
    fits_clear_errmark();
    // A variable-length column's count is each row's own, checked there.
    if (status || code < 0 || repeat == nwave) continue;
    char message[FLEN_ERRMSG];
    std::snprintf(message, sizeof message,
                  "%s table: %s holds %lld values a row, %s %d",
                  layout.extname, column.ttype, static_cast<long long>(repeat),
                  channels->ttype, nwave);
    fail(pStatus, BAD_TFORM, message);
    return;
  }
}

// ---- Keywords ----

// A numeric value longer than CFITSIO converts safely is refused before
// CFITSIO tries to convert it.
bool numeric_value_fits(fitsfile *fptr, const Keyword &key, STATUS *pStatus) {
  char card[FLEN_CARD], value[FLEN_VALUE] = "", comment[FLEN_COMMENT];
  STATUS status = 0;
  fits_write_errmark();
  // The card is found without its value being parsed, and the search steps
  // back onto it: the conversion that follows then looks at this card
  // first, whatever its value, and never goes on to a later card of the
  // same name (a value that fails to parse left the search past the card,
  // and a second card of a long token then aborted the process).
  fits_read_card(fptr, key.name, card, &status);
  if (status == 0) ffmrky(fptr, -1, &status);
  // A missing keyword, or a value that does not parse, is left to the
  // conversion, which reports it.
  if (status == 0) fits_parse_value(card, value, comment, &status);
  fits_clear_errmark();
  if (status || std::strlen(value) <= kLongestNumber) return true;
  char message[FLEN_ERRMSG];
  std::snprintf(message, sizeof message, "%s: value is no number: %.20s...",
                key.name, value);
  fail(pStatus, key.datatype == TINT ? BAD_INTKEY : BAD_DOUBLEKEY, message);
  return false;
}

// Reads the table's keywords in layout order into the record.  `name` is
// the name a named read selected the table by, stored in place of the
// keyword's value.  Stops at the first failure.
void read_keywords(fitsfile *fptr, const TableLayout &layout, void *record,
                   const char *name, STATUS *pStatus,
                   oi::OnRevision onRevision = oi::OnRevision::Warn) {
  char comment[FLEN_COMMENT];
  for (int k = 0; k < layout.nkeywords && *pStatus == 0; ++k) {
    const Keyword &key = layout.keywords[k];
    char *field = static_cast<char *>(record) + key.offset;
    switch (key.role) {
      case KeyRole::Revision: {
        int revision = 0;
        if (!numeric_value_fits(fptr, key, pStatus)) break;
        fits_read_key(fptr, TINT, key.name, &revision, comment, pStatus);
        if (*pStatus) break;
        std::memcpy(field, &revision, sizeof revision);
        if (revision != oi::kRevision && onRevision == oi::OnRevision::GiveUp)
          fail(pStatus, oi::kWouldWarn, "table read ahead of its turn");
        else if (revision != oi::kRevision)
          oi::report_warning(
              "WARNING! Expecting value %d for OI_REVN keyword in %s table. "
              "Got %d\n",
              oi::kRevision, layout.revisionLabel, revision);
        break;
      }
      case KeyRole::Required:
        if (key.datatype != TSTRING && !numeric_value_fits(fptr, key, pStatus))
          break;
        fits_read_key(fptr, key.datatype, key.name, field, comment, pStatus);
        break;
      case KeyRole::Name:
        if (name) {
          copy_name(field, name);
        } else {
          char value[FLEN_VALUE];
          fits_read_key(fptr, TSTRING, key.name, value, comment, pStatus);
          if (*pStatus == 0) copy_name(field, value);
        }
        break;
      case KeyRole::Optional: {
        // Missing means "names no array".  Only this read's own
        // KEY_NO_EXIST is forgiven (the loop stops at any earlier failure),
        // and it leaves no message behind.
        fits_write_errmark();
        fits_read_key(fptr, key.datatype, key.name, field, comment, pStatus);
        fits_clear_errmark();
        if (*pStatus == KEY_NO_EXIST) {
          *pStatus = 0;
          field[0] = '\0';
        } else if (*pStatus) {
          // Any other failure stands, with CFITSIO's own messages.
          *pStatus = 0;
          fits_read_key(fptr, key.datatype, key.name, field, comment, pStatus);
        }
        break;
      }
      case KeyRole::ExtVer:
        break;  // written for the reader's benefit, never needed to read
    }
  }
}

// ---- Decoders ----

// Reads the row count of the current table for a 32-bit count field, checks
// the table's size and allocates `n` rows of `rowSize` bytes.
void *allocate_rows(fitsfile *fptr, const TableLayout &layout,
                    std::size_t rowSize, int *pCount, STATUS *pStatus) {
  LONGLONG nrows = 0;
  fits_get_num_rowsll(fptr, &nrows, pStatus);
  const int n = checked_count(nrows, layout, "row count", pStatus);
  check_table_size(fptr, layout, n, 0, pStatus);
  if (*pStatus) return nullptr;
  void *rows = std::malloc(n ? static_cast<std::size_t>(n) * rowSize : 1);
  if (!rows) {
    fail(pStatus, MEMORY_ALLOCATION, "out of memory for table rows");
    return nullptr;
  }
  *pCount = n;
  return rows;
}

template <class Table>
STATUS decode_data(fitsfile *fptr, Table *pTable, STATUS *pStatus,
                   oi::OnRevision onRevision = oi::OnRevision::Warn) {
  using Row = typename oi::DataTable<Table>::Row;
  const TableLayout &layout = oi::DataTable<Table>::layout;
  if (*pStatus) return *pStatus;
  pTable->numrec = 0;
  pTable->nwave = 0;
  pTable->record = nullptr;
  read_keywords(fptr, layout, pTable, nullptr, pStatus, onRevision);
  LONGLONG nrows = 0;
  fits_get_num_rowsll(fptr, &nrows, pStatus);
  int colnum = 0;
  LONGLONG repeat = 0;
  fits_get_colnum(fptr, CASEINSEN, const_cast<char *>(oi::channel_column(layout)->ttype),
                  &colnum, pStatus);
  fits_get_coltypell(fptr, colnum, nullptr, &repeat, nullptr, pStatus);
  const int nwave = checked_count(repeat, layout, "channel count", pStatus);
  check_table_size(fptr, layout, nrows, nwave, pStatus);
  check_channel_columns(fptr, layout, nwave, pStatus);
  if (*pStatus == 0) {
    Row *rows = oi::malloc_array<Row>(static_cast<std::size_t>(nrows));
    if (!rows) {
      fail(pStatus, MEMORY_ALLOCATION, "out of memory for table rows");
    } else {
      pTable->record = rows;
      pTable->numrec = nrows;
      pTable->nwave = nwave;
      oi::read_rows(fptr, layout, rows, nrows, nwave, pStatus);
    }
  }
  no_end_of_file_inside(layout, pStatus);
  return *pStatus;
}

// The body of the three exported sequential data readers.
template <class Table>
STATUS read_next_data(fitsfile *fptr, Table *pTable, STATUS *pStatus) noexcept {
  const TableLayout &layout = oi::DataTable<Table>::layout;
  return oi::boundary(layout.nextReader, pStatus, [&] {
    next_named_hdu(fptr, layout.extname, pStatus);
    if (*pStatus == END_OF_FILE) return;
    decode_data(fptr, pTable, pStatus);
  }, oi::Report::NotEndOfFile);
}

}  // namespace

namespace oi {

STATUS decode_target(fitsfile *fptr, oi_target *pTargets, STATUS *pStatus,
                     OnRevision onRevision) {
  if (*pStatus) return *pStatus;
  read_keywords(fptr, kTargetLayout, pTargets, nullptr, pStatus, onRevision);
  int n = 0;
  void *rows = allocate_rows(fptr, kTargetLayout, sizeof(target), &n, pStatus);
  if (rows) {
    pTargets->targ = static_cast<target *>(rows);
    pTargets->ntarget = n;
    oi::read_rows(fptr, kTargetLayout, rows, n, 0, pStatus);
  }
  no_end_of_file_inside(kTargetLayout, pStatus);
  return *pStatus;
}

STATUS decode_array(fitsfile *fptr, oi_array *pArray, const char *arrname,
                    STATUS *pStatus, OnRevision onRevision) {
  if (*pStatus) return *pStatus;
  pArray->nelement = 0;
  pArray->elem = nullptr;
  read_keywords(fptr, kArrayLayout, pArray, arrname, pStatus, onRevision);
  int n = 0;
  void *rows = allocate_rows(fptr, kArrayLayout, sizeof(element), &n, pStatus);
  if (rows) {
    pArray->elem = static_cast<element *>(rows);
    pArray->nelement = n;
    oi::read_rows(fptr, kArrayLayout, rows, n, 0, pStatus);
  }
  no_end_of_file_inside(kArrayLayout, pStatus);
  return *pStatus;
}

STATUS decode_wavelength(fitsfile *fptr, oi_wavelength *pWave,
                         const char *insname, STATUS *pStatus,
                         OnRevision onRevision) {
  if (*pStatus) return *pStatus;
  pWave->nwave = 0;
  pWave->eff_wave = pWave->eff_band = nullptr;
  read_keywords(fptr, kWavelengthLayout, pWave, insname, pStatus,
                onRevision);
  LONGLONG nrows = 0;
  fits_get_num_rowsll(fptr, &nrows, pStatus);
  const int n = checked_count(nrows, kWavelengthLayout, "row count", pStatus);
  check_table_size(fptr, kWavelengthLayout, n, 0, pStatus);
  if (*pStatus) {
    no_end_of_file_inside(kWavelengthLayout, pStatus);
    return *pStatus;
  }
  pWave->eff_wave = malloc_array<float>(n);
  pWave->eff_band = malloc_array<float>(n);
  if (!pWave->eff_wave || !pWave->eff_band) {
    fail(pStatus, MEMORY_ALLOCATION, "out of memory for channel arrays");
    return *pStatus;
  }
  pWave->nwave = n;
  // Each row holds one channel: read each column whole, in one call.
  for (const Column &column : kWavelengthColumns) {
    int colnum = 0, anynul = 0;
    float nullValue = 0;
    float *values;
    std::memcpy(&values, reinterpret_cast<char *>(pWave) + column.offset,
                sizeof values);
    fits_get_colnum(fptr, CASEINSEN, const_cast<char *>(column.ttype), &colnum,
                    pStatus);
    fits_read_col(fptr, TFLOAT, colnum, 1, 1, n, &nullValue, values, &anynul,
                  pStatus);
  }
  no_end_of_file_inside(kWavelengthLayout, pStatus);
  return *pStatus;
}

STATUS decode_vis(fitsfile *fptr, oi_vis *pVis, STATUS *pStatus,
                  OnRevision onRevision) {
  return decode_data(fptr, pVis, pStatus, onRevision);
}
STATUS decode_vis2(fitsfile *fptr, oi_vis2 *pVis2, STATUS *pStatus,
                   OnRevision onRevision) {
  return decode_data(fptr, pVis2, pStatus, onRevision);
}
STATUS decode_t3(fitsfile *fptr, oi_t3 *pT3, STATUS *pStatus,
                 OnRevision onRevision) {
  return decode_data(fptr, pT3, pStatus, onRevision);
}

namespace {

// The tables that the whole-file reader reads ahead, while it scans.
struct AheadKind {
  const char *extname;
  std::size_t size;
  void (*decode)(fitsfile *, void *, STATUS *);
  void (*release)(void *);
};

template <class T, STATUS (*Decode)(fitsfile *, T *, STATUS *, OnRevision),
          void (*Release)(T *)>
constexpr AheadKind ahead_kind(const char *extname) {
  return {extname, sizeof(T),
          [](fitsfile *f, void *p, STATUS *s) {
            Decode(f, static_cast<T *>(p), s, OnRevision::GiveUp);
          },
          [](void *p) { Release(static_cast<T *>(p)); }};
}

STATUS decode_array_ahead(fitsfile *f, oi_array *p, STATUS *s, OnRevision r) {
  return decode_array(f, p, nullptr, s, r);
}
STATUS decode_wavelength_ahead(fitsfile *f, oi_wavelength *p, STATUS *s,
                               OnRevision r) {
  return decode_wavelength(f, p, nullptr, s, r);
}

const AheadKind kAheadKinds[] = {
    ahead_kind<oi_array, decode_array_ahead, free_oi_array>(kArrayLayout.extname),
    ahead_kind<oi_wavelength, decode_wavelength_ahead, free_oi_wavelength>(
        kWavelengthLayout.extname),
    ahead_kind<oi_vis, decode_vis, free_oi_vis>(kVisLayout.extname),
    ahead_kind<oi_vis2, decode_vis2, free_oi_vis2>(kVis2Layout.extname),
    ahead_kind<oi_t3, decode_t3, free_oi_t3>(kT3Layout.extname),
};

// Decodes the current table ahead of its turn.  Null when it would print
// anything or fail: its own pass then reads it at its turn, so warnings,
// statuses and messages come in the order of the passes.
void *read_ahead(fitsfile *fptr, const std::string &extname, int *pKind) {
  for (int k = 0; k < static_cast<int>(sizeof kAheadKinds / sizeof *kAheadKinds); ++k) {
    const AheadKind &kind = kAheadKinds[k];
    if (extname != kind.extname) continue;
    void *table = std::malloc(kind.size);
    if (!table) return nullptr;
    STATUS status = 0;
    fits_write_errmark();
    kind.decode(fptr, table, &status);
    fits_clear_errmark();
    if (status) {
      kind.release(table);
      std::free(table);
      return nullptr;
    }
    *pKind = k;
    return table;
  }
  return nullptr;
}

}  // namespace

// ---- The index of a file's HDUs ----

HduIndex::~HduIndex() {
  if (targetAhead_) free_oi_target(&target_);
  for (Entry &entry : entries_)
    if (entry.ahead) {
      kAheadKinds[entry.aheadKind].release(entry.ahead);
      std::free(entry.ahead);
    }
}

HduIndex::HduIndex(fitsfile *fptr, bool readAhead) : HduIndex() {
  STATUS status = 0;
  int hdutype;
  fits_write_errmark();
  fits_movabs_hdu(fptr, 1, &hdutype, &status);
  for (int hdu = 2; status == 0; ++hdu) {
    // Each header is looked at before CFITSIO parses it; the one refused
    // ends the scan like a header that cannot be read.
    LONGLONG headstart, datastart, start;
    fits_get_hduaddrll(fptr, &headstart, &datastart, &start, &status);
    if (status == 0) refusal_ = screen_header(fptr, start);
    if (refusal_.status) {
      refused_ = hdu;
      break;
    }
    fits_movabs_hdu(fptr, hdu, &hdutype, &status);
    if (status) break;
    // In the index before anything is read ahead into it, so that the
    // destructor finds it whatever happens next.
    entries_.push_back(Entry{hdutype == BINARY_TBL, false, {}, nullptr, 0});
    Entry &entry = entries_.back();
    if (entry.binaryTable) {
      char value[FLEN_VALUE], comment[FLEN_COMMENT];
      fits_read_key(fptr, TSTRING, "EXTNAME", value, comment, &status);
      entry.nameRead = status == 0;
      if (entry.nameRead) entry.extname = value;
      status = 0;
      // Reading the table while its header is parsed spares its pass a
      // second move to it.
      if (entry.nameRead && readAhead)
        entry.ahead = read_ahead(fptr, entry.extname, &entry.aheadKind);
      // fits_movnam_hdu stops at the first binary table whose EXTNAME, or
      // HDUNAME, is OI_TARGET in any letter case.  When no binary table
      // comes before this one, that is surely this table: read it now.
      if (readAhead && !anyBinaryTable_ && entry.nameRead &&
          strcasecmp(entry.extname.c_str(), kTargetLayout.extname) == 0) {
        STATUS targetStatus = 0;
        target_.ntarget = 0;
        target_.targ = nullptr;
        decode_target(fptr, &target_, &targetStatus, OnRevision::GiveUp);
        targetAhead_ = targetStatus == 0;
        if (!targetAhead_) free_oi_target(&target_);
      }
      anyBinaryTable_ = true;
    }
  }
  fits_clear_errmark();
}

STATUS HduIndex::next(fitsfile *fptr, int *pHdu, const char *reqName,
                      void **pAhead, STATUS *pStatus) {
  if (pAhead) *pAhead = nullptr;
  if (*pStatus) return *pStatus;
  char extname[FLEN_VALUE], comment[FLEN_COMMENT];
  const int scanned = count();
  for (int hdu = *pHdu + 1;; ++hdu) {
    if (hdu == refused_) {
      report_refusal(refusal_, hdu, pStatus);
      return *pStatus;
    }
    const std::size_t i = static_cast<std::size_t>(hdu) - 2;
    Entry *entry = i < entries_.size() ? &entries_[i] : nullptr;
    if (entry && !entry->binaryTable) continue;
    if (entry && entry->nameRead && entry->extname != reqName) continue;
    if (entry && entry->ahead && pAhead) {
      // Read already, during the scan: hand it over, no need to move.
      *pAhead = entry->ahead;
      entry->ahead = nullptr;
      *pHdu = hdu;
      return 0;
    }
    // A match, or an HDU whose outcome the scan did not keep (the end of
    // the file, an unreadable header, a table without EXTNAME): do what the
    // sequential search does there, so its status and messages are given.
    // Past the scan's end (only if a move fails once and not again) every
    // header is looked at first, as in the sequential search.
    int hdutype;
    if (hdu > scanned + 1 && !next_header_is_safe(fptr, pStatus))
      return *pStatus;
    fits_movabs_hdu(fptr, hdu, &hdutype, pStatus);
    if (*pStatus) return *pStatus;
    *pHdu = hdu;
    if (entry && entry->nameRead) return 0;
    if (hdutype != BINARY_TBL) continue;
    fits_read_key(fptr, TSTRING, "EXTNAME", extname, comment, pStatus);
    if (*pStatus) return *pStatus;
    if (std::strcmp(extname, reqName) == 0) return 0;
  }
}

bool HduIndex::take_target(oi_target *pTargets) {
  if (!targetAhead_) return false;
  *pTargets = target_;
  targetAhead_ = false;
  return true;
}

STATUS HduIndex::move_to_target(fitsfile *fptr, STATUS *pStatus) const {
  if (*pStatus) return *pStatus;
  if (refused_) {
    // fits_movnam_hdu moves to every HDU until it finds the table; when
    // none before the refused header can be it, it must not go there.
    const bool before = std::any_of(
        entries_.begin(), entries_.end(), [](const Entry &entry) {
          return entry.binaryTable && entry.nameRead &&
                 strcasecmp(entry.extname.c_str(), kTargetLayout.extname) == 0;
        });
    if (!before) {
      report_refusal(refusal_, refused_, pStatus);
      *pStatus = BAD_HDU_NUM;
      return *pStatus;
    }
  }
  return fits_movnam_hdu(fptr, BINARY_TBL, const_cast<char *>(kTargetLayout.extname), 0,
                         pStatus);
}

STATUS read_target(fitsfile *fptr, HduIndex &index, oi_target *pTargets,
                   STATUS *pStatus) {
  if (*pStatus) return *pStatus;
  if (index.take_target(pTargets)) return 0;
  // A record that could not be filled is left empty, so releasing it is safe.
  pTargets->ntarget = 0;
  pTargets->targ = nullptr;
  index.move_to_target(fptr, pStatus);
  decode_target(fptr, pTargets, pStatus);
  report_error("read_oi_target", *pStatus);
  return *pStatus;
}

}  // namespace oi

extern "C" {

STATUS read_oi_target(fitsfile *fptr, oi_target *pTargets,
                      STATUS *pStatus) noexcept {
  // read_target reports its failures under this name itself, as it does
  // when read_oi_fits calls it.
  return oi::boundary("read_oi_target", pStatus, [&] {
    int current = 1, hdutype;
    fits_get_hdu_num(fptr, &current);
    oi::HduIndex index(fptr);
    // The scan moved; a table that is missing leaves the current HDU as it
    // was, and that HDU's header has been parsed before.
    STATUS status = 0;
    fits_movabs_hdu(fptr, current, &hdutype, &status);
    oi::read_target(fptr, index, pTargets, pStatus);
  }, oi::Report::Exception);
}

STATUS read_oi_array(fitsfile *fptr, char *arrname, oi_array *pArray,
                     STATUS *pStatus) noexcept {
  return oi::boundary("read_oi_array", pStatus, [&] {
    specific_named_hdu(fptr, oi::kArrayLayout.extname,
                       oi::name_keyword(oi::kArrayLayout), arrname, pStatus);
    oi::decode_array(fptr, pArray, arrname, pStatus);
  });
}

STATUS read_next_oi_array(fitsfile *fptr, oi_array *pArray, STATUS *pStatus) noexcept {
  return oi::boundary("read_next_oi_array", pStatus, [&] {
    next_named_hdu(fptr, oi::kArrayLayout.extname, pStatus);
    if (*pStatus == END_OF_FILE) return;
    oi::decode_array(fptr, pArray, nullptr, pStatus);
  }, oi::Report::NotEndOfFile);
}

STATUS read_oi_wavelength(fitsfile *fptr, char *insname, oi_wavelength *pWave,
                          STATUS *pStatus) noexcept {
  return oi::boundary("read_oi_wavelength", pStatus, [&] {
    specific_named_hdu(fptr, oi::kWavelengthLayout.extname,
                       oi::name_keyword(oi::kWavelengthLayout), insname, pStatus);
    oi::decode_wavelength(fptr, pWave, insname, pStatus);
  });
}

STATUS read_next_oi_wavelength(fitsfile *fptr, oi_wavelength *pWave,
                               STATUS *pStatus) noexcept {
  return oi::boundary("read_next_oi_wavelength", pStatus, [&] {
    next_named_hdu(fptr, oi::kWavelengthLayout.extname, pStatus);
    if (*pStatus == END_OF_FILE) return;
    oi::decode_wavelength(fptr, pWave, nullptr, pStatus);
  }, oi::Report::NotEndOfFile);
}

STATUS read_next_oi_vis(fitsfile *fptr, oi_vis *pVis, STATUS *pStatus) noexcept {
  return read_next_data(fptr, pVis, pStatus);
}

STATUS read_next_oi_vis2(fitsfile *fptr, oi_vis2 *pVis2, STATUS *pStatus) noexcept {
  return read_next_data(fptr, pVis2, pStatus);
}

STATUS read_next_oi_t3(fitsfile *fptr, oi_t3 *pT3, STATUS *pStatus) noexcept {
  return read_next_data(fptr, pT3, pStatus);
}

}  // extern "C"
