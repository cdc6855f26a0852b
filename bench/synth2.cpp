// synth2.cpp -- the revision-2 benchmark shapes: the observations of the
// revision-1 shapes with what current pipelines add to them (RVIS/IVIS, a
// complex VISDATA, VISREFMAP, CORRINDX into an OI_CORR, OI_FLUX, CATEGORY,
// FOV, a primary header of a thousand HIERARCH cards, checksums), written
// with CFITSIO through any_write (never through the library under test).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "anyfile.h"
#include "synth_parts.h"

namespace bench {
namespace {

constexpr double kPi = 3.14159265358979323846;

// No type is checked here: T must match the column's datatype and cell layout. The value of
// channel k in row r is at r * nwave + k for a per-channel column. The pointer dies when the
// buffer is resized.
template <class T>
T *cells(AnyColumn &col) {
  return reinterpret_cast<T *>(col.bytes.data());
}
// Searches the columns in order and returns nullptr when the name is absent. The callers below
// read through the result at once, so they may ask only for columns already pushed into hdu.
template <class T>
const T *cells(const AnyHdu &hdu, const char *ttype) {
  for (const AnyColumn &c : hdu.cols)
    if (c.ttype == ttype) return reinterpret_cast<const T *>(c.bytes.data());
  return nullptr;
}

AnyKey text_key(const std::string &name, const std::string &value,
                const std::string &comment = "") {
  AnyKey k;
  k.type = AnyKey::Text;
  k.name = name;
  k.text = value;
  k.comment = comment;
  return k;
}
// The value travels as a double even for an integer key, so whole numbers are exact only up to
// 2^53.
AnyKey number_key(const std::string &name, double value, bool integer,
                  const std::string &comment = "") {
  AnyKey k;
  k.type = integer ? AnyKey::Integer : AnyKey::Real;
  k.name = name;
  k.number = value;
  k.comment = comment;
  return k;
}
AnyKey typed_key(AnyKey::Type type, const std::string &name,
                 const std::string &text) {
  AnyKey k;
  k.type = type;
  k.name = name;
  k.text = text;
  return k;
}

// A revision-1 table of layout.h as a table of any_write, with OI_REVN
// revn; its buffers are moved, not copied.
AnyHdu from_table(TableData &&t, int revn) {
  const TableDef &def = *t.def;
  AnyHdu hdu;
  hdu.extname = def.extname;
  hdu.nrows = t.nrows;
  // Goes through the keys in the layout's writing order. EXTVER is not among them; number_tables
  // adds it once the whole file is put together.
  for (int k = 0; k < def.nkeys; ++k) {
    const KeyDef &key = def.keys[k];
    const KeyValue &value = t.keys[k];
    // The unit goes where fits_write_key_unit puts it.
    const std::string comment =
        key.unit[0] ? "[" + std::string(key.unit) + "] " + key.comment
                    : std::string(key.comment);
    // The stored revision is ignored in favour of revn, so a table built for revision 1 can be
    // announced as revision 2.
    if (std::strcmp(key.name, "OI_REVN") == 0)
      hdu.keys.push_back(number_key(key.name, revn, true, comment));
    else if (key.datatype == TSTRING) {
      // Only an optional key disappears when its text is empty; a mandatory one is still written,
      // with an empty value.
      if (!(key.optional && value.text.empty()))
        hdu.keys.push_back(text_key(key.name, value.text, comment));
    } else {
      hdu.keys.push_back(
          number_key(key.name, value.number, key.datatype == TINT, comment));
    }
  }
  for (int c = 0; c < def.ncols; ++c) {
    const ColDef &col = def.cols[c];
    AnyColumn out;
    out.ttype = col.ttype;
    // A layout repeat of 0 means one value per channel, so the count is put in front: nwave 6 and
    // "D" give "6D". Fixed columns such as "16A" already carry theirs.
    out.tform = col.repeat ? col.tform : std::to_string(t.nwave) + col.tform;
    out.tunit = col.tunit;
    out.datatype = col.datatype;
    out.repeat = t.cols[c].repeat;
    out.width = col.width;
    // A string cell counts as one value however many characters it has; its length is kept in
    // width.
    if (col.datatype == TSTRING) out.repeat = 1;
    out.bytes = std::move(t.cols[c].bytes);
    hdu.cols.push_back(std::move(out));
  }
  return hdu;
}

// EXTVER 1, 2, ... per EXTNAME, in file order.
void number_tables(AnyFile &file) {
  std::vector<std::pair<std::string, int>> seen;
  // Starts at 1 because HDU 0 is the primary header, which takes no EXTVER. Every table must be in
  // place before this runs, and it must run once per file, since each call appends another EXTVER
  // key.
  for (std::size_t n = 1; n < file.hdus.size(); ++n) {
    AnyHdu &hdu = file.hdus[n];
    int extver = 1;
    for (auto &s : seen)
      if (s.first == hdu.extname) extver = ++s.second;
    // A name found in the list yields at least 2, so 1 can only mean a first occurrence. Two
    // OI_VIS tables around an OI_FLUX get 1 and 2, and the OI_FLUX gets 1.
    if (extver == 1) seen.push_back({hdu.extname, 1});
    hdu.keys.push_back(number_key("EXTVER", extver, true, "ID of this table"));
  }
}

// Fixed cards come first, then hierarch generated ones with a HISTORY card after each hundred. The
// same rng goes on to the tables that follow, so a change in the number of draws here changes
// their values as well.
AnyHdu primary_header(const Observation &obs, const std::string &instrume,
                      int hierarch, Rng &rng) {
  AnyHdu hdu;
  hdu.image = true;
  const struct { const char *name, *value; } kText[] = {
      {"ORIGIN", "ESO-PARANAL"}, {"TELESCOP", "ESO-VLTI-A1234"},
      {"INSTRUME", instrume.c_str()}, {"OBSERVER", "UNKNOWN"},
      {"OBJECT", "MULTI"}, {"INSMODE", "HIGH,COMBINED"},
      {"CONTENT", "OIFITS2"}, {"PROCSOFT", "pipeline/1.4.2"},
  };
  hdu.keys.push_back(text_key("DATE", obs.date + "T12:00:00.000",
                              "file creation date"));
  hdu.keys.push_back(text_key("DATE-OBS", obs.date + "T01:23:45.678",
                              "observing date"));
  for (const auto &t : kText) hdu.keys.push_back(text_key(t.name, t.value));
  hdu.keys.push_back(number_key("MJD-OBS", obs.mjd0 + 0.05, false,
                                "[d] start of observations"));
  hdu.keys.push_back(typed_key(AnyKey::Comment, "",
                               "  Data written by the benchmark generator"));
  // Announces the long-string convention, in which a value continues over several cards. PIPEPARS
  // below needs it, being longer than one 80-character card can hold.
  hdu.keys.push_back(text_key("LONGSTRN", "OGIP 1.0", "long strings"));
  AnyKey longText = typed_key(
      AnyKey::LongText, "PIPEPARS",
      "--frames=all --bias=median --flat=lamp --wave=argon --snr-min=3.0 "
      "--vis-calib=tf --tf-interp=linear --reject-outliers=5sigma");
  longText.comment = "pipeline parameters";
  hdu.keys.push_back(longText);
  // The instrument, telescope and processing state of a pipeline product.
  static const char *kSystems[] = {"ISS", "DET1", "DET2", "INS", "TEL",
                                   "OBS", "TPL", "QC", "PRO", "OCS", "FT",
                                   "SC", "ACQ", "COU", "DEL"};
  static const char *kItems[] = {"DIT", "NDIT", "MODE", "NAME", "ID",
                                 "START", "POS", "STAT", "TEMP", "FLUX",
                                 "PHASE", "GAIN", "SEQ", "CONF", "LST"};
  // The system changes fastest, then the item, then the number after it. For i = 226 these are
  // DET1, DIT and 2, the last item is STAT (1582 % 15 = 7), and the name becomes "HIERARCH ESO
  // DET1 DIT2 STAT226".
  for (int i = 0; i < hierarch; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "HIERARCH ESO %s %s%d %s",
                  kSystems[i % 15], kItems[(i / 15) % 15], i / 225 + 1,
                  kItems[(i * 7) % 15]);
    // The same name at most once: the position makes it unique.
    std::snprintf(name + std::strlen(name), sizeof name - std::strlen(name),
                  "%d", i);
    // Mixes the value types in a fixed ratio: 1000 cards hold 200 strings, 200 integers, 400 reals
    // and 200 logicals. Each branch draws from rng exactly once.
    switch (i % 5) {
      case 0: {
        char text[24];
        std::snprintf(text, sizeof text, "VALUE-%04d", rng.below(10000));
        hdu.keys.push_back(text_key(name, text, "setting"));
        break;
      }
      case 1:
        hdu.keys.push_back(number_key(name, rng.below(100000), true, "count"));
        break;
      case 2: case 3:
        hdu.keys.push_back(
            number_key(name, rng.uniform(-1000, 1000), false, "measured"));
        break;
      default: {
        // Built as an integer key so that number holds 0 or 1, then relabelled as a logical.
        AnyKey k = number_key(name, rng.chance(0.5), true, "state");
        k.type = AnyKey::Logical;
        hdu.keys.push_back(k);
      }
    }
    if (i % 100 == 99)
      hdu.keys.push_back(typed_key(AnyKey::History, "",
                                   "processed step " + std::to_string(i / 100)));
  }
  return hdu;
}

AnyHdu targets2(int n, Rng &rng) {
  AnyHdu hdu = from_table(make_targets(n, 0, rng), 2);
  // A "3A" cell takes four bytes in memory, three characters and a NUL, hence the stride of 4
  // below: the text of row 2 starts at byte 8. The first target is the science object and the rest
  // are calibrators.
  AnyColumn cat = any_column("CATEGORY", "3A", "", TSTRING, 1, n);
  for (int i = 0; i < n; ++i)
    std::memcpy(cat.bytes.data() + 4 * i, i == 0 ? "SCI" : "CAL", 4);
  hdu.cols.push_back(std::move(cat));
  return hdu;
}

AnyHdu array2(const ArrayDef &a) {
  AnyHdu hdu = from_table(make_array_table(a), 2);
  const std::int64_t n = hdu.nrows;
  AnyColumn fov = any_column("FOV", "D", "arcsec", TDOUBLE, 1, n);
  AnyColumn type = any_column("FOVTYPE", "6A", "", TSTRING, 1, n);
  // Row i of the table has to be station i of the array, as the diameter is looked up by row
  // number. A diameter of 8 gives a field of 0.06 arcsec, one of 1.8 gives 0.25.
  for (std::int64_t i = 0; i < n; ++i) {
    cells<double>(fov)[i] = a.stations[i].diameter > 4 ? 0.06 : 0.25;
    // The literal has four letters, two explicit NULs and the implicit one, exactly the seven
    // bytes of a "6A" cell with its terminator.
    std::memcpy(type.bytes.data() + 7 * i, "FWHM\0\0", 7);
  }
  hdu.cols.push_back(std::move(fov));
  hdu.cols.push_back(std::move(type));
  return hdu;
}

// OI_VIS with RVIS/IVIS from its amplitudes and phases, and, when asked,
// a complex VISDATA/VISERR of the coherent flux and a VISREFMAP in which
// each channel is referred to all the others.
AnyHdu vis2(const Observation &obs, int frames, bool coherent, bool refmap,
            Rng &rng) {
  AnyHdu hdu = from_table(make_data(Kind::Vis, obs, frames, Faults(), rng), 2);
  hdu.keys.push_back(text_key("AMPTYP", "absolute"));
  hdu.keys.push_back(text_key("PHITYP", "differential"));
  hdu.keys.push_back(number_key("PHIORDER", 1, true));
  const std::int64_t nrows = hdu.nrows;
  const long nwave = obs.ins->nwave;
  const std::string form = std::to_string(nwave);
  // These pointers lead into the columns' own buffers, and amperr is read again after more columns
  // are pushed. That works as long as growing hdu.cols moves the buffers and does not copy them.
  const double *amp = cells<double>(hdu, "VISAMP");
  const double *amperr = cells<double>(hdu, "VISAMPERR");
  const double *phi = cells<double>(hdu, "VISPHI");
  const std::size_t n = static_cast<std::size_t>(nrows) * nwave;
  // Coherent flux of some 10^4 photo-electrons per second.
  const double flux = 1.0e4;
  AnyColumn rvis = any_column("RVIS", form + "D", "e/s", TDOUBLE, nwave, nrows);
  AnyColumn ivis = any_column("IVIS", form + "D", "e/s", TDOUBLE, nwave, nrows);
  AnyColumn rerr = any_column("RVISERR", form + "D", "e/s", TDOUBLE, nwave,
                              nrows);
  AnyColumn ierr = any_column("IVISERR", form + "D", "e/s", TDOUBLE, nwave,
                              nrows);
  // Turns amplitude and phase in degrees into real and imaginary parts. An amplitude of 0.5 at 60
  // degrees gives RVIS 2500 and IVIS about 4330. Both parts get the same error, flux times the
  // amplitude error: 0.02 becomes 200.
  for (std::size_t k = 0; k < n; ++k) {
    const double p = phi[k] * kPi / 180;
    cells<double>(rvis)[k] = flux * amp[k] * std::cos(p);
    cells<double>(ivis)[k] = flux * amp[k] * std::sin(p);
    cells<double>(rerr)[k] = cells<double>(ierr)[k] = flux * amperr[k];
  }
  if (refmap) {
    // The map needs nwave squared flags in every row: 36 bytes for 6 channels, but 2.56 million
    // for 1600.
    AnyColumn map = any_column("VISREFMAP", std::to_string(nwave * nwave) + "L",
                               "", TLOGICAL, nwave * nwave, nrows);
    map.tdim = "(" + form + "," + form + ")";
    // The first TDIM axis, a, runs fastest, as FITS stores arrays. With 6 channels, row 1, b = 2,
    // a = 3 lands at (1 * 6 + 2) * 6 + 3 = 51. Only the diagonal is false, as a channel is not its
    // own reference.
    for (std::int64_t r = 0; r < nrows; ++r)
      for (long a = 0; a < nwave; ++a)
        for (long b = 0; b < nwave; ++b)
          cells<char>(map)[(r * nwave + b) * nwave + a] = a != b;
    hdu.cols.push_back(std::move(map));
  }
  // The four local columns are empty after this move, so the coherent part has to find RVIS and
  // IVIS again through hdu.
  for (AnyColumn *c : {&rvis, &rerr, &ivis, &ierr}) hdu.cols.push_back(std::move(*c));
  if (coherent) {
    AnyColumn data = any_column("VISDATA", form + "M", "e/s", TDBLCOMPLEX,
                                nwave, nrows);
    AnyColumn err = any_column("VISERR", form + "M", "e/s", TDBLCOMPLEX,
                               nwave, nrows);
    const double *re = cells<double>(hdu, "RVIS");
    const double *im = cells<double>(hdu, "IVIS");
    // A complex cell is a pair of doubles, real at 2k and imaginary at 2k + 1. The drift pushes
    // the two parts in opposite directions: with 0.04, 2500 and 4330 become 2600 and about 4157,
    // so VISDATA is close to RVIS/IVIS but not equal to it.
    for (std::size_t k = 0; k < n; ++k) {
      // The raw coherent flux before the pipeline's phase referencing.
      const double drift = rng.uniform(-0.05, 0.05);
      cells<double>(data)[2 * k] = re[k] * (1 + drift);
      cells<double>(data)[2 * k + 1] = im[k] * (1 - drift);
      cells<double>(err)[2 * k] = cells<double>(err)[2 * k + 1] =
          flux * amperr[k] * 1.2;
    }
    hdu.cols.push_back(std::move(data));
    hdu.cols.push_back(std::move(err));
  }
  return hdu;
}

// OI_VIS2 whose rows name consecutive ranges of an OI_CORR (from *pNdata
// on) when corrname is not empty.
AnyHdu vis2_table(const Observation &obs, int frames, const std::string &corrname,
                  std::int64_t *pNdata, Rng &rng) {
  AnyHdu hdu = from_table(make_data(Kind::Vis2, obs, frames, Faults(), rng), 2);
  // Without a name the table has no correlation columns and *pNdata stays as it was.
  if (corrname.empty()) return hdu;
  hdu.keys.push_back(text_key("CORRNAME", corrname));
  AnyColumn index = any_column("CORRINDX_VIS2DATA", "J", "", TINT, 1, hdu.nrows);
  for (std::int64_t r = 0; r < hdu.nrows; ++r) {
    // Indices into the OI_CORR count from 1, and each row claims nwave of them: with 6 channels
    // the rows start at 1, 7 and 13. After three rows *pNdata is 18, the NDATA that corr_table
    // needs. The column is a 32-bit integer, which limits the total.
    cells<int>(index)[r] = static_cast<int>(*pNdata + 1);
    *pNdata += obs.ins->nwave;
  }
  hdu.cols.push_back(std::move(index));
  return hdu;
}

// The correlations of neighbouring channels of every range of ndata data
// points of nwave channels each.
AnyHdu corr_table(const std::string &corrname, std::int64_t ndata, long nwave,
                  Rng &rng) {
  // A single channel has no neighbour, so the table is then empty. Otherwise each range gives
  // nwave - 1 pairs: 18 points of 6 channels make 3 ranges and 15 rows.
  const std::int64_t ranges = nwave > 1 ? ndata / nwave : 0;
  const std::int64_t nrows = ranges * (nwave - 1);
  AnyHdu hdu;
  hdu.extname = "OI_CORR";
  hdu.nrows = nrows;
  hdu.keys.push_back(number_key("OI_REVN", 1, true));
  hdu.keys.push_back(text_key("CORRNAME", corrname));
  hdu.keys.push_back(number_key("NDATA", static_cast<double>(ndata), true));
  AnyColumn i = any_column("IINDX", "J", "", TINT, 1, nrows);
  AnyColumn j = any_column("JINDX", "J", "", TINT, 1, nrows);
  AnyColumn c = any_column("CORR", "D", "", TDOUBLE, 1, nrows);
  std::int64_t row = 0;
  for (std::int64_t g = 0; g < ranges; ++g)
    for (long k = 0; k + 1 < nwave; ++k, ++row) {
      // Pairs are 1-based with IINDX below JINDX, each stored once. With 6 channels the second
      // range runs from (7, 8) to (11, 12); no pair joins 12 to 13, because those belong to
      // different OI_VIS2 rows.
      cells<int>(i)[row] = static_cast<int>(g * nwave + k + 1);
      cells<int>(j)[row] = static_cast<int>(g * nwave + k + 2);
      cells<double>(c)[row] = rng.uniform(0.1, 0.4);
    }
  hdu.cols.push_back(std::move(i));
  hdu.cols.push_back(std::move(j));
  hdu.cols.push_back(std::move(c));
  return hdu;
}

// OI_FLUX: one row per telescope per frame, an uncalibrated spectrum.
AnyHdu flux_table(const Observation &obs, int frames, Rng &rng) {
  const long nwave = obs.ins->nwave;
  const int nst = static_cast<int>(obs.stations.size());
  const std::int64_t nrows = static_cast<std::int64_t>(frames) * nst;
  const std::string form = std::to_string(nwave);
  AnyHdu hdu;
  hdu.extname = "OI_FLUX";
  hdu.nrows = nrows;
  hdu.keys.push_back(number_key("OI_REVN", 1, true));
  hdu.keys.push_back(text_key("DATE-OBS", obs.date));
  hdu.keys.push_back(text_key("INSNAME", obs.ins->name));
  if (obs.array && obs.nameArray)
    hdu.keys.push_back(text_key("ARRNAME", obs.array->name));
  hdu.keys.push_back(text_key("CALSTAT", "U"));
  hdu.keys.push_back(number_key("FOV", 0.25, false, "[arcsec]"));
  hdu.keys.push_back(text_key("FOVTYPE", "FWHM"));
  AnyColumn id = any_column("TARGET_ID", "I", "", TSHORT, 1, nrows);
  AnyColumn mjd = any_column("MJD", "D", "day", TDOUBLE, 1, nrows);
  AnyColumn itime = any_column("INT_TIME", "D", "s", TDOUBLE, 1, nrows);
  AnyColumn data = any_column("FLUXDATA", form + "D", "e/s", TDOUBLE, nwave,
                              nrows);
  AnyColumn err = any_column("FLUXERR", form + "D", "e/s", TDOUBLE, nwave,
                             nrows);
  AnyColumn sta = any_column("STA_INDEX", "I", "", TSHORT, 1, nrows);
  AnyColumn flag = any_column("FLAG", form + "L", "", TLOGICAL, nwave, nrows);
  for (std::int64_t r = 0; r < nrows; ++r) {
    // Rows are grouped by frame, with the station varying fastest. The target changes every
    // framesPerTarget frames and wraps round: with 40 frames and 3 targets, frame 100 is on the
    // third target and frame 120 on the first again.
    const std::int64_t frame = r / nst;
    const std::size_t t = static_cast<std::size_t>(frame / obs.framesPerTarget) %
                          obs.targets.size();
    cells<short>(id)[r] = static_cast<short>(obs.targets[t]);
    // Observing starts 1800 s after mjd0, and 86400 turns seconds into days. At a cadence of 30 s,
    // frame 100 lies 4800 s after mjd0.
    cells<double>(mjd)[r] = obs.mjd0 + (1800.0 + frame * obs.cadence) / 86400.0;
    cells<double>(itime)[r] = obs.intTime;
    cells<short>(sta)[r] = static_cast<short>(station_index(obs, r % nst));
    // Drawn once per row, so all channels of a spectrum share one level. The shape stays between
    // 0.7 and 1.3 and the noise within 2 per cent, which keeps f positive for the square root
    // below.
    const double level = rng.uniform(2e4, 8e4);
    for (long k = 0; k < nwave; ++k) {
      const std::size_t at = static_cast<std::size_t>(r) * nwave + k;
      // A stellar continuum under the instrument's throughput.
      const double shape = 1.0 + 0.3 * std::sin(k * 6.0 / std::max(1L, nwave));
      const double f = level * shape * (1 + 0.02 * rng.uniform(-1, 1));
      cells<double>(data)[at] = f;
      cells<double>(err)[at] = std::sqrt(f) * 3.0;
      // Both band edges are flagged, which means every channel when there are only one or two. The
      // edges short-circuit the test and draw nothing from rng.
      cells<char>(flag)[at] = k == 0 || k + 1 == nwave || rng.chance(0.002);
    }
  }
  for (AnyColumn *c : {&id, &mjd, &itime, &data, &err, &sta, &flag})
    hdu.cols.push_back(std::move(*c));
  return hdu;
}

// Filled by position in make_wide2 and make_batch2, so the order of the fields matters.
// observe_with takes the channels from obs.ins; the plan and the observation must be made for the
// same instrument.
struct Plan {
  const InstrDef *ins;
  int frames;
  bool vis, coherent, refmap, corr, flux;
};

// The tables of one instrument observed by obs.
void observe_with(AnyFile &file, std::vector<AnyHdu> &corr,
                  const Observation &obs, const Plan &p, Rng &rng) {
  if (p.vis) file.hdus.push_back(vis2(obs, p.frames, p.coherent, p.refmap, rng));
  // vis2_table counts the data points into ndata, and corr_table reads that count, so the OI_VIS2
  // has to be built first. An empty corrname is what switches the index column off.
  std::int64_t ndata = 0;
  const std::string corrname = p.corr ? "CORR_" + obs.ins->name : "";
  file.hdus.push_back(vis2_table(obs, p.frames, corrname, &ndata, rng));
  file.hdus.push_back(
      from_table(make_data(Kind::T3, obs, p.frames, Faults(), rng), 2));
  if (p.flux) file.hdus.push_back(flux_table(obs, p.frames, rng));
  // Kept apart from the file so that the caller can place the OI_CORR tables after the data tables
  // of all instruments.
  if (p.corr) corr.push_back(corr_table(corrname, ndata, obs.ins->nwave, rng));
}

}  // namespace

// wide2: a high-resolution pipeline product, the science channel of 1600
// channels beside its fringe tracker of 6.
bool make_wide2(Output &out, Rng &rng, double scale) {
  const ArrayDef at = make_array("VLTI-AT", rng);
  const InstrDef &sc = instrument("GRAVITY_SC_HR");
  const InstrDef &ft = instrument("GRAVITY_FT");
  const int ntargets = 3;
  // The observation is given the address of the array, which must therefore outlive obs and its
  // copy obsFt.
  Observation obs = observe(&at, 4, sc, first_ids(ntargets), rng);
  obs.framesPerTarget = 40;
  obs.cadence = 30;
  obs.intTime = 30;
  // The copy shares targets, stations and start time. The instrument and its wavelengths have to
  // be replaced together.
  Observation obsFt = obs;
  obsFt.ins = &ft;
  obsFt.wave = wavelengths(ft);
  // A frame every 1.5 s, and 20 times as many frames below, so both instruments cover the same
  // span: 100 * 30 s = 2000 * 1.5 s.
  obsFt.cadence = obsFt.intTime = 30.0 / 20;

  AnyFile file;
  file.hdus.push_back(primary_header(obs, "GRAVITY", 1000, rng));
  file.hdus.push_back(targets2(ntargets, rng));
  file.hdus.push_back(array2(at));
  file.hdus.push_back(from_table(make_wavelength_table(sc, false, rng), 2));
  file.hdus.push_back(from_table(make_wavelength_table(ft, false, rng), 2));
  std::vector<AnyHdu> corr;
  // 600 OI_VIS rows of 1600 channels; 12000 fringe-tracker rows of 6.
  const int frames = scaled(100, scale);
  // No VISREFMAP here: at 1600 channels, 600 rows of it would take about 1.5 GB. The fringe
  // tracker carries the map instead, and only the science channel has correlations.
  observe_with(file, corr, obs, {&sc, frames, true, true, false, true, true},
               rng);
  observe_with(file, corr, obsFt,
               {&ft, frames * 20, true, false, true, false, true}, rng);
  for (AnyHdu &c : corr) file.hdus.push_back(std::move(c));
  number_tables(file);
  return out.write("wide2.fits", file, true);
}

// batch2: 300 revision-2 files of 50 KB to 3 MB, from instruments of 6 to
// 210 channels, each with the header of a pipeline product.
bool make_batch2(Output &out, Rng &rng, double scale) {
  const int nfiles = scaled(300, scale);
  const char *arrayNames[] = {"VLTI", "VLTI-AT", "CHARA"};
  const char *insNames[] = {"PIONIER", "MIRCX_H8", "GRAVITY_FT",
                            "GRAVITY_SC_MR", "MATISSE_L", "AMBER_MR"};
  for (int f = 0; f < nfiles; ++f) {
    // The parent advances by one draw per file whatever the file contains, so changing how one
    // file is made leaves the others as they were.
    Rng fr = rng.fork(static_cast<std::uint64_t>(f) + 1);
    // Uniform in the logarithm of the size, so small files are as well represented as large ones:
    // a draw of 0 gives 50 KB, 0.5 about 387 KB, and values near 1 approach 3 MB.
    const double target = 50e3 * std::exp(fr.uniform() * std::log(3e6 / 50e3));
    const ArrayDef array = make_array(arrayNames[fr.below(3)], fr);
    const InstrDef &ins = instrument(insNames[fr.below(6)]);
    const int ntargets = 1 + fr.below(3);
    const int nst = std::min<int>(3 + fr.below(2),
                                  static_cast<int>(array.stations.size()));
    Observation obs = observe(&array, nst, ins, first_ids(ntargets), fr);
    obs.framesPerTarget = 1 + fr.below(10);
    // The braces guarantee that the three chances are drawn from left to right, which the
    // arguments of a function call would not. The frame count of 1 is replaced once the size of a
    // frame is known.
    Plan p{&ins, 1, true, fr.chance(0.3), false, fr.chance(0.2),
           fr.chance(0.7)};
    // Baselines and closure triangles of nst stations: 4 give 6 and 4, 3 give 3 and 1.
    const double nb = nst * (nst - 1) / 2.0, nt = nst * (nst - 1) * (nst - 2) / 6.0;
    const double w = ins.nwave;
    // Estimated bytes per frame, table by table. With 4 stations, 6 channels and no options it is
    // 6 * 436 + 6 * 152 + 4 * 262 = 4576, so a target of 387 KB gives 84 frames. Headers and the
    // small tables are not counted. A column added to a data table should be added here too.
    const double frameBytes = nb * (46 + 65 * w + (p.coherent ? 32 * w : 0)) +
                              nb * (50 + 17 * w) + nt * (64 + 33 * w) +
                              (p.flux ? nst * (30 + 17 * w) : 0) +
                              (p.corr ? nb * 16 * w : 0);
    // At least one frame, even when a single one already exceeds the target size.
    p.frames = std::max(1, static_cast<int>(target / frameBytes));
    AnyFile file;
    file.hdus.push_back(primary_header(obs, "SPECTRO", 100 + fr.below(900), fr));
    file.hdus.push_back(targets2(ntargets, fr));
    file.hdus.push_back(array2(array));
    file.hdus.push_back(from_table(make_wavelength_table(ins, false, fr), 2));
    std::vector<AnyHdu> corr;
    observe_with(file, corr, obs, p, fr);
    for (AnyHdu &c : corr) file.hdus.push_back(std::move(c));
    number_tables(file);
    char name[32];
    std::snprintf(name, sizeof name, "r%04d.fits", f + 1);
    if (!out.write(name, file, true)) return false;
  }
  return true;
}

}  // namespace bench
