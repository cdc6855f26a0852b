// check_builders.h -- datasets built in memory for the check tests, the way
// a native caller builds them: init_oi_fits, then malloc'd records appended
// to the lists with their counts, released at the end by free_oi_fits.
// Every per-channel value starts at zero and every flag clear, so a test
// sets only the values that make its fault.
#ifndef OIEXCHANGE_TESTS_CHECK_BUILDERS_H
#define OIEXCHANGE_TESTS_CHECK_BUILDERS_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "oicheck.h"
#include "oifile.h"

namespace checktest {

template <class T>
T *zeroed(std::size_t n) {
  // Never a null block, even for no channels: records own malloc blocks.
  return static_cast<T *>(std::calloc(n ? n : 1, sizeof(T)));
}

inline void copy_name(char *field, std::size_t size, const std::string &name) {
  std::memset(field, 0, size);
  std::strncpy(field, name.c_str(), size - 1);
}

inline void alloc_channels(oi_vis_record *pRow, int nwave) {
  pRow->visamp = zeroed<DATA>(nwave);
  pRow->visamperr = zeroed<DATA>(nwave);
  pRow->visphi = zeroed<DATA>(nwave);
  pRow->visphierr = zeroed<DATA>(nwave);
  pRow->flag = zeroed<BOOL>(nwave);
}

inline void alloc_channels(oi_vis2_record *pRow, int nwave) {
  pRow->vis2data = zeroed<DATA>(nwave);
  pRow->vis2err = zeroed<DATA>(nwave);
  pRow->flag = zeroed<BOOL>(nwave);
}

inline void alloc_channels(oi_t3_record *pRow, int nwave) {
  pRow->t3amp = zeroed<DATA>(nwave);
  pRow->t3amperr = zeroed<DATA>(nwave);
  pRow->t3phi = zeroed<DATA>(nwave);
  pRow->t3phierr = zeroed<DATA>(nwave);
  pRow->flag = zeroed<BOOL>(nwave);
}

class Dataset {
 public:
  Dataset() {
    init_oi_fits(&oi_);
    oi_.targets.revision = 1;
    oi_.targets.ntarget = 0;
    oi_.targets.targ = nullptr;
  }
  ~Dataset() { free_oi_fits(&oi_); }
  Dataset(const Dataset &) = delete;
  Dataset &operator=(const Dataset &) = delete;

  oi_fits *get() { return &oi_; }

  void set_targets(const std::vector<std::pair<int, std::string>> &rows) {
    std::free(oi_.targets.targ);
    oi_.targets.ntarget = static_cast<int>(rows.size());
    oi_.targets.targ = zeroed<target>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      oi_.targets.targ[i].target_id = rows[i].first;
      copy_name(oi_.targets.targ[i].target, sizeof oi_.targets.targ[i].target,
                rows[i].second);
    }
  }

  oi_array *add_array(const std::string &arrname,
                      const std::vector<int> &stations) {
    auto *pArray = zeroed<oi_array>(1);
    pArray->revision = 1;
    copy_name(pArray->arrname, sizeof pArray->arrname, arrname);
    pArray->nelement = static_cast<int>(stations.size());
    pArray->elem = zeroed<element>(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i)
      pArray->elem[i].sta_index = stations[i];
    oi_.arrayList = g_list_append(oi_.arrayList, pArray);
    ++oi_.numArray;
    return pArray;
  }

  // Enters a data table's array name into the index as read_oi_fits does:
  // keyed by the table's own field, mapped to the array (or to null when
  // the file had none of that name).
  void index_array(char *tableArrname, oi_array *pArray) {
    g_hash_table_insert(oi_.arrayHash, tableArrname, pArray);
  }

  oi_wavelength *add_wavelength(const std::string &insname,
                                const std::vector<float> &waves) {
    auto *pWave = zeroed<oi_wavelength>(1);
    pWave->revision = 1;
    copy_name(pWave->insname, sizeof pWave->insname, insname);
    pWave->nwave = static_cast<int>(waves.size());
    pWave->eff_wave = zeroed<float>(waves.size());
    pWave->eff_band = zeroed<float>(waves.size());
    for (std::size_t i = 0; i < waves.size(); ++i) pWave->eff_wave[i] = waves[i];
    oi_.wavelengthList = g_list_append(oi_.wavelengthList, pWave);
    ++oi_.numWavelength;
    return pWave;
  }

  // Data tables: every row observes target 1 on stations 1, 2 (and 3).
  oi_vis *add_vis(const std::string &arrname, int64_t nrows, int nwave) {
    return add_data<oi_vis>(&oi_.visList, &oi_.numVis, arrname, nrows, nwave);
  }
  oi_vis2 *add_vis2(const std::string &arrname, int64_t nrows, int nwave) {
    return add_data<oi_vis2>(&oi_.vis2List, &oi_.numVis2, arrname, nrows,
                             nwave);
  }
  oi_t3 *add_t3(const std::string &arrname, int64_t nrows, int nwave) {
    return add_data<oi_t3>(&oi_.t3List, &oi_.numT3, arrname, nrows, nwave);
  }

 private:
  template <class Table>
  Table *add_data(GList **pList, int *pCount, const std::string &arrname,
                  int64_t nrows, int nwave) {
    auto *pTable = zeroed<Table>(1);
    pTable->revision = 1;
    copy_name(pTable->date_obs, sizeof pTable->date_obs, "2024-01-01");
    copy_name(pTable->arrname, sizeof pTable->arrname, arrname);
    copy_name(pTable->insname, sizeof pTable->insname, "INS");
    pTable->numrec = nrows;
    pTable->nwave = nwave;
    pTable->record = zeroed<typename std::remove_pointer<decltype(
        pTable->record)>::type>(static_cast<std::size_t>(nrows));
    for (int64_t i = 0; i < nrows; ++i) {
      auto &row = pTable->record[i];
      row.target_id = 1;
      const int nsta = sizeof row.sta_index / sizeof row.sta_index[0];
      for (int k = 0; k < nsta; ++k) row.sta_index[k] = k + 1;
      alloc_channels(&row, nwave);
    }
    *pList = g_list_append(*pList, pTable);
    ++*pCount;
    return pTable;
  }

  oi_fits oi_;
};

// A result record that a test may hand to any number of checks; released
// at the end of the scope.  It starts zeroed, as a caller's record would.
struct Result {
  oi_check_result r{};
  Result() = default;
  ~Result() { free_check_result(&r); }
  Result(const Result &) = delete;
  Result &operator=(const Result &) = delete;
};

// The locations a result lists, in slot order, up to the first empty slot.
inline std::vector<std::string> kept(const oi_check_result &r) {
  std::vector<std::string> out;
  for (const char *slot : r.location) {
    if (!slot) break;
    out.emplace_back(slot);
  }
  return out;
}

// What must hold after any sequence of recorded breaches.
inline void expect_consistent(const oi_check_result &r) {
  const int used = r.numBreach < 10 ? r.numBreach : 10;
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(r.location[i] != nullptr, i < used) << "location slot " << i;
  EXPECT_EQ(r.description != nullptr, r.numBreach > 0);
  if (r.numBreach >= 10) EXPECT_STREQ(r.location[9], "[List truncated]");
  if (r.numBreach == 0) EXPECT_EQ(r.level, OI_BREACH_NONE);
}

}  // namespace checktest

#endif  // OIEXCHANGE_TESTS_CHECK_BUILDERS_H
