// from_records.cpp -- oi_file_from_oi_fits: the model of the file
// write_oi_fits writes.  The dataset is written by the table writers into a
// file in memory, exactly as write_oi_fits writes it (its checks and
// statuses included), and that file is read into a model.
#include <cstdlib>
#include <new>

#include "model/model_internal.h"
#include "oibridge.h"
#include "records/cfitsio_file.h"
#include "records/dataset_tables.h"

namespace oi {

namespace {

// A file CFITSIO writes into memory, released on every path.
class MemoryFile {
 public:
  MemoryFile() {
    size_ = kBlockSize;
    buffer_ = std::malloc(size_);
    if (!buffer_) throw std::bad_alloc();
  }
  ~MemoryFile() {
    if (fptr_) {
      STATUS status = 0;
      fits_close_file(fptr_, &status);
    }
    std::free(buffer_);
  }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  fitsfile *create(STATUS *pStatus) {
    fits_create_memfile(&fptr_, &buffer_, &size_, kGrowth, grow, pStatus);
    return fptr_;
  }
  // Closes the file and returns its length (the end of its last HDU).
  std::size_t finish(STATUS *pStatus) {
    int nhdus = 0, type = 0;
    LONGLONG head = 0, data = 0, end = 0;
    fits_flush_file(fptr_, pStatus);
    fits_get_num_hdus(fptr_, &nhdus, pStatus);
    fits_movabs_hdu(fptr_, nhdus, &type, pStatus);
    fits_get_hduaddrll(fptr_, &head, &data, &end, pStatus);
    fits_close_file(fptr_, pStatus);
    fptr_ = nullptr;
    return *pStatus ? 0 : static_cast<std::size_t>(end);
  }
  const void *bytes() const { return buffer_; }

 private:
  // The buffer grows by at least this much at a time.
  static constexpr std::size_t kGrowth = 4u << 20;
  static void *grow(void *p, std::size_t n) { return std::realloc(p, n); }
  fitsfile *fptr_ = nullptr;
  void *buffer_ = nullptr;
  std::size_t size_ = 0;
};

oi_file *from_records(const oi_fits &oi) {
  MemoryFile mem;
  STATUS status = 0;
  fitsfile *fptr = mem.create(&status);
  if (status) fail(status, "cannot make a file in memory");
  write_tables(fptr, oi, &status);
  const std::size_t size = mem.finish(&status);
  if (status) {
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    fail(status, "the dataset cannot be written: %s", text);
  }
  STATUS readStatus = 0;
  oi_file *f = oi_file_read_memory(mem.bytes(), size, OI_READ_DEFAULT, &readStatus);
  if (readStatus) fail(readStatus, "the written dataset does not read back");
  return f;
}


}  // namespace

}  // namespace oi

extern "C" {

oi_file *oi_file_from_oi_fits(const oi_fits *pOi, STATUS *pStatus) noexcept {
  return oi::model_call("oi_file_from_oi_fits", pStatus, static_cast<oi_file *>(nullptr),
                        [&]() -> oi_file * {
                          if (!pOi) oi::fail(NULL_INPUT_PTR, "no dataset given");
                          return oi::from_records(*pOi);
                        });
}

}  // extern "C"
