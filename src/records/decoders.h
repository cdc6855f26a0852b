// decoders.h -- what the whole-file reader needs from the table readers.
//
// The exported read_next_* functions search with CFITSIO's HDU moves and
// report their own errors.  The whole-file reader instead scans the file's
// headers once (HduIndex) and, pass by pass, asks the index for the next
// table of a type; then it decodes the current HDU with the same decoders
// the exported functions use.  Statuses, CFITSIO messages and the order of
// everything observable are those of the sequential searches.  Internal;
// never installed.
#ifndef OIEXCHANGE_RECORDS_DECODERS_H
#define OIEXCHANGE_RECORDS_DECODERS_H

#include <string>
#include <vector>

#include "exchange.h"
#include "records/cfitsio_guard.h"

namespace oi {

// What a decoder does with a table revision other than the one it reads:
// print the warning, or (reading a table ahead of its turn, when the
// warning would come too early) give up on the table with kWouldWarn.
enum class OnRevision { Warn, GiveUp };
constexpr STATUS kWouldWarn = -1;

// Decoders of the table at the current HDU.  They search nothing and print
// no error report.  Whatever happens after they start, the record is left
// releasable with its free_oi_* function (counts match arrays).
STATUS decode_target(fitsfile *fptr, oi_target *pTargets, STATUS *pStatus,
                     OnRevision onRevision = OnRevision::Warn);
STATUS decode_array(fitsfile *fptr, oi_array *pArray, const char *arrname,
                    STATUS *pStatus, OnRevision onRevision = OnRevision::Warn);
STATUS decode_wavelength(fitsfile *fptr, oi_wavelength *pWave,
                         const char *insname, STATUS *pStatus,
                         OnRevision onRevision = OnRevision::Warn);
STATUS decode_vis(fitsfile *fptr, oi_vis *pVis, STATUS *pStatus,
                  OnRevision onRevision = OnRevision::Warn);
STATUS decode_vis2(fitsfile *fptr, oi_vis2 *pVis2, STATUS *pStatus,
                   OnRevision onRevision = OnRevision::Warn);
STATUS decode_t3(fitsfile *fptr, oi_t3 *pT3, STATUS *pStatus,
                 OnRevision onRevision = OnRevision::Warn);

// Every HDU of an open file, found by one scan of its headers.
class HduIndex {
 public:
  // Scans from the first extension until a move fails or a header is one
  // CFITSIO cannot parse safely.  Leaves no status and no CFITSIO message
  // behind; the current HDU afterwards is undefined.
  // With readAhead, every OIFITS table that can be decoded without printing
  // or failing is decoded during the scan, and handed over by next().
  explicit HduIndex(fitsfile *fptr, bool readAhead = false);
  ~HduIndex();  // releases the tables read ahead that were not taken
  HduIndex(const HduIndex &) = delete;
  HduIndex &operator=(const HduIndex &) = delete;

  // Makes current the next binary table after HDU number *pHdu (1 is the
  // primary array) whose EXTNAME is reqName, and stores its number in
  // *pHdu.  The outcome is that of repeated fits_movrel_hdu and EXTNAME
  // reads from there: END_OF_FILE when no such table follows, or the status
  // (and messages) of the first header that cannot be read or the first
  // binary table without a readable EXTNAME.
  // A table read ahead is handed over in *pAhead (a malloc'd record the
  // caller then owns), without moving; otherwise *pAhead is null and the
  // table is the current HDU.
  STATUS next(fitsfile *fptr, int *pHdu, const char *reqName, void **pAhead,
              STATUS *pStatus);

  // With readAhead, the OI_TARGET table is read during the scan too when
  // fits_movnam_hdu would surely stop at it; then it is handed over here
  // (the caller owns its arrays) and true is returned.
  bool take_target(oi_target *pTargets);

  // Makes current the first binary table named OI_TARGET, as
  // fits_movnam_hdu does (BAD_HDU_NUM when there is none), without letting
  // CFITSIO parse a header the scan refused.
  STATUS move_to_target(fitsfile *fptr, STATUS *pStatus) const;

  // The number of HDUs that can be moved to, as fits_get_num_hdus counts.
  int count() const { return 1 + static_cast<int>(entries_.size()); }

 private:
  // The scanning constructor delegates to this one, so that an exception
  // during the scan (an exhausted heap) still runs the destructor and
  // releases the tables read ahead so far.
  HduIndex() = default;

  struct Entry {
    bool binaryTable;
    bool nameRead;      // EXTNAME was read (binary tables only)
    std::string extname;
    void *ahead;        // the table read ahead, until handed over
    int aheadKind;
  };
  std::vector<Entry> entries_;  // entries_[i] describes HDU number i + 2
  // A header CFITSIO must not parse ends the scan: its HDU number (or 0)
  // and why it was refused.  It stays refused: every search that reaches
  // it fails with that refusal, without a second look at its bytes.
  int refused_ = 0;
  HeaderRefusal refusal_;
  bool anyBinaryTable_ = false;  // the scan has met a binary table
  bool targetAhead_ = false;     // target_ holds the OI_TARGET table
  oi_target target_{};
};

// Reads the OI_TARGET table into *pTargets, as read_oi_target does (its
// report included), with an index already made of the file.
STATUS read_target(fitsfile *fptr, HduIndex &index, oi_target *pTargets,
                   STATUS *pStatus);

}  // namespace oi

#endif  // OIEXCHANGE_RECORDS_DECODERS_H
