// transform_convert.cpp -- oi_convert: a copy of a file in the other
// revision of the format.
//
// Revision 1 to 2 adds what revision 2 asks for: CONTENT and the mandatory
// keywords of the primary header, OI_REVN = 2 in the classic tables, an
// ARRNAME in every data table.  What the file holds or implies is derived
// (the one array, instrument or target, 'MULTI' for several); what it
// cannot imply (who observed, the instrument mode, the institution) must
// come from the options.  Nothing is ever made up: a value that is neither
// there, derivable nor given fails the conversion, and the report names
// every such value at once, so that one run tells the caller all it must
// supply.
//
// Revision 2 to 1 takes away what revision 1 has no place for (the tables,
// columns and keywords that revision 2 introduced).  That loses data, so
// it is done only when the caller says lossy, and each thing dropped is
// logged; otherwise the conversion fails naming all of them.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <set>

#include "transform/transform_internal.h"

namespace oi {

namespace {

std::string joined(const std::vector<std::string> &items) {
  std::string s;
  for (const std::string &item : items) s += (s.empty() ? "" : ", ") + item;
  return s;
}

std::vector<oi_hdu *> tables_of(const oi_file *f, oi_kind kind) {
  std::vector<oi_hdu *> out;
  for (int i = 0; i < oi_file_kind_count(f, kind); ++i) out.push_back(oi_file_kind_hdu(f, kind, i));
  return out;
}

// The distinct values of a naming keyword over the tables of a kind.
std::vector<std::string> distinct_names(const oi_file *f, oi_kind kind) {
  std::vector<std::string> names;
  for (oi_hdu *h : tables_of(f, kind)) {
    const std::string name = key_text(h, name_key(kind));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// One or 'MULTI'; empty for none.
std::string one_or_multi(const std::vector<std::string> &names) {
  if (names.empty()) return std::string();
  return names.size() == 1 ? names[0] : std::string("MULTI");
}

// A value for a primary keyword and where it came from.
struct Derived {
  std::string value;
  std::string how;  // for the log; empty when nothing can be derived
};

// The earliest DATE-OBS of the data tables, else the date of the earliest
// MJD.
Derived derive_date_obs(const oi_file *f) {
  std::string earliest;
  double mjd = 0.0;
  bool haveMjd = false;
  for (int i = 1; i < oi_file_hdu_count(f); ++i) {
    oi_hdu *h = oi_file_hdu(f, i);
    if (!is_data_kind(oi_hdu_kind(h))) continue;
    const std::string d = key_text(h, "DATE-OBS");
    if (!d.empty() && (earliest.empty() || d < earliest)) earliest = d;
    if (!one_a_row(oi_table_standard_column(h, "MJD"))) continue;
    STATUS status = 0;
    const double *m = oi_table_column_double(h, "MJD", &status);
    unless_out_of_memory(status);
    for (std::int64_t r = 0; !status && r < oi_table_nrows(h); ++r)
      if (mjd_has_date(m[r]) && (!haveMjd || m[r] < mjd)) {
        mjd = m[r];
        haveMjd = true;
      }
  }
  if (!earliest.empty()) return {earliest, "the earliest DATE-OBS of the data tables"};
  if (haveMjd) return {mjd_date(mjd), "the date of the earliest MJD"};
  return {};
}

Derived derive(const oi_file *f, const std::string &key) {
  if (key == "DATE") return {utc_now(), "the time of the conversion"};
  if (key == "DATE-OBS") return derive_date_obs(f);
  if (key == "TELESCOP") {
    const std::vector<std::string> names = distinct_names(f, OI_KIND_ARRAY);
    return {one_or_multi(names), names.size() > 1 ? "the file holds several arrays"
                                                  : "the ARRNAME of the one OI_ARRAY"};
  }
  if (key == "INSTRUME") {
    const std::vector<std::string> names = distinct_names(f, OI_KIND_WAVELENGTH);
    return {one_or_multi(names), names.size() > 1 ? "the file holds several instruments"
                                                  : "the INSNAME of the one OI_WAVELENGTH"};
  }
  if (key == "OBJECT") {
    const TargetNames t = target_names(f);
    std::vector<std::string> names;
    for (const std::string &n : t.names)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    return {one_or_multi(names), names.size() > 1 ? "the file holds several targets"
                                                  : "the one target of OI_TARGET"};
  }
  return {};
}

// Sets a keyword of h to a string, with the standard comment on a new card.
void set_text(oi_hdu *h, const char *key, const std::string &value, const char *comment) {
  STATUS status = 0;
  oi_hdu_set_key_string(h, key, value.c_str(), has_key(h, key) ? nullptr : comment, &status);
  must(status, "%s = '%s'", key, value.c_str());
}

void set_revision(oi_file *f, int revision, Log &log, int input) {
  ListText changed;
  for (int i = 1; i < oi_file_hdu_count(f); ++i) {
    oi_hdu *h = oi_file_hdu(f, i);
    const StdTable *t = standard_table(oi_hdu_kind(h));
    if (!t) continue;
    const int revn = revision == 1 ? t->revn1 : t->revn2;
    if (revn == 0 || (oi_hdu_revision(h) == revn && has_key(h, "OI_REVN"))) continue;
    STATUS status = 0;
    oi_hdu_set_key_int(h, "OI_REVN", revn,
                       has_key(h, "OI_REVN") ? nullptr : standard_keyword(*t, "OI_REVN")->comment,
                       &status);
    must(status, "OI_REVN of %s", describe(h).c_str());
    changed.add(std::to_string(hdu_number(h)));
  }
  if (changed.count())
    log.add(input, "REVN_CHANGED", "OI_REVN set to the revision-%d value in HDU %s", revision,
            changed.text().c_str());
}

}  // namespace

FilePtr revision2_of(const oi_file *f, const oi_convert_options &o, Log &log, int input,
                     std::vector<MissingValue> *pMissing) {
  STATUS status = 0;
  FilePtr out(oi_file_copy(f, &status));
  must(status, "copying the file");
  oi_file *g = out.get();
  oi_hdu *primary = oi_file_hdu(g, 0);
  std::vector<MissingValue> missing;

  const std::vector<oi_hdu *> arrays = tables_of(g, OI_KIND_ARRAY);
  if (arrays.empty())
    missing.push_back(
        {"", "an OI_ARRAY table (revision 2 needs one; its stations cannot be derived)", ""});
  const std::string *arrOption = o.key("ARRNAME");
  if (arrOption && !oi_file_find(g, OI_KIND_ARRAY, arrOption->c_str()))
    fail(BAD_OPTION, "the ARRNAME '%s' given for the data tables names no OI_ARRAY of the file",
         arrOption->c_str());
  std::vector<std::pair<oi_hdu *, std::string>> arrnames;
  for (int i = 1; i < oi_file_hdu_count(g); ++i) {
    oi_hdu *h = oi_file_hdu(g, i);
    if (!is_data_kind(oi_hdu_kind(h)) || !key_text(h, "ARRNAME").empty()) continue;
    // A fix adds nothing a file need not have (OI_FLUX may name no array).
    if (pMissing && standard_keyword(*standard_table(oi_hdu_kind(h)), "ARRNAME")->rev2 !=
                        Need::Mandatory)
      continue;
    if (arrOption)
      arrnames.emplace_back(h, *arrOption);
    else if (arrays.size() == 1)
      arrnames.emplace_back(h, key_text(arrays[0], "ARRNAME"));
    else if (arrays.size() > 1)
      missing.push_back({"ARRNAME",
                         "ARRNAME of " + describe(h) + " (the file holds " +
                             std::to_string(arrays.size()) + " arrays)",
                         describe(h)});
  }

  // The mandatory primary keywords, then any other the options give.
  struct Setting {
    const StdKeyword *k;
    std::string value, how;
  };
  std::vector<Setting> settings;
  const StdTable &p = standard_primary();
  for (int i = 0; i < p.nkeywords; ++i) {
    const StdKeyword &k = p.keywords[i];
    if (std::strcmp(k.name, "CONTENT") == 0) continue;
    bool found;
    const std::string existing = key_text(primary, k.name, &found);
    const bool textual = found && oi_hdu_card_type(primary, oi_hdu_find_key(primary, k.name)) ==
                                      OI_VALUE_STRING;
    if (const std::string *given = o.key(k.name)) {
      if (!textual || existing != *given) settings.push_back({&k, *given, "from the options"});
      continue;
    }
    if (k.rev2 != Need::Mandatory) continue;
    const Derived d = derive(g, k.name);
    // A file of several arrays or targets says 'MULTI', whatever it said.
    const bool multi = d.value == "MULTI" && (std::strcmp(k.name, "TELESCOP") == 0 ||
                                              std::strcmp(k.name, "OBJECT") == 0);
    if (textual && !existing.empty() && (!multi || existing == "MULTI")) continue;
    if (d.value.empty()) {
      missing.push_back({k.name, k.name, ""});
      continue;
    }
    settings.push_back({&k, d.value, (textual && !existing.empty() ? "replacing '" + existing +
                                                                        "': "
                                                                  : std::string("derived: ")) +
                                         d.how});
  }
  if (pMissing) {
    pMissing->insert(pMissing->end(), missing.begin(), missing.end());
  } else if (!missing.empty()) {
    std::vector<std::string> what;
    for (const MissingValue &m : missing) what.push_back(m.what);
    fail(KEY_NO_EXIST, "revision 2 needs what the file cannot give: %s (give keywords as options)",
         joined(what).c_str());
  }

  if (key_text(primary, "CONTENT") != "OIFITS2") {
    set_text(primary, "CONTENT", "OIFITS2",
             standard_keyword(p, "CONTENT")->comment);
    log.add(input, "KEYWORD_SET", "CONTENT = 'OIFITS2'");
  }
  for (const Setting &s : settings) {
    set_text(primary, s.k->name, s.value, s.k->comment);
    log.add(input, "KEYWORD_SET", "%s = '%s' (%s)", s.k->name, s.value.c_str(), s.how.c_str());
  }
  for (const auto &a : arrnames) {
    set_text(a.first, "ARRNAME", a.second, "Array name");
    log.add(input, "ARRNAME_SET", "%s: ARRNAME = '%s'", describe(a.first).c_str(),
            a.second.c_str());
  }
  set_revision(g, 2, log, input);
  if (o.hasFov)
    for (oi_hdu *h : arrays) {
      const std::int64_t n = oi_table_nrows(h);
      // Such rows describe no station, and may be counted by the billion:
      // columns of values would make them terabytes.
      if (rows_without_bytes(h) &&
          (!oi_table_find_column(h, "FOV") || !oi_table_find_column(h, "FOVTYPE")))
        fail(BAD_DIMEN,
             "%s: its %" PRId64 " rows hold no bytes and describe no station: FOV and FOVTYPE "
             "are not given to them",
             describe(h).c_str(), n);
      if (!oi_table_find_column(h, "FOV")) {
        oi_column *c = oi_table_add_column(h, "FOV", "D", "arcsec", -1, &status);
        must(status, "FOV of %s", describe(h).c_str());
        double *v = static_cast<double *>(oi_column_data_mut(c));
        std::fill(v, v + n, o.fov);
        log.add(input, "COLUMN_ADDED", "%s: FOV = %g arcsec (from the options)",
                describe(h).c_str(), o.fov);
      }
      if (!oi_table_find_column(h, "FOVTYPE")) {
        oi_column *c = oi_table_add_column(h, "FOVTYPE", "6A", nullptr, -1, &status);
        for (std::int64_t r = 0; !status && r < n; ++r)
          oi_column_set_string(c, r, o.fovtype.c_str(), &status);
        must(status, "FOVTYPE of %s", describe(h).c_str());
        log.add(input, "COLUMN_ADDED", "%s: FOVTYPE = '%s' (from the options)",
                describe(h).c_str(), o.fovtype.c_str());
      }
    }
  return out;
}

namespace {

FilePtr to_revision1(const oi_file *f, const oi_convert_options &o, Log &log, int input) {
  STATUS status = 0;
  FilePtr out(oi_file_copy(f, &status));
  must(status, "copying the file");
  oi_file *g = out.get();

  // What revision 1 has no place for.
  struct Drop {
    oi_hdu *h;
    int column;       // -1: a keyword or the table
    std::string key;  // empty: the table or a column
    std::string shown;  // the keyword with its value, for the log
  };
  std::vector<Drop> drops;
  std::vector<std::string> what;
  for (int i = 1; i < oi_file_hdu_count(g); ++i) {
    oi_hdu *h = oi_file_hdu(g, i);
    const StdTable *t = standard_table(oi_hdu_kind(h));
    if (!t) continue;
    if (t->revn1 == 0) {
      drops.push_back({h, -1, "", ""});
      what.push_back(describe(h));
      continue;
    }
    for (int c = 0; c < oi_table_ncols(h); ++c) {
      const char *name = oi_column_name(oi_table_column(h, c));
      const StdColumn *sc = standard_column(*t, name);
      if (sc && sc->rev1 == Need::Absent && sc->rev2 != Need::Absent) {
        drops.push_back({h, c, "", ""});
        what.push_back(std::string("column ") + name + " of " + describe(h));
      }
    }
    for (int k = 0; k < t->nkeywords; ++k) {
      const StdKeyword &kw = t->keywords[k];
      if (kw.rev1 == Need::Absent && kw.rev2 != Need::Absent && has_key(h, kw.name)) {
        // With its value: AMPTYP and PHITYP say what VISAMP and VISPHI
        // are, and revision 1 reads them as absolute without them.
        const bool text = oi_hdu_card_type(h, oi_hdu_find_key(h, kw.name)) == OI_VALUE_STRING;
        const std::string shown = std::string(kw.name) + " = " + (text ? "'" : "") +
                                  key_text(h, kw.name) + (text ? "'" : "");
        drops.push_back({h, -1, kw.name, shown});
        what.push_back("keyword " + shown + " of " + describe(h));
      }
    }
  }
  if (!drops.empty() && !o.lossy) {
    // The list may be long: one line each, then the failure itself.
    std::string lines;
    for (const std::string &w : what) lines += "oi_convert: revision 1 cannot hold " + w + "\n";
    report(OI_REPORT_ERROR, lines.c_str());
    fail(BAD_OPTION, "revision 1 cannot hold the %zu thing%s listed; only a lossy conversion drops %s",
         what.size(), what.size() == 1 ? "" : "s", what.size() == 1 ? "it" : "them");
  }

  for (const Drop &d : drops) {
    if (d.column >= 0)
      log.add(input, "COLUMN_DROPPED", "%s: column %s dropped (revision 1 has no place for it)",
              describe(d.h).c_str(), oi_column_name(oi_table_column(d.h, d.column)));
    else if (!d.key.empty())
      log.add(input, "KEYWORD_DROPPED", "%s: keyword %s dropped (revision 1 has no place for it)",
              describe(d.h).c_str(), d.shown.c_str());
    else
      log.add(input, "TABLE_DROPPED", "%s dropped (revision 1 has no such table)",
              describe(d.h).c_str());
  }
  std::vector<int> tables;
  // Columns from the last, so that the indexes of the others stay put.
  for (auto it = drops.rbegin(); it != drops.rend(); ++it) {
    if (it->column >= 0) {
      oi_table_remove_column(it->h, it->column, &status);
      must(status, "a column of %s", describe(it->h).c_str());
    } else if (!it->key.empty()) {
      oi_hdu_remove_key(it->h, it->key.c_str(), &status);
      must(status, "keyword %s of %s", it->key.c_str(), describe(it->h).c_str());
    } else {
      tables.push_back(oi_hdu_index(it->h));
    }
  }
  remove_hdus(g, tables);
  oi_hdu *primary = oi_file_hdu(g, 0);
  if (has_key(primary, "CONTENT") && key_text(primary, "CONTENT") == "OIFITS2") {
    oi_hdu_remove_key(primary, "CONTENT", &status);
    must(status, "CONTENT");
    log.add(input, "KEYWORD_REMOVED", "CONTENT = 'OIFITS2' removed from the primary header");
  }
  set_revision(g, 1, log, input);
  return out;
}

}  // namespace

FilePtr convert_file(const oi_file *f, int revision, const oi_convert_options &options,
                     Log &log, int input) {
  const int from = oi_file_revision(f);
  if (from == 0 || from == revision) {
    STATUS status = 0;
    FilePtr out(oi_file_copy(f, &status));
    must(status, "copying the file");
    return out;
  }
  return revision == 2 ? revision2_of(f, options, log, input, nullptr)
                       : to_revision1(f, options, log, input);
}

}  // namespace oi

extern "C" oi_file *oi_convert(const oi_file *f, int revision, const oi_convert_options *options,
                               STATUS *pStatus) noexcept {
  return oi::model_call("oi_convert", pStatus, static_cast<oi_file *>(nullptr), [&] {
    if (!f) oi::fail(NULL_INPUT_PTR, "no file given");
    if (revision != 1 && revision != 2)
      oi::fail(BAD_OPTION, "revision %d: the format has revisions 1 and 2", revision);
    const oi_convert_options defaults;
    const oi_convert_options &o = options ? *options : defaults;
    oi::Log log(o.log);
    oi::FilePtr out = oi::convert_file(f, revision, o, log, -1);
    log.commit();
    return out.release();
  });
}
