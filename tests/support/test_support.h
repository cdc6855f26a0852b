// test_support.h -- small helpers shared by the native tests: where the
// fixtures and the corpus are, capturing what the library prints, temporary
// folders, and running the astropy interpreter.
#ifndef OIEXCHANGE_TEST_SUPPORT_H
#define OIEXCHANGE_TEST_SUPPORT_H

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace oitest {

inline std::string fixture(const std::string &name) {
  return std::string(OI_FIXTURE_DIR) + "/" + name;
}

inline std::string corpus_dir() { return OI_CORPUS_DIR; }

// Files of the real-observation corpus, sorted; empty when it is absent.
inline std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  DIR *dir = opendir(OI_CORPUS_DIR);
  if (!dir) return files;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 5 && (name.find(".fits") != std::string::npos ||
                            name.find(".oifits") != std::string::npos))
      files.push_back(std::string(OI_CORPUS_DIR) + "/" + name);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

// A missing corpus skips the tests of the real-observation files with a
// message; in CI (CI set in the environment), where the folder is always
// provided, its absence is a failure: a suite that skips there would pass
// without having looked at a single real file.
#define OI_SKIP_WITHOUT_CORPUS()                                          \
  do {                                                                    \
    if (::oitest::corpus_files().empty()) {                               \
      if (std::getenv("CI"))                                              \
        FAIL() << "corpus folder " OI_CORPUS_DIR                          \
                  " not found, and CI is set: the real-observation "      \
                  "files must be there";                                  \
      GTEST_SKIP() << "corpus folder " OI_CORPUS_DIR                      \
                      " not found: skipping the real-observation files";  \
    }                                                                     \
  } while (0)

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Captures what is written to a file descriptor (1 or 2) while alive,
// including output of C stdio and of CFITSIO.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    char name[] = "/tmp/oi-capture-XXXXXX";
    tmp_ = mkstemp(name);
    unlink(name);
    saved_ = dup(fd_);
    dup2(tmp_, fd_);
  }
  ~Capture() {
    restore();
    if (tmp_ >= 0) close(tmp_);
  }
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;

  // Everything captured so far; stops capturing.
  std::string text() {
    restore();
    std::string out;
    lseek(tmp_, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(tmp_, buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  int fd_;
  int tmp_ = -1;
  int saved_ = -1;
};

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/oi-test-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// An argument for the shell, in single quotes.
inline std::string shell_quote(const std::string &arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs a command through the shell; returns its exit status and fills
// *pOut with its standard output.
inline int run(const std::string &command, std::string *pOut = nullptr) {
  std::fflush(nullptr);
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int rc = pclose(pipe);
  if (pOut) *pOut = out;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Runs a script of tests/data under the astropy interpreter with the given
// arguments (already shell-quoted where needed).
inline int run_astropy(const std::string &script, const std::string &args,
                       std::string *pOut = nullptr) {
  return run(std::string(OI_ASTROPY_PYTHON) + " " OI_TEST_DATA_DIR "/" +
                 script + " " + args,
             pOut);
}

}  // namespace oitest

#endif  // OIEXCHANGE_TEST_SUPPORT_H
