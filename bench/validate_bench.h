// validate_bench.h -- the validator's measurements, for oi_bench's
// validate section: a batch read and validated in process, and the time of
// each rule on models of two sizes (the doubling check).
#ifndef OIBENCH_VALIDATE_BENCH_H
#define OIBENCH_VALIDATE_BENCH_H

#include <map>
#include <string>
#include <vector>

namespace bench {

// Breaches found per rule id.
using RuleTotals = std::map<std::string, long long>;

// Reads each file into the file model and validates it in the default
// profile, every rule on or, when only is not empty, only those rules;
// returns the seconds taken and adds the breaches to *pTotals when given.
double validate_files(const std::vector<std::string> &files,
                      const std::vector<std::string> &only, RuleTotals *pTotals);

// The time of one rule alone on the same files at two sizes.
struct RuleTiming {
  std::string rule;
  double small = 0, large = 0;  // seconds, best of the repetitions
  long long breachesSmall = 0, breachesLarge = 0;
};

// Reads the files of each size into memory (giving each revision-2 file an
// OI_INSPOL per instrument, whose intervals tile the data's MJDs, one row
// per fifty data rows, so that the polarisation rules have work), then
// times every rule alone on all of them, best of reps, sizes interleaved;
// a rule of little work over as many passes as take 100 ms, per pass.
std::vector<RuleTiming> time_rules(const std::vector<std::string> &small,
                                   const std::vector<std::string> &large, int reps);

}  // namespace bench

#endif  // OIBENCH_VALIDATE_BENCH_H
