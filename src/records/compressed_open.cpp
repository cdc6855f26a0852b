// compressed_open.cpp -- the bound on compressed input, applied to the
// names CFITSIO is about to open (compressed_open.h).
#include "records/compressed_open.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "fits/compressed_input.h"
#include "records/cfitsio_file.h"

namespace oi {

namespace {

// The names CFITSIO tries, in this order, for a file name that does not
// exist: the compressed variants of it.
constexpr const char *kCompressedSuffixes[] = {".gz", ".Z", ".z", "-z", "-gz",
                                               ".zip", ".bz2"};

// Fails when the file at path exists, is compressed and inflates too far.
void measure(const char *path, STATUS *pStatus) {
  struct stat st;
  if (*pStatus || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::uint64_t limit = inflate_limit(static_cast<std::uint64_t>(st.st_size));
  bool compressed = false;
  if (inflated_size(path, limit, &compressed) <= limit || !compressed) return;
  char message[128];
  const char *name = std::strrchr(path, '/');
  std::snprintf(message, sizeof message,
                "%.30s inflates beyond %llu bytes: refused",
                name ? name + 1 : path, static_cast<unsigned long long>(limit));
  fail(pStatus, MEMORY_ALLOCATION, message);
}

}  // namespace

STATUS check_compressed_file(const char *path, STATUS *pStatus) {
  measure(path, pStatus);
  return *pStatus;
}

STATUS check_compressed_input(const char *filename, STATUS *pStatus) {
  if (*pStatus) return *pStatus;
  // A name too long to parse is one CFITSIO does not open either.
  if (std::strlen(filename) >= FLEN_FILENAME) return *pStatus;
  char urltype[FLEN_FILENAME], infile[FLEN_FILENAME], outfile[FLEN_FILENAME],
      extspec[FLEN_FILENAME], rowfilter[FLEN_FILENAME], binspec[FLEN_FILENAME],
      colspec[FLEN_FILENAME];
  STATUS status = 0;
  fits_write_errmark();
  ffiurl(const_cast<char *>(filename), urltype, infile, outfile, extspec,
         rowfilter, binspec, colspec, &status);
  fits_clear_errmark();
  if (status) return *pStatus;
  if (std::strcmp(urltype, "file://") != 0 &&
      std::strcmp(urltype, "compress://") != 0)
    return *pStatus;
  struct stat st;
  if (stat(infile, &st) == 0 || errno != ENOENT) {
    measure(infile, pStatus);
    return *pStatus;
  }
  for (const char *suffix : kCompressedSuffixes) {
    char variant[FLEN_FILENAME + 8];
    std::snprintf(variant, sizeof variant, "%s%s", infile, suffix);
    measure(variant, pStatus);
  }
  return *pStatus;
}

}  // namespace oi
