// six_checks.cpp -- the six checks of oicheck.h as rules of the
// validator.
//
// The file's revision-1 view (the records oi_file_to_oi_fits makes: the
// dataset read_oi_fits would read from the same file, its arrays borrowed
// from the model, record_view.h) goes through the very walks the exported
// checks run (check_sink.h).  The sink here does two things with each
// breach: it records it in the check's result record exactly as the
// exported function does (for the text report, which prints the six checks
// as oix check always has), and it adds a located breach, mapping the
// dataset's table ordinal back to the HDU: the dataset lists each kind of
// table in file order, by exact EXTNAME, as the model's index of kinds
// does.
#include <cinttypes>
#include <cmath>

#include "bridge/record_view.h"
#include "validate/validate_internal.h"

namespace oi {

namespace {

struct SixRule {
  CheckId check;
  Rule rule;
};
constexpr SixRule kSix[kCheckCount] = {
    {CheckId::UniqueTargets, Rule::TARGET_NAME_UNIQUE},
    {CheckId::TargetsPresent, Rule::TARGET_PRESENT},
    {CheckId::ElementsPresent, Rule::STATION_PRESENT},
    {CheckId::Flagging, Rule::ERROR_NEGATIVE},
    {CheckId::T3amp, Rule::T3AMP_NORMALISED},
    {CheckId::Waveorder, Rule::WAVELENGTH_ORDER},
};

std::string name_text(const char *field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

class ReportSink final : public CheckSink {
 public:
  ReportSink(Validation &v, Rule rule, oi_check_result *pResult, oi_severity severity)
      : v_(v), rule_(rule), record_(pResult), severity_(severity) {}

  void breach(const CheckBreach &b) override {
    // The record, as the exported check keeps it, at the severity run
    // (a note keeps the check's own level: a record of level none lists
    // nothing).
    CheckBreach recorded = b;
    if (severity_ >= OI_SEVERITY_WARNING) recorded.level = static_cast<oi_breach_level>(severity_);
    record_.breach(recorded);

    const oi_hdu *h = oi_file_kind_hdu(&v_.file, b.table, b.ordinal - 1);
    BreachText t = v_.add(rule_, h, Where{b.column, b.row, b.channel});
    if (!t.kept()) return;
    switch (b.check) {
      case CheckId::UniqueTargets:
        t.found("%s", name_text(b.name, b.nameSize).c_str())
            .message("TARGET '%s' (TARGET_ID %d) is the name of an earlier row",
                     name_text(b.name, b.nameSize).c_str(), static_cast<int>(b.value));
        break;
      case CheckId::TargetsPresent:
        t.found("%d", static_cast<int>(b.value))
            .expected("a TARGET_ID of OI_TARGET")
            .message("TARGET_ID %d is no target of OI_TARGET", static_cast<int>(b.value));
        break;
      case CheckId::ElementsPresent: {
        const oi_hdu *array = h ? link(*h, OI_KIND_ARRAY) : nullptr;
        const std::string *arrname = h ? key_string(*h, "ARRNAME") : nullptr;
        t.found("%d", static_cast<int>(b.value))
            .expected("a STA_INDEX of OI_ARRAY %s", arrname ? quoted(*arrname).c_str() : "");
        if (array)
          t.message("STA_INDEX %d is no station of the OI_ARRAY it names",
                    static_cast<int>(b.value));
        else
          t.message("STA_INDEX %d: the table's ARRNAME names no OI_ARRAY",
                    static_cast<int>(b.value));
        break;
      }
      case CheckId::Flagging:
        t.found("%.10g", b.value)
            .expected(">= 0")
            .message("%s %.10g is negative and not flagged", b.column, b.value);
        break;
      case CheckId::T3amp:
        t.found("%.10g", b.value)
            .expected("<= %.10g (1 + T3AMPERR)", 1.0 + b.bound)
            .message("T3AMP %.10g exceeds 1 by more than its error %.10g", b.value, b.bound);
        break;
      case CheckId::Waveorder:
        t.found("%.9g", b.value)
            .message("EFF_WAVE %.9g m is out of ascending order (next to %.9g m)", b.value,
                     b.bound);
        break;
    }
  }

 private:
  Validation &v_;
  Rule rule_;
  ResultSink record_;
  oi_severity severity_;
};

}  // namespace

void check_six(Validation &v) {
  std::unique_ptr<RecordView> view;
  try {
    view = std::make_unique<RecordView>(v.file);
  } catch (const Error &e) {
    fail(e.status, "the file's revision-1 view cannot be made for the six checks: %s",
         e.message.c_str());
  }
  oi_report &r = v.report();
  for (int i = 0; i < kCheckCount; ++i) {
    const SixRule &six = kSix[i];
    if (!v.on(six.rule)) continue;
    r.ran[i] = true;
    init_check_result(&r.results[i]);
    r.sixSeverity[i] = v.severity(six.rule);
    ReportSink sink(v, six.rule, &r.results[i], r.sixSeverity[i]);
    run_check(six.check, view->records(), sink);
  }
}

}  // namespace oi
