// validate_links.cpp -- the rules on what links the tables: the names
// ARRNAME, INSNAME and CORRNAME, target and station numbers, the CORRINDX
// ranges into OI_CORR, and the intervals of OI_INSPOL.
//
// Tables are linked by name, never by EXTVER, through the model's index of
// names (the first table of a name).  Numbers are looked up in sets built
// once per table, so each rule is linear in the rows it reads (the
// references of the revision-2 tables go through the walks of the checks
// they extend, check_walks.h); only
// the overlap of CORRINDX ranges and the intervals of OI_INSPOL are
// sorted (n log n in the ranges, which the bench's doubling shows).
#include <algorithm>
#include <cinttypes>
#include <unordered_map>
#include <unordered_set>

#include "records/check_walks.h"
#include "validate/validate_internal.h"

namespace oi {

namespace {

const oi_kind kDataKinds[] = {OI_KIND_VIS, OI_KIND_VIS2, OI_KIND_T3, OI_KIND_FLUX};

template <class Visit>
void for_each_data_table(const oi_file &f, Visit visit) {
  for (oi_kind kind : kDataKinds)
    for (oi_hdu *h : tables(f, kind)) visit(*h);
}

// A column's integer values, or null when the table has no such column of
// integers.
const std::int64_t *ints(const oi_hdu &h, const char *ttype, oi_column **pColumn = nullptr) {
  oi_column *c = standard_column_of(h, ttype);
  if (pColumn) *pColumn = c;
  return column_ints(c);
}

const double *doubles(const oi_hdu &h, const char *ttype) {
  return column_doubles(standard_column_of(h, ttype));
}

}  // namespace

// ---- Names ----

void check_names(Validation &v) {
  const oi_file &f = v.file;
  for (oi_kind kind : {OI_KIND_ARRAY, OI_KIND_WAVELENGTH, OI_KIND_CORR}) {
    const Rule rule = kind == OI_KIND_ARRAY        ? Rule::ARRNAME_UNIQUE
                      : kind == OI_KIND_WAVELENGTH ? Rule::INSNAME_UNIQUE
                                                   : Rule::CORRNAME_UNIQUE;
    if (!v.on(rule)) continue;
    const char *key = standard_table(kind)->nameKey;
    std::unordered_map<std::string, const oi_hdu *> first;
    for (const oi_hdu *h : tables(f, kind)) {
      const std::string *name = key_string(*h, key);
      if (!name) continue;
      const auto it = first.emplace(*name, h).first;
      if (it->second == h) continue;
      v.add(rule, h)
          .found("%s", quoted(*name).c_str())
          .message("%s %s is also the name of HDU %d", key, quoted(*name).c_str(),
                   it->second->index + 1);
    }
  }

  auto names = [&](const oi_hdu &h, const char *key, oi_kind kind, Rule rule) {
    const std::string *name = key_string(h, key);
    if (!name) return;
    // An empty ARRNAME of revision 1 says there is no array.
    if (name->empty() && kind == OI_KIND_ARRAY && v.revision == 1) return;
    if (find_table(f, kind, name->c_str())) return;
    v.add(rule, &h)
        .found("%s", quoted(*name).c_str())
        .expected("the %s of an %s", key, standard_table(kind)->extname)
        .message("%s %s names no %s of the file", key, quoted(*name).c_str(),
                 standard_table(kind)->extname);
  };
  for_each_data_table(f, [&](const oi_hdu &h) {
    names(h, "ARRNAME", OI_KIND_ARRAY, Rule::ARRNAME_REFERENCE);
    names(h, "INSNAME", OI_KIND_WAVELENGTH, Rule::INSNAME_REFERENCE);
    names(h, "CORRNAME", OI_KIND_CORR, Rule::CORRNAME_REFERENCE);
    if (key_string(h, "CORRNAME") || !v.on(Rule::CORRNAME_REFERENCE)) return;
    for (const auto &c : h.columns)
      if (c->ttype.compare(0, 9, "CORRINDX_") == 0) {
        v.add(Rule::CORRNAME_REFERENCE, &h, Where{c->ttype.c_str()})
            .expected("a CORRNAME")
            .message("%s indexes an OI_CORR, but the table has no CORRNAME", c->ttype.c_str());
        break;
      }
  });
  for (const oi_hdu *h : tables(f, OI_KIND_INSPOL)) {
    names(*h, "ARRNAME", OI_KIND_ARRAY, Rule::ARRNAME_REFERENCE);
    const oi_column *insname = find_column(*h, "INSNAME");
    if (!insname || insname->code->type != OI_TYPE_STRING || !v.on(Rule::INSNAME_REFERENCE))
      continue;
    for (std::int64_t r = 0; r < walked_rows(*h); ++r) {
      const std::string name = cell_string(*insname, r);
      if (find_table(f, OI_KIND_WAVELENGTH, name.c_str())) continue;
      v.add(Rule::INSNAME_REFERENCE, h, Where{"INSNAME", r + 1})
          .found("%s", quoted(name).c_str())
          .expected("the INSNAME of an OI_WAVELENGTH")
          .message("INSNAME %s names no OI_WAVELENGTH of the file", quoted(name).c_str());
    }
  }
}

// ---- Targets and stations ----

namespace {

// The numbers of a column that numbers rows from 1 (targets, stations):
// each below 1 is a breach of valid, each one an earlier row has of
// unique.
void numbers(Validation &v, const oi_hdu &h, const char *ttype, const char *what, Rule valid,
             Rule unique) {
  std::unordered_set<std::int64_t> seen;
  const std::int64_t *n = ints(h, ttype);
  if (!n) return;
  for (std::int64_t r = 0; r < walked_rows(h); ++r) {
    if (n[r] < 1)
      v.add(valid, &h, Where{ttype, r + 1})
          .found("%" PRId64, n[r])
          .expected(">= 1")
          .message("%s %" PRId64 " is not a %s number (from 1)", ttype, n[r], what);
    if (!seen.insert(n[r]).second)
      v.add(unique, &h, Where{ttype, r + 1})
          .found("%" PRId64, n[r])
          .message("%s %" PRId64 " is the number of an earlier row", ttype, n[r]);
  }
}

// The numbers of a table's column (none without a column of integers).
NumberSet number_set(const oi_hdu *h, const char *ttype) {
  const std::int64_t *n = h ? ints(*h, ttype) : nullptr;
  return NumberSet(n ? h->nrows : 0, [n](std::int64_t r) { return n[r]; });
}

}  // namespace

void check_targets(Validation &v) {
  const oi_file &f = v.file;
  for (const oi_hdu *h : tables(f, OI_KIND_TARGET))
    numbers(v, *h, "TARGET_ID", "target", Rule::TARGET_ID_VALID, Rule::TARGET_ID_UNIQUE);

  // check_targets_present, for the tables revision 2 added: the data refer
  // to the file's first OI_TARGET.
  if (!v.on(Rule::REV2_TARGET_PRESENT)) return;
  const auto &targets = tables(f, OI_KIND_TARGET);
  const NumberSet ids = number_set(targets.empty() ? nullptr : targets.front(), "TARGET_ID");
  for (oi_kind kind : {OI_KIND_FLUX, OI_KIND_INSPOL})
    for (const oi_hdu *h : tables(f, kind)) {
      const std::int64_t *id = ints(*h, "TARGET_ID");
      if (!id) continue;
      walk_missing_numbers(
          &ids, walked_rows(*h), 1, [id](std::int64_t r, std::int64_t) { return id[r]; },
          [&](std::int64_t r, std::int64_t missing) {
            v.add(Rule::REV2_TARGET_PRESENT, h, Where{"TARGET_ID", r + 1})
                .found("%" PRId64, missing)
                .expected("a TARGET_ID of OI_TARGET")
                .message("TARGET_ID %" PRId64 " is no target of OI_TARGET", missing);
          });
    }
}

void check_stations(Validation &v) {
  const oi_file &f = v.file;
  for (const oi_hdu *h : tables(f, OI_KIND_ARRAY)) {
    numbers(v, *h, "STA_INDEX", "station", Rule::STA_INDEX_VALID, Rule::STA_INDEX_UNIQUE);
    const oi_column *name = standard_column_of(*h, "STA_NAME");
    if (name && name->code->type == OI_TYPE_STRING && v.on(Rule::STA_NAME_UNIQUE)) {
      std::unordered_set<std::string> seen;
      for (std::int64_t r = 0; r < walked_rows(*h); ++r) {
        std::string s = cell_string(*name, r);
        if (seen.insert(s).second) continue;
        v.add(Rule::STA_NAME_UNIQUE, h, Where{"STA_NAME", r + 1})
            .found("%s", quoted(s).c_str())
            .message("STA_NAME %s is the name of an earlier row", quoted(s).c_str());
      }
    }
  }

  if (v.on(Rule::STA_INDEX_REPEATED))
    for (oi_kind kind : {OI_KIND_VIS, OI_KIND_VIS2, OI_KIND_T3})
      for (const oi_hdu *h : tables(f, kind)) {
        oi_column *c;
        const std::int64_t *sta = ints(*h, "STA_INDEX", &c);
        if (!sta) continue;
        const std::int64_t n = c->repeat;
        for (std::int64_t r = 0; r < walked_rows(*h); ++r) {
          const std::int64_t *row = sta + r * n;
          bool repeated = false;
          for (std::int64_t a = 0; a < n && !repeated; ++a)
            for (std::int64_t b = a + 1; b < n && !repeated; ++b) repeated = row[a] == row[b];
          if (!repeated) continue;
          std::string list;
          for (std::int64_t a = 0; a < n; ++a)
            list += (a ? " " : "") + std::to_string(row[a]);
          v.add(Rule::STA_INDEX_REPEATED, h, Where{"STA_INDEX", r + 1})
              .found("%s", list.c_str())
              .message("STA_INDEX (%s) names one station twice", list.c_str());
        }
      }

  // check_elements_present, for the tables revision 2 added.
  if (!v.on(Rule::REV2_STATION_PRESENT)) return;
  for (oi_kind kind : {OI_KIND_FLUX, OI_KIND_INSPOL})
    for (const oi_hdu *h : tables(f, kind)) {
      const std::string *arrname = key_string(*h, "ARRNAME");
      oi_column *c;
      const std::int64_t *sta = ints(*h, "STA_INDEX", &c);
      if (!arrname || arrname->empty() || !sta) continue;
      // A table whose array is missing has no station (ARRNAME_REFERENCE
      // says why), as STATION_PRESENT has it.
      const NumberSet stations =
          number_set(find_table(f, OI_KIND_ARRAY, arrname->c_str()), "STA_INDEX");
      const std::int64_t n = c->repeat;
      walk_missing_numbers(
          &stations, walked_rows(*h), n,
          [sta, n](std::int64_t r, std::int64_t k) { return sta[r * n + k]; },
          [&](std::int64_t r, std::int64_t s) {
            v.add(Rule::REV2_STATION_PRESENT, h, Where{"STA_INDEX", r + 1})
                .found("%" PRId64, s)
                .expected("a STA_INDEX of OI_ARRAY %s", quoted(*arrname).c_str())
                .message("STA_INDEX %" PRId64 " is no station of OI_ARRAY %s", s,
                         quoted(*arrname).c_str());
          });
    }
}

// ---- Correlations ----

namespace {

// A range [first, last] of data points of an OI_CORR, and where it is.
struct Range {
  std::int64_t first, last;
  const oi_hdu *h;
  const char *column;
  std::int64_t row;
  std::size_t order;  // found, for reporting in file order
};

}  // namespace

void check_correlations(Validation &v) {
  const oi_file &f = v.file;
  for (const oi_hdu *h : tables(f, OI_KIND_CORR)) {
    const Card *nd = find_card(*h, "NDATA");
    std::int64_t ndata;
    bool overflow;
    if (!nd || nd->type != OI_VALUE_INTEGER || !parse_int(nd->value, &ndata, &overflow)) continue;
    const std::int64_t *i = ints(*h, "IINDX");
    const std::int64_t *j = ints(*h, "JINDX");
    if (!i || !j) continue;
    for (std::int64_t r = 0; r < walked_rows(*h); ++r) {
      if (1 <= i[r] && i[r] < j[r] && j[r] <= ndata) continue;
      v.add(Rule::CORR_INDEX, h, Where{i[r] < 1 || i[r] >= j[r] ? "IINDX" : "JINDX", r + 1})
          .found("IINDX %" PRId64 ", JINDX %" PRId64, i[r], j[r])
          .expected("1 <= IINDX < JINDX <= %" PRId64, ndata)
          .message("IINDX %" PRId64 " and JINDX %" PRId64 " are not 1 <= IINDX < JINDX <= "
                   "NDATA = %" PRId64,
                   i[r], j[r], ndata);
    }
  }

  // The ranges of every table that names each OI_CORR.
  std::unordered_map<const oi_hdu *, std::vector<Range>> ranges;
  std::size_t order = 0;
  for_each_data_table(f, [&](const oi_hdu &h) {
    const oi_hdu *corr = link(h, OI_KIND_CORR);
    if (!corr) return;  // CORRNAME_REFERENCE
    const Card *nd = find_card(*corr, "NDATA");
    std::int64_t ndata = 0;
    bool overflow;
    if (!nd || nd->type != OI_VALUE_INTEGER || !parse_int(nd->value, &ndata, &overflow)) return;
    const StdTable &t = *std_table(h);
    for (int k = 0; k < t.ncolumns; ++k) {
      const char *name = t.columns[k].ttype;
      if (std::strncmp(name, "CORRINDX_", 9) != 0) continue;
      oi_column *c;
      const std::int64_t *start = ints(h, name, &c);
      if (!start || c->repeat != 1) continue;
      // The range covers the channels of the column it indexes.
      const oi_column *data = standard_column_of(h, name + 9);
      const std::int64_t nwave = data ? data->repeat : table_nwave(h);
      if (nwave < 1) continue;
      for (std::int64_t r = 0; r < walked_rows(h); ++r) {
        const std::int64_t first = start[r];
        const std::int64_t last = first > INT64_MAX - nwave ? INT64_MAX : first + nwave - 1;
        if (first < 1 || last > ndata) {
          v.add(Rule::CORRINDX_RANGE, &h, Where{name, r + 1})
              .found("%" PRId64 "..%" PRId64, first, last)
              .expected("within 1..%" PRId64, ndata)
              .message("%s range %" PRId64 "..%" PRId64 " is not within 1..NDATA = %" PRId64,
                       name, first, last, ndata);
          continue;
        }
        if (v.on(Rule::CORRINDX_OVERLAP))
          ranges[corr].push_back(Range{first, last, &h, name, r + 1, order++});
      }
    }
  });

  if (!v.on(Rule::CORRINDX_OVERLAP)) return;
  std::vector<std::pair<const Range *, const Range *>> overlaps;  // (range, one it enters)
  for (auto &entry : ranges) {
    std::vector<Range> &list = entry.second;
    std::sort(list.begin(), list.end(), [](const Range &a, const Range &b) {
      return a.first != b.first ? a.first < b.first : a.order < b.order;
    });
    const Range *reach = nullptr;  // the range that reaches furthest so far
    for (const Range &r : list) {
      if (reach && r.first <= reach->last) overlaps.emplace_back(&r, reach);
      if (!reach || r.last > reach->last) reach = &r;
    }
  }
  std::sort(overlaps.begin(), overlaps.end(),
            [](const auto &a, const auto &b) { return a.first->order < b.first->order; });
  for (const auto &o : overlaps) {
    const Range &r = *o.first, &e = *o.second;
    v.add(Rule::CORRINDX_OVERLAP, r.h, Where{r.column, r.row})
        .found("%" PRId64 "..%" PRId64, r.first, r.last)
        .message("%s range %" PRId64 "..%" PRId64 " overlaps %" PRId64 "..%" PRId64
                 " (HDU %d %s, row %" PRId64 ", %s)",
                 r.column, r.first, r.last, e.first, e.last, e.h->index + 1,
                 e.h->extname.c_str(), e.row, e.column);
  }
}

// ---- Polarisation ----

void check_polarisation(Validation &v) {
  const oi_file &f = v.file;
  // The intervals of each INSNAME, and the table that first describes it.
  std::unordered_map<std::string, std::vector<std::pair<double, double>>> intervals;
  std::unordered_map<std::string, const oi_hdu *> owner;
  for (const oi_hdu *h : tables(f, OI_KIND_INSPOL)) {
    const oi_column *insname = find_column(*h, "INSNAME");
    const double *obs = doubles(*h, "MJD_OBS");
    const double *end = doubles(*h, "MJD_END");
    std::unordered_set<std::string> mine;  // names of this table's rows
    for (std::int64_t r = 0; r < walked_rows(*h); ++r) {
      if (obs && end && obs[r] > end[r])
        v.add(Rule::INSPOL_MJD_ORDER, h, Where{"MJD_OBS", r + 1})
            .found("%.10g", obs[r])
            .expected("<= MJD_END %.10g", end[r])
            .message("MJD_OBS %.10g is after MJD_END %.10g", obs[r], end[r]);
      if (!insname || insname->code->type != OI_TYPE_STRING) continue;
      const std::string name = cell_string(*insname, r);
      const auto it = owner.emplace(name, h).first;
      // Once per table and name: at its first row.
      if (mine.insert(name).second && it->second != h)
        v.add(Rule::INSPOL_UNIQUE, h, Where{"INSNAME", r + 1})
            .found("%s", quoted(name).c_str())
            .message("INSNAME %s is described by HDU %d too", quoted(name).c_str(),
                     it->second->index + 1);
      if (obs && end && obs[r] <= end[r]) intervals[name].emplace_back(obs[r], end[r]);
    }
  }
  if (intervals.empty() || !v.on(Rule::INSPOL_MJD_COVER)) return;

  // Each instrument's intervals merged into disjoint ones, in order.
  for (auto &entry : intervals) {
    auto &list = entry.second;
    std::sort(list.begin(), list.end());
    std::size_t n = 0;
    for (const auto &iv : list) {
      if (n && iv.first <= list[n - 1].second)
        list[n - 1].second = std::max(list[n - 1].second, iv.second);
      else
        list[n++] = iv;
    }
    list.resize(n);
  }
  for_each_data_table(f, [&](const oi_hdu &h) {
    const std::string *insname = key_string(h, "INSNAME");
    if (!insname) return;
    const auto it = intervals.find(*insname);
    if (it == intervals.end()) return;
    const auto &list = it->second;
    const double *mjd = doubles(h, "MJD");
    if (!mjd) return;
    for (std::int64_t r = 0; r < walked_rows(h); ++r) {
      const double t = mjd[r];
      auto after = std::upper_bound(list.begin(), list.end(), t,
                                    [](double x, const std::pair<double, double> &iv) {
                                      return x < iv.first;
                                    });
      if (after != list.begin() && t <= (after - 1)->second) continue;
      v.add(Rule::INSPOL_MJD_COVER, &h, Where{"MJD", r + 1})
          .found("%.10g", t)
          .message("MJD %.10g lies outside every MJD_OBS..MJD_END of OI_INSPOL for INSNAME %s",
                   t, quoted(*insname).c_str());
    }
  });
}

}  // namespace oi
