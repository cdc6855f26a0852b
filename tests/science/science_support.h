// science_support.h -- what the tests of the points and granules share:
// owning handles, a frame's columns read back by name, and its notes.
#ifndef OIEXCHANGE_SCIENCE_SUPPORT_H
#define OIEXCHANGE_SCIENCE_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oiscience.h"
#include "test_support.h"

namespace oist {

// One stateless deleter serves all three handle types: the overload is chosen by the pointer's
// type, so each handle reaches its own library function.
struct Free {
  void operator()(oi_file *f) const { oi_file_free(f); }
  void operator()(oi_frame *t) const { oi_frame_free(t); }
  void operator()(oi_filter_criteria *c) const { oi_filter_criteria_free(c); }
};
using File = std::unique_ptr<oi_file, Free>;
using Frame = std::unique_ptr<oi_frame, Free>;
using Criteria = std::unique_ptr<oi_filter_criteria, Free>;

// The helpers here use EXPECT and not ASSERT because a failed ASSERT returns without a value,
// which does not compile in a function that returns one. After a failure the caller still receives
// whatever handle came back.
inline File read(const std::string &path) {
  STATUS status = 0;
  File f(oi_file_read(path.c_str(), 0, &status));
  EXPECT_EQ(status, 0) << path;
  return f;
}

inline Frame points(const oi_file *f, const oi_filter_criteria *c = nullptr) {
  STATUS status = 0;
  Frame t(oi_points_new(f, c, &status));
  EXPECT_EQ(status, 0);
  return t;
}

inline Frame granules(const oi_file *f, unsigned flags = OI_GRANULES_DEFAULT) {
  STATUS status = 0;
  Frame t(oi_granules_new(f, flags, &status));
  EXPECT_EQ(status, 0);
  return t;
}

// A column by name, as a vector (text as its values).
inline std::vector<double> doubles(oi_frame *t, const char *name) {
  STATUS status = 0;
  const int col = oi_frame_find_column(t, name);
  const double *v = oi_frame_double(t, col, &status);
  EXPECT_EQ(status, 0) << name;
  return v ? std::vector<double>(v, v + oi_frame_nrows(t)) : std::vector<double>();
}

inline std::vector<int64_t> ints(oi_frame *t, const char *name) {
  STATUS status = 0;
  const int col = oi_frame_find_column(t, name);
  const int64_t *v = oi_frame_int64(t, col, &status);
  EXPECT_EQ(status, 0) << name;
  return v ? std::vector<int64_t>(v, v + oi_frame_nrows(t)) : std::vector<int64_t>();
}

inline std::vector<std::string> texts(oi_frame *t, const char *name) {
  STATUS status = 0;
  const int col = oi_frame_find_column(t, name);
  const int32_t *codes = oi_frame_codes(t, col, &status);
  EXPECT_EQ(status, 0) << name;
  std::vector<std::string> out;
  // The column holds one code per row, and each code is looked up for its text. Null codes end the
  // loop at once and leave the result empty.
  for (int64_t i = 0; codes && i < oi_frame_nrows(t); ++i)
    out.push_back(oi_frame_value(t, col, codes[i]));
  return out;
}

// "ID@HDU" for each note, in order.
inline std::vector<std::string> notes(const oi_frame *t) {
  // A note tied to no HDU shows 0, as in "NO_DATA@0".
  std::vector<std::string> out;
  for (int i = 0; i < oi_frame_note_count(t); ++i)
    out.push_back(std::string(oi_frame_note_id(t, i)) + "@" +
                  std::to_string(oi_frame_note_hdu(t, i)));
  return out;
}

}  // namespace oist

#endif  // OIEXCHANGE_SCIENCE_SUPPORT_H
