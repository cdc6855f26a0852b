// gen_main.cpp -- oi_benchgen: writes the benchmark's synthetic files.
//
//   oi_benchgen [--seed N] [--scale F] DATA_DIR [SHAPE...]
//
// Each shape goes to DATA_DIR/SHAPE and is skipped when it is already there
// with the same seed and scale.  Without SHAPE, every shape is made.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "synth.h"

int main(int argc, char **argv) {
  std::uint64_t seed = 20240611;
  double scale = 1.0;
  std::string dir;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--scale" && i + 1 < argc) {
      scale = std::strtod(argv[++i], nullptr);
    } else if (arg == "-h" || arg == "--help") {
      std::printf("Usage: oi_benchgen [--seed N] [--scale F] DATA_DIR [SHAPE...]\n"
                  "Shapes:\n");
      for (const bench::Shape &s : bench::shapes())
        std::printf("  %-13s %s\n", s.name, s.what);
      return 0;
    } else if (dir.empty()) {
      dir = arg;
    } else {
      names.push_back(arg);
    }
  }
  if (dir.empty() || !(scale > 0)) {
    std::fprintf(stderr, "Usage: oi_benchgen [--seed N] [--scale F] DATA_DIR [SHAPE...]\n");
    return 2;
  }
  if (names.empty())
    for (const bench::Shape &s : bench::shapes()) names.push_back(s.name);
  for (const std::string &name : names)
    if (!bench::generate_shape(name, dir + "/" + name, seed, scale, true))
      return 1;
  return 0;
}
