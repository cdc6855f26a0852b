// bridge_exception_test.cpp -- the bridges between the model and the
// revision-1 records when the heap runs out.  Each is called with operator
// new made to throw at its first allocation, then its second, and so on
// until a call completes untouched.  A call that could not complete says
// MEMORY_ALLOCATION and gives nothing (from the records: no model) or a
// dataset that still releases (to the records); one that completes gives
// what an unarmed call gives.  Every block taken is given back (the
// sanitizer build finds the malloc blocks of the records too).
//
// This program replaces operator new and delete for the whole process; it
// is its own executable so that no other test runs with them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "records_equal.h"
#include "model_support.h"
#include "oibridge.h"
#include "throwing_new.h"

using oitest::gInjection;

namespace {

using oimt::File;

struct Dataset {
  oi_fits oi;
  Dataset() { std::memset(&oi, 0, sizeof oi); }
  ~Dataset() { free_oi_fits(&oi); }
  Dataset(const Dataset &) = delete;
  Dataset &operator=(const Dataset &) = delete;
};

// Calls call with the throwAt-th allocation failing, for every throwAt
// until one completes (nothing thrown), then finish with that outcome to
// look at and release what the call made, and counts what was not given
// back.
template <class Call, class Finish>
void at_every_allocation(Call call, Finish finish) {
  bool completed = false;
  for (long at = 1; !completed && at < 100000; ++at) {
    SCOPED_TRACE("throwing at allocation " + std::to_string(at));
    gInjection = oitest::Injection{};
    gInjection.throwAt = at;
    gInjection.armed = true;
    STATUS status = 0;
    call(&status);
    completed = gInjection.calls < at;
    gInjection.throwAt = 0;  // counted from here on, never refused
    EXPECT_EQ(status, completed ? 0 : MEMORY_ALLOCATION);
    finish(status);
    gInjection.armed = false;
    EXPECT_EQ(gInjection.granted, gInjection.returned) << "blocks left behind";
  }
  EXPECT_TRUE(completed) << "never completed";
}

TEST(BridgeExceptions, FromTheRecordsFailsCleanlyAtEveryAllocation) {
  oimt::Hushed hush;
  Dataset data;
  STATUS status = 0;
  {
    oitest::Capture out(1);
    read_oi_fits(oitest::fixture("rd_layout.fits").c_str(), &data.oi, &status);
  }
  ASSERT_EQ(status, 0);
  File whole(oi_file_from_oi_fits(&data.oi, &status));
  ASSERT_EQ(status, 0);
  const std::string expected = oimt::serialise(whole.get(), &status);
  oi_file *f = nullptr;
  at_every_allocation([&](STATUS *pStatus) { f = oi_file_from_oi_fits(&data.oi, pStatus); },
                      [&](STATUS s) {
                        EXPECT_EQ(f != nullptr, s == 0);
                        STATUS written = 0;
                        if (f) EXPECT_TRUE(oimt::serialise(f, &written) == expected);
                        oi_file_free(f);
                      });
}

TEST(BridgeExceptions, ToTheRecordsFailsCleanlyAtEveryAllocation) {
  oimt::Hushed hush;
  STATUS status = 0;
  File f = oimt::read(oitest::fixture("rd_layout.fits"), &status);
  ASSERT_EQ(status, 0);
  Dataset whole;
  ASSERT_EQ(oi_file_to_oi_fits(f.get(), &whole.oi, &status), 0);
  oi_fits got;
  at_every_allocation([&](STATUS *pStatus) { oi_file_to_oi_fits(f.get(), &got, pStatus); },
                      [&](STATUS s) {
                        if (s == 0) EXPECT_EQ(oitest::records_differences(whole.oi, got), "");
                        free_oi_fits(&got);
                      });
}

}  // namespace
