// oi_standard.cpp -- finding tables, keywords and columns in the tables of
// the standard (standard_tables.h) by kind, by name and by alias.
#include "standard/standard_tables.h"

#include <strings.h>

#include <cstring>

namespace oi {

int standard_table_count() { return count_of(kStandardTables); }

// The index is not checked: i must lie between 0 and standard_table_count() - 1.
const StdTable &standard_table_at(int i) { return kStandardTables[i]; }

const StdTable *standard_table(oi_kind kind) {
  for (const StdTable &t : kStandardTables)
    if (t.kind == kind) return &t;
  // OI_KIND_NONE ends here, since the primary header's entry is kept outside kStandardTables.
  return nullptr;
}

// Names are compared case-sensitively. *pAlias is written on every call, so pAlias must not be
// null.
const StdTable *standard_table(const char *extname, bool *pAlias) {
  *pAlias = false;
  for (const StdTable &t : kStandardTables) {
    if (std::strcmp(t.extname, extname) == 0) return &t;
    // "OI_SPECTRUM" matches here and yields the OI_FLUX entry with *pAlias true.
    if (in_word_list(t.aliases, extname)) {
      *pAlias = true;
      return &t;
    }
  }
  return nullptr;
}

const StdTable &standard_primary() { return kStandardPrimary; }

namespace {

// Whether name is one of the '|'-separated words of list.
bool find_word(const char *list, const char *name, bool anyCase) {
  // Tables and columns without aliases hold null, which callers pass on unchecked.
  if (!list) return false;
  const std::size_t n = std::strlen(name);
  for (const char *p = list;;) {
    const char *bar = std::strchr(p, '|');
    const std::size_t len =
        bar ? static_cast<std::size_t>(bar - p) : std::strlen(p);
    // Equal lengths are required first, so that "FLUX" cannot match the start of a longer word.
    if (len == n &&
        (anyCase ? strncasecmp(p, name, n) : std::strncmp(p, name, n)) == 0)
      return true;
    if (!bar) return false;
    p = bar + 1;
  }
}

}  // namespace

bool in_word_list(const char *list, const char *name) {
  return find_word(list, name, false);
}

const StdColumn *standard_column(const StdTable &table, const char *ttype) {
  for (int i = 0; i < table.ncolumns; ++i)
    if (strcasecmp(table.columns[i].ttype, ttype) == 0) return &table.columns[i];
  // A second pass, so that a standard name anywhere in the table wins over an alias of an earlier
  // column.
  for (int i = 0; i < table.ncolumns; ++i)
    if (find_word(table.columns[i].aliases, ttype, true))
      return &table.columns[i];
  return nullptr;
}

// Unlike column names, keywords must match in letter case.
const StdKeyword *standard_keyword(const StdTable &table, const char *name) {
  for (int i = 0; i < table.nkeywords; ++i)
    if (std::strcmp(table.keywords[i].name, name) == 0) return &table.keywords[i];
  return nullptr;
}

}  // namespace oi
