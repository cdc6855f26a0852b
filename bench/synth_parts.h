// synth_parts.h -- the synthetic observation the shapes share: arrays,
// instruments, nights, and the revision-1 tables of an observation, from
// which synth.cpp makes the revision-1 shapes and synth2.cpp the revision-2
// ones (adding their new columns and tables to the same values).
#ifndef OIBENCH_SYNTH_PARTS_H
#define OIBENCH_SYNTH_PARTS_H

#include <string>
#include <vector>

#include "anyfile.h"
#include "layout.h"
#include "rng.h"

namespace bench {

struct Station {
  std::string tel, sta;
  int index;
  float diameter;
  double xyz[3];   // local east, north, up offsets from the array centre
};

struct ArrayDef {
  std::string name, frame;
  double x, y, z;
  std::vector<Station> stations;
};

struct InstrDef {
  std::string name;
  int nwave;
  double w0, w1;   // first and last effective wavelength, m
};

// Deliberate faults of an archive file, each a handful of cells.
struct Faults {
  int negativeErrors = 0;   // unflagged channels with an error below zero
  int highT3amp = 0;        // unflagged T3AMP above 1 by more than its error
  int missingTarget = 0;    // rows naming a TARGET_ID not in OI_TARGET
  int missingStation = 0;   // rows naming a station the array lacks
};

struct Observation {
  const ArrayDef *array = nullptr;   // null: the tables name no array
  bool nameArray = true;             // write ARRNAME
  std::vector<int> stations;         // positions in array->stations
  const InstrDef *ins = nullptr;
  std::vector<float> wave;
  std::vector<int> targets;          // TARGET_IDs observed, in turn
  int framesPerTarget = 1;
  std::string date;
  double mjd0 = 0;
  double cadence = 60;               // seconds between frames
  double intTime = 10;
};

// The stations of a real site (VLTI, VLTI-AT, CHARA, NPOI) at random
// places within its spread.
ArrayDef make_array(const std::string &name, Rng &rng);
// GRAVITY_SC_HR (1600 channels), GRAVITY_SC_MR (210), GRAVITY_FT (6),
// PIONIER, MIRCX_H8, VEGA_MR, AMBER_MR, MATISSE_L, CLASSIC (1).
const InstrDef &instrument(const std::string &name);
std::vector<float> wavelengths(const InstrDef &ins);

// Revision-1 tables, as layout.h lays them out.
TableData make_targets(int n, int duplicates, Rng &rng);
TableData make_array_table(const ArrayDef &a);
TableData make_wavelength_table(const InstrDef &ins, bool swapTwo, Rng &rng);
// OI_VIS, OI_VIS2 or OI_T3 of frames frames of obs: one row per baseline
// (triangle) per frame.
TableData make_data(Kind kind, const Observation &obs, int frames,
                    const Faults &faults, Rng &rng);

// A night between 2005 and 2022: its date, and its MJD in *mjd0.
std::string night(Rng &rng, double *mjd0);
Observation observe(const ArrayDef *array, int nstations, const InstrDef &ins,
                    std::vector<int> targets, Rng &rng);
std::vector<int> first_ids(int n);
// STA_INDEX of the k-th station of obs.
int station_index(const Observation &obs, int k);
int scaled(double base, double scale);

// The files of one shape as they are written.
struct Output {
  std::string dir;
  std::vector<std::string> names;
  bool write(const std::string &name, const FileData &file);
  bool write(const std::string &name, const AnyFile &file, bool checksums);

 private:
  bool report(const std::string &name, int status);
};

// The revision-2 shapes (synth2.cpp).
bool make_wide2(Output &out, Rng &rng, double scale);
bool make_batch2(Output &out, Rng &rng, double scale);

}  // namespace bench

#endif  // OIBENCH_SYNTH_PARTS_H
