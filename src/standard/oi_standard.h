// oi_standard.h -- the nine OIFITS tables and the primary header as data:
// for each table its EXTNAME, its keywords and its columns, with what each
// revision of the format requires of them.  The data itself is in
// standard_tables.h; this header declares its shape and how to find in it.
//
// The model reader recognises tables and standard columns from this, the
// editor builds new OI tables from it, keep_channels finds per-channel
// columns with it, the validator takes its format, unit and value rules
// from it, and the revision-1 record layouts (records/layouts.h) are a
// projection of it.  Internal header; never installed.
//
// Readings picked where the published sources disagree:
//  - ARRNAME is mandatory in the data tables of revision 2 (OI_VIS, OI_VIS2,
//    OI_T3) and optional in OI_FLUX, as the paper has it;
//  - VISAMP and VISAMPERR are mandatory in OI_VIS of both revisions;
//  - OI_INSPOL has a mandatory DATE-OBS, and its INSNAME column may have
//    any width (real files write 70A);
//  - TARGET and SPECTYP are 16 characters wide by the standard, and up to
//    32 are accepted (a later revision of the paper allows them);
//  - FRAME accepts 'GEOCENTRIC' and 'SKY' in both revisions ('SKY' is new in
//    revision 2; the validator decides what to make of it in a revision-1
//    file).
#ifndef OIEXCHANGE_OI_STANDARD_H
#define OIEXCHANGE_OI_STANDARD_H

#include <cstddef>

#include "oitypes.h"

namespace oi {

// The number of entries of a table written as an array.
template <class T, std::size_t N>
constexpr int count_of(const T (&)[N]) {
  return static_cast<int>(N);
}

// What a revision of the format asks of a keyword or column.
enum class Need : unsigned char {
  Absent,     // not part of that revision
  Optional,
  Mandatory,
};

// How many elements a column's cell holds.
enum class RepeatRule : unsigned char {
  Fixed,   // `repeat` elements (for a string column: characters)
  Nwave,   // one per channel of the OI_WAVELENGTH the table names
  Nwave2,  // NWAVE x NWAVE, with TDIM = (NWAVE,NWAVE)
  Any,     // any count (a string column of any width); `repeat` is the
           // width a new table is made with
};

// What the standard says of a column's TUNIT.
enum class UnitRule : unsigned char {
  None,      // no unit
  Exact,     // exactly `unit`
  Required,  // some unit, whichever (flux densities, coherent fluxes)
};

struct StdKeyword {
  const char *name;
  oi_value_type type;  // STRING, INTEGER or FLOAT (a FLOAT accepts integers)
  Need rev1, rev2;     // in a revision-1 file, in a revision-2 file
  const char *values;  // accepted values, '|'-separated; null: any
  const char *unit;    // the unit the standard gives its value in, or ""
  const char *comment; // for cards the library makes
};

struct StdColumn {
  const char *ttype;
  char letter;         // TFORM letter
  RepeatRule rule;
  int repeat;          // Fixed: the count (the standard width of a string)
  int widest;          // strings: the widest accepted; else = repeat
  const char *unit;    // Exact: the unit
  UnitRule unitRule;
  Need rev1, rev2;
  const char *aliases; // other names real files use, '|'-separated, or null
  const char *values;  // accepted values of a string column, or null
};

struct StdTable {
  oi_kind kind;
  const char *extname;
  const char *aliases;  // other EXTNAMEs that read as this kind, or null
  int revn1;            // OI_REVN in a revision-1 file; 0: no such table
  int revn2;            // OI_REVN in a revision-2 file
  const char *nameKey;  // the keyword other tables name it by, or null
  const StdKeyword *keywords;
  int nkeywords;
  const StdColumn *columns;
  int ncolumns;
};

// The nine tables, in the order of oi_kind (kind - 1).
int standard_table_count();
const StdTable &standard_table_at(int i);
// The table of a kind, or null for OI_KIND_NONE.
const StdTable *standard_table(oi_kind kind);
// The table whose EXTNAME (or one of its aliases, *pAlias then set) is
// extname, or null.
const StdTable *standard_table(const char *extname, bool *pAlias);
// The keywords of the primary header (revision 2 asks for them).
const StdTable &standard_primary();

// A column of the table by its standard name or an alias, in any letter
// case, or null.
const StdColumn *standard_column(const StdTable &table, const char *ttype);
// A keyword of the table by name, or null.
const StdKeyword *standard_keyword(const StdTable &table, const char *name);

// The need that applies in a file of the given revision (1 or 2).
inline Need need_in(Need rev1, Need rev2, int revision) {
  return revision >= 2 ? rev2 : rev1;
}

// True when name is one of the '|'-separated words of list (exact match).
bool in_word_list(const char *list, const char *name);

}  // namespace oi

#endif  // OIEXCHANGE_OI_STANDARD_H
