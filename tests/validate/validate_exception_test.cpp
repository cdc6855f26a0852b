// validate_exception_test.cpp -- the validator's exported functions when
// the heap runs out.  Each is called with operator new made to throw at
// its first allocation, then its second, and so on until a call completes
// untouched.  A call that could not complete says so (MEMORY_ALLOCATION
// and a null pointer, or the status), never aborts (the functions are
// noexcept), and leaves the file and the profile as they were; the
// sanitizer build finds leaks on the way.
//
// This program replaces operator new and delete for the whole process; it
// is its own executable so that no other test runs with them.
#include <functional>

#include "throwing_new.h"
#include "validate_support.h"

using oitest::gInjection;

namespace {

// A sink's work, which may run out of memory too: a sink throws nothing,
// and says so by its status.
int append(void *context, const char *text) noexcept {
  try {
    *static_cast<std::string *>(context) += text;
    return 0;
  } catch (const std::bad_alloc &) {
    return MEMORY_ALLOCATION;
  }
}

// oi_validate_write into a string; whether it succeeded.
bool write_report(const oi_file *f, const oi_profile *p, int format, STATUS *s) {
  std::string out;
  oivt::Report r(oi_validate_write(
      f, p, format, "x.fits",
      [](const char *text, void *context) { return append(context, text); },
      &out, s));
  return r != nullptr;
}

struct EntryPoint {
  const char *name;
  // Whether the call succeeded.
  std::function<bool(const oi_file *, oi_profile *, const oi_report *, STATUS *)> call;
};

const EntryPoint kEntryPoints[] = {
    {"oi_validate",
     [](const oi_file *f, oi_profile *p, const oi_report *, STATUS *s) {
       oivt::Report r(oi_validate(f, p, s));
       return r != nullptr;
     }},
    {"oi_validate with a limit",
     [](const oi_file *f, oi_profile *p, const oi_report *, STATUS *s) {
       oi_profile_set_limit(p, 2);
       oivt::Report r(oi_validate(f, p, s));
       return r != nullptr;
     }},
    {"oi_validate_to",
     [](const oi_file *f, oi_profile *p, const oi_report *, STATUS *s) {
       std::string seen;
       oivt::Report r(oi_validate_to(
           f, p,
           [](const oi_breach *b, void *context) {
             return append(context, oi_breach_message(b));
           },
           &seen, s));
       return r != nullptr;
     }},
    {"oi_validate_write text", [](const oi_file *f, oi_profile *p, const oi_report *,
                                  STATUS *s) { return write_report(f, p, OI_FORMAT_TEXT, s); }},
    {"oi_validate_write JSON", [](const oi_file *f, oi_profile *p, const oi_report *,
                                  STATUS *s) { return write_report(f, p, OI_FORMAT_JSON, s); }},
    {"oi_validate_write JSON lines with a rule limit",
     [](const oi_file *f, oi_profile *p, const oi_report *, STATUS *s) {
       oi_profile_set_rule_limit(p, 1);
       return write_report(f, p, OI_FORMAT_JSONL, s);
     }},
    {"oi_report_format JSON lines",
     [](const oi_file *, oi_profile *, const oi_report *r, STATUS *s) {
       oivt::Text t(oi_report_format(r, OI_FORMAT_JSONL, "x.fits", s));
       return t != nullptr;
     }},
    {"oi_report_format text",
     [](const oi_file *, oi_profile *, const oi_report *r, STATUS *s) {
       oivt::Text t(oi_report_format(r, OI_FORMAT_TEXT, "x.fits", s));
       return t != nullptr;
     }},
    {"oi_report_format JSON",
     [](const oi_file *, oi_profile *, const oi_report *r, STATUS *s) {
       oivt::Text t(oi_report_format(r, OI_FORMAT_JSON, "x.fits", s));
       return t != nullptr;
     }},
    {"oi_profile_new",
     [](const oi_file *, oi_profile *, const oi_report *, STATUS *s) {
       oivt::Profile p(oi_profile_new("lenient", s));
       return p != nullptr;
     }},
    {"oi_profile_set_severity",
     [](const oi_file *, oi_profile *p, const oi_report *, STATUS *s) {
       return oi_profile_set_severity(p, "COLUMN_UNIT", OI_SEVERITY_OFF, s) == 0;
     }},
};

// Files that break many rules, of both revisions, and the six checks.
const char *const kFiles[] = {"o2_no_target.fits", "vd_r2_inspol_channels.fits",
                              "vd_t3amp_high.fits", "o2_tol_revn1.fits"};

TEST(ValidateExceptions, EveryEntryPointFailsCleanlyAtEveryAllocation) {
  oivt::Quiet quiet;
  for (const char *name : kFiles) {
    SCOPED_TRACE(name);
    oivt::File f = oivt::read(oitest::fixture(name));
    ASSERT_TRUE(f);
    STATUS status = 0;
    oivt::Profile reference(oi_profile_new("default", &status));
    oivt::Report before = oivt::validate(f.get(), reference.get());
    const std::string json = oivt::format(before.get(), OI_FORMAT_JSON, nullptr);
    for (const EntryPoint &e : kEntryPoints) {
      SCOPED_TRACE(e.name);
      bool completed = false;
      for (long at = 1; !completed && at < 100000; ++at) {
        SCOPED_TRACE("throwing at allocation " + std::to_string(at));
        status = 0;
        oivt::Profile p(oi_profile_new("default", &status));
        ASSERT_EQ(status, 0);
        gInjection = {true, 0, at};
        const bool succeeded = e.call(f.get(), p.get(), before.get(), &status);
        completed = gInjection.calls < at;
        gInjection.armed = false;
        if (succeeded) {
          EXPECT_EQ(status, 0);
        } else {
          EXPECT_EQ(status, MEMORY_ALLOCATION);
          EXPECT_FALSE(completed);
        }
        // Nothing the call was given has changed.
        EXPECT_EQ(oi_profile_severity(p.get(), "TARGET_PRESENT"), OI_SEVERITY_NOT_OIFITS);
        oivt::Report after = oivt::validate(f.get(), reference.get());
        EXPECT_EQ(oivt::format(after.get(), OI_FORMAT_JSON, nullptr), json);
      }
      EXPECT_TRUE(completed) << "never completed";
    }
  }
}

}  // namespace
