// transform_merge.cpp -- oi_merge: one file holding the data of several.
//
// What the inputs share is found before anything is written: which
// targets are one target (by name and position), which OI_ARRAY and
// OI_WAVELENGTH tables are the same table (by content) and under which
// name each one goes into the merged file, how the OI_CORR tables of one
// name line up.  Then the inputs' HDUs are copied in order and each copy's
// references are rewritten to what was decided: TARGET_ID through the
// input's map of targets, ARRNAME and INSNAME through its renames,
// CORRINDX shifted past the correlations of the inputs before it.  The
// tables of which the merged file holds one (OI_TARGET, each OI_CORR) are
// built where the first of them stood.
#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "transform/transform_internal.h"

namespace oi {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The angle between two positions (degrees), in arcsec.
double separation(double ra1, double dec1, double ra2, double dec2) {
  const double s1 = std::sin((dec2 - dec1) * kDegree / 2), s2 = std::sin((ra2 - ra1) * kDegree / 2);
  const double a = s1 * s1 + std::cos(dec1 * kDegree) * std::cos(dec2 * kDegree) * s2 * s2;
  return 2.0 * std::asin(std::min(1.0, std::sqrt(a))) / kDegree * 3600.0;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Target {
  std::string exact, loose;
  double ra, dec, equinox;
  int input;
  oi_hdu *table;
  std::int64_t row;
};

// Primary keywords that say 'MULTI' when the inputs disagree.
bool multi_key(const std::string &key) {
  static const char *const keys[] = {"TELESCOP", "INSTRUME", "OBSERVER",
                                     "OBJECT",   "INSMODE",  "ORIGIN"};
  for (const char *k : keys)
    if (key == k) return true;
  return false;
}

// Cards of a primary header that are not keywords to merge.
bool structural_key(const std::string &key) {
  static const char *const keys[] = {"SIMPLE", "BITPIX",   "NAXIS",   "EXTEND", "PCOUNT",
                                     "GCOUNT", "GROUPS",   "CHECKSUM", "DATASUM", "CONTINUE",
                                     "END"};
  for (const char *k : keys)
    if (key == k) return true;
  return key.size() > 5 && key.compare(0, 5, "NAXIS") == 0 &&
         key.find_first_not_of("0123456789", 5) == std::string::npos;
}

// A keyword's value as it compares: type and value.
std::string card_value(const oi_hdu *h, const std::string &key, bool *pFound) {
  const int i = oi_hdu_find_key(h, key.c_str());
  *pFound = i >= 0;
  if (i < 0) return std::string();
  const oi_value_type type = oi_hdu_card_type(h, i);
  STATUS status = 0;
  char buf[48];
  if (type == OI_VALUE_INTEGER || type == OI_VALUE_FLOAT) {
    double v = oi_hdu_key_double(h, key.c_str(), &status);
    unless_out_of_memory(status);
    if (!status) {
      if (v == 0.0) v = 0.0;
      std::snprintf(buf, sizeof buf, "n%.17g", v);
      return buf;
    }
  }
  return std::to_string(static_cast<int>(type)) + key_text(h, key.c_str());
}

// An index moved past the data points before it; NUM_OVERFLOW when no
// number holds it.
std::int64_t shifted(std::int64_t index, std::int64_t by) {
  std::int64_t to;
  if (__builtin_add_overflow(index, by, &to))
    fail(NUM_OVERFLOW, "the index %" PRId64 " moved by %" PRId64 " is beyond any number", index, by);
  return to;
}

// CORRINDX columns of a table.
std::vector<oi_column *> corrindx_columns(oi_hdu *h) {
  std::vector<oi_column *> out;
  for (int c = 0; c < oi_table_ncols(h); ++c) {
    oi_column *col = oi_table_column(h, c);
    if (strncasecmp(oi_column_name(col), "CORRINDX_", 9) == 0 && oi_column_repeat(col) == 1 &&
        oi_column_type(col) != OI_TYPE_STRING && oi_column_type(col) != OI_TYPE_VARLEN)
      out.push_back(col);
  }
  return out;
}

// Cards that say where an HDU stands or what its bytes sum to, not what it
// holds.
bool placing_card(const char *key) {
  return std::strcmp(key, "EXTVER") == 0 || std::strcmp(key, "CHECKSUM") == 0 ||
         std::strcmp(key, "DATASUM") == 0;
}

std::uint64_t fnv(std::uint64_t h, const void *data, std::size_t n) {
  const auto *p = static_cast<const unsigned char *>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// A hash of what same_hdu compares.
std::uint64_t hdu_hash(oi_hdu *h) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  const int type = oi_hdu_get_type(h);
  hash = fnv(hash, &type, sizeof type);
  for (int c = 0; c < oi_hdu_card_count(h); ++c)
    if (!placing_card(oi_hdu_card_keyword(h, c))) hash = fnv(hash, oi_hdu_card(h, c), 80);
  if (oi_hdu_get_type(h) == OI_HDU_BINTABLE) {
    const std::uint64_t columns = content_hash(h);
    return fnv(hash, &columns, sizeof columns);
  }
  const std::int64_t n = oi_hdu_data_size(h);
  return n > 0 && oi_hdu_raw_data(h) ? fnv(hash, oi_hdu_raw_data(h), static_cast<std::size_t>(n))
                                     : hash;
}

// Whether two HDUs of no OI kind hold the same: every card but those of
// placing_card, and the same data.
bool same_hdu(oi_hdu *a, oi_hdu *b) {
  if (oi_hdu_get_type(a) != oi_hdu_get_type(b)) return false;
  int i = 0, j = 0;
  const int na = oi_hdu_card_count(a), nb = oi_hdu_card_count(b);
  for (;; ++i, ++j) {
    while (i < na && placing_card(oi_hdu_card_keyword(a, i))) ++i;
    while (j < nb && placing_card(oi_hdu_card_keyword(b, j))) ++j;
    if (i == na || j == nb) break;
    if (std::strcmp(oi_hdu_card(a, i), oi_hdu_card(b, j)) != 0) return false;
  }
  if (i != na || j != nb) return false;
  if (oi_hdu_get_type(a) == OI_HDU_BINTABLE) return same_content(a, b);
  const std::int64_t n = oi_hdu_data_size(a);
  if (n != oi_hdu_data_size(b)) return false;
  return n <= 0 || std::memcmp(oi_hdu_raw_data(a), oi_hdu_raw_data(b), static_cast<std::size_t>(n)) == 0;
}

class Merge {
 public:
  Merge(const oi_file *const *files, int n, const oi_merge_options &o, Log &log)
      : o_(o), log_(log) {
    for (int i = 0; i < n; ++i) {
      if (!files[i]) fail(NULL_INPUT_PTR, "input %d is no file", i + 1);
      src_.push_back(files[i]);
    }
  }

  FilePtr run() {
    convert_inputs();
    const int n = static_cast<int>(src_.size());
    targetMap_.resize(static_cast<std::size_t>(n));
    rename_[0].resize(static_cast<std::size_t>(n));
    rename_[1].resize(static_cast<std::size_t>(n));
    unify_targets();
    name_tables(OI_KIND_ARRAY, 0);
    name_tables(OI_KIND_WAVELENGTH, 1);
    line_up_correlations();

    STATUS status = 0;
    FilePtr out(oi_file_copy(src_[0], &status));
    must(status, "copying the first input");
    out_ = out.get();
    std::vector<int> extensions;
    for (int i = 1; i < oi_file_hdu_count(out_); ++i) extensions.push_back(i);
    remove_hdus(out_, extensions);
    for (int i = 0; i < n; ++i)
      for (int k = 1; k < oi_file_hdu_count(src_[i]); ++k) place(i, oi_file_hdu(src_[i], k));
    merge_primary();
    // Each HDU came back with its notes (oi_file_copy_hdu); those left by
    // the HDUs removed on the way (the first input's extensions, tables
    // joined or kept once) would repeat them, of tables the file lacks.
    forget_stray_notes(*out_);
    return out;
  }

 private:
  // ---- Revisions ----

  void convert_inputs() {
    int revision = 0;
    for (const oi_file *f : src_) revision = std::max(revision, oi_file_revision(f));
    revision_ = revision;
    for (std::size_t i = 0; i < src_.size(); ++i) {
      if (revision != 2 || oi_file_revision(src_[i]) != 1) continue;
      Log sub(nullptr);
      try {
        converted_.push_back(convert_file(src_[i], 2, o_.convert, sub, static_cast<int>(i)));
      } catch (Error &e) {
        e.message = "input " + std::to_string(i + 1) + " (revision 1): " + e.message;
        throw;
      }
      log_.add(static_cast<int>(i), "INPUT_CONVERTED",
               "input %zu converted from revision 1 to 2 for the merge", i + 1);
      log_.take(sub, static_cast<int>(i));
      src_[i] = converted_.back().get();
    }
  }

  // ---- Targets ----

  void unify_targets() {
    // Room for every target at once: tables grown row by row rehash again
    // and again, each time through memory no cache holds.
    // (Only tables whose TARGET_ID takes room count: the others are refused
    // below, and may claim rows by the billion.)
    std::size_t total = 0;
    for (const oi_file *f : src_)
      if (oi_hdu *t = oi_file_find(f, OI_KIND_TARGET, nullptr))
        if (one_a_row(oi_table_standard_column(t, "TARGET_ID")) && !rows_without_bytes(t))
          total += static_cast<std::size_t>(oi_table_nrows(t));
    targets_.reserve(total);
    byExact_.reserve(total);
    byLoose_.reserve(total);
    for (std::size_t i = 0; i < src_.size(); ++i) {
      oi_hdu *t = oi_file_find(src_[i], OI_KIND_TARGET, nullptr);
      if (!t) continue;
      const int input = static_cast<int>(i);
      oi_column *idc = oi_table_standard_column(t, "TARGET_ID");
      oi_column *namec = oi_table_standard_column(t, "TARGET");
      if (!idc || !namec || oi_column_type(namec) != OI_TYPE_STRING)
        fail(KEY_NO_EXIST, "input %d: %s has no TARGET_ID or TARGET column", input + 1,
             describe(t).c_str());
      if (!one_a_row(idc))
        fail(BAD_DIMEN, "input %d: TARGET_ID of %s holds %" PRId64 " elements a row, not one",
             input + 1, describe(t).c_str(), oi_column_repeat(idc));
      const std::vector<std::int64_t> ids = int_values(t, idc);
      targetMap_[i].reserve(ids.size());
      const double *pos[3];
      const char *names[3] = {"RAEP0", "DECEP0", "EQUINOX"};
      for (int k = 0; k < 3; ++k) {
        STATUS status = 0;
        pos[k] = one_a_row(oi_table_standard_column(t, names[k]))
                     ? oi_table_column_double(t, names[k], &status)
                     : nullptr;
        unless_out_of_memory(status);
        if (status) pos[k] = nullptr;
      }
      ListText renumbered(8);
      std::vector<std::int64_t> rows;
      for (std::int64_t r = 0; r < oi_table_nrows(t); ++r) {
        Target x{exact_name(cell_text(namec, r)), "", pos[0] ? pos[0][r] : NAN,
                 pos[1] ? pos[1][r] : NAN, pos[2] ? pos[2][r] : NAN, input, t, r};
        x.loose = loose_name(x.exact);
        const std::int64_t id = ids[static_cast<std::size_t>(r)];
        std::int64_t number = match(x);
        if (number == 0) {
          targets_.push_back(std::move(x));
          number = static_cast<std::int64_t>(targets_.size());
          // Views of the names targets_ holds (reserved: they never move).
          byExact_.emplace(targets_.back().exact, number);
          byLoose_.emplace(targets_.back().loose, number);
          rows.push_back(r);
        }
        if (targetMap_[i].emplace(id, number).second && id != number)
          renumbered.add(std::to_string(id) + " -> " + std::to_string(number));
      }
      if (renumbered.count())
        log_.add(input, "TARGET_RENUMBERED", "input %d: TARGET_ID %s, in every table", input + 1,
                 renumbered.text().c_str());
      if (!rows.empty()) targetParts_.push_back(JoinPart{t, rows, input});
    }
  }

  // The number of an earlier input's target that x is, or 0 for a new one.
  std::int64_t match(const Target &x) {
    // The first target of a name is of the earliest input that has it.
    const auto earlier = [&](const std::unordered_map<std::string_view, std::int64_t> &map,
                             const std::string &key) -> std::int64_t {
      const auto it = map.find(key);
      if (it == map.end()) return 0;
      return targets_[static_cast<std::size_t>(it->second - 1)].input < x.input ? it->second : 0;
    };
    std::int64_t number = earlier(byExact_, x.exact);
    if (!number) number = earlier(byLoose_, x.loose);
    if (!number) return 0;
    const Target &t = targets_[static_cast<std::size_t>(number - 1)];
    const bool identical = same_bits(t.ra, x.ra) && same_bits(t.dec, x.dec) && same_bits(t.equinox, x.equinox);
    if (!identical) {
      if (!(t.equinox == x.equinox))
        fail(BAD_OPTION,
             "target '%s' of input %d has EQUINOX %g, the target '%s' of input %d %g: their "
             "positions cannot be compared, so they are not taken as one",
             x.exact.c_str(), x.input + 1, x.equinox, t.exact.c_str(), t.input + 1, t.equinox);
      const double arcsec = separation(t.ra, t.dec, x.ra, x.dec);
      if (!(arcsec <= o_.tolerance))
        fail(BAD_OPTION,
             "target '%s' of input %d lies %.4g arcsec from the target '%s' of input %d, "
             "farther than the tolerance of %g arcsec: not taken as one target",
             x.exact.c_str(), x.input + 1, arcsec, t.exact.c_str(), t.input + 1, o_.tolerance);
    }
    if (t.exact != x.exact)
      log_.add(x.input, "TARGET_UNIFIED", "input %d: target '%s' taken as '%s' of input %d",
               x.input + 1, x.exact.c_str(), t.exact.c_str(), t.input + 1);
    std::vector<std::string> differ;
    auto pair = comparers_.find({t.table, x.table});
    if (pair == comparers_.end())
      pair = comparers_.emplace(std::make_pair(t.table, x.table), RowComparer(t.table, x.table)).first;
    pair->second.same(t.row, x.row, &differ);
    differ.erase(std::remove_if(differ.begin(), differ.end(),
                                [](const std::string &c) {
                                  return strcasecmp(c.c_str(), "TARGET_ID") == 0 ||
                                         strcasecmp(c.c_str(), "TARGET") == 0;
                                }),
                 differ.end());
    if (!differ.empty()) {
      std::string list;
      for (const std::string &c : differ) list += (list.empty() ? "" : ", ") + c;
      log_.add(x.input, "TARGET_DIFFERS",
               "input %d: target '%s' differs from that of input %d in %s; input %d's row is kept",
               x.input + 1, x.exact.c_str(), t.input + 1, list.c_str(), t.input + 1);
    }
    return number;
  }

  // ---- OI_ARRAY and OI_WAVELENGTH ----

  struct Kept {
    std::string out;
    oi_hdu *table;
    std::uint64_t hash;
  };

  // Decides for every table of kind which goes into the merged file, and
  // under which name; k is the index of the kind in rename_.
  void name_tables(oi_kind kind, int k) {
    const char *key = name_key(kind);
    std::set<std::string> inputNames, used;
    for (const oi_file *f : src_)
      for (int j = 0; j < oi_file_kind_count(f, kind); ++j)
        inputNames.insert(key_text(oi_file_kind_hdu(f, kind, j), key));
    std::map<std::string, std::vector<Kept>> kept;  // by the name in the inputs
    for (std::size_t i = 0; i < src_.size(); ++i) {
      const int input = static_cast<int>(i);
      for (int j = 0; j < oi_file_kind_count(src_[i], kind); ++j) {
        oi_hdu *t = oi_file_kind_hdu(src_[i], kind, j);
        const std::string name = key_text(t, key);
        const std::uint64_t hash = content_hash(t);
        const Kept *same = nullptr;
        for (const Kept &c : kept[name])
          if (c.hash == hash && same_content(c.table, t)) {
            same = &c;
            break;
          }
        std::string outName;
        if (same) {
          outName = same->out;
          if (input > 0)
            log_.add(input, "TABLE_SHARED",
                     "input %d: %s '%s' (HDU %d) equals one kept already: kept once, as '%s'",
                     input + 1, oi_hdu_extname(t), name.c_str(), hdu_number(t), outName.c_str());
        } else {
          outName = name;
          for (int suffix = 2; used.count(outName); ++suffix) {
            const std::string candidate = name + "_" + std::to_string(suffix);
            if (!used.count(candidate) && !inputNames.count(candidate)) outName = candidate;
          }
          used.insert(outName);
          kept[name].push_back(Kept{outName, t, hash});
          placed_[{input, t}] = outName;
          if (outName != name)
            log_.add(input, "TABLE_RENAMED",
                     "input %d: %s '%s' (HDU %d) differs from the one of that name kept already: "
                     "renamed '%s', with every reference to it",
                     input + 1, oi_hdu_extname(t), name.c_str(), hdu_number(t), outName.c_str());
        }
        rename_[k][i].emplace(name, outName);
      }
    }
  }

  // ---- OI_CORR ----

  struct CorrMember {
    int input;
    oi_hdu *table;
    std::int64_t ndata, base;  // its NDATA; the data points before it
  };

  void line_up_correlations() {
    for (std::size_t i = 0; i < src_.size(); ++i)
      for (int j = 0; j < oi_file_kind_count(src_[i], OI_KIND_CORR); ++j) {
        oi_hdu *t = oi_file_kind_hdu(src_[i], OI_KIND_CORR, j);
        const std::string name = key_text(t, "CORRNAME");
        std::vector<CorrMember> &group = corrs_[name];
        std::int64_t base = 0;
        if (!group.empty() && __builtin_add_overflow(group.back().base, group.back().ndata, &base))
          fail(NUM_OVERFLOW, "the OI_CORR '%s' of the inputs hold more data points than a "
                             "number can count", name.c_str());
        group.push_back(CorrMember{static_cast<int>(i), t, ndata_of(t), base});
        corrOffset_.emplace(std::make_pair(static_cast<int>(i), name), base);
        corrGroup_[{static_cast<int>(i), t}] = name;
      }
  }

  // NDATA, or the highest index the table uses when it has none.
  static std::int64_t ndata_of(oi_hdu *t) {
    STATUS status = 0;
    if (has_key(t, "NDATA")) {
      const std::int64_t n = oi_hdu_key_int(t, "NDATA", &status);
      unless_out_of_memory(status);
      if (!status && n >= 0) return n;
    }
    std::int64_t n = 0;
    for (const char *c : {"IINDX", "JINDX"})
      if (oi_column *col = oi_table_standard_column(t, c))
        for (std::int64_t v : int_values(t, col)) n = std::max(n, v);
    return n;
  }

  // The joined OI_CORR of one name, where its first member stood.
  void place_corr(const std::string &name) {
    const std::vector<CorrMember> &group = corrs_[name];
    // Tables whose rows hold no bytes (all of them, or they meet columns
    // that hold values and the join stops) are taken whole, not row by row.
    bool whole = true;
    for (const CorrMember &m : group) whole = whole && rows_without_bytes(m.table);
    std::vector<JoinPart> parts;
    for (const CorrMember &m : group) {
      JoinPart part{m.table, {}, m.input};
      part.whole = whole;
      for (std::int64_t r = 0; !whole && r < oi_table_nrows(m.table); ++r) part.rows.push_back(r);
      parts.push_back(std::move(part));
    }
    oi_hdu *h = join_tables(out_, parts, -1, revision_, log_);
    std::int64_t row = oi_table_nrows(group[0].table);
    for (std::size_t k = 1; k < group.size(); ++k) {
      const std::int64_t n = oi_table_nrows(group[k].table);
      for (const char *c : {"IINDX", "JINDX"}) {
        oi_column *col = oi_table_standard_column(h, c);
        if (!one_a_row(col) || group[k].base == 0) continue;
        const std::vector<std::int64_t> v = int_values(h, col);
        for (std::int64_t r = row; r < row + n; ++r)
          set_int(col, r, shifted(v[static_cast<std::size_t>(r)], group[k].base));
      }
      row += n;
      log_.add(group[k].input, "CORR_JOINED",
               "input %d: OI_CORR '%s' (HDU %d) joined to the merged one: its %" PRId64
               " data points follow the %" PRId64 " before them",
               group[k].input + 1, name.c_str(), hdu_number(group[k].table), group[k].ndata,
               group[k].base);
    }
    if (group.size() > 1) {
      STATUS status = 0;
      oi_hdu_set_key_int(h, "NDATA", shifted(group.back().base, group.back().ndata), nullptr,
                         &status);
      must(status, "NDATA of OI_CORR '%s'", name.c_str());
    }
    version(h, group[0].input);
  }

  // ---- Copying and rewriting ----

  void place(int i, oi_hdu *h) {
    const oi_kind kind = oi_hdu_kind(h);
    if (kind == OI_KIND_TARGET) {
      if (h != oi_file_find(src_[static_cast<std::size_t>(i)], OI_KIND_TARGET, nullptr)) {
        log_.add(i, "TABLE_DROPPED",
                 "input %d: %s left out: the data refer to the input's first OI_TARGET only",
                 i + 1, describe(h).c_str());
        return;
      }
      if (targetPlaced_ || targetParts_.empty()) return;
      targetPlaced_ = true;
      oi_hdu *t = join_tables(out_, targetParts_, -1, revision_, log_);
      oi_column *id = oi_table_standard_column(t, "TARGET_ID");
      for (std::int64_t r = 0; r < oi_table_nrows(t); ++r) set_int(id, r, r + 1);
      version(t, i);
      return;
    }
    if (kind == OI_KIND_CORR) {
      const std::string &name = corrGroup_[{i, h}];
      if (corrs_[name][0].table == h && corrs_[name][0].input == i) place_corr(name);
      return;
    }
    if (kind == OI_KIND_NONE && shared(i, h)) return;
    const auto named = placed_.find({i, h});
    if ((kind == OI_KIND_ARRAY || kind == OI_KIND_WAVELENGTH) && named == placed_.end()) return;
    STATUS status = 0;
    oi_hdu *c = oi_file_copy_hdu(out_, h, -1, &status);
    must(status, "input %d: copying %s", i + 1, describe(h).c_str());
    if (kind == OI_KIND_ARRAY || kind == OI_KIND_WAVELENGTH) {
      const char *key = name_key(kind);
      if (key_text(c, key) != named->second) set_name(c, key, named->second);
    } else if (is_data_kind(kind) || kind == OI_KIND_INSPOL) {
      rewrite(i, h, c);
      if (kind == OI_KIND_INSPOL && !keep_inspol(i, c)) return;
    }
    version(c, i);
  }

  // An HDU of no OI kind (an image, a table of no standard) names nothing
  // and nothing names it: one equal to an HDU an earlier input gave adds
  // nothing, and is kept once.  (The parts a filter made of one file each
  // keep such HDUs whole; merged, they give the file back with one.)
  // Those of each input are remembered as they come.
  bool shared(int i, oi_hdu *h) {
    const std::uint64_t hash = hdu_hash(h);
    const auto range = others_.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second.first < i && same_hdu(it->second.second, h)) {
        log_.add(i, "TABLE_SHARED", "input %d: %s equals one of input %d: kept once", i + 1,
                 describe(h).c_str(), it->second.first + 1);
        return true;
      }
    others_.emplace(hash, std::make_pair(i, h));
    return false;
  }

  void set_name(oi_hdu *h, const char *key, const std::string &name) {
    STATUS status = 0;
    oi_hdu_set_key_string(h, key, name.c_str(), nullptr, &status);
    must(status, "%s of %s", key, describe(h).c_str());
  }

  // The references of c, the copy of table h of input i, as the merge
  // decided.
  void rewrite(int i, const oi_hdu *h, oi_hdu *c) {
    const std::size_t in = static_cast<std::size_t>(i);
    if (oi_column *id = oi_table_standard_column(c, "TARGET_ID")) {
      const std::vector<std::int64_t> ids = int_values(c, id);
      bool changed = false;
      std::vector<std::int64_t> to(ids.size());
      for (std::size_t r = 0; r < ids.size(); ++r) {
        auto it = targetMap_[in].find(ids[r]);
        if (it == targetMap_[in].end()) {
          // A number its input has no target for stays a number of no
          // target: one past every target, never another's.
          const std::int64_t number =
              static_cast<std::int64_t>(targets_.size()) + ++orphans_;
          it = targetMap_[in].emplace(ids[r], number).first;
          log_.add(i, "TARGET_MISSING",
                   "input %d: TARGET_ID %" PRId64 " of %s is no target of the input's "
                   "OI_TARGET; numbered %" PRId64 ", which names no target either",
                   i + 1, ids[r], describe(h).c_str(), number);
        }
        to[r] = it->second;
        changed = changed || to[r] != ids[r];
      }
      if (changed)
        for (std::size_t e = 0; e < to.size(); ++e) set_int(id, static_cast<std::int64_t>(e), to[e]);
    }
    for (int k = 0; k < 2; ++k) {
      const char *key = k == 0 ? "ARRNAME" : "INSNAME";
      bool found;
      const std::string name = key_text(c, key, &found);
      if (!found) continue;
      const auto it = rename_[k][in].find(name);
      if (it != rename_[k][in].end() && it->second != name) set_name(c, key, it->second);
    }
    if (oi_hdu_kind(c) == OI_KIND_INSPOL) {
      oi_column *ins = oi_table_standard_column(c, "INSNAME");
      // Rows of no bytes all hold the same empty name: one stands for all.
      const std::int64_t n = rows_without_bytes(c) ? 1 : oi_table_nrows(c);
      for (std::int64_t r = 0; ins && oi_column_type(ins) == OI_TYPE_STRING && r < n; ++r) {
        const auto it = rename_[1][in].find(cell_text(ins, r));
        if (it == rename_[1][in].end() || it->second == it->first) continue;
        STATUS status = 0;
        oi_column_set_string(ins, r, it->second.c_str(), &status);
        must(status, "input %d: INSNAME '%s' of %s", i + 1, it->second.c_str(), describe(h).c_str());
      }
    }
    bool found;
    const std::string corr = key_text(c, "CORRNAME", &found);
    const auto off = found ? corrOffset_.find({i, corr}) : corrOffset_.end();
    if (off == corrOffset_.end() || off->second == 0) return;
    for (oi_column *col : corrindx_columns(c)) {
      const std::vector<std::int64_t> v = int_values(c, col);
      for (std::size_t r = 0; r < v.size(); ++r)
        if (v[r] >= 1) set_int(col, static_cast<std::int64_t>(r), shifted(v[r], off->second));
    }
  }

  // ---- OI_INSPOL ----

  // Whether two OI_INSPOL tables can be one: the same array, polarisation
  // keywords and columns, and an instrument in common.
  bool joinable(oi_hdu *a, oi_hdu *b) {
    // Rows of no bytes describe no instrument (and may be 2^40).
    if (rows_without_bytes(a) || rows_without_bytes(b)) return false;
    for (const char *key : {"ARRNAME", "NPOL", "ORIENT", "MODEL"}) {
      bool fa, fb;
      if (card_value(a, key, &fa) != card_value(b, key, &fb) || fa != fb) return false;
    }
    if (oi_table_ncols(a) != oi_table_ncols(b)) return false;
    for (int k = 0; k < oi_table_ncols(a); ++k) {
      oi_column *ca = oi_table_column(a, k);
      oi_column *cb = oi_table_find_column(b, oi_column_name(ca));
      if (!cb || std::strcmp(oi_column_tform(ca), oi_column_tform(cb)) != 0) return false;
    }
    oi_column *ia = oi_table_standard_column(a, "INSNAME");
    oi_column *ib = oi_table_standard_column(b, "INSNAME");
    if (!ia || !ib || oi_column_type(ia) != OI_TYPE_STRING) return false;
    std::set<std::string> names;
    for (std::int64_t r = 0; r < oi_table_nrows(a); ++r) names.insert(cell_text(ia, r));
    for (std::int64_t r = 0; r < oi_table_nrows(b); ++r)
      if (names.count(cell_text(ib, r))) return true;
    return false;
  }

  // Keeps a copied OI_INSPOL of input i unless an earlier input's holds it
  // already or takes its rows; false when the copy went.
  bool keep_inspol(int i, oi_hdu *c) {
    STATUS status = 0;
    for (auto &kept : inspols_) {
      if (kept.second >= i) continue;
      if (same_content(kept.first, c)) {
        log_.add(i, "TABLE_SHARED", "input %d: an OI_INSPOL equal to one kept already: kept once",
                 i + 1);
        oi_file_remove_hdu(out_, oi_hdu_index(c), &status);
        must(status, "removing a copy");
        return false;
      }
    }
    for (auto &kept : inspols_) {
      if (kept.second >= i || !joinable(kept.first, c)) continue;
      JoinPart first{kept.first, {}, kept.second}, more{c, {}, i};
      // Rows found by their hash, not compared each with each.
      const RowComparer rows(kept.first, c);
      std::unordered_multimap<std::uint64_t, std::int64_t> byHash;
      for (std::int64_t r = 0; r < oi_table_nrows(kept.first); ++r) {
        first.rows.push_back(r);
        byHash.emplace(rows.hash_a(r), r);
      }
      for (std::int64_t r = 0; r < oi_table_nrows(c); ++r) {
        bool dup = false;
        const auto range = byHash.equal_range(rows.hash_b(r));
        for (auto it = range.first; it != range.second && !dup; ++it)
          dup = rows.same(it->second, r, nullptr);
        if (!dup) more.rows.push_back(r);
      }
      const int at = oi_hdu_index(kept.first);
      oi_hdu *joined = join_tables(out_, {first, more}, at, revision_, log_);
      oi_file_remove_hdu(out_, oi_hdu_index(c), &status);
      oi_file_remove_hdu(out_, oi_hdu_index(kept.first), &status);
      must(status, "removing the tables joined");
      kept.first = joined;
      log_.add(i, "INSPOL_JOINED",
               "input %d: %zu rows of an OI_INSPOL appended to the one of an earlier input that "
               "describes the same instrument",
               i + 1, more.rows.size());
      return false;
    }
    inspols_.emplace_back(c, i);
    return true;
  }

  // ---- EXTVER ----

  // Gives h, from input i, the next free EXTVER of its EXTNAME when an HDU
  // of an earlier input has its EXTNAME and EXTVER.
  void version(oi_hdu *h, int i) {
    const std::string name = oi_hdu_extname(h);
    if (name.empty()) return;
    const int v = std::max(1, oi_hdu_extver(h));
    auto &versions = extvers_[name];
    const auto it = versions.find(v);
    if (it != versions.end() && it->second < i) {
      const int next = versions.rbegin()->first + 1;
      STATUS status = 0;
      oi_hdu_set_key_int(h, "EXTVER", next, has_key(h, "EXTVER") ? nullptr : "extension version",
                         &status);
      must(status, "EXTVER of %s", describe(h).c_str());
      log_.add(i, "EXTVER_CHANGED",
               "input %d: %s of EXTVER %d, an earlier input's too, is HDU %d of the merged "
               "file with EXTVER %d",
               i + 1, name.c_str(), v, hdu_number(h), next);
      versions.emplace(next, -1);  // taken for good, even for its own input
    } else {
      versions.emplace(v, i);
    }
  }

  // ---- The primary header ----

  void merge_primary() {
    oi_hdu *p = oi_file_hdu(out_, 0);
    const std::size_t n = src_.size();
    const bool array = oi_hdu_data_size(oi_file_hdu(src_[0], 0)) > 0;
    for (std::size_t i = 1; i < n; ++i)
      if (oi_hdu_data_size(oi_file_hdu(src_[i], 0)) > 0)
        log_.add(static_cast<int>(i), "PRIMARY_DATA_DROPPED",
                 "input %zu: the primary array is left out (the merged file keeps the first "
                 "input's)",
                 i + 1);
    // Every keyword of any input, in order of first appearance.
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < n; ++i) {
      const oi_hdu *h = oi_file_hdu(src_[i], 0);
      for (int c = 0; c < oi_hdu_card_count(h); ++c) {
        const std::string key = oi_hdu_card_keyword(h, c);
        if (oi_hdu_card_type(h, c) == OI_VALUE_NONE || structural_key(key)) continue;
        if (seen.insert(key).second) keys.push_back(key);
      }
    }
    // A keyword the options give takes their value, set last: what the
    // inputs say of it is not worked out (DATE would be the time of the
    // merge) nor logged.
    for (const std::string &key : keys) {
      if (o_.convert.key(key.c_str())) continue;
      bool first, found;
      const std::string value = card_value(oi_file_hdu(src_[0], 0), key, &first);
      std::size_t odd = 0;  // the first input that lacks it or differs
      for (std::size_t i = 1; i < n && !odd; ++i)
        if (card_value(oi_file_hdu(src_[i], 0), key, &found) != value || found != first) odd = i;
      if (first && !odd) continue;
      if (multi_key(key)) {
        set(p, key, "MULTI", "KEYWORD_MULTI", "the inputs disagree");
      } else if (key == "DATE-OBS") {
        std::string earliest;
        for (std::size_t i = 0; i < n; ++i) {
          const std::string d = key_text(oi_file_hdu(src_[i], 0), "DATE-OBS");
          if (!d.empty() && (earliest.empty() || d < earliest)) earliest = d;
        }
        if (!earliest.empty()) set(p, key, earliest, "KEYWORD_SET", "the earliest of the inputs");
      } else if (key == "DATE") {
        set(p, key, utc_now(), "KEYWORD_SET", "the time of the merge");
      } else if (!first) {
        log_.add(-1, "KEYWORD_DROPPED",
                 "primary keyword %s of input %zu left out: the first input has none", key.c_str(),
                 odd + 1);
      } else if (!array) {
        STATUS status = 0;
        oi_hdu_remove_key(p, key.c_str(), &status);
        must(status, "removing %s", key.c_str());
        log_.add(-1, "KEYWORD_DROPPED",
                 "primary keyword %s left out: input %zu %s", key.c_str(), odd + 1,
                 found ? "gives it another value" : "has none");
      }
    }
    const std::size_t arrays = placed_count(OI_KIND_ARRAY);
    if (arrays > 1 && (revision_ == 2 || has_key(p, "TELESCOP")) &&
        key_text(p, "TELESCOP") != "MULTI" && !o_.convert.key("TELESCOP"))
      set(p, "TELESCOP", "MULTI", "KEYWORD_MULTI", "the merged file holds several arrays");
    if (targets_.size() > 1 && (revision_ == 2 || has_key(p, "OBJECT")) &&
        key_text(p, "OBJECT") != "MULTI" && !o_.convert.key("OBJECT"))
      set(p, "OBJECT", "MULTI", "KEYWORD_MULTI", "the merged file holds several targets");
    for (const auto &k : o_.convert.keys)
      if (k.first != "ARRNAME" && key_text(p, k.first.c_str()) != k.second)
        set(p, k.first, k.second, "KEYWORD_SET", "from the options");
  }

  std::size_t placed_count(oi_kind kind) const {
    std::size_t n = 0;
    for (const auto &t : placed_)
      if (oi_hdu_kind(t.first.second) == kind) ++n;
    return n;
  }

  void set(oi_hdu *p, const std::string &key, const std::string &value, const char *id,
           const char *why) {
    STATUS status = 0;
    const StdKeyword *k = standard_keyword(standard_primary(), key.c_str());
    oi_hdu_set_key_string(p, key.c_str(), value.c_str(),
                          has_key(p, key.c_str()) || !k ? nullptr : k->comment, &status);
    must(status, "%s = '%s'", key.c_str(), value.c_str());
    log_.add(-1, id, "primary keyword %s = '%s' (%s)", key.c_str(), value.c_str(), why);
  }

  const oi_merge_options &o_;
  Log &log_;
  std::vector<const oi_file *> src_;  // the inputs, converted where needed
  std::vector<FilePtr> converted_;
  int revision_ = 0;
  oi_file *out_ = nullptr;

  std::vector<Target> targets_;  // by number - 1
  std::unordered_map<std::string_view, std::int64_t> byExact_, byLoose_;  // the first of each name
  std::map<std::pair<oi_hdu *, oi_hdu *>, RowComparer> comparers_;  // OI_TARGET pairs
  std::vector<std::unordered_map<std::int64_t, std::int64_t>> targetMap_;  // per input
  std::vector<JoinPart> targetParts_;
  bool targetPlaced_ = false;
  std::int64_t orphans_ = 0;  // TARGET_IDs numbered past the targets

  std::vector<std::map<std::string, std::string>> rename_[2];  // ARRNAME, INSNAME per input
  // Tables of the inputs copied, by input and table, with their names.  (An
  // input may be given twice: a table is known by its input too.)
  std::map<std::pair<int, const oi_hdu *>, std::string> placed_;

  std::map<std::string, std::vector<CorrMember>> corrs_;
  std::map<std::pair<int, std::string>, std::int64_t> corrOffset_;
  std::map<std::pair<int, const oi_hdu *>, std::string> corrGroup_;

  std::vector<std::pair<oi_hdu *, int>> inspols_;  // kept OI_INSPOL copies, by input
  std::unordered_multimap<std::uint64_t, std::pair<int, oi_hdu *>> others_;  // by hdu_hash
  std::map<std::string, std::map<int, int>> extvers_;  // EXTNAME: EXTVER -> input
};

}  // namespace

}  // namespace oi

extern "C" oi_file *oi_merge(const oi_file *const *files, int n, const oi_merge_options *options,
                             STATUS *pStatus) noexcept {
  return oi::model_call("oi_merge", pStatus, static_cast<oi_file *>(nullptr), [&] {
    if (!files) oi::fail(NULL_INPUT_PTR, "no files given");
    if (n < 1) oi::fail(BAD_OPTION, "%d files: a merge takes one or more", n);
    const oi_merge_options defaults;
    const oi_merge_options &o = options ? *options : defaults;
    oi::Log log(o.log);
    oi::FilePtr out = oi::Merge(files, n, o, log).run();
    log.commit();
    return out.release();
  });
}
