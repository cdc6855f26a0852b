// check_sink.h -- the six conformity checks as walks that hand each breach,
// with where it lies, to a sink.  Internal; never installed.
//
// The exported checks of oicheck.h run these walks with a sink that fills
// their result record (the worst level, the first description, the count
// and the first nine locations as text).  The validator runs the same
// walks on the dataset view of a file model, with a sink that turns each
// breach into a located breach of its report; the Python 3 package uses
// them for the structured locations of its check results.  So every check
// has one implementation, whatever the caller does with its findings.
//
// A walk throws std::bad_alloc when the heap runs out (its indexes are C++
// containers); the caller's frame turns that into its own status.
#ifndef OIEXCHANGE_CHECK_SINK_H
#define OIEXCHANGE_CHECK_SINK_H

#include <glib.h>

#include <cstddef>
#include <cstdint>

#include "oicheck.h"
#include "oitypes.h"

namespace oi {

// The six checks, in the order oix has always run them.
enum class CheckId {
  UniqueTargets,    // check_unique_targets
  TargetsPresent,   // check_targets_present
  ElementsPresent,  // check_elements_present
  Flagging,         // check_flagging
  T3amp,            // check_t3amp
  Waveorder,        // check_waveorder
};
constexpr int kCheckCount = 6;

// The exported name of a check ("check_flagging").
const char *check_name(CheckId id);

// Location texts are cut after 70 characters, as a FITS keyword value, so
// a long INSNAME is cut rather than overflowing.
constexpr std::size_t kCheckLocationSize = 71;

// One breach as a check finds it.  The table is the dataset's: its kind,
// and its 1-based position in the dataset's list of that kind (which is
// file order among the tables of that EXTNAME).
struct CheckBreach {
  CheckId check;
  oi_breach_level level;
  const char *description;  // the check's one text, static
  oi_kind table;            // OI_KIND_TARGET, _WAVELENGTH, _VIS, _VIS2, _T3
  int ordinal;              // 1-based within the kind's list
  std::int64_t row;         // 1-based record of the table (OI_TARGET: the
                            // row of the duplicate name; OI_WAVELENGTH: the
                            // channel), 0 for none
  int channel;              // 1-based channel, 0 for none
  const char *column;       // the column at fault, static; null for none
  double value;             // what was found: the target or station number,
                            // the negative error, T3AMP, EFF_WAVE
  double bound;             // what it was held against: T3AMPERR for
                            // check_t3amp, the neighbouring EFF_WAVE out of
                            // step for check_waveorder; else 0
  // The target name (check_unique_targets) or INSNAME (check_waveorder) of
  // the breach, a fixed field of the record that need not be terminated
  // within nameSize bytes; null for the other checks.
  const char *name;
  std::size_t nameSize;
};

// Where the checks put what they find.  breach() may throw std::bad_alloc.
class CheckSink {
 public:
  virtual void breach(const CheckBreach &b) = 0;

 protected:
  ~CheckSink() = default;
};

// Runs one check on the dataset, handing every breach to sink in the order
// the check has always found them.
void run_check(CheckId id, const oi_fits &oi, CheckSink &sink);

// The sink of the exported checks: records each breach in *pResult (made
// by init_check_result) as set_result does, formatting its location only
// while the result still keeps locations.
class ResultSink final : public CheckSink {
 public:
  explicit ResultSink(oi_check_result *pResult) : pResult_(pResult) {}
  void breach(const CheckBreach &b) override;

 private:
  oi_check_result *pResult_;
  char location_[kCheckLocationSize] = "";
};

// Appends to out the report of a result, the text format_check_result
// gives (nothing for a result of level none).
void append_check_report(const oi_check_result &result, GString *out);

// The location text the exported checks record for a breach ("OI_VIS #1
// record 2 channel 3", "TARGET_ID=4  TARGET='HD 1'", ...), at most size - 1
// characters and a terminator.
void format_check_location(const CheckBreach &b, char *text, std::size_t size);

}  // namespace oi

#endif  // OIEXCHANGE_CHECK_SINK_H
