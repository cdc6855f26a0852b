// transform_exception_test.cpp -- merge, filter, convert and fix when the heap
// runs out.  Each is called with operator new made to throw at its first
// allocation, then its second, and so on until a call completes untouched.
// A call that could not complete returns no file with a status (mostly
// MEMORY_ALLOCATION),
// never aborts (the functions are noexcept), leaves its inputs as they
// were and its log without a new entry; one that completes makes a file
// that writes and reads back, and the same file as an unhindered call when
// no allocation was refused.  The sanitizer build finds leaks on the way.
//
// This program replaces operator new and delete for the whole process; it
// is its own executable so that no other test runs with them.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/model_support.h"
#include "throwing_new.h"
#include "transform_support.h"

using oitest::gInjection;

namespace {

using oixt::File;

struct EntryPoint {
  const char *name;
  std::vector<const char *> inputs;
  // Makes the file (null on failure) and fills *pStatus.
  std::function<oi_file *(const std::vector<const oi_file *> &, oi_transform_log *, STATUS *)> call;
};

oi_file *merged(const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *pStatus) {
  oi_merge_options *o = oi_merge_options_new();
  if (!o) {
    *pStatus = MEMORY_ALLOCATION;
    return nullptr;
  }
  oi_merge_options_set_log(o, log);
  oi_file *f = oi_merge(in.data(), static_cast<int>(in.size()), o, pStatus);
  oi_merge_options_free(o);
  return f;
}

oi_file *filtered(const oi_file *in, oi_transform_log *log, STATUS *pStatus,
                  const std::function<void(oi_filter_criteria *, STATUS *)> &set) {
  oi_filter_criteria *c = oi_filter_criteria_new();
  if (!c) {
    *pStatus = MEMORY_ALLOCATION;
    return nullptr;
  }
  oi_filter_criteria_set_log(c, log);
  set(c, pStatus);
  oi_file *f = oi_filter(in, c, pStatus);
  oi_filter_criteria_free(c);
  return f;
}

oi_file *converted(const oi_file *in, int revision, oi_transform_log *log, STATUS *pStatus) {
  oi_convert_options *o = oi_convert_options_new();
  if (!o) {
    *pStatus = MEMORY_ALLOCATION;
    return nullptr;
  }
  oi_convert_options_set_log(o, log);
  oi_convert_options_set_lossy(o, 1);
  for (const char *k : {"ORIGIN", "INSMODE", "DATE"})
    oi_convert_options_set_key(o, k, "2024-01-01", pStatus);
  oi_file *f = oi_convert(in, revision, o, pStatus);
  oi_convert_options_free(o);
  return f;
}

oi_file *fixed(const oi_file *in, oi_transform_log *log, STATUS *pStatus) {
  oi_fix_options *o = oi_fix_options_new();
  if (!o) {
    *pStatus = MEMORY_ALLOCATION;
    return nullptr;
  }
  oi_fix_options_set_log(o, log);
  oi_file *f = oi_fix(in, o, pStatus);
  oi_fix_options_free(o);
  return f;
}

std::vector<EntryPoint> entry_points() {
  return {
      {"oi_merge of targets and arrays", {"xm_a.fits", "xm_b.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return merged(in, log, s);
       }},
      {"oi_merge of correlations", {"xm_corr_a.fits", "xm_corr_b.fits", "xm_corr_a.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return merged(in, log, s);
       }},
      {"oi_merge converting an input", {"xm_a.fits", "xm_rev1.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         oi_convert_options *c = oi_convert_options_new();
         oi_merge_options *o = oi_merge_options_new();
         oi_file *f = nullptr;
         if (c && o) {
           for (const char *k : {"ORIGIN", "OBSERVER", "INSMODE"})
             oi_convert_options_set_key(c, k, "x", s);
           oi_merge_options_set_convert(o, c, s);
           oi_merge_options_set_log(o, log);
           f = oi_merge(in.data(), 2, o, s);
         } else {
           *s = MEMORY_ALLOCATION;
         }
         oi_merge_options_free(o);
         oi_convert_options_free(c);
         return f;
       }},
      {"oi_filter by wavelength", {"o2_corrindx.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return filtered(in[0], log, s, [](oi_filter_criteria *c, STATUS *st) {
           oi_filter_criteria_set_range(c, OI_FILTER_WAVELENGTH, 2.05e-6, 2.25e-6, st);
         });
       }},
      {"oi_filter by target and flags", {"xf_rows.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return filtered(in[0], log, s, [](oi_filter_criteria *c, STATUS *st) {
           oi_filter_criteria_add_name(c, OI_FILTER_TARGET, "hd 101531", st);
           oi_filter_criteria_negate(c, OI_FILTER_TARGET, 1, st);
           oi_filter_criteria_set_flagged(c, 1);
         });
       }},
      {"oi_convert to revision 2", {"xc_rev1.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return converted(in[0], 2, log, s);
       }},
      {"oi_convert to revision 1", {"o2_full.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return converted(in[0], 1, log, s);
       }},
      {"oi_fix renumbering", {"xx_ids.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return fixed(in[0], log, s);
       }},
      {"oi_fix remaking columns", {"xx_tform.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return fixed(in[0], log, s);
       }},
      {"oi_fix of words", {"xx_words.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return fixed(in[0], log, s);
       }},
      {"oi_fix to revision 2", {"o2_tol_revn1.fits"},
       [](const std::vector<const oi_file *> &in, oi_transform_log *log, STATUS *s) {
         return fixed(in[0], log, s);
       }},
  };
}

TEST(TransformExceptions, EveryEntryPointFailsCleanlyAtEveryAllocation) {
  oimt::Hushed hush;
  for (const EntryPoint &e : entry_points()) {
    SCOPED_TRACE(e.name);
    std::vector<File> files;
    std::vector<const oi_file *> in;
    std::string before;
    STATUS status = 0;
    for (const char *name : e.inputs) {
      files.push_back(oixt::fixture(name));
      in.push_back(files.back().get());
      before += oimt::serialise(in.back(), &status);
    }
    ASSERT_EQ(status, 0);
    // What an unhindered call gives.
    oixt::LogPtr log(oi_transform_log_new());
    File expected(e.call(in, log.get(), &status));
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(expected);
    const int entries = oi_transform_log_count(log.get());
    const std::string bytes = oimt::serialise(expected.get(), &status);
    bool completed = false;
    for (long at = 1; !completed && at < 200000; ++at) {
      SCOPED_TRACE("throwing at allocation " + std::to_string(at));
      oixt::LogPtr mine(oi_transform_log_new());
      STATUS s = 0;
      gInjection = oitest::Injection{};
      gInjection.throwAt = at;
      gInjection.armed = true;
      File made(e.call(in, mine.get(), &s));
      completed = gInjection.calls < at;
      gInjection.armed = false;
      if (made) {
        EXPECT_EQ(s, 0);
        STATUS t = 0;
        const std::string out = oimt::serialise(made.get(), &t);
        File back(oi_file_read_memory(out.data(), out.size(), 0, &t));
        EXPECT_EQ(t, 0) << "what the transform made does not read back";
        // A call that got by without what it was refused (an accessor of
        // the model answers "none" when its index cannot be built) has
        // done its work, perhaps otherwise; one that was never refused
        // gives what an unhindered call gives (but for the time in DATE).
        if (completed) {
          EXPECT_EQ(oi_file_hdu_count(made.get()), oi_file_hdu_count(expected.get()));
          if (std::string(e.name).find("oi_merge") == std::string::npos)
            EXPECT_TRUE(out == bytes);
          EXPECT_EQ(oi_transform_log_count(mine.get()), entries);
        }
      } else {
        // MEMORY_ALLOCATION, or what a lookup that answered "none" led to
        // (a keyword taken for missing).
        EXPECT_FALSE(completed);
        EXPECT_NE(s, 0);
        EXPECT_EQ(oi_transform_log_count(mine.get()), 0);
      }
      std::string after;
      for (const oi_file *f : in) after += oimt::serialise(f, &status);
      EXPECT_TRUE(after == before) << "an input changed";
    }
    EXPECT_TRUE(completed) << "never completed";
  }
}

}  // namespace
