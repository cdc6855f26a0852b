// oix copy on a disk that fills up (a file-size limit stands in for it):
// the copy fails, an existing OUT stays as it was, and nothing is left
// behind.  Before write_oi_fits compared the closed file with what it
// wrote, a copy one byte short of the limit exited 0 and replaced OUT with
// the truncated file.  And oix copy killed with SIGKILL half way through
// its write, which no handler sees: nothing is left behind either.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Copy {
  int exitStatus = -1;
  std::string err;
};

// Runs oix copy --force IN OUT in a child limited to files of `limit`
// bytes, with SIGXFSZ ignored (so a write past the limit fails with EFBIG
// instead of ending the process).  0 means no limit.
Copy copy_under_limit(const std::string &in, const std::string &out,
                      rlim_t limit, const std::string &errPath) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errFd, 2);
    std::signal(SIGXFSZ, SIG_IGN);  // ignored signals stay so across exec
    if (limit) {
      const rlimit rl{limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    execl(OIX_PATH, OIX_PATH, "copy", "--force", in.c_str(), out.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  Copy c;
  c.exitStatus = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  c.err = oitest::read_file(errPath);
  return c;
}

std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (d) closedir(d);
  return names;
}

TEST(OixCopyUnderLimit, FailsAndKeepsOut) {
  const std::string in = oitest::fixture("tools_clean.fits");
  oitest::TempDir scratch, dir;
  const std::string whole = scratch.file("whole.fits");
  const Copy first = copy_under_limit(in, whole, 0, scratch.file("err"));
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  struct stat sb {};
  ASSERT_EQ(stat(whole.c_str(), &sb), 0);
  const rlim_t size = static_cast<rlim_t>(sb.st_size);

  const std::string out = dir.file("out.fits");
  const std::string before = "the good OUT, which must survive\n";
  struct Case {
    const char *name;
    rlim_t limit;
  } cases[] = {{"one byte short", size - 1}, {"half way", size / 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::FILE *f = std::fopen(out.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(before.c_str(), f);
      std::fclose(f);
    }
    const Copy copy = copy_under_limit(in, out, c.limit, scratch.file("err"));
    EXPECT_EQ(copy.exitStatus, 2) << copy.err;
    EXPECT_NE(copy.err.find("out.fits: cannot write"), std::string::npos)
        << copy.err;
    EXPECT_TRUE(oitest::read_file(out) == before) << "OUT was replaced";
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.fits"})
        << "left behind in OUT's folder";
  }
}

// oix copy, stopped by write_stall once it has written part of its output
// and then killed: OUT's folder holds, while it waits and after, nothing
// but what was there before (an existing OUT, as it was).
TEST(OixCopyKilled, LeavesNothingBehind) {
  const std::string in = oitest::fixture("tools_clean.fits");
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacing OUT" : "a new OUT");
    oitest::TempDir dir;
    const std::string out = dir.file("out.fits");
    const std::string before = "the good OUT, which must survive\n";
    if (replace) {
      std::FILE *f = std::fopen(out.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(before.c_str(), f);
      std::fclose(f);
    }
    const std::vector<std::string> expected =
        replace ? std::vector<std::string>{"out.fits"} : std::vector<std::string>{};
    int stalled[2];
    ASSERT_EQ(pipe(stalled), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(stalled[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      setenv("LD_PRELOAD", WRITE_STALL_PATH, 1);
      setenv("OI_STALL_AFTER", "0", 1);
      setenv("OI_STALL_FD", std::to_string(stalled[1]).c_str(), 1);
      // The preloaded library comes before the sanitizer's runtime.
      const char *asan = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS",
             (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
      execl(OIX_PATH, OIX_PATH, "copy", "--force", in.c_str(), out.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    ASSERT_GT(child, 0);
    close(stalled[1]);
    char byte = 0;
    const bool stopped = read(stalled[0], &byte, 1) == 1;
    close(stalled[0]);
    if (stopped) EXPECT_EQ(entries(dir.path()), expected) << "while it writes";
    kill(child, SIGKILL);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_TRUE(stopped) << "oix was never stopped in its write";
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL);
    EXPECT_EQ(entries(dir.path()), expected) << "after it was killed";
    if (replace) EXPECT_TRUE(oitest::read_file(out) == before) << "OUT was replaced";
  }
}

}  // namespace
