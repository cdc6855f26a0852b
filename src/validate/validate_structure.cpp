// validate_structure.cpp -- the rules on a file's structure: the primary
// header, which tables it holds and their revisions, the keywords and
// columns of each OI table as oi_standard.h defines them, and what the
// model reader tolerated (its notes).
//
// Each check walks the HDUs once; a table's keywords and columns are
// compared with the standard's entries for the file's revision, so a rule
// costs its headers plus, for COLUMN_VALUE, one pass over the string
// columns that have accepted values.
#include <cstring>
#include <unordered_set>

#include "validate/validate_internal.h"

namespace oi {

namespace {

// The pointer reaches into h.extname, so it lasts only as long as the HDU and its name stay
// unchanged; the messages below use it at once.
const char *kind_name(const oi_hdu &h) { return h.extname.c_str(); }

// Each text carries its own article because the messages put it straight after a verb, as in "%s
// holds %s, not %s".
const char *type_name(oi_value_type t) {
  switch (t) {
    case OI_VALUE_STRING: return "a string";
    case OI_VALUE_INTEGER: return "an integer";
    case OI_VALUE_FLOAT: return "a number";
    case OI_VALUE_LOGICAL: return "a logical";
    case OI_VALUE_COMPLEX: return "a complex number";
    case OI_VALUE_UNDEFINED: return "no value";
    default: return "no FITS value";
  }
}

// An integer passes where a number is wanted, since a whole value may be written without a decimal
// point. The reverse does not hold: a number such as 2.0 fails where an integer is wanted.
bool type_fits(oi_value_type want, oi_value_type got) {
  if (want == OI_VALUE_FLOAT) return got == OI_VALUE_FLOAT || got == OI_VALUE_INTEGER;
  return want == got;
}

// The TFORM a standard column should have in a table of nwave channels
// (nwave < 0: unknown), for messages.
std::string standard_tform(const StdColumn &sc, std::int64_t nwave) {
  // With letter D, a fixed count of 1 gives "D" and a count of 2 gives "2D". A per-channel column
  // gives "4D" for 4 channels and a squared one "16D"; with nwave at -1 they read "NWAVE D" and
  // "NWAVE^2 D". A count of 0 channels is known, and so printed as a number.
  switch (sc.rule) {
    case RepeatRule::Fixed:
      return (sc.repeat == 1 ? std::string() : std::to_string(sc.repeat)) + sc.letter;
    case RepeatRule::Nwave:
      return (nwave >= 0 ? std::to_string(nwave) : std::string("NWAVE ")) + sc.letter;
    case RepeatRule::Nwave2:
      return (nwave >= 0 ? std::to_string(nwave * nwave) : std::string("NWAVE^2 ")) + sc.letter;
    case RepeatRule::Any:
      return std::string("n") + sc.letter;
  }
  return "";
}

}  // namespace

// ---- The primary header ----

void check_primary(Validation &v) {
  // The file must have at least one HDU by now: the first is taken without a test.
  const oi_hdu &primary = *v.file.hdus[0];
  const StdTable &t = standard_primary();
  for (int i = 0; i < t.nkeywords; ++i) {
    const StdKeyword &k = t.keywords[i];
    // Only keywords that are mandatory in the file's own revision are looked at; an optional one
    // is passed over here whether present or not.
    if (need_in(k.rev1, k.rev2, v.revision) != Need::Mandatory) continue;
    const Card *c = find_card(primary, k.name);
    const bool content = std::strcmp(k.name, "CONTENT") == 0;
    const Rule rule = content ? Rule::PRIMARY_CONTENT : Rule::PRIMARY_KEYWORD;
    // The type of a keyword FITS types (TELESCOP, ...), and every value
    // of DATE and DATE-OBS, are the FITS rules' to judge.
    const bool typed = fits_types_keyword(primary, k.name);
    // Matches every keyword whose first four letters are DATE, which covers both DATE and
    // DATE-OBS.
    const bool date = std::strncmp(k.name, "DATE", 4) == 0;
    if (!c) {
      v.add(rule, &primary)
          .expected(content ? "'OIFITS2'" : "a text")
          .message("the primary header has no %s", k.name);
    } else if (c->type != OI_VALUE_STRING) {
      // A value of the wrong type gets no breach here when the FITS rules judge the keyword, so
      // that one card is not reported twice.
      if (!typed)
        v.add(rule, &primary, at_card(primary, c))
            .found("%s", c->value.c_str())
            .expected(content ? "'OIFITS2'" : "a text")
            .message("%s holds %s, not a text", k.name, type_name(c->type));
    } else if (content ? c->value != "OIFITS2" : c->value.empty() && !date) {
      v.add(rule, &primary, at_card(primary, c))
          .found("%s", quoted(c->value).c_str())
          .expected(content ? "'OIFITS2'" : "a text")
          .message("%s = %s", k.name, quoted(c->value).c_str());
    }
  }

  // Leaves before any name is gathered when the rule is off, as the rest of the function serves
  // this rule alone.
  if (!v.on(Rule::PRIMARY_MULTI)) return;
  // Several arrays by name, several targets by number.
  std::unordered_set<std::string> arrays;
  // A set is used so that tables sharing an ARRNAME count as one array: two tables named A and one
  // named B give 2. A table without the keyword adds nothing.
  for (const oi_hdu *h : tables(v.file, OI_KIND_ARRAY))
    if (const std::string *name = key_string(*h, "ARRNAME")) arrays.insert(*name);
  std::int64_t targets = 0;
  // The target count is the row count of the table the lookup returns, and stays 0 if there is
  // none.
  if (const oi_hdu *target = oi_file_find(&v.file, OI_KIND_TARGET, nullptr)) targets = target->nrows;
  const struct {
    const char *key;
    std::size_t count;
    const char *what;
  } multi[] = {{"TELESCOP", arrays.size(), "arrays"},
               {"OBJECT", static_cast<std::size_t>(targets), "targets"}};
  for (const auto &m : multi) {
    const std::string *value = key_string(primary, m.key);
    // MULTI is asked for only from a count of 2 up. A missing or empty value is skipped because
    // the loop above deals with those. Past this test the card is known to exist, so its position
    // can be looked up for the report.
    if (m.count < 2 || !value || *value == "MULTI" || value->empty()) continue;
    v.add(Rule::PRIMARY_MULTI, &primary, at_card(primary, find_card(primary, m.key)))
        .found("%s", quoted(*value).c_str())
        .expected("'MULTI'")
        .message("%s = %s in a file of %zu %s", m.key, quoted(*value).c_str(), m.count,
                 m.what);
  }
}

// ---- Which tables a file holds ----

void check_tables(Validation &v) {
  const oi_file &f = v.file;
  const auto &targets = tables(f, OI_KIND_TARGET);
  if (targets.empty())
    v.add(Rule::TARGET_TABLE_COUNT, nullptr)
        .found("0")
        .expected("1")
        .message("the file has no OI_TARGET table");
  // Starts at 1 so that the first table is accepted and each further one gets its own breach.
  // Three tables give two breaches, both with 3 as the count found.
  for (std::size_t i = 1; i < targets.size(); ++i)
    v.add(Rule::TARGET_TABLE_COUNT, targets[i])
        .found("%zu", targets.size())
        .expected("1")
        .message("a second OI_TARGET table (the first is HDU %d)", targets[0]->index + 1);
  if (tables(f, OI_KIND_WAVELENGTH).empty())
    v.add(Rule::WAVELENGTH_TABLE_MISSING, nullptr)
        .found("0")
        .expected("at least 1")
        .message("the file has no OI_WAVELENGTH table");
  // One table of any of these kinds is enough: the sizes are added and only a total of 0 is a
  // breach.
  std::size_t data = tables(f, OI_KIND_VIS).size() + tables(f, OI_KIND_VIS2).size() +
                     tables(f, OI_KIND_T3).size();
  // OI_FLUX belongs to revision 2, so in a revision 1 file it does not count as data.
  if (v.revision == 2) data += tables(f, OI_KIND_FLUX).size();
  if (data == 0)
    v.add(Rule::DATA_TABLE_MISSING, nullptr)
        .found("0")
        .expected("at least 1")
        .message(v.revision == 2 ? "the file has no OI_VIS, OI_VIS2, OI_T3 or OI_FLUX table"
                                 : "the file has no OI_VIS, OI_VIS2 or OI_T3 table");
  if (tables(f, OI_KIND_ARRAY).empty())
    v.add(Rule::ARRAY_TABLE_MISSING, nullptr)
        .found("0")
        .expected("at least 1")
        .message("the revision-2 file has no OI_ARRAY table");

  for (const auto &hp : f.hdus) {
    const oi_hdu &h = *hp;
    const StdTable *t = std_table(h);
    if (t) {
      // An expected revision of 0 means the standard has no such table in the file's revision.
      // That is tested first, so such a table is reported once as out of place and not also for
      // its OI_REVN.
      const int expected = v.revision == 2 ? t->revn2 : t->revn1;
      if (expected == 0) {
        v.add(Rule::TABLE_NOT_IN_REVISION, &h)
            .message("%s is a table of revision 2, in a file of revision 1", kind_name(h));
      } else if (h.revision != 0 && h.revision != expected &&
                 !v.noted(h, "OIFITS2_REVN1")) {
        v.add(Rule::TABLE_REVISION, &h)
            .found("%d", h.revision)
            .expected("%d", expected)
            .message("OI_REVN = %d in a file of revision %d, where %s has OI_REVN = %d",
                     h.revision, v.revision, kind_name(h), expected);
      }
      continue;
    }
    if (h.index == 0) {
      // The primary HDU is allowed to be bare; it counts as foreign content only when it has axes
      // and they amount to some data.
      if (!h.naxes.empty() && oi_hdu_data_size(&h) > 0)
        v.add(Rule::NON_OI_HDU, &h).message("the primary HDU holds an image of %d axes",
                                            static_cast<int>(h.naxes.size()));
    } else if (h.extname.compare(0, 3, "OI_") == 0) {
      // The lookup needs somewhere to write this flag; its value is not read here.
      bool alias;
      // The breach is kept in a variable because its message depends on the lookup that follows.
      BreachText t = v.add(Rule::UNKNOWN_OI_TABLE, &h);
      t.found("%s", quoted(h.extname).c_str());
      if (standard_table(h.extname.c_str(), &alias))
        t.message("EXTNAME %s is the name of a table of the standard, on an HDU that is "
                  "no binary table", quoted(h.extname).c_str());
      else
        t.message("EXTNAME %s begins with OI_ but names no table of the standard",
                  quoted(h.extname).c_str());
    } else {
      // Indexed by h.type, so the order of these texts has to follow the values of that type's
      // enumerators. A new HDU type needs its entry here.
      static const char *const kTypes[] = {"primary HDU", "image", "binary table",
                                           "ASCII table", "extension"};
      v.add(Rule::NON_OI_HDU, &h)
          .message("%s %s", kTypes[h.type],
                   h.extname.empty() ? "without EXTNAME" : quoted(h.extname).c_str());
    }
  }
}

// ---- Keywords of the OI tables ----

void check_keywords(Validation &v) {
  for (const auto &hp : v.file.hdus) {
    const oi_hdu &h = *hp;
    const StdTable *t = std_table(h);
    if (!t) continue;
    for (int i = 0; i < t->nkeywords; ++i) {
      const StdKeyword &k = t->keywords[i];
      const Need need = need_in(k.rev1, k.rev2, v.revision);
      // OI_REVN is the model's REVN_MISSING.
      if (need == Need::Absent || std::strcmp(k.name, "OI_REVN") == 0) continue;
      const Card *c = find_card(h, k.name);
      // A missing keyword is a breach only if mandatory; an optional one is simply skipped. Either
      // way there is no card for the checks below to read.
      if (!c) {
        if (need == Need::Mandatory)
          v.add(Rule::KEYWORD_MISSING, &h)
              .expected("%s", type_name(k.type))
              .message("%s has no %s", kind_name(h), k.name);
        continue;
      }
      if (c->type == OI_VALUE_INVALID) continue;  // KEYWORD_VALUE_INVALID
      // DATE-OBS is a FITS date, DATE_FORMAT's to judge.
      if (fits_types_keyword(h, k.name)) continue;
      if (!type_fits(k.type, c->type)) {
        v.add(Rule::KEYWORD_TYPE, &h, at_card(h, c))
            .found("%s", c->value.c_str())
            .expected("%s", type_name(k.type))
            .message("%s holds %s, not %s", k.name, type_name(c->type), type_name(k.type));
        continue;
      }
      // What follows compares text, both for accepted values and for table names, so other types
      // are done once their type fits.
      if (k.type != OI_VALUE_STRING) continue;
      // FRAME 'SKY' came with revision 2.
      const char *accepted = k.values;
      // Replaces the standard's list for this one keyword, so a revision 1 file is held to the
      // single value that its revision knows.
      if (accepted && v.revision == 1 && std::strcmp(k.name, "FRAME") == 0)
        accepted = "GEOCENTRIC";
      if (accepted && !in_word_list(accepted, c->value.c_str())) {
        std::string list = accepted;
        // Turns the list A|B into A', 'B, which the quotes in the format below complete to 'A',
        // 'B'. The loop ends because the replacement contains no bar.
        for (std::size_t p; (p = list.find('|')) != std::string::npos;)
          list.replace(p, 1, "', '");
        v.add(Rule::KEYWORD_VALUE, &h, at_card(h, c))
            .found("%s", quoted(c->value).c_str())
            .expected("'%s'", list.c_str())
            .message("%s = %s is not an accepted value", k.name, quoted(c->value).c_str());
      } else if (t->nameKey && std::strcmp(t->nameKey, k.name) == 0 && c->value.empty()) {
        v.add(Rule::KEYWORD_VALUE, &h, at_card(h, c))
            .found("''")
            .expected("a name")
            .message("%s is empty: no table can name this %s", k.name, kind_name(h));
      }
    }
  }
}

// ---- Columns of the OI tables ----

namespace {

// A per-channel column of a data table: NWAVE (or NWAVE^2, shaped by TDIM)
// values of the OI_WAVELENGTH its INSNAME names.
void channel_count(Validation &v, const oi_hdu &h, const StdColumn &sc, const oi_column &c) {
  const char *name = c.ttype.c_str();
  const std::int64_t nwave = table_nwave(h);
  // A negative count means that the channel number is not known, so there is nothing to compare
  // with.
  if (nwave < 0) return;  // INSNAME_REFERENCE
  const long long w = static_cast<long long>(nwave);
  // With 4 channels, a per-channel column needs 4 values a row and a squared one needs 16.
  const std::int64_t want = sc.rule == RepeatRule::Nwave ? nwave : nwave * nwave;
  if (c.repeat != want) {
    v.add(Rule::CHANNEL_COUNT, &h, Where{name})
        .found("%lld", static_cast<long long>(c.repeat))
        .expected("%lld", static_cast<long long>(want))
        .message("%s holds %lld values a row; its OI_WAVELENGTH has %lld channels%s", name,
                 static_cast<long long>(c.repeat), w,
                 sc.rule == RepeatRule::Nwave2 ? ", squared" : "");
    // The shape is not examined when the count is already wrong, which keeps it to one breach for
    // the column.
    return;
  }
  // A TDIM that disagrees with the count is the model's TDIM_MISMATCH.
  if (sc.rule != RepeatRule::Nwave2 || c.tdim == oi_column::Tdim::Ignored) return;
  // Agreeing with the count is not enough, as the matrix must be square. With 4 channels, (4,4)
  // passes, while (2,8) also makes 16 values and is still reported.
  if (c.tdim == oi_column::Tdim::Agrees && c.dims.size() == 2 && c.dims[0] == nwave &&
      c.dims[1] == nwave)
    return;
  BreachText t = v.add(Rule::CHANNEL_COUNT, &h, Where{name});
  t.expected("(%lld,%lld)", w, w);
  if (c.tdim == oi_column::Tdim::None) {
    t.message("%s has no TDIM; it should be '(%lld,%lld)'", name, w, w);
  } else {
    std::string dims;
    for (std::int64_t d : c.dims) dims += (dims.empty() ? "" : ",") + std::to_string(d);
    t.found("(%s)", dims.c_str())
        .message("%s has TDIM '(%s)', not '(%lld,%lld)'", name, dims.c_str(), w, w);
  }
}

// A Jones-matrix column of OI_INSPOL: each row has the channels of the
// OI_WAVELENGTH its own INSNAME cell names.
void inspol_channels(Validation &v, const oi_hdu &h, const oi_column &c) {
  const oi_column *insname = find_column(h, "INSNAME");
  // Without a text INSNAME column no row can be tied to its wavelengths, so the check has nothing
  // to go on.
  if (!insname || insname->code->type != OI_TYPE_STRING) return;
  for (std::int64_t r = 0; r < walked_rows(h); ++r) {
    const oi_hdu *wave = find_table(*h.file, OI_KIND_WAVELENGTH, cell_string(*insname, r).c_str());
    // The repeat count is one for the whole column while the wavelength table can change by row,
    // so each row that disagrees is reported, numbered from 1. A name that finds no table is
    // skipped here.
    if (!wave || wave->nrows == c.repeat) continue;
    v.add(Rule::CHANNEL_COUNT, &h, Where{c.ttype.c_str(), r + 1})
        .found("%lld", static_cast<long long>(c.repeat))
        .expected("%lld", static_cast<long long>(wave->nrows))
        .message("%s holds %lld values a row; the OI_WAVELENGTH of the row's INSNAME has "
                 "%lld channels",
                 c.ttype.c_str(), static_cast<long long>(c.repeat),
                 static_cast<long long>(wave->nrows));
  }
}

// The rules on one standard column c of table h (present).
void check_column(Validation &v, oi_hdu &h, const StdColumn &sc, oi_column &c) {
  const char *name = c.ttype.c_str();
  const Where at{name};
  const char letter = c.code->letter;
  const bool wrongLetter = letter != sc.letter;
  // The count is compared only if the letter is right, so one column gives at most one
  // COLUMN_FORMAT breach. Text columns are left out because their width has an upper limit, not an
  // exact value: with a limit of 16, 10A passes and 20A is reported below. Per-channel counts are
  // checked separately further down.
  const bool wrongCount = !wrongLetter && sc.rule == RepeatRule::Fixed && letter != 'A' &&
                          c.repeat != sc.repeat;
  if (wrongLetter || wrongCount) {
    const std::string standard = standard_tform(sc, table_nwave(h));
    v.add(Rule::COLUMN_FORMAT, &h, at)
        .found("%s", c.tform.c_str())
        .expected("%s", standard.c_str())
        .message("%s has TFORM '%s', where the standard gives '%s'", name, c.tform.c_str(),
                 standard.c_str());
  } else if (sc.rule == RepeatRule::Fixed && letter == 'A' && c.repeat > sc.widest) {
    v.add(Rule::COLUMN_FORMAT, &h, at)
        .found("%s", c.tform.c_str())
        .expected("at most %dA", sc.widest)
        .message("%s has TFORM '%s': %lld characters, more than the %d allowed", name,
                 c.tform.c_str(), static_cast<long long>(c.repeat), sc.widest);
  }
  // This runs even after a format breach, so a column with both a wrong letter and a wrong channel
  // count is reported for each. OI_INSPOL goes its own way because its INSNAME is a column, with a
  // value per row.
  if (sc.rule == RepeatRule::Nwave || sc.rule == RepeatRule::Nwave2) {
    if (h.kind == OI_KIND_INSPOL)
      inspol_channels(v, h, c);
    else
      channel_count(v, h, sc, c);
  }
  if (sc.unitRule == UnitRule::Exact && !same_unit(c.tunit.c_str(), sc.unit)) {
    BreachText t = v.add(Rule::COLUMN_UNIT, &h, at);
    t.expected("'%s'", sc.unit);
    if (c.tunit.empty()) {
      t.message("%s has no TUNIT, where the standard gives '%s'", name, sc.unit);
    } else {
      t.found("%s", quoted(c.tunit).c_str())
          .message("%s has TUNIT %s, where the standard gives '%s'", name,
                   quoted(c.tunit).c_str(), sc.unit);
    }
  }
  bool unitNeeded = sc.unitRule == UnitRule::Required;
  // For these two columns the need for a unit follows from AMPTYP and overrides the standard's
  // entry: only "correlated flux" makes it required. A missing AMPTYP leaves the unit optional.
  if (h.kind == OI_KIND_VIS && (same_name(c.ttype, "VISAMP") || same_name(c.ttype, "VISAMPERR"))) {
    const std::string *amptyp = key_string(h, "AMPTYP");
    unitNeeded = amptyp && *amptyp == "correlated flux";
  }
  if (unitNeeded && c.tunit.empty())
    v.add(Rule::UNIT_REQUIRED, &h, at)
        .expected("a unit")
        .message("%s has no TUNIT: its values are in no known unit", name);

  // The rule's switch is tested before the loop because this is the part that reads cells, not
  // just headers.
  if (sc.values && c.code->type == OI_TYPE_STRING && v.on(Rule::COLUMN_VALUE)) {
    for (std::int64_t r = 0; r < walked_rows(h); ++r) {
      const std::string cell = cell_string(c, r);
      if (in_word_list(sc.values, cell.c_str())) continue;
      std::string list = sc.values;
      for (std::size_t p; (p = list.find('|')) != std::string::npos;) list.replace(p, 1, "', '");
      v.add(Rule::COLUMN_VALUE, &h, Where{name, r + 1})
          .found("%s", quoted(cell).c_str())
          .expected("'%s'", list.c_str())
          .message("%s %s is not an accepted value", name, quoted(cell).c_str());
    }
  }
}

}  // namespace

// Works in two directions: first from the standard's columns to the table, to find missing or
// ill-formed ones, then from the table's columns back to the standard, to find those it does not
// know.
void check_columns(Validation &v) {
  for (const auto &hp : v.file.hdus) {
    oi_hdu &h = *hp;
    const StdTable *t = std_table(h);
    // A table of another revision is TABLE_NOT_IN_REVISION as a whole.
    if (!t || (v.revision == 2 ? t->revn2 : t->revn1) == 0) continue;
    for (int i = 0; i < t->ncolumns; ++i) {
      const StdColumn &sc = t->columns[i];
      const Need need = need_in(sc.rev1, sc.rev2, v.revision);
      if (need == Need::Absent) continue;
      oi_column *c = standard_column_of(h, sc.ttype);
      if (c) {
        check_column(v, h, sc, *c);
      } else if (need == Need::Mandatory) {
        v.add(Rule::COLUMN_MISSING, &h, Where{sc.ttype})
            .expected("%s", standard_tform(sc, table_nwave(h)).c_str())
            .message("%s has no %s column", kind_name(h), sc.ttype);
      }
    }
    if (!v.on(Rule::UNKNOWN_COLUMN)) continue;
    for (const auto &c : h.columns) {
      const StdColumn *sc = standard_column(*t, c->ttype.c_str());
      // A column the standard has only in another revision counts as unknown here, but sc stays
      // set, and that selects the message naming the revision.
      const bool standard = sc && need_in(sc->rev1, sc->rev2, v.revision) != Need::Absent;
      if (standard || v.noted(h, "FLUX_TIME_COLUMN", c->ttype.c_str())) continue;
      v.add(Rule::UNKNOWN_COLUMN, &h, Where{c->ttype.c_str()})
          .found("%s", c->tform.c_str())
          .message(sc ? "%s is a column of revision 2, in a file of revision 1"
                      : "%s is a column of no standard (TFORM '%s')",
                   c->ttype.c_str(), c->tform.c_str());
    }
  }
}

// ---- What the model reader tolerated ----

namespace {

// The model notes every logical cell that is neither 'T' nor 'F'; FITS
// allows 0 (undefined), so the cells it kept aside are told apart.
void logical_cells(Validation &v, const Note &n, const Where &at) {
  // Both the HDU and the column can be missing for a note, so c may be null from here on.
  const oi_column *c = n.hdu ? find_column(*n.hdu, n.column.c_str()) : nullptr;
  std::int64_t undefined = 0, other = 0;
  unsigned char first = 0;
  if (c)
    for (const OddLogical &odd : c->oddLogicals) {
      if (odd.raw == 0) {
        ++undefined;
      } else if (other++ == 0) {
        first = odd.raw;
      }
    }
  if (!c) other = 1;  // the column is gone: the note as it stands
  // One note can lead to two breaches, one for foreign bytes and one for undefined cells, as they
  // fall under different rules.
  if (other) {
    BreachText t = v.add(Rule::LOGICAL_VALUE, n.hdu, at);
    if (c)
      t.found("0x%02X", first).message(
          "%lld cells of column %s hold bytes other than 'T', 'F' or 0 (the first 0x%02X): "
          "no FITS logical (read as false, kept as read)",
          static_cast<long long>(other), n.column.c_str(), first);
    else
      t.message("%s", n.text.c_str());
  }
  if (undefined)
    v.add(Rule::LOGICAL_UNDEFINED, n.hdu, at)
        .found("0")
        .expected("'T' or 'F'")
        .message("%lld cells of column %s are undefined (0), read as false",
                 static_cast<long long>(undefined), n.column.c_str());
}

}  // namespace

void check_notes(Validation &v) {
  for (const Note &n : v.file.notes) {
    const int i = oi_rule_find(n.id.c_str());
    // The position borrows the note's own column text, which stays in place for the whole pass; an
    // empty name becomes null, meaning no column.
    const Where at{n.column.empty() ? nullptr : n.column.c_str()};
    if (n.id == "LOGICAL_VALUE") {
      logical_cells(v, n, at);
      continue;
    }
    // A note becomes a breach of the rule with the same id only if that rule names this function
    // as its check. Any other id, known or not, is reported as READER_NOTE with the id in the
    // text, so no note is dropped here. A new rule fed by notes must therefore be registered with
    // check_notes.
    if (i >= 0 && rule_info(static_cast<Rule>(i)).check == check_notes)
      v.add(static_cast<Rule>(i), n.hdu, at).message("%s", n.text.c_str());
    else
      v.add(Rule::READER_NOTE, n.hdu, at).found("%s", n.id.c_str()).message(
          "%s: %s", n.id.c_str(), n.text.c_str());
  }
}

}  // namespace oi
