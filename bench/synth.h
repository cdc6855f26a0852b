// synth.h -- synthetic OIFITS files of the benchmark shapes.
//
// Every shape is made from a seed alone: the same seed and scale give the
// same bytes.  Values are those of a plausible observation (visibilities
// of a partly resolved star on the baselines of a real array, errors of a
// few per cent, phases in degrees, MJDs of one night, u/v in metres
// rotating with the hour angle, band edges and a few stray channels
// flagged), so that nothing in them is a shortcut for a reader or a check.
#ifndef OIBENCH_SYNTH_H
#define OIBENCH_SYNTH_H

#include <cstdint>
#include <string>
#include <vector>

#include "layout.h"

namespace bench {

struct Shape {
  const char *name;
  const char *what;   // one line for the reader of the table
  // 1: the revision-1 tables alone, which the records hold whole; 2:
  // revision-2 files, for the model of whole files only.
  int revision = 1;
};

// wide, narrow, many-targets, many-tables, batch, wide2, batch2.
const std::vector<Shape> &shapes();

// Generates the files of one shape into dir (created if needed), writing
// dir/files.txt (one file name per line) and, last, dir/params.txt.  Does
// nothing when params.txt already holds the same parameters and every file
// is there.  Returns false (after a message) on failure.
bool generate_shape(const std::string &shape, const std::string &dir,
                    std::uint64_t seed, double scale, bool verbose);

// The files of a generated shape (absolute paths), from its files.txt.
std::vector<std::string> shape_files(const std::string &dir);

}  // namespace bench

#endif  // OIBENCH_SYNTH_H
