// model_exception_test.cpp -- the model's exported functions when the heap
// runs out.  Each is called with operator new made to throw at its first
// allocation, then its second, and so on until a call completes untouched.
// A call that could not complete must say so (MEMORY_ALLOCATION, or a
// null pointer), never abort (the functions are noexcept), and leave a
// model that still writes and reads back whole; one that reads or writes a
// file, or adds an HDU, must leave nothing behind.  The sanitizer build
// finds leaks on the way.
//
// This program replaces operator new and delete for the whole process; it
// is its own executable so that no other test runs with them.
#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_support.h"
#include "throwing_new.h"

using oitest::gInjection;

namespace {

using oimt::File;

// What a call works on, made afresh (unarmed) for each attempt.
struct World {
  oitest::TempDir dir;
  const std::string fixture = oitest::fixture("md_types.fits");
  const std::string gz = fixture + ".gz";
  const std::string out = dir.file("out.fits");
  File types;  // md_types.fits
  File vis;    // an OI_WAVELENGTH and an OI_VIS with extra columns
  File made;   // what the call made, if anything
  World() {
    STATUS status = 0;
    types = oimt::read(fixture, &status);
    vis.reset(oi_file_new(&status));
    oi_hdu *w = oi_file_add_oi_table(vis.get(), OI_KIND_WAVELENGTH, 2, 3, 0, -1, &status);
    oi_hdu_set_key_string(w, "INSNAME", "I", nullptr, &status);
    oi_hdu *v = oi_file_add_oi_table(vis.get(), OI_KIND_VIS, 2, 4, 3, -1, &status);
    oi_hdu_set_key_string(v, "INSNAME", "I", nullptr, &status);
    oi_table_add_column(v, "VISDATA", "3C", nullptr, -1, &status);
    EXPECT_EQ(status, 0);
  }
  oi_hdu *table() { return oi_file_hdu(types.get(), 1); }
  oi_column *column(const char *name) { return oi_table_find_column(table(), name); }
  oi_hdu *vis_table() { return oi_file_hdu(vis.get(), 2); }
};

// How a function says it could not complete.
enum class Kind {
  Status,        // MEMORY_ALLOCATION returned
  Pointer,       // a null pointer (and MEMORY_ALLOCATION when it takes a status)
  Unchanged,     // MEMORY_ALLOCATION, and the files as they were
};

struct EntryPoint {
  const char *name;
  Kind kind;
  // The status, or for Pointer whether the pointer returned is not null.
  std::function<long(World &, STATUS *)> call;
};

using oimt::serialise;

// A model that writes, and whose bytes read back to the same bytes.
void expect_whole(const oi_file *f, const char *what) {
  STATUS status = 0;
  const std::string bytes = serialise(f, &status);
  ASSERT_EQ(status, 0) << what << ": the model no longer writes";
  File back(oi_file_read_memory(bytes.data(), bytes.size(), 0, &status));
  ASSERT_EQ(status, 0) << what << ": what the model writes does not read";
  EXPECT_TRUE(serialise(back.get(), &status) == bytes) << what;
}

std::vector<EntryPoint> entry_points() {
  const unsigned char keepRows[] = {1, 0, 1}, keepChannels[] = {0, 1, 1};
  static const double cell[] = {1, 2, 3, 4, 5};
  return {
      {"oi_file_read", Kind::Pointer,
       [](World &w, STATUS *s) {
         w.made.reset(oi_file_read(w.fixture.c_str(), 0, s));
         return long(w.made != nullptr);
       }},
      {"oi_file_read gzip", Kind::Pointer,
       [](World &w, STATUS *s) {
         w.made.reset(oi_file_read(w.gz.c_str(), 0, s));
         return long(w.made != nullptr);
       }},
      {"oi_file_copy", Kind::Pointer,
       [](World &w, STATUS *s) {
         w.made.reset(oi_file_copy(w.types.get(), s));
         return long(w.made != nullptr);
       }},
      {"oi_file_new", Kind::Pointer,
       [](World &w, STATUS *s) {
         w.made.reset(oi_file_new(s));
         return long(w.made != nullptr);
       }},
      {"oi_file_write", Kind::Unchanged,
       [](World &w, STATUS *s) { return long(oi_file_write(w.types.get(), w.out.c_str(), 0, s)); }},
      {"oi_hdu_key_string", Kind::Pointer,
       [](World &w, STATUS *s) {
         return long(oi_hdu_key_string(oi_file_hdu(w.types.get(), 0), "ANOTE", s) != nullptr);
       }},
      {"oi_file_find", Kind::Pointer,
       [](World &w, STATUS *) {
         return long(oi_file_find(w.vis.get(), OI_KIND_WAVELENGTH, "I") != nullptr);
       }},
      {"oi_table_column_double", Kind::Pointer,
       [](World &w, STATUS *s) { return long(oi_table_column_double(w.table(), "SHORT", s) != nullptr); }},
      {"oi_column_as_int64", Kind::Pointer,
       [](World &w, STATUS *s) { return long(oi_column_as_int64(w.column("USHORT"), s) != nullptr); }},
      {"oi_column_varlen_cell", Kind::Pointer,
       [](World &w, STATUS *s) {
         int64_t n;
         return long(oi_column_varlen_cell(w.column("VARJ"), 2, &n, s) != nullptr);
       }},
      {"oi_hdu_set_key_string", Kind::Status,
       [](World &w, STATUS *s) {
         return long(oi_hdu_set_key_string(w.table(), "NEWKEY", "value", "comment", s));
       }},
      {"oi_hdu_set_key_double", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_hdu_set_key_double(w.table(), "TZERO5", 10.0, nullptr, s)); }},
      {"oi_hdu_remove_key", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_hdu_remove_key(oi_file_hdu(w.types.get(), 0), "ANOTE", s)); }},
      {"oi_hdu_append_card", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_hdu_append_card(w.table(), "HISTORY edited", s)); }},
      {"oi_file_add_table", Kind::Unchanged,
       [](World &w, STATUS *s) {
         oi_file_add_table(w.types.get(), "NEW", 3, 1, s);
         return long(*s);
       }},
      {"oi_file_add_oi_table", Kind::Unchanged,
       [](World &w, STATUS *s) {
         oi_file_add_oi_table(w.types.get(), OI_KIND_T3, 2, 2, 3, -1, s);
         return long(*s);
       }},
      {"oi_file_copy_hdu", Kind::Unchanged,
       [](World &w, STATUS *s) {
         oi_file_copy_hdu(w.vis.get(), w.table(), -1, s);
         return long(*s);
       }},
      {"oi_file_remove_hdu", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_file_remove_hdu(w.types.get(), 2, s)); }},
      {"oi_table_add_column", Kind::Status,
       [](World &w, STATUS *s) {
         oi_table_add_column(w.table(), "ADDED", "4E", "m", 3, s);
         return long(*s);
       }},
      {"oi_table_remove_column", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_table_remove_column(w.table(), 2, s)); }},
      {"oi_column_set_dims", Kind::Status,
       [](World &w, STATUS *s) {
         const int64_t dims[] = {2, 3};
         return long(oi_column_set_dims(w.column("MATRIX"), dims, 2, s));
       }},
      {"oi_column_set_unit", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_column_set_unit(w.column("INT"), "km", s)); }},
      {"oi_column_set_name", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_column_set_name(w.column("INT"), "RENAMED", s)); }},
      {"oi_table_set_nrows", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_table_set_nrows(w.table(), 5, s)); }},
      {"oi_table_keep_rows", Kind::Status,
       [keepRows](World &w, STATUS *s) { return long(oi_table_keep_rows(w.table(), keepRows, s)); }},
      {"oi_table_keep_channels", Kind::Status,
       [keepChannels](World &w, STATUS *s) {
         return long(oi_table_keep_channels(w.vis_table(), keepChannels, 3, s));
       }},
      {"oi_file_keep_channels", Kind::Status,
       [keepChannels](World &w, STATUS *s) {
         return long(oi_file_keep_channels(w.vis.get(), oi_file_hdu(w.vis.get(), 1), keepChannels, s));
       }},
      {"oi_column_set_string", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_column_set_string(w.column("NAME"), 1, "new", s)); }},
      {"oi_column_set_varlen_cell", Kind::Status,
       [](World &w, STATUS *s) { return long(oi_column_set_varlen_cell(w.column("VARD"), 1, cell, 5, s)); }},
  };
}

std::vector<std::string> entries_of(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

TEST(ModelExceptions, EveryEntryPointFailsCleanlyAtEveryAllocation) {
  oimt::Hushed hush;
  for (const EntryPoint &e : entry_points()) {
    SCOPED_TRACE(e.name);
    bool completed = false;
    for (long at = 1; !completed && at < 100000; ++at) {
      SCOPED_TRACE("throwing at allocation " + std::to_string(at));
      World w;
      STATUS status = 0;
      const std::string typesBefore = serialise(w.types.get(), &status);
      const std::string visBefore = serialise(w.vis.get(), &status);
      ASSERT_EQ(status, 0);
      gInjection = oitest::Injection{};
      gInjection.throwAt = at;
      gInjection.armed = true;
      const long outcome = e.call(w, &status);
      completed = gInjection.calls < at;
      gInjection.armed = false;
      // A call may also get by without what it was refused (a sort
      // without its scratch buffer): then it must have done its work.
      const bool succeeded = e.kind == Kind::Pointer ? outcome != 0 : outcome == 0;
      if (completed || succeeded) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(succeeded);
      } else {
        EXPECT_TRUE(status == MEMORY_ALLOCATION || (e.kind == Kind::Pointer && status == 0));
        if (e.kind != Kind::Pointer) EXPECT_EQ(outcome, MEMORY_ALLOCATION);
        EXPECT_EQ(w.made, nullptr);
      }
      expect_whole(w.types.get(), "md_types.fits");
      expect_whole(w.vis.get(), "the OI_VIS file");
      if (e.kind == Kind::Unchanged && !succeeded) {
        STATUS s = 0;
        EXPECT_TRUE(serialise(w.types.get(), &s) == typesBefore);
        EXPECT_TRUE(serialise(w.vis.get(), &s) == visBefore);
        EXPECT_EQ(entries_of(w.dir.path()), std::vector<std::string>{}) << "a file was left";
      }
    }
    EXPECT_TRUE(completed) << "never completed";
  }
}

}  // namespace
