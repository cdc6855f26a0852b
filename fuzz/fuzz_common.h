// fuzz_common.h -- what the libFuzzer targets share: a quiet library (no
// error reports, no GLib warnings, standard output thrown away, since
// printing every rejected input would slow the search tenfold) and a
// private scratch folder for the files a target must hand to CFITSIO by
// name.  Set OI_FUZZ_VERBOSE=1 to see the library's messages while
// reproducing a finding.
#ifndef OIEXCHANGE_FUZZ_COMMON_H
#define OIEXCHANGE_FUZZ_COMMON_H

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glib.h>

#include "exchange.h"

namespace oifuzz {

inline void drop_log(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

inline std::string &scratch_dir() {
  static std::string dir;
  return dir;
}

inline void remove_scratch() {
  if (scratch_dir().empty()) return;
  unlink((scratch_dir() + "/in.fits").c_str());
  unlink((scratch_dir() + "/out.fits").c_str());
  unlink((scratch_dir() + "/again.fits").c_str());
  rmdir(scratch_dir().c_str());
}

// Called once per process from LLVMFuzzerInitialize.  The scratch folder
// lives under OI_FUZZ_TMP (default /dev/shm, memory-backed, so the file
// round trips cost no disk I/O).
inline void init(bool needScratch) {
  const char *verbose = std::getenv("OI_FUZZ_VERBOSE");
  if (!verbose || std::string(verbose) == "0") {
    oi_hush_errors = 1;
    g_log_set_default_handler(drop_log, nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      std::fflush(stdout);
      dup2(devnull, 1);
      close(devnull);
    }
  }
  if (!needScratch) return;
  const char *base = std::getenv("OI_FUZZ_TMP");
  std::string pattern =
      std::string(base && *base ? base : "/dev/shm") + "/oi-fuzz-XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    std::perror("mkdtemp");
    std::abort();
  }
  scratch_dir() = pattern;
  std::atexit(remove_scratch);
}

inline std::string scratch(const char *name) {
  return scratch_dir() + "/" + name;
}

inline bool write_file(const std::string &path, const uint8_t *data,
                       size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A finding that is not a sanitizer report: print why and stop, so that
// libFuzzer saves the input as a crash.
[[noreturn]] inline void fail(const char *what) {
  std::fprintf(stderr, "oi-fuzz: %s\n", what);
  std::abort();
}

}  // namespace oifuzz

#endif  // OIEXCHANGE_FUZZ_COMMON_H
