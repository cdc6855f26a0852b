// dataset_support.h -- helpers of the dataset tests: a recorder of GLib
// warnings, a dataset filled with a canary byte (to see which fields a call
// set), the open descriptors of the process (to see that a file was
// closed), and the entries of an index.
#ifndef OIEXCHANGE_DATASET_SUPPORT_H
#define OIEXCHANGE_DATASET_SUPPORT_H

#include <dirent.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include "oifile.h"

namespace dstest {

// Records every warning of the default log domain while alive.  The
// library logs its missing-table warnings there with g_log(NULL, ...).
class WarningLog {
 public:
  WarningLog() {
    id_ = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, &WarningLog::handle,
                            this);
  }
  ~WarningLog() { g_log_remove_handler(nullptr, id_); }
  WarningLog(const WarningLog &) = delete;
  WarningLog &operator=(const WarningLog &) = delete;

  std::vector<std::string> texts;  // in the order logged
  bool anyDomain = false;          // a warning came with a log domain

 private:
  static void handle(const gchar *domain, GLogLevelFlags, const gchar *message,
                     gpointer self) {
    auto *log = static_cast<WarningLog *>(self);
    log->texts.push_back(message ? message : "");
    if (domain != nullptr) log->anyDomain = true;
  }
  guint id_ = 0;
};

// Every byte 0x5a: a count still equal to kUnset was never written.
constexpr unsigned char kCanaryByte = 0x5a;
constexpr int kUnset = 0x5a5a5a5a;

inline oi_fits canary_dataset() {
  oi_fits oi;
  std::memset(&oi, kCanaryByte, sizeof oi);
  return oi;
}

// Number of descriptors the process holds open right now.
inline int open_descriptors() {
  int n = 0;
  if (DIR *dir = opendir("/proc/self/fd")) {
    while (dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

// The (key, value) pointers of an index, in no particular order.
inline std::vector<std::pair<const void *, const void *>> entries(
    GHashTable *table) {
  std::vector<std::pair<const void *, const void *>> out;
  GHashTableIter iter;
  gpointer key, value;
  g_hash_table_iter_init(&iter, table);
  while (g_hash_table_iter_next(&iter, &key, &value)) out.emplace_back(key, value);
  return out;
}

// The value an index holds for name, and whether it holds one at all
// (a missing table is an entry whose value is null).
inline bool has_entry(GHashTable *table, const char *name,
                      const void **pValue = nullptr) {
  gpointer key, value;
  if (!g_hash_table_lookup_extended(table, name, &key, &value)) return false;
  if (pValue) *pValue = value;
  return true;
}

template <class T>
T *nth(GList *list, guint n) {
  return static_cast<T *>(g_list_nth_data(list, n));
}

}  // namespace dstest

#endif  // OIEXCHANGE_DATASET_SUPPORT_H
