// standard_tables.h -- the contents of the OIFITS tables, revisions 1 and
// 2, as constant data: the one place where the standard's names, formats,
// units and needs are written.
//
// Revision 1 defines OI_TARGET, OI_ARRAY, OI_WAVELENGTH, OI_VIS, OI_VIS2 and
// OI_T3 (all OI_REVN = 1).  Revision 2 brings them to OI_REVN = 2, adds
// columns and keywords to them, and adds OI_FLUX, OI_CORR and OI_INSPOL
// (each at OI_REVN = 1).  oi_standard.h says which readings were picked
// where sources disagree.
//
// Most code reads the tables through the functions of oi_standard.h.  The
// data is a header so that what must agree with it at compile time can
// look at it there: the revision-1 record layouts (records/layouts.h) are
// projected from it by constexpr code.  Internal header; never installed.
#ifndef OIEXCHANGE_STANDARD_TABLES_H
#define OIEXCHANGE_STANDARD_TABLES_H

#include "standard/oi_standard.h"

namespace oi {

// The entries of the tables, named for the table they belong to; read them
// through kStandardTables.
namespace standard_data {

inline constexpr Need A = Need::Absent;
inline constexpr Need O = Need::Optional;
inline constexpr Need M = Need::Mandatory;

inline constexpr RepeatRule F = RepeatRule::Fixed;
inline constexpr RepeatRule W = RepeatRule::Nwave;

inline constexpr UnitRule NU = UnitRule::None;
inline constexpr UnitRule EU = UnitRule::Exact;
inline constexpr UnitRule RU = UnitRule::Required;

inline constexpr oi_value_type S = OI_VALUE_STRING;
inline constexpr oi_value_type I = OI_VALUE_INTEGER;
inline constexpr oi_value_type R = OI_VALUE_FLOAT;

inline constexpr const char kRevn[] = "Revision number of the table definition";
inline constexpr const char kVelTyp[] = "LSR|HELIOCEN|BARYCENT|GEOCENTR|TOPOCENT";
inline constexpr const char kFovType[] = "FWHM|RADIUS";

// A fixed column of one element, standard unit.
#define COL1(name, letter, unit, r1, r2) \
  {name, letter, F, 1, 1, unit, *unit ? EU : NU, r1, r2, nullptr, nullptr}
// A per-channel column.
#define COLW(name, letter, unit, r1, r2) \
  {name, letter, W, 0, 0, unit, *unit ? EU : NU, r1, r2, nullptr, nullptr}
// A string column of a standard width.
#define COLA(name, width, widest, r1, r2, values) \
  {name, 'A', F, width, widest, "", NU, r1, r2, nullptr, values}

inline constexpr StdKeyword kTargetKeys[] = {
    {"OI_REVN", I, M, M, nullptr, "", kRevn},
};
inline constexpr StdColumn kTargetCols[] = {
    COL1("TARGET_ID", 'I', "", M, M),
    COLA("TARGET", 16, 32, M, M, nullptr),
    COL1("RAEP0", 'D', "deg", M, M),
    COL1("DECEP0", 'D', "deg", M, M),
    COL1("EQUINOX", 'E', "yr", M, M),
    COL1("RA_ERR", 'D', "deg", M, M),
    COL1("DEC_ERR", 'D', "deg", M, M),
    COL1("SYSVEL", 'D', "m/s", M, M),
    COLA("VELTYP", 8, 8, M, M, kVelTyp),
    COLA("VELDEF", 8, 8, M, M, "RADIO|OPTICAL"),
    COL1("PMRA", 'D', "deg/yr", M, M),
    COL1("PMDEC", 'D', "deg/yr", M, M),
    COL1("PMRA_ERR", 'D', "deg/yr", M, M),
    COL1("PMDEC_ERR", 'D', "deg/yr", M, M),
    COL1("PARALLAX", 'E', "deg", M, M),
    COL1("PARA_ERR", 'E', "deg", M, M),
    COLA("SPECTYP", 16, 32, M, M, nullptr),
    COLA("CATEGORY", 3, 3, A, O, "CAL|SCI"),
};

inline constexpr StdKeyword kArrayKeys[] = {
    {"OI_REVN", I, M, M, nullptr, "", kRevn},
    {"ARRNAME", S, M, M, nullptr, "", "Array name"},
    {"FRAME", S, M, M, "GEOCENTRIC|SKY", "", "Coordinate frame"},
    {"ARRAYX", R, M, M, nullptr, "m", "Array centre x coordinate"},
    {"ARRAYY", R, M, M, nullptr, "m", "Array centre y coordinate"},
    {"ARRAYZ", R, M, M, nullptr, "m", "Array centre z coordinate"},
};
inline constexpr StdColumn kArrayCols[] = {
    COLA("TEL_NAME", 16, 16, M, M, nullptr),
    COLA("STA_NAME", 16, 16, M, M, nullptr),
    COL1("STA_INDEX", 'I', "", M, M),
    COL1("DIAMETER", 'E', "m", M, M),
    {"STAXYZ", 'D', F, 3, 3, "m", EU, M, M, nullptr, nullptr},
    COL1("FOV", 'D', "arcsec", A, O),
    COLA("FOVTYPE", 6, 6, A, O, kFovType),
};

inline constexpr StdKeyword kWavelengthKeys[] = {
    {"OI_REVN", I, M, M, nullptr, "", kRevn},
    {"INSNAME", S, M, M, nullptr, "", "Instrument name"},
};
inline constexpr StdColumn kWavelengthCols[] = {
    COL1("EFF_WAVE", 'E', "m", M, M),
    COL1("EFF_BAND", 'E', "m", M, M),
};

// The keywords the three interferometric data tables share.
#define DATA_KEYS                                                        \
  {"OI_REVN", I, M, M, nullptr, "", kRevn},                              \
      {"DATE-OBS", S, M, M, nullptr, "", "UTC start date of observations"}, \
      {"ARRNAME", S, O, M, nullptr, "", "Array name"},                   \
      {"INSNAME", S, M, M, nullptr, "", "Instrument name"},              \
      {"CORRNAME", S, A, O, nullptr, "", "Correlation table name"}

#define TIME_COLS                                                      \
  COL1("TARGET_ID", 'I', "", M, M), COL1("TIME", 'D', "s", M, M),      \
      COL1("MJD", 'D', "day", M, M), COL1("INT_TIME", 'D', "s", M, M)

inline constexpr StdKeyword kVisKeys[] = {
    DATA_KEYS,
    {"AMPTYP", S, A, O, "absolute|differential|correlated flux", "",
     "Amplitude type"},
    {"PHITYP", S, A, O, "absolute|differential", "", "Phase type"},
    {"AMPORDER", I, A, O, nullptr, "", "Polynomial order of differential amplitude"},
    {"PHIORDER", I, A, O, nullptr, "", "Polynomial order of differential phase"},
};
inline constexpr StdColumn kVisCols[] = {
    TIME_COLS,
    // VISAMP carries a unit only when AMPTYP says it is a correlated flux;
    // that rule lives in the validator.
    COLW("VISAMP", 'D', "", M, M),
    COLW("VISAMPERR", 'D', "", M, M),
    COL1("CORRINDX_VISAMP", 'J', "", A, O),
    COLW("VISPHI", 'D', "deg", M, M),
    COLW("VISPHIERR", 'D', "deg", M, M),
    COL1("CORRINDX_VISPHI", 'J', "", A, O),
    {"VISREFMAP", 'L', RepeatRule::Nwave2, 0, 0, "", NU, A, O, nullptr, nullptr},
    {"RVIS", 'D', W, 0, 0, "", RU, A, O, nullptr, nullptr},
    {"RVISERR", 'D', W, 0, 0, "", RU, A, O, nullptr, nullptr},
    {"IVIS", 'D', W, 0, 0, "", RU, A, O, nullptr, nullptr},
    {"IVISERR", 'D', W, 0, 0, "", RU, A, O, nullptr, nullptr},
    COL1("CORRINDX_RVIS", 'J', "", A, O),
    COL1("CORRINDX_IVIS", 'J', "", A, O),
    COL1("UCOORD", 'D', "m", M, M),
    COL1("VCOORD", 'D', "m", M, M),
    {"STA_INDEX", 'I', F, 2, 2, "", NU, M, M, nullptr, nullptr},
    COLW("FLAG", 'L', "", M, M),
};

inline constexpr StdKeyword kVis2Keys[] = {DATA_KEYS};
inline constexpr StdColumn kVis2Cols[] = {
    TIME_COLS,
    COLW("VIS2DATA", 'D', "", M, M),
    COLW("VIS2ERR", 'D', "", M, M),
    COL1("CORRINDX_VIS2DATA", 'J', "", A, O),
    COL1("UCOORD", 'D', "m", M, M),
    COL1("VCOORD", 'D', "m", M, M),
    {"STA_INDEX", 'I', F, 2, 2, "", NU, M, M, nullptr, nullptr},
    COLW("FLAG", 'L', "", M, M),
};

inline constexpr StdKeyword kT3Keys[] = {DATA_KEYS};
inline constexpr StdColumn kT3Cols[] = {
    TIME_COLS,
    COLW("T3AMP", 'D', "", M, M),
    COLW("T3AMPERR", 'D', "", M, M),
    COL1("CORRINDX_T3AMP", 'J', "", A, O),
    COLW("T3PHI", 'D', "deg", M, M),
    COLW("T3PHIERR", 'D', "deg", M, M),
    COL1("CORRINDX_T3PHI", 'J', "", A, O),
    COL1("U1COORD", 'D', "m", M, M),
    COL1("V1COORD", 'D', "m", M, M),
    COL1("U2COORD", 'D', "m", M, M),
    COL1("V2COORD", 'D', "m", M, M),
    {"STA_INDEX", 'I', F, 3, 3, "", NU, M, M, nullptr, nullptr},
    COLW("FLAG", 'L', "", M, M),
};

// The tables new in revision 2 do not exist in a revision-1 file: their
// revision-1 needs are Absent throughout.
inline constexpr StdKeyword kFluxKeys[] = {
    {"OI_REVN", I, A, M, nullptr, "", kRevn},
    {"DATE-OBS", S, A, M, nullptr, "", "UTC start date of observations"},
    {"INSNAME", S, A, M, nullptr, "", "Instrument name"},
    {"CALSTAT", S, A, M, "C|U", "", "Calibration status"},
    {"ARRNAME", S, A, O, nullptr, "", "Array name"},
    {"CORRNAME", S, A, O, nullptr, "", "Correlation table name"},
    {"FOV", R, A, O, nullptr, "arcsec", "Field of view"},
    {"FOVTYPE", S, A, O, kFovType, "", "Field of view definition"},
};
inline constexpr StdColumn kFluxCols[] = {
    COL1("TARGET_ID", 'I', "", A, M),
    COL1("MJD", 'D', "day", A, M),
    COL1("INT_TIME", 'D', "s", A, M),
    // Real files (and the draft of the standard) call it FLUX.
    {"FLUXDATA", 'D', W, 0, 0, "", RU, A, M, "FLUX", nullptr},
    {"FLUXERR", 'D', W, 0, 0, "", RU, A, M, nullptr, nullptr},
    COL1("CORRINDX_FLUXDATA", 'J', "", A, O),
    COL1("STA_INDEX", 'I', "", A, O),
    COLW("FLAG", 'L', "", A, M),
};

inline constexpr StdKeyword kCorrKeys[] = {
    {"OI_REVN", I, A, M, nullptr, "", kRevn},
    {"CORRNAME", S, A, M, nullptr, "", "Correlation table name"},
    {"NDATA", I, A, M, nullptr, "", "Number of correlated data"},
};
inline constexpr StdColumn kCorrCols[] = {
    COL1("IINDX", 'J', "", A, M),
    COL1("JINDX", 'J', "", A, M),
    COL1("CORR", 'D', "", A, M),
};

inline constexpr StdKeyword kInspolKeys[] = {
    {"OI_REVN", I, A, M, nullptr, "", kRevn},
    {"DATE-OBS", S, A, M, nullptr, "", "UTC start date of observations"},
    {"NPOL", I, A, M, nullptr, "", "Number of polarisation types"},
    {"ARRNAME", S, A, M, nullptr, "", "Array name"},
    {"ORIENT", S, A, M, "NORTH|LABORATORY", "", "Orientation of the Jones matrix"},
    {"MODEL", S, A, M, nullptr, "", "Model used to derive the Jones matrix"},
};
inline constexpr StdColumn kInspolCols[] = {
    COL1("TARGET_ID", 'I', "", A, M),
    {"INSNAME", 'A', RepeatRule::Any, 70, 0, "", NU, A, M, nullptr, nullptr},
    COL1("MJD_OBS", 'D', "day", A, M),
    COL1("MJD_END", 'D', "day", A, M),
    COLW("JXX", 'C', "", A, M),
    COLW("JYY", 'C', "", A, M),
    COLW("JXY", 'C', "", A, M),
    COLW("JYX", 'C', "", A, M),
    COL1("STA_INDEX", 'I', "", A, M),
};

inline constexpr StdKeyword kPrimaryKeys[] = {
    {"ORIGIN", S, A, M, nullptr, "", "Institution responsible for creating the file"},
    {"DATE", S, A, M, nullptr, "", "Date the file was written"},
    {"DATE-OBS", S, A, M, nullptr, "", "Start date of observation"},
    {"CONTENT", S, A, M, "OIFITS2", "", "Standard used for this file"},
    {"TELESCOP", S, A, M, nullptr, "", "Telescope, or MULTI"},
    {"INSTRUME", S, A, M, nullptr, "", "Instrument, or MULTI"},
    {"OBSERVER", S, A, M, nullptr, "", "Observer, or MULTI"},
    {"OBJECT", S, A, M, nullptr, "", "Object, or MULTI"},
    {"INSMODE", S, A, M, nullptr, "", "Instrument mode, or MULTI"},
    {"AUTHOR", S, A, O, nullptr, "", nullptr},
    {"REFERENC", S, A, O, nullptr, "", nullptr},
    {"PROG_ID", S, A, O, nullptr, "", nullptr},
    {"PROCSOFT", S, A, O, nullptr, "", nullptr},
    {"OBSTECH", S, A, O, nullptr, "", nullptr},
    {"RA", R, A, O, nullptr, "deg", nullptr},
    {"DEC", R, A, O, nullptr, "deg", nullptr},
    {"EQUINOX", R, A, O, nullptr, "yr", nullptr},
    {"RADECSYS", S, A, O, nullptr, "", nullptr},
    {"SPECSYS", S, A, O, nullptr, "", nullptr},
    {"TEXPTIME", R, A, O, nullptr, "s", nullptr},
    {"MJD-OBS", R, A, O, nullptr, "day", nullptr},
    {"MJD-END", R, A, O, nullptr, "day", nullptr},
    {"BASE_MIN", R, A, O, nullptr, "m", nullptr},
    {"BASE_MAX", R, A, O, nullptr, "m", nullptr},
    {"WAVELMIN", R, A, O, nullptr, "nm", nullptr},
    {"WAVELMAX", R, A, O, nullptr, "nm", nullptr},
    {"NUM_CHAN", I, A, O, nullptr, "", nullptr},
    {"SPEC_RES", R, A, O, nullptr, "", nullptr},
    {"VIS2ERR", R, A, O, nullptr, "", nullptr},
    {"VISPHERR", R, A, O, nullptr, "deg", nullptr},
    {"T3PHIERR", R, A, O, nullptr, "deg", nullptr},
};

#undef COL1
#undef COLW
#undef COLA
#undef DATA_KEYS
#undef TIME_COLS

}  // namespace standard_data

#define ENTRY(keys, cols)                                                 \
  standard_data::keys, count_of(standard_data::keys), standard_data::cols, \
      count_of(standard_data::cols)

// The nine tables, in the order of oi_kind (kind - 1).
inline constexpr StdTable kStandardTables[] = {
    {OI_KIND_TARGET, "OI_TARGET", nullptr, 1, 2, nullptr,
     ENTRY(kTargetKeys, kTargetCols)},
    {OI_KIND_ARRAY, "OI_ARRAY", nullptr, 1, 2, "ARRNAME",
     ENTRY(kArrayKeys, kArrayCols)},
    {OI_KIND_WAVELENGTH, "OI_WAVELENGTH", nullptr, 1, 2, "INSNAME",
     ENTRY(kWavelengthKeys, kWavelengthCols)},
    {OI_KIND_VIS, "OI_VIS", nullptr, 1, 2, nullptr, ENTRY(kVisKeys, kVisCols)},
    {OI_KIND_VIS2, "OI_VIS2", nullptr, 1, 2, nullptr,
     ENTRY(kVis2Keys, kVis2Cols)},
    {OI_KIND_T3, "OI_T3", nullptr, 1, 2, nullptr, ENTRY(kT3Keys, kT3Cols)},
    // OI_SPECTRUM is the draft name of OI_FLUX.
    {OI_KIND_FLUX, "OI_FLUX", "OI_SPECTRUM", 0, 1, nullptr,
     ENTRY(kFluxKeys, kFluxCols)},
    {OI_KIND_CORR, "OI_CORR", nullptr, 0, 1, "CORRNAME",
     ENTRY(kCorrKeys, kCorrCols)},
    {OI_KIND_INSPOL, "OI_INSPOL", nullptr, 0, 1, nullptr,
     ENTRY(kInspolKeys, kInspolCols)},
};

// The keywords of the primary header (revision 2 asks for them).
inline constexpr StdTable kStandardPrimary = {
    OI_KIND_NONE, "", nullptr, 0, 0, nullptr, standard_data::kPrimaryKeys,
    count_of(standard_data::kPrimaryKeys), nullptr, 0};

#undef ENTRY

static_assert(count_of(kStandardTables) == OI_KIND_INSPOL,
              "a table for each kind of OI table");

// The table of a kind, at compile time (kind from OI_KIND_TARGET to
// OI_KIND_INSPOL).
constexpr const StdTable &standard_table_of(oi_kind kind) {
  return kStandardTables[static_cast<int>(kind) - 1];
}

// kStandardTables is in the order of oi_kind.
constexpr bool tables_in_kind_order() {
  for (int i = 0; i < count_of(kStandardTables); ++i)
    if (kStandardTables[i].kind != static_cast<oi_kind>(i + 1)) return false;
  return true;
}
static_assert(tables_in_kind_order(), "the tables in the order of oi_kind");

}  // namespace oi

#endif  // OIEXCHANGE_STANDARD_TABLES_H
