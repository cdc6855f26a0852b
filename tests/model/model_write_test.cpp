// model_write_test.cpp -- writing the model: unedited files come back as
// they went in, checksums verify after an edit, doubles in keywords read
// back exactly, and a write is atomic (never a half-written file, never a
// replaced file unless asked, never anything put over what is not a
// regular file).
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_support.h"

namespace {

using oimt::File;

// Lists hidden files too, so a temporary file left behind under a dotted name would be noticed.
// The names are sorted because readdir promises no order. A folder that cannot be opened gives an
// empty list.
std::vector<std::string> folder_entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d ? readdir(d) : nullptr)
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

void put_file(const std::string &path, const std::string &bytes) {
  FILE *out = std::fopen(path.c_str(), "wb");
  // A failure here leaves this helper but not the test that called it, which goes on with the
  // failure recorded.
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

const char *const kFixtures[] = {"md_types.fits", "md_groups.fits", "md_tolerant.fits",
                                 "md_no_target.fits"};

TEST(ModelWrite, UneditedFilesComeBackAsTheyWentIn) {
  oitest::TempDir dir;
  for (const char *name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string in = oitest::fixture(name), out = dir.file(name);
    STATUS status = 0;
    File f = oimt::read(in, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(oi_file_write(f.get(), out.c_str(), 0, &status), 0);
    // Byte for byte: these inputs had valid checksums or none.
    const std::string bytes = oitest::read_file(in);
    // The comparison is wrapped in EXPECT_TRUE so that a mismatch does not print two whole binary
    // files.
    EXPECT_TRUE(bytes == oitest::read_file(out));
    EXPECT_EQ(oimt::astropy_differences(in, out), "");
    EXPECT_EQ(oimt::new_findings(in, out), "");
    // The stream and the memory block get the same bytes.
    char *streamed = nullptr;
    size_t streamedSize = 0;
    FILE *stream = open_memstream(&streamed, &streamedSize);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(oi_file_write_stream(f.get(), stream, &status), 0);
    // The buffer and size of open_memstream are valid after a flush or close, so the stream is
    // closed before they are read. The buffer outlives the stream and has to be freed separately.
    std::fclose(stream);
    EXPECT_TRUE(std::string(streamed, streamedSize) == bytes);
    std::free(streamed);
    void *block = nullptr;
    size_t blockSize = 0;
    EXPECT_EQ(oi_file_write_memory(f.get(), &block, &blockSize, &status), 0);
    EXPECT_TRUE(std::string(static_cast<char *>(block), blockSize) == bytes);
    // The block belongs to the caller and is released with free.
    std::free(block);
  }
}

TEST(ModelWrite, WritingToMemoryWithoutAPlaceFailsAndTouchesNothing) {
  STATUS status = 0;
  File f = oimt::read(oitest::fixture("md_types.fits"), &status);
  ASSERT_EQ(status, 0);
  // Marker values: an address and a size that no write would produce, so any change to either by
  // the refused calls shows.
  void *block = &status;
  size_t size = 7;
  oimt::Hushed hushed;
  EXPECT_EQ(oi_file_write_memory(f.get(), nullptr, &size, &status), NULL_INPUT_PTR);
  EXPECT_EQ(size, 7u);
  // The first refusal has set the status; without this reset the second call could fail for that
  // reason alone.
  status = 0;
  EXPECT_EQ(oi_file_write_memory(nullptr, &block, &size, &status), NULL_INPUT_PTR);
  EXPECT_EQ(block, static_cast<void *>(&status));
  EXPECT_EQ(size, 7u);
}

TEST(ModelWrite, ChecksumsAreRecomputedAfterAnEdit) {
  oitest::TempDir dir;
  STATUS status = 0;
  File f = oimt::read(oitest::fixture("md_types.fits"), &status);
  ASSERT_EQ(status, 0);
  // Every HDU gets an edit, so no checksum that came in with the file can still be right for its
  // header.
  for (int i = 0; i < oi_file_hdu_count(f.get()); ++i)
    oi_hdu_set_key_string(oi_file_hdu(f.get(), i), "EDITED", "yes", "by the test", &status);
  oi_hdu *t = oi_file_hdu(f.get(), 1);
  // Row 1 is changed because it survives the cut to two rows that follows.
  static_cast<int32_t *>(oi_column_data_mut(oi_table_find_column(t, "INT")))[1] = 42;
  oi_table_set_nrows(t, 2, &status);
  ASSERT_EQ(status, 0);
  const std::string out = dir.file("edited.fits");
  ASSERT_EQ(oi_file_write(f.get(), out.c_str(), 0, &status), 0);
  // model_check.py fails on any checksum that does not verify.
  EXPECT_EQ(oimt::astropy_check(out, {"h[1].data['INT'][1] == 42", "len(h[1].data) == 2",
                                      "all(x.header['EDITED'] == 'yes' for x in h)",
                                      "all('CHECKSUM' in x.header for x in h)"}),
            "");
  // Without fitsverify the test fails here; it is not skipped.
  ASSERT_TRUE(oimt::have_fitsverify());
  EXPECT_EQ(oimt::new_findings(oitest::fixture("md_types.fits"), out), "");
}

TEST(ModelWrite, DoublesInKeywordsReadBackExactly) {
  // The values cover both ends of the range, the smallest subnormal, numbers that need all their
  // digits, and negative zero. Whole numbers such as 1.0 and 100.0 are there because they could
  // easily be written as integers.
  const double values[] = {DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, DBL_MIN, 1.2345678901234567,
                           0.1, 1e-300, 123456789012345680.0, -0.0, 1.0, 100.0, 3e8};
  STATUS status = 0;
  File f(oi_file_new(&status));
  ASSERT_EQ(status, 0);
  oi_hdu *p = oi_file_hdu(f.get(), 0);
  std::vector<std::string> checks;
  for (std::size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
    const std::string key = "V" + std::to_string(i);
    oi_hdu_set_key_double(p, key.c_str(), values[i], nullptr, &status);
    char repr[64];
    // Seventeen significant digits are enough to identify any double, so Python's float() rebuilds
    // exactly the value that was set.
    std::snprintf(repr, sizeof repr, "%.17g", values[i]);
    checks.push_back("h[0].header['" + key + "'] == float('" + repr + "')");
    // In Python 1 == 1.0 holds, so equality would not notice a value written as an integer; the
    // type is checked as well.
    checks.push_back("isinstance(h[0].header['" + key + "'], float)");
  }
  ASSERT_EQ(status, 0);
  oitest::TempDir dir;
  const std::string out = dir.file("doubles.fits");
  ASSERT_EQ(oi_file_write(f.get(), out.c_str(), 0, &status), 0);
  File back = oimt::read(out, &status);
  ASSERT_EQ(status, 0);
  for (std::size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
    SCOPED_TRACE(values[i]);
    const double v =
        oi_hdu_key_double(oi_file_hdu(back.get(), 0), ("V" + std::to_string(i)).c_str(), &status);
    // Comparing bytes keeps -0.0 apart from 0.0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(&v, &values[i], sizeof v), 0);
  }
  EXPECT_EQ(oimt::astropy_check(out, checks), "");

  oimt::Hushed hush;
  // FITS header cards have no form for NaN or infinity, so both are refused, and the look-up after
  // the loop shows that no card was added.
  for (double bad : {NAN, INFINITY}) {
    status = 0;
    EXPECT_EQ(oi_hdu_set_key_double(p, "BAD", bad, nullptr, &status), BAD_F2C);
  }
  EXPECT_EQ(oi_hdu_find_key(p, "BAD"), -1);
}

// ---- Atomic writes ----

struct Target {
  const char *name;
  void (*make)(const std::string &path);  // what stands at the target first
  unsigned flags;
  STATUS expected;
};

// Stands for a target that does not exist yet.
void nothing(const std::string &) {}
void old_file(const std::string &path) { put_file(path, "old"); }
void folder(const std::string &path) { mkdir(path.c_str(), 0700); }
void fifo(const std::string &path) { mkfifo(path.c_str(), 0600); }
void symlink_to_file(const std::string &path) {
  // The real file lies in the same folder, so the folder listing and a read through the link both
  // show whether it was touched.
  put_file(path + ".real", "old");
  ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
}

TEST(ModelWrite, WritesAreAtomicAndReplaceOnlyWhenAsked) {
  const Target targets[] = {
      {"new file", nothing, 0, 0},
      {"existing file", old_file, 0, FILE_NOT_CREATED},
      {"existing file, replace", old_file, OI_WRITE_REPLACE, 0},
      {"folder", folder, OI_WRITE_REPLACE, FILE_NOT_CREATED},
      {"FIFO", fifo, OI_WRITE_REPLACE, FILE_NOT_CREATED},
      {"symbolic link", symlink_to_file, OI_WRITE_REPLACE, FILE_NOT_CREATED},
  };
  STATUS status = 0;
  File f = oimt::read(oitest::fixture("md_groups.fits"), &status);
  ASSERT_EQ(status, 0);
  const std::string fixture = oitest::read_file(oitest::fixture("md_groups.fits"));
  oimt::Hushed hush;
  for (const Target &t : targets) {
    SCOPED_TRACE(t.name);
    oitest::TempDir dir;
    const std::string path = dir.file("out.fits");
    t.make(path);
    // Taken after the target is made, so that a refused write can be compared with exactly what
    // stood there.
    const std::vector<std::string> before = folder_entries(dir.path());
    struct stat st0;
    // lstat looks at a symbolic link itself; stat would follow it and report the regular file
    // behind it. st0 is used later for the refused targets, each of which exists at this point.
    const bool existed = lstat(path.c_str(), &st0) == 0;
    status = 0;
    EXPECT_EQ(oi_file_write(f.get(), path.c_str(), t.flags, &status), t.expected);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    if (t.expected == 0) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_TRUE(oitest::read_file(path) == fixture);
      // In a folder that was empty, the target must be the sole entry, so no temporary name may
      // remain.
      if (!existed) EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.fits"});
    } else {
      // What stood there is still there, as it was, and nothing was added.
      EXPECT_EQ(st.st_mode, st0.st_mode);
      // A folder has no text to read, and opening a FIFO without a writer would block, so the
      // content is checked for files and links alone.
      if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        EXPECT_EQ(oitest::read_file(path), "old");
      EXPECT_EQ(folder_entries(dir.path()), before);
    }
  }
  status = 0;
  EXPECT_EQ(oi_file_write(f.get(), "/nonexistent-folder/out.fits", 0, &status), FILE_NOT_CREATED);
}

// Whatever ends the process while it writes, nothing is left beside the
// target: a child is killed (SIGKILL, from its handler of the SIGXFSZ that
// a file-size limit raises) in the middle of writing, a new file and one
// that replaces another.
TEST(ModelWrite, AWriteKilledHalfWayLeavesNothing) {
  STATUS status = 0;
  File f = oimt::read(oitest::fixture("md_types.fits"), &status);
  ASSERT_EQ(status, 0);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacing a file" : "a new file");
    oitest::TempDir dir;
    const std::string path = dir.file("out.fits");
    if (replace) put_file(path, "the good file");
    // Empties the stdio buffers before the fork, since the child would otherwise start with its
    // own copy of any output still waiting in them.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // SIGKILL cannot be caught, so no clean-up code of the writer gets to run in the child.
      signal(SIGXFSZ, [](int) { raise(SIGKILL); });
      // The limit has to be smaller than the file written. Otherwise the write would finish and
      // the child would exit normally, which the parent's check on the signal turns into a
      // failure.
      struct rlimit limit = {8192, 8192};
      setrlimit(RLIMIT_FSIZE, &limit);
      STATUS s = 0;
      oi_file_write(f.get(), path.c_str(), replace ? OI_WRITE_REPLACE : 0, &s);
      // _exit skips destructors and exit handlers, so a child that got this far would not remove
      // the folder that the parent still has to inspect.
      _exit(0);
    }
    int rc = 0;
    waitpid(child, &rc, 0);
    ASSERT_TRUE(WIFSIGNALED(rc) && WTERMSIG(rc) == SIGKILL) << "the child was not killed";
    if (replace) {
      EXPECT_EQ(oitest::read_file(path), "the good file");
      EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.fits"});
    } else {
      EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{});
    }
  }
}

TEST(ModelWrite, AShortWriteFailsAndLeavesTheTargetIntact) {
  oitest::TempDir dir;
  const std::string path = dir.file("out.fits");
  put_file(path, "the good file");
  STATUS status = 0;
  File f = oimt::read(oitest::fixture("md_types.fits"), &status);
  ASSERT_EQ(status, 0);
  // A file-size limit stands in for a full disk, in a child process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With the signal ignored, a write past the limit returns an error and does not end the
    // process, so the writer's own error path runs.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    oi_hush_errors = 1;
    STATUS s = 0;
    oi_file_write(f.get(), path.c_str(), OI_WRITE_REPLACE, &s);
    // A failed expectation in the child would not reach the parent's gtest, so the result travels
    // back as the exit code.
    _exit(s == WRITE_ERROR ? 0 : 1);
  }
  int rc = 0;
  waitpid(child, &rc, 0);
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "the write must fail with WRITE_ERROR";
  EXPECT_EQ(oitest::read_file(path), "the good file");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.fits"});

  oimt::Hushed hush;
  // On Linux every write to /dev/full fails as on a full disk, which tests the stream writer
  // without a child process.
  FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  status = 0;
  EXPECT_EQ(oi_file_write_stream(f.get(), full, &status), WRITE_ERROR);
  std::fclose(full);
}

}  // namespace
