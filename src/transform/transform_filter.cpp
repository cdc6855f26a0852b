// transform_filter.cpp -- oi_filter: a copy of a file holding what the
// criteria keep, with every reference between its tables still whole.
//
// The work is planned on the copy before anything is cut: which tables go,
// which rows of each table stay, which channels of each OI_WAVELENGTH,
// which data points leave each OI_CORR.  Only then are the edits made, in
// an order that keeps every plan valid: CORRINDX and OI_CORR indices are
// rewritten while rows still have their first numbers, tables that go are
// removed before channels are cut (no work is spent on them), and rows are
// cut last.  Criteria that keep everything plan nothing, so the copy comes
// back as it went in.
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

using Mask = std::vector<unsigned char>;

// Inclusive ranges of data-point numbers.
using Interval = std::pair<std::int64_t, std::int64_t>;

// Sorts the intervals and merges those that overlap or touch, so the result is ascending with a
// gap between neighbours. For example {5,7}, {1,3}, {4,4} become the single {1,7}. Both minus and
// Renumbering rely on this form.
std::vector<Interval> normalised(std::vector<Interval> v) {
  std::sort(v.begin(), v.end());
  std::vector<Interval> out;
  for (const Interval &i : v) {
    // The + 1 joins adjacent intervals as well as overlapping ones. It cannot overflow for the
    // intervals plan_corr builds, whose ends stay below INT64_MAX.
    if (!out.empty() && i.first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, i.second);
    else
      out.push_back(i);
  }
  return out;
}

// The points of a not in b (both normalised).
std::vector<Interval> minus(const std::vector<Interval> &a, const std::vector<Interval> &b) {
  std::vector<Interval> out;
  // j skips the intervals of b that end before the current one of a. Since a is ascending too,
  // they cannot matter to a later one, so j never moves back.
  std::size_t j = 0;
  for (Interval i : a) {
    while (j < b.size() && b[j].second < i.first) ++j;
    // A separate index walks on from j, because one interval of b may reach into several of a and
    // must still be there for the next. With a = {1,10} and b = {3,4}, {8,12} the walk yields
    // {1,2} and {5,7}.
    std::size_t k = j;
    while (i.first <= i.second) {
      if (k >= b.size() || b[k].first > i.second) {
        out.push_back(i);
        break;
      }
      if (b[k].first > i.first) out.push_back({i.first, b[k].first - 1});
      // What is left of i starts after the interval just cut out; when that passes i.second the
      // loop ends with nothing more to add.
      i.first = b[k].second + 1;
      ++k;
    }
  }
  return out;
}

// The new numbers of the data points of an OI_CORR once some are gone.
class Renumbering {
 public:
  // Takes normalised intervals: the binary search in upper needs them ascending and the counts
  // need them disjoint. before_[k] becomes the number of points removed by the intervals ahead of
  // interval k, so that map needs no loop.
  explicit Renumbering(std::vector<Interval> removed) : removed_(std::move(removed)) {
    std::int64_t n = 0;
    for (const Interval &i : removed_) {
      before_.push_back(n);
      n += i.second - i.first + 1;
    }
    total_ = n;
  }
  bool empty() const { return removed_.empty(); }
  std::int64_t total() const { return total_; }
  // The one interval that can hold p is the last that starts at or before it, which is the one
  // just ahead of upper(p).
  bool gone(std::int64_t p) const {
    const auto it = upper(p);
    return it != removed_.begin() && p <= (it - 1)->second;
  }
  // The number of point p (not gone) after the removal.
  std::int64_t map(std::int64_t p) const {
    // Subtracts the removed points that lie below p. With {3,4} and {8,9} removed, before_ is 0,
    // 2: point 5 becomes 5 - 0 - 2 = 3, and point 10 becomes 10 - 2 - 2 = 6.
    const auto it = upper(p);
    if (it == removed_.begin()) return p;
    const std::size_t k = static_cast<std::size_t>(it - removed_.begin()) - 1;
    const Interval &i = removed_[k];
    // For a point that stays, p - 1 is at or past the end of the interval, so the whole interval
    // is counted.
    return p - before_[k] - (std::min(p - 1, i.second) - i.first + 1);
  }

 private:
  // The first interval that starts after p, or end() when none does.
  std::vector<Interval>::const_iterator upper(std::int64_t p) const {
    return std::upper_bound(removed_.begin(), removed_.end(), p,
                            [](std::int64_t x, const Interval &i) { return x < i.first; });
  }
  std::vector<Interval> removed_;
  std::vector<std::int64_t> before_;
  std::int64_t total_ = 0;
};

// What the plan says of one HDU.
struct Plan {
  // A dropped table may still carry rows or channels; apply looks at drop first and ignores the
  // rest.
  bool drop = false;
  std::string why;         // of the drop
  Mask rows;               // empty: every row stays
  const Mask *channels = nullptr;  // the cut of its OI_WAVELENGTH (data
                                   // tables, OI_INSPOL), or null
  std::vector<std::pair<oi_column *, std::vector<std::int64_t>>> corrindx;  // new values
};

// Plans the cut of one file in place and then carries it out. One object serves one run: the
// plans, the references and the target cache all describe the file as it was when run began.
class Filter {
 public:
  Filter(const oi_filter_criteria &c, oi_file *f, Log &log) : c_(c), f_(f), log_(log) {}

  // The order of the passes matters, since each reads what the ones before it decided: instruments
  // and arrays first, then the tables that name them, then what has lost its last reference, and
  // the correlations once it is settled which tables and rows stay.
  void run() {
    const int n = oi_file_hdu_count(f_);
    // Sized once, before any planning: cuts_ and Plan::channels hold pointers to masks inside
    // these elements, which a later resize would leave dangling.
    plans_.resize(static_cast<std::size_t>(n));
    targets_ = target_names(f_);
    // No row is planned out yet, so this records what the whole input refers to.
    for (int i = 1; i < n; ++i) references(oi_file_hdu(f_, i), &before_);
    // A pass of its own, because a data table may come ahead of its OI_WAVELENGTH in the file and
    // needs the channel cut to be known.
    for (int i = 1; i < n; ++i) plan_named(oi_file_hdu(f_, i));
    for (int i = 1; i < n; ++i) {
      oi_hdu *h = oi_file_hdu(f_, i);
      if (is_data_kind(oi_hdu_kind(h))) plan_data(h);
      if (oi_hdu_kind(h) == OI_KIND_INSPOL) plan_inspol(h);
    }
    // The same collection again, now without the dropped tables and the rows that go. The
    // difference between before_ and after_ is what plan_unreferenced acts on.
    for (int i = 1; i < n; ++i) {
      oi_hdu *h = oi_file_hdu(f_, i);
      if (!plan(h).drop) references(h, &after_);
    }
    for (int i = 1; i < n; ++i) plan_unreferenced(oi_file_hdu(f_, i));
    // Has to follow plan_unreferenced, which may be what drops the last OI_ARRAY.
    keep_an_array();
    for (int i = 1; i < n; ++i)
      if (oi_hdu_kind(oi_file_hdu(f_, i)) == OI_KIND_CORR) {
        // The tables that name each OI_CORR, found in one pass.
        if (namers_.empty())
          for (int k = 1; k < n; ++k)
            if (oi_hdu *c = oi_hdu_link(oi_file_hdu(f_, k), OI_KIND_CORR))
              namers_[c].push_back(oi_file_hdu(f_, k));
        plan_corr(oi_file_hdu(f_, i));
      }
    apply();
  }

 private:
  // ---- The criteria ----

  bool name_selected(int which, const std::string &value) const {
    for (const std::string &name : c_.names[which])
      if (exact_name(name) == value) return true;
    return false;
  }
  // Whether a name criterion keeps a value (a table without the keyword has
  // none of the names).
  bool keeps_name(int which, bool present, const std::string &value) const {
    // No names given means no criterion, whatever negate says. Otherwise a table without the
    // keyword counts as not selected: it goes under a plain criterion and stays under a negated
    // one.
    if (c_.names[which].empty()) return true;
    return (present && name_selected(which, value)) != c_.negate[which];
  }
  // Decided once for each TARGET_ID: a table of a million rows names a
  // few targets over and over.
  bool keeps_target(std::int64_t id) {
    if (c_.names[OI_FILTER_TARGET].empty()) return true;
    const auto known = targetKept_.find(id);
    if (known != targetKept_.end()) return known->second;
    if (given_.empty())
      for (const std::string &g : c_.names[OI_FILTER_TARGET])
        given_.emplace_back(exact_name(g), loose_name(g));
    const std::string *name = targets_.find(id);
    // A TARGET_ID that has no name in targets_ stays unselected, so it is kept just when the
    // criterion is negated.
    bool selected = false;
    if (name) {
      // A given name selects the target when either its exact or its loose form matches.
      const std::string loose = loose_name(*name);
      for (const auto &g : given_)
        if (g.first == *name || g.second == loose) selected = true;
    }
    const bool kept = selected != c_.negate[OI_FILTER_TARGET];
    targetKept_.emplace(id, kept);
    return kept;
  }
  // The range criteria are counted on from OI_FILTER_MJD, which has slot 0 of ranges. A name
  // criterion must not be passed here or to keeps_value.
  bool range_set(oi_filter_criterion which) const { return c_.ranges[which - OI_FILTER_MJD].set; }
  bool keeps_value(oi_filter_criterion which, double x) const {
    const oi_filter_criteria::Range &r = c_.ranges[which - OI_FILTER_MJD];
    if (!r.set) return true;
    // Both ends are inclusive. A NaN fails both comparisons and so lies outside any range: it is
    // rejected, or kept when the criterion is negated. Callers pass NAN for a value the table does
    // not have.
    return (x >= r.min && x <= r.max) != c_.negate[which];
  }

  // Looks the plan up by the current index of the HDU, so it holds only until remove_hdus
  // renumbers them.
  Plan &plan(const oi_hdu *h) { return plans_[static_cast<std::size_t>(oi_hdu_index(h))]; }

  // The first reason stands: a second drop of the same table changes nothing, and the log gives
  // the reason that came first.
  void drop(oi_hdu *h, const std::string &why) {
    Plan &p = plan(h);
    if (p.drop) return;
    p.drop = true;
    p.why = why;
  }

  // ---- References: the names and targets a table refers to ----

  struct References {
    std::set<std::string> names[3];  // ARRNAME, INSNAME, CORRNAME
    std::set<std::int64_t> targets;
  };

  // Adds to r the names and targets that h refers to through its keywords and through the rows its
  // plan keeps. Other kinds of table add nothing, so an OI_TARGET row does not count as a
  // reference to its own target.
  void references(oi_hdu *h, References *r) {
    const oi_kind kind = oi_hdu_kind(h);
    if (!is_data_kind(kind) && kind != OI_KIND_INSPOL) return;
    const Mask &rows = plan(h).rows;
    // The position in this list is the index into References::names, and plan_unreferenced uses
    // the same numbering.
    const char *keys[] = {"ARRNAME", "INSNAME", "CORRNAME"};
    for (int k = 0; k < 3; ++k) {
      bool found;
      const std::string v = key_text(h, keys[k], &found);
      if (found) r->names[k].insert(v);
    }
    oi_column *id = oi_table_standard_column(h, "TARGET_ID");
    oi_column *ins = kind == OI_KIND_INSPOL ? oi_table_standard_column(h, "INSNAME") : nullptr;
    if (ins && oi_column_type(ins) != OI_TYPE_STRING) ins = nullptr;
    std::vector<std::int64_t> ids;
    if (id && oi_column_type(id) != OI_TYPE_STRING && oi_column_repeat(id) == 1)
      ids = int_values(h, id);
    if (ids.empty() && !ins) return;
    // Rows of no bytes all name the same: the first stands for them (the
    // plan keeps all of them or none).
    const std::int64_t n = rows_without_bytes(h) ? 1 : oi_table_nrows(h);
    for (std::int64_t row = 0; row < n; ++row) {
      if (!rows.empty() && !rows[static_cast<std::size_t>(row)]) continue;
      if (!ids.empty()) r->targets.insert(ids[static_cast<std::size_t>(row)]);
      // OI_INSPOL names its instruments row by row, so they go into the same set as the INSNAME
      // keywords of the data tables.
      if (ins) r->names[1].insert(cell_text(ins, row));
    }
  }

  // ---- Planning ----

  // OI_ARRAY and OI_WAVELENGTH by the name criteria, OI_WAVELENGTH by the
  // wavelength range, OI_TARGET rows by the target criterion.
  void plan_named(oi_hdu *h) {
    const oi_kind kind = oi_hdu_kind(h);
    if (kind == OI_KIND_ARRAY) {
      bool found;
      const std::string name = key_text(h, "ARRNAME", &found);
      if (!keeps_name(OI_FILTER_ARRNAME, found, name)) drop(h, "rejected by ARRNAME");
    } else if (kind == OI_KIND_WAVELENGTH) {
      bool found;
      const std::string name = key_text(h, "INSNAME", &found);
      if (!keeps_name(OI_FILTER_INSNAME, found, name)) {
        drop(h, "rejected by INSNAME");
        return;
      }
      if (!range_set(OI_FILTER_WAVELENGTH)) return;
      const std::int64_t nwave = oi_table_nrows(h);
      const double *wave = row_values(h, "EFF_WAVE");
      // row_values gives null when the column is absent. Without wavelengths the range cannot be
      // judged, so the call fails here and does not guess.
      if (!wave) oi::fail(COL_NOT_FOUND, "%s has no EFF_WAVE", describe(h).c_str());
      Mask keep(static_cast<std::size_t>(nwave));
      std::int64_t kept = 0;
      for (std::int64_t k = 0; k < nwave; ++k) {
        keep[static_cast<std::size_t>(k)] = keeps_value(OI_FILTER_WAVELENGTH, wave[k]);
        kept += keep[static_cast<std::size_t>(k)];
      }
      // No cut is recorded when every channel stays. An OI_WAVELENGTH of no rows ends here too, so
      // it is not dropped for having no channel left.
      if (kept == nwave) return;
      // Even then the mask of zeros is recorded below: plan_data finds it through cuts_ and drops
      // the tables that name this instrument.
      if (kept == 0) drop(h, "no channel left");
      plan(h).rows = std::move(keep);
      // The rows of an OI_WAVELENGTH are its channels, so its row mask doubles as the channel mask
      // of the tables that name it.
      cuts_[name] = &plan(h).rows;
      if (!plan(h).drop)
        log_.add(-1, "CHANNELS_DROPPED",
                 "OI_WAVELENGTH '%s' (%s): %" PRId64 " of %" PRId64
                 " channels kept, in it and in every table that names it",
                 name.c_str(), describe(h).c_str(), kept, nwave);
    } else if (kind == OI_KIND_TARGET && !c_.names[OI_FILTER_TARGET].empty() &&
               h == oi_file_find(f_, OI_KIND_TARGET, nullptr) &&
               static_cast<std::int64_t>(targets_.ids.size()) == oi_table_nrows(h)) {
      // The condition above makes sure that targets_ has one entry for each row, so that entry r
      // describes row r.
      Mask keep(static_cast<std::size_t>(oi_table_nrows(h)));
      for (std::size_t r = 0; r < keep.size(); ++r) keep[r] = keeps_target(targets_.ids[r]);
      set_rows(h, std::move(keep), "rejected by the target names");
    }
  }

  // Keeps the rows of keep (when some go), logging why the others went.
  void set_rows(oi_hdu *h, Mask keep, const char *why) {
    const std::int64_t n = static_cast<std::int64_t>(keep.size());
    const std::int64_t kept = std::count(keep.begin(), keep.end(), 1);
    // Leaves Plan::rows empty, which stands for keeping every row. A table that had no rows also
    // returns here, and so is not dropped for having no row left.
    if (kept == n) return;
    plan(h).rows = std::move(keep);
    if (kept == 0) {
      drop(h, "no row left");
      return;
    }
    if (oi_hdu_kind(h) == OI_KIND_TARGET) {
      target_log(h, plan(h).rows, why);
      return;
    }
    log_.add(-1, "ROWS_DROPPED", "%s: %" PRId64 " of %" PRId64 " rows dropped (%s)",
             describe(h).c_str(), n - kept, n, why);
  }

  // Logs the targets whose rows keep does not keep.
  void target_log(oi_hdu *h, const Mask &keep, const char *why) {
    ListText gone;
    for (std::size_t r = 0; r < keep.size(); ++r)
      if (!keep[r]) gone.add(std::to_string(targets_.ids[r]) + " '" + targets_.names[r] + "'");
    log_.add(-1, "TARGET_DROPPED", "OI_TARGET (%s): %zu target%s dropped (%s): %s",
             describe(h).c_str(), gone.count(), gone.count() == 1 ? "" : "s", why,
             gone.text().c_str());
  }

  const Mask *channel_cut(oi_hdu *h) {
    const auto it = cuts_.find(key_text(h, "INSNAME"));
    // A cut applies to a table that is linked to an OI_WAVELENGTH as well as carrying a name in
    // cuts_. Null means that no channel goes.
    if (it == cuts_.end() || !oi_hdu_link(h, OI_KIND_WAVELENGTH)) return nullptr;
    return it->second;
  }

  // The length that the baseline range is compared with, or NAN when a coordinate column is
  // absent. OI_FLUX has no baseline and counts as 0, so a range from 10 up rejects its rows.
  double baseline(oi_kind kind, const double *const *uv, std::int64_t r) const {
    if (kind == OI_KIND_FLUX) return 0.0;
    if (kind != OI_KIND_T3) return uv[0] && uv[1] ? std::hypot(uv[0][r], uv[1][r]) : NAN;
    if (!uv[0] || !uv[1] || !uv[2] || !uv[3]) return NAN;
    const double u1 = uv[0][r], v1 = uv[1][r], u2 = uv[2][r], v2 = uv[3][r];
    // The third side of the triangle is the sum of the first two, and the longest side is the one
    // judged. With (3,4) twice the sides are 5, 5 and 10, so the row counts as 10.
    const double b[3] = {std::hypot(u1, v1), std::hypot(u2, v2), std::hypot(u1 + u2, v1 + v2)};
    // Checked beforehand because std::max does not carry a NaN through reliably: the outcome would
    // depend on its position.
    if (std::isnan(b[0]) || std::isnan(b[1]) || std::isnan(b[2])) return NAN;
    return std::max({b[0], b[1], b[2]});
  }

  // Null stands for a column the table does not have; a column that is there but cannot be read
  // fails the call.
  const double *doubles(oi_hdu *h, const char *ttype) {
    if (!oi_table_standard_column(h, ttype)) return nullptr;
    STATUS status = 0;
    const double *v = oi_table_column_double(h, ttype, &status);
    must(status, "%s of %s", ttype, describe(h).c_str());
    return v;
  }

  // The same for a column read as one value a row (MJD, UCOORD, EFF_WAVE,
  // ...): one of another shape ("0E", "2D") cannot be filtered on.
  const double *row_values(oi_hdu *h, const char *ttype) {
    // Callers index the result by row number, which fits just when there is one element to a row.
    const oi_column *c = oi_table_standard_column(h, ttype);
    if (c && !one_a_row(c))
      oi::fail(BAD_DIMEN, "%s of %s holds %" PRId64 " elements a row, not one", ttype,
               describe(h).c_str(), oi_column_repeat(c));
    return doubles(h, ttype);
  }

  void plan_data(oi_hdu *h) {
    bool found;
    const std::string ins = key_text(h, "INSNAME", &found);
    if (!keeps_name(OI_FILTER_INSNAME, found, ins)) return drop(h, "rejected by INSNAME");
    const std::string arr = key_text(h, "ARRNAME", &found);
    if (!keeps_name(OI_FILTER_ARRNAME, found, arr)) return drop(h, "rejected by ARRNAME");
    const Mask *cut = channel_cut(h);
    Plan &p = plan(h);
    p.channels = cut;
    // Its instrument has lost every channel, so no row could hold anything.
    if (cut && std::count(cut->begin(), cut->end(), 1) == 0) return drop(h, "no channel left");

    const oi_kind kind = oi_hdu_kind(h);
    const std::int64_t nrows = oi_table_nrows(h);
    std::vector<std::int64_t> ids;
    if (!c_.names[OI_FILTER_TARGET].empty()) {
      oi_column *id = oi_table_standard_column(h, "TARGET_ID");
      if (id && oi_column_repeat(id) == 1) ids = int_values(h, id);
    }
    const double *mjd = range_set(OI_FILTER_MJD) ? row_values(h, "MJD") : nullptr;
    const double *uv[4] = {nullptr, nullptr, nullptr, nullptr};
    if (range_set(OI_FILTER_BASELINE)) {
      static const char *const pairs[] = {"UCOORD", "VCOORD"};
      static const char *const triangle[] = {"U1COORD", "V1COORD", "U2COORD", "V2COORD"};
      for (int k = 0; k < (kind == OI_KIND_T3 ? 4 : 2); ++k)
        uv[k] = row_values(h, kind == OI_KIND_T3 ? triangle[k] : pairs[k]);
    }
    const double *flag = nullptr;
    std::int64_t nflag = 0;
    if (c_.flagged) {
      flag = doubles(h, "FLAG");
      if (flag) nflag = oi_column_repeat(oi_table_standard_column(h, "FLAG"));
      // The mask is indexed with the channel numbers of FLAG below, so the two lengths must agree.
      if (cut && flag && nflag != static_cast<std::int64_t>(cut->size()))
        fail(BAD_DIMEN, "FLAG of %s has %" PRId64 " elements a row, not the %zu channels",
             describe(h).c_str(), nflag, cut->size());
    }
    // Rows of no bytes hold no value: each is judged as the first is.
    const bool alike = rows_without_bytes(h);
    Mask keep(static_cast<std::size_t>(alike ? 1 : nrows), 1);
    for (std::int64_t r = 0; r < static_cast<std::int64_t>(keep.size()); ++r) {
      bool k = true;
      // INT64_MIN stands in for the target of a table without a usable TARGET_ID, and is judged as
      // any other id is.
      if (!c_.names[OI_FILTER_TARGET].empty())
        k = keeps_target(ids.empty() ? INT64_MIN : ids[static_cast<std::size_t>(r)]);
      if (k && range_set(OI_FILTER_MJD)) k = keeps_value(OI_FILTER_MJD, mjd ? mjd[r] : NAN);
      if (k && range_set(OI_FILTER_BASELINE))
        k = keeps_value(OI_FILTER_BASELINE, baseline(kind, uv, r));
      if (k && c_.flagged) {
        // A table without FLAG counts as unflagged. Otherwise one unflagged channel among those
        // that stay is enough: with flags 1, 0, 1 and a cut that keeps the first and third
        // channel, the row counts as flagged.
        bool unflagged = !flag;
        for (std::int64_t ch = 0; flag && ch < nflag && !unflagged; ++ch)
          unflagged = (!cut || (*cut)[static_cast<std::size_t>(ch)]) && flag[r * nflag + ch] == 0.0;
        k = unflagged != c_.negate[OI_FILTER_FLAGGED];
      }
      keep[static_cast<std::size_t>(r)] = k;
    }
    // The mask has one entry here, not one for each row, so it must not reach set_rows, which
    // takes the row count from its length.
    if (alike) return alike_rows(h, keep[0], "by the criteria");
    set_rows(h, std::move(keep), "by the criteria");
  }

  // The plan for rows of no bytes: all stay, or the table goes.
  void alike_rows(oi_hdu *h, bool kept, const char *why) {
    // Plan::rows stays empty in either case, so apply does not cut such a table by rows.
    if (kept) return;
    log_.add(-1, "ROWS_DROPPED", "%s: %" PRId64 " of %" PRId64 " rows dropped (%s)",
             describe(h).c_str(), oi_table_nrows(h), oi_table_nrows(h), why);
    drop(h, "no row left");
  }

  void plan_inspol(oi_hdu *h) {
    bool found;
    const std::string arr = key_text(h, "ARRNAME", &found);
    if (!keeps_name(OI_FILTER_ARRNAME, found, arr)) return drop(h, "rejected by ARRNAME");
    oi_column *ins = oi_table_standard_column(h, "INSNAME");
    if (ins && oi_column_type(ins) != OI_TYPE_STRING) ins = nullptr;
    oi_column *id = oi_table_standard_column(h, "TARGET_ID");
    std::vector<std::int64_t> ids;
    if (id && oi_column_repeat(id) == 1 && oi_column_type(id) != OI_TYPE_STRING)
      ids = int_values(h, id);
    const bool alike = rows_without_bytes(h);
    Mask keep(static_cast<std::size_t>(alike ? 1 : oi_table_nrows(h)), 1);
    const Mask *cut = nullptr;
    // A flag of its own is needed because a null cut is also an answer: the instrument keeps all
    // its channels.
    bool cutKnown = false;
    for (std::int64_t r = 0; r < static_cast<std::int64_t>(keep.size()); ++r) {
      const std::string name = ins ? cell_text(ins, r) : std::string();
      bool k = keeps_name(OI_FILTER_INSNAME, ins != nullptr, name) &&
               (ids.empty() || keeps_target(ids[static_cast<std::size_t>(r)]));
      oi_hdu *wave = ins ? oi_file_find(f_, OI_KIND_WAVELENGTH, name.c_str()) : nullptr;
      // Relies on plan_named having settled every OI_WAVELENGTH. A row goes with its instrument,
      // while a name that matches no OI_WAVELENGTH does not count against it.
      if (k && wave && plan(wave).drop) k = false;
      if (k) {
        const auto it = cuts_.find(name);
        const Mask *mine = wave && it != cuts_.end() ? it->second : nullptr;
        // The table is cut with one mask for all its rows, so the rows that stay must agree on it.
        // Rows already rejected are not compared.
        if (cutKnown && mine != cut)
          fail(BAD_DIMEN, "%s describes instruments whose channels are cut differently",
               describe(h).c_str());
        cut = mine;
        cutKnown = true;
      }
      keep[static_cast<std::size_t>(r)] = k;
    }
    plan(h).channels = cut;
    if (alike) return alike_rows(h, keep[0], "by the criteria, or their instrument is gone");
    set_rows(h, std::move(keep), "by the criteria, or their instrument is gone");
  }

  // Tables and targets that tables of the input referred to and none of
  // the output does.
  void plan_unreferenced(oi_hdu *h) {
    const oi_kind kind = oi_hdu_kind(h);
    Plan &p = plan(h);
    if (p.drop) return;
    const int k = kind == OI_KIND_ARRAY ? 0 : kind == OI_KIND_WAVELENGTH ? 1 : kind == OI_KIND_CORR ? 2 : -1;
    if (k >= 0) {
      const std::string name = key_text(h, name_key(kind));
      // Both halves matter: a table that nothing referred to in the input is left alone, and goes
      // only if a criterion rejected it.
      if (before_.names[k].count(name) && !after_.names[k].count(name))
        drop(h, "no longer referenced");
      return;
    }
    if (kind != OI_KIND_TARGET || h != oi_file_find(f_, OI_KIND_TARGET, nullptr)) return;
    const std::size_t n = targets_.ids.size();
    if (static_cast<std::int64_t>(n) != oi_table_nrows(h)) return;
    // Starts from what the target criterion already decided, so the two cuts end up in one mask.
    Mask keep = p.rows.empty() ? Mask(n, 1) : p.rows;
    // Kept apart from keep so that the log names just these targets; those rejected by name were
    // logged when plan_named ran.
    Mask stays(n, 1);  // 0 for the targets that lose their last reference
    for (std::size_t r = 0; r < n; ++r) {
      const std::int64_t id = targets_.ids[r];
      if (keep[r] && before_.targets.count(id) && !after_.targets.count(id)) keep[r] = stays[r] = 0;
    }
    if (std::count(stays.begin(), stays.end(), 0) == 0) return;
    p.rows = keep;
    if (std::count(keep.begin(), keep.end(), 1) == 0)
      drop(h, "no target left");
    else
      target_log(h, stays, "no longer referenced");
  }

  // A revision-2 file must have an OI_ARRAY: one that still holds data
  // keeps its first, though no table that stays names it any more.
  void keep_an_array() {
    if (oi_file_revision(f_) != 2) return;
    oi_hdu *first = nullptr;
    bool data = false;
    for (int i = 1; i < oi_file_hdu_count(f_); ++i) {
      oi_hdu *h = oi_file_hdu(f_, i);
      const oi_kind kind = oi_hdu_kind(h);
      if (kind == OI_KIND_ARRAY && !plan(h).drop) return;
      if (kind == OI_KIND_ARRAY && !first) first = h;
      data = data || (is_data_kind(kind) && !plan(h).drop);
    }
    // Without data tables nothing is brought back, and the file may end up with no OI_ARRAY.
    if (!first || !data) return;
    Plan &p = plan(first);
    // Logged before the drop is undone, as the message quotes the reason that is cleared below.
    log_.add(-1, "TABLE_KEPT", "%s kept though %s: a revision-2 file holds an OI_ARRAY",
             describe(first).c_str(), p.why.c_str());
    p.drop = false;
    p.why.clear();
  }

  // The data points an OI_CORR loses, and the new numbers of the others.
  void plan_corr(oi_hdu *corr) {
    if (plan(corr).drop) return;
    // Points are gathered from the rows that go and from those that stay, since both may refer to
    // the same one. A point is lost only when no row that stays uses it.
    std::vector<Interval> removed, kept;
    std::vector<std::pair<oi_hdu *, oi_column *>> indexing;  // surviving CORRINDX columns
    for (oi_hdu *h : namers_[corr]) {
      const Plan &p = plan(h);
      for (int c = 0; c < oi_table_ncols(h); ++c) {
        oi_column *col = oi_table_column(h, c);
        const char *name = oi_column_name(col);
        if (strncasecmp(name, "CORRINDX_", 9) != 0 || oi_column_repeat(col) != 1 ||
            oi_column_type(col) == OI_TYPE_STRING)
          continue;
        // The nine characters skipped are the prefix: CORRINDX_VISAMP gives the start index for
        // the column VISAMP.
        oi_column *data = oi_table_standard_column(h, name + 9);
        if (!data) data = oi_table_find_column(h, name + 9);
        if (!data) continue;
        // A row owns as many consecutive points as the data column has elements: a start of 11
        // with 4 elements means points 11 to 14.
        const std::int64_t nw = oi_column_repeat(data);
        const std::vector<std::int64_t> start = int_values(h, col);
        for (std::int64_t r = 0; r < oi_table_nrows(h); ++r) {
          const std::int64_t s = start[static_cast<std::size_t>(r)];
          // The last test also keeps s + nw from overflowing in the intervals built below.
          if (s < 1 || nw < 1 || s > INT64_MAX - nw) continue;  // no point, or none that exists
          const bool rowGone = p.drop || (!p.rows.empty() && !p.rows[static_cast<std::size_t>(r)]);
          if (rowGone) {
            removed.push_back({s, s + nw - 1});
          } else if (p.channels && static_cast<std::int64_t>(p.channels->size()) == nw) {
            for (std::int64_t ch = 0; ch < nw; ++ch)
              ((*p.channels)[static_cast<std::size_t>(ch)] ? kept : removed).push_back({s + ch, s + ch});
          } else {
            kept.push_back({s, s + nw - 1});
          }
        }
        // A table that goes still gives up its points above, but its own indices need no
        // rewriting.
        if (!p.drop) indexing.emplace_back(h, col);
      }
    }
    STATUS status = 0;
    // -1 stands for an NDATA that is absent or cannot be read: the points are then not clipped,
    // and the keyword is left as it is.
    std::int64_t ndata = has_key(corr, "NDATA") ? oi_hdu_key_int(corr, "NDATA", &status) : -1;
    unless_out_of_memory(status);
    if (status) ndata = -1;
    std::vector<Interval> gone = minus(normalised(removed), normalised(kept));
    if (ndata >= 0) {
      std::vector<Interval> clipped;
      // Points past NDATA must not be counted, or the new NDATA would come out too small. With
      // NDATA 100 and {95,110} gone, {95,100} is left, which is 6 points, and NDATA becomes 94.
      for (Interval i : gone)
        if (i.first <= ndata) clipped.push_back({std::max<std::int64_t>(i.first, 1), std::min(i.second, ndata)});
      gone = clipped;
    }
    Renumbering renumber(gone);
    if (renumber.empty()) return;

    // New CORRINDX starts: the new number of each kept row's first kept point.
    for (const auto &hc : indexing) {
      oi_hdu *h = hc.first;
      const Plan &p = plan(h);
      std::vector<std::int64_t> start = int_values(h, hc.second);
      // The offset of the first channel that stays, as the old first point of a row may itself be
      // gone. Take rows starting at 11 and 15 with 4 channels, the middle two kept: points 11, 14,
      // 15 and 18 go, the first kept points are 12 and 16, and the new starts are 11 and 13.
      std::int64_t first = 0;
      if (p.channels)
        while (first < static_cast<std::int64_t>(p.channels->size()) &&
               !(*p.channels)[static_cast<std::size_t>(first)])
          ++first;
      bool changed = false;
      for (std::size_t r = 0; r < start.size(); ++r) {
        // Rows that go keep their old number, which does not matter as they are cut later.
        if (start[r] < 1 || start[r] > INT64_MAX - first || (!p.rows.empty() && !p.rows[r]))
          continue;
        const std::int64_t to = renumber.map(start[r] + first);
        changed = changed || to != start[r];
        start[r] = to;
      }
      if (changed) plan(h).corrindx.emplace_back(hc.second, std::move(start));
    }
    // The correlations of points that are gone go with them (rows of no
    // bytes relate no points: none of them goes).
    oi_column *ic = oi_table_standard_column(corr, "IINDX");
    oi_column *jc = oi_table_standard_column(corr, "JINDX");
    const std::int64_t nrows = oi_table_nrows(corr);
    const bool none = rows_without_bytes(corr);
    Mask keep(static_cast<std::size_t>(none ? 0 : nrows), 1);
    Plan &p = plan(corr);
    // A correlation goes when either of its two points is gone, so both columns write to the same
    // mask.
    for (oi_column *col : {ic, jc}) {
      if (none || !col || oi_column_repeat(col) != 1) continue;
      std::vector<std::int64_t> v = int_values(corr, col);
      for (std::size_t r = 0; r < v.size(); ++r) {
        if (renumber.gone(v[r])) keep[r] = 0;
        else v[r] = renumber.map(v[r]);
      }
      // Holds a value for every original row, including those that go, because apply writes it by
      // row number before rows are cut.
      p.corrindx.emplace_back(col, std::move(v));
    }
    const std::int64_t dropped =
        none ? 0 : nrows - std::count(keep.begin(), keep.end(), 1);
    // The table itself stays even when no correlation is left; it is not dropped here.
    if (dropped) p.rows = keep;
    newNdata_[corr] = ndata >= 0 ? ndata - renumber.total() : -1;
    log_.add(-1, "CORR_ROWS_DROPPED",
             "OI_CORR '%s' (%s): %" PRId64 " data points removed, %" PRId64 " of %" PRId64
             " correlations dropped with them, NDATA %" PRId64 " -> %" PRId64,
             key_text(corr, "CORRNAME").c_str(), describe(corr).c_str(), renumber.total(), dropped,
             nrows, ndata, newNdata_[corr]);
  }

  // ---- Applying the plan ----

  void apply() {
    STATUS status = 0;
    const int n = oi_file_hdu_count(f_);
    std::vector<oi_hdu *> all;
    for (int i = 1; i < n; ++i) all.push_back(oi_file_hdu(f_, i));
    std::vector<int> gone;
    for (oi_hdu *h : all) {
      Plan &p = plan(h);
      if (p.drop) {
        log_.add(-1, "TABLE_DROPPED", "%s dropped: %s", describe(h).c_str(), p.why.c_str());
        gone.push_back(oi_hdu_index(h));
        continue;
      }
      // First of all edits: the planned values are numbered by the rows of the uncut table.
      for (auto &cv : p.corrindx)
        for (std::size_t e = 0; e < cv.second.size(); ++e) set_int(cv.first, static_cast<std::int64_t>(e), cv.second[e]);
      const auto nd = newNdata_.find(h);
      if (nd != newNdata_.end() && nd->second >= 0) {
        oi_hdu_set_key_int(h, "NDATA", nd->second, nullptr, &status);
        must(status, "NDATA of %s", describe(h).c_str());
      }
    }
    // Plans are kept by HDU handle from here on: removing HDUs renumbers them.
    std::vector<std::pair<oi_hdu *, Plan *>> kept;
    for (oi_hdu *h : all)
      if (!plan(h).drop) kept.emplace_back(h, &plan(h));
    remove_hdus(f_, gone);
    for (auto &hp : kept) {
      oi_hdu *h = hp.first;
      // For an OI_WAVELENGTH the row mask is its channel mask, and an empty one means that nothing
      // is cut.
      if (oi_hdu_kind(h) != OI_KIND_WAVELENGTH || hp.second->rows.empty()) continue;
      oi_file_keep_channels(f_, h, hp.second->rows.data(), &status);
      must(status, "cutting the channels of %s", describe(h).c_str());
    }
    for (auto &hp : kept) {
      oi_hdu *h = hp.first;
      Plan &p = *hp.second;
      // OI_INSPOL takes its channel mask from its own plan, which plan_inspol worked out from its
      // rows.
      if (oi_hdu_kind(h) == OI_KIND_INSPOL && p.channels) {
        oi_table_keep_channels(h, p.channels->data(), static_cast<std::int64_t>(p.channels->size()),
                               &status);
        must(status, "cutting the channels of %s", describe(h).c_str());
      }
      // An OI_WAVELENGTH is left out because its rows were already cut as channels; its mask no
      // longer matches the shorter table.
      if (oi_hdu_kind(h) != OI_KIND_WAVELENGTH && !p.rows.empty()) {
        oi_table_keep_rows(h, p.rows.data(), &status);
        must(status, "cutting the rows of %s", describe(h).c_str());
      }
    }
  }

  const oi_filter_criteria &c_;
  oi_file *f_;
  Log &log_;
  // Indexed by HDU number as it was before any removal; entry 0, the primary HDU, goes unused.
  std::vector<Plan> plans_;
  TargetNames targets_;
  std::unordered_map<std::int64_t, bool> targetKept_;  // keeps_target, by TARGET_ID
  std::vector<std::pair<std::string, std::string>> given_;  // the names, exact and loose
  // The masks belong to the entries of plans_. An instrument that keeps all its channels has no
  // entry here.
  std::map<std::string, const Mask *> cuts_;  // channel cuts by INSNAME
  References before_, after_;
  // The new NDATA of each OI_CORR that loses points, or -1 when the old one is not known.
  std::map<const oi_hdu *, std::int64_t> newNdata_;
  std::unordered_map<const oi_hdu *, std::vector<oi_hdu *>> namers_;  // of each OI_CORR
};

}  // namespace

}  // namespace oi

// Works on a copy, so f is left as it was, and the caller owns the file returned. Null criteria
// mean the defaults.
extern "C" oi_file *oi_filter(const oi_file *f, const oi_filter_criteria *criteria,
                              STATUS *pStatus) noexcept {
  return oi::model_call("oi_filter", pStatus, static_cast<oi_file *>(nullptr), [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    // Declared outside the conditional so that it outlives the Filter, which holds the criteria by
    // reference.
    const oi_filter_criteria defaults;
    const oi_filter_criteria &c = criteria ? *criteria : defaults;
    oi::Log log(c.log);
    STATUS status = 0;
    oi::FilePtr out(oi_file_copy(f, &status));
    oi::must(status, "copying the file");
    oi::Filter(c, out.get(), log).run();
    // Reached once the whole run has succeeded. The copy is released after it, so that out still
    // owns the file if the commit fails.
    log.commit();
    return out.release();
  });
}
