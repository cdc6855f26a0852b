// validate_rules.h -- the validator's rules: one table, from which the
// code (the Rule enumeration, the run order, the check each rule belongs
// to), oix check --list-rules and the documentation page docs/rules.md are
// all made.  Internal; never installed.
//
// Each entry is
//   X(ID, DEFAULT, LENIENT, REVISIONS, CHECK, BASIS, TEXT, WHY)
// ID        the stable id, also the enumerator Rule::ID;
// DEFAULT   the severity of the default profile: NOTE, WARNING,
//           NOT_OIFITS or NOT_FITS (the strict profile raises a WARNING
//           to NOT_OIFITS);
// LENIENT   the severity of the lenient profile;
// REVISIONS R1, R2 or R12: the revisions the rule applies to;
// CHECK     the function that looks for breaches of it, shared by the
//           rules one walk of the file finds (validate_internal.h);
// BASIS     the clause or table of the standard (the OIFITS papers, FITS
//           4.0) that the rule and its severity rest on;
// TEXT      one line: what the rule asks;
// WHY       what exactly is checked, and why.
// Rules are run, and reported, in this order.
//
// A rule is NOT_OIFITS (NOT_FITS for the FITS structure) only where its
// clause says shall, must or mandatory, or lists the values allowed, or
// where the file cannot hold its data otherwise; what the standard says
// should, what this validator reads into it and the plausibility checks
// (normalised amplitudes, value ranges, orders) are warnings.
#ifndef OIEXCHANGE_VALIDATE_RULES_H
#define OIEXCHANGE_VALIDATE_RULES_H

// clang-format off
#define OI_VALIDATOR_RULES(X)                                                  \
  /* ---- The six checks of oicheck.h, on the file's revision-1 view ---- */   \
  X(TARGET_NAME_UNIQUE, WARNING, WARNING, R12, check_six,                      \
    "No clause: OIFITS 2 paper, table 3 (the same in the OIFITS 1 paper) "     \
    "asks no unique TARGET; a need of software that matches targets by name",  \
    "No two rows of OI_TARGET have the same TARGET name",                      \
    "check_unique_targets. Data refer to targets by number, so two numbers "   \
    "with one name are legal, but software that matches targets by name "      \
    "(merging files, looking a target up in a catalogue) takes them for one "  \
    "target or refuses the file. Each row after the first of a name is a "     \
    "breach.")                                                                 \
  X(TARGET_PRESENT, NOT_OIFITS, NOT_OIFITS, R12, check_six,                    \
    "OIFITS 2 paper, tables 6 to 8: TARGET_ID is the number of a row of "      \
    "OI_TARGET (table 3); the data cannot be used otherwise",                  \
    "Every TARGET_ID of OI_VIS, OI_VIS2 and OI_T3 is a target of OI_TARGET",   \
    "check_targets_present. A row whose target number OI_TARGET does not "     \
    "hold has no position, name or category: its data cannot be used. "        \
    "REV2_TARGET_PRESENT checks OI_FLUX and OI_INSPOL.")                       \
  X(STATION_PRESENT, NOT_OIFITS, NOT_OIFITS, R12, check_six,                   \
    "OIFITS 2 paper, tables 6 to 8: STA_INDEX numbers stations of the "        \
    "OI_ARRAY that ARRNAME names (table 4); the data cannot be used "          \
    "otherwise",                                                               \
    "Every STA_INDEX of OI_VIS, OI_VIS2 and OI_T3 is a station of the "        \
    "OI_ARRAY that the table's ARRNAME names",                                 \
    "check_elements_present. Baselines and triangles are made of stations; "   \
    "a station number the array lacks has no position or telescope. When "     \
    "ARRNAME names no OI_ARRAY of the file, every station of the table is a "  \
    "breach; a table without ARRNAME (revision 1) is not checked. "            \
    "REV2_STATION_PRESENT checks OI_FLUX and OI_INSPOL.")                      \
  X(ERROR_NEGATIVE, NOT_OIFITS, NOT_OIFITS, R12, check_six,                    \
    "OIFITS 2 paper, tables 6 to 8: the ...ERR columns are errors of the "     \
    "values, which no negative number is; the file cannot hold an error bar "  \
    "so",                                                                      \
    "No unflagged error of OI_VIS, OI_VIS2 or OI_T3 is negative",              \
    "check_flagging. VISAMPERR, VISPHIERR, VIS2ERR, T3AMPERR and T3PHIERR "    \
    "are standard deviations; a negative one is no error bar at all, a "       \
    "fault of the pipeline that a fit would take as a weight. Flagged "        \
    "channels may hold anything. REV2_ERROR_NEGATIVE checks the error "        \
    "columns revision 2 added.")                                               \
  X(T3AMP_NORMALISED, WARNING, NOTE, R12, check_six,                           \
    "No clause: OIFITS 2 paper, table 8 (and the OIFITS 1 paper) bounds no "   \
    "T3AMP; a plausibility check",                                             \
    "No unflagged T3AMP exceeds 1 by more than its error",                     \
    "check_t3amp. A triple amplitude is a product of three normalised "        \
    "visibility amplitudes, at most 1; one above 1 by more than T3AMPERR is "  \
    "most likely not normalised (a triple product of fluxes). No revision "    \
    "of the standard bounds T3AMP, and noisy data exceed 1 by one error "      \
    "routinely, so this is a warning, as VISIBILITY_NORMALISED is (the "       \
    "exported check_t3amp keeps its own level, not OIFITS); strict makes it "  \
    "a breach.")                                                               \
  X(WAVELENGTH_ORDER, WARNING, WARNING, R12, check_six,                        \
    "No clause: OIFITS 2 paper, table 5 orders no channels; a plausibility "   \
    "check",                                                                   \
    "EFF_WAVE ascends through the channels of each OI_WAVELENGTH",             \
    "check_waveorder. The standard orders nothing, but much software "         \
    "assumes ascending wavelengths (interpolating, plotting spectra); some "   \
    "spectrographs write them descending, so this stays a warning. Each "      \
    "channel out of step with a neighbour is a breach.")                       \
  /* ---- The primary header ---- */                                           \
  X(PRIMARY_CONTENT, NOT_OIFITS, WARNING, R2, check_primary,                   \
    "OIFITS 2 paper, table 2: CONTENT = 'OIFITS2' is mandatory",               \
    "The primary header of a revision-2 file says CONTENT = 'OIFITS2'",        \
    "Readers tell the revision of a file from CONTENT; a file with "           \
    "revision-2 tables (OI_REVN = 2) must say so in its primary header.")      \
  X(PRIMARY_KEYWORD, NOT_OIFITS, WARNING, R2, check_primary,                   \
    "OIFITS 2 paper, table 2: the mandatory keywords of the primary header",   \
    "The primary header of a revision-2 file has every mandatory keyword, "    \
    "with a text value",                                                       \
    "Revision 2 requires ORIGIN, DATE, DATE-OBS, CONTENT, TELESCOP, "          \
    "INSTRUME, OBSERVER, OBJECT and INSMODE, so that archives can index a "    \
    "file from its first header alone. A keyword that is missing, or holds "   \
    "no text, is a breach. A value of the wrong type of a keyword that FITS "  \
    "types itself (ORIGIN, TELESCOP, INSTRUME, OBSERVER, OBJECT) is "          \
    "FITS_KEYWORD_TYPE, and DATE and DATE-OBS are held to DATE_FORMAT.")       \
  X(PRIMARY_MULTI, WARNING, NOTE, R2, check_primary,                           \
    "OIFITS 2 paper, table 2 gives 'MULTI' for a file of several; which "      \
    "tables make a file one of several is this validator's reading, so a "     \
    "warning",                                                                 \
    "TELESCOP and OBJECT are 'MULTI' in a file of several arrays or targets",  \
    "A primary keyword describes the whole file; with several arrays "         \
    "(OI_ARRAY tables) TELESCOP, and with several targets (OI_TARGET rows) "   \
    "OBJECT, must be 'MULTI' rather than name one of them. Two OI_ARRAY "      \
    "tables may still describe one facility, so the count of tables only "     \
    "suggests it: a warning. INSTRUME and INSMODE are not checked: several "   \
    "INSNAMEs are often the set-ups of one instrument.")                       \
  /* ---- Which tables a file holds ---- */                                    \
  X(TARGET_TABLE_COUNT, NOT_OIFITS, NOT_OIFITS, R12, check_tables,             \
    "OIFITS 2 paper, table 3 (and the OIFITS 1 paper): one OI_TARGET, "        \
    "mandatory in every file",                                                 \
    "The file has exactly one OI_TARGET table",                                \
    "Every data table refers to targets by number in the one OI_TARGET; "      \
    "without it no data can be used, and with two the numbers are "            \
    "ambiguous. Files that hold only OI_CORR or OI_INSPOL tables break this "  \
    "too.")                                                                    \
  X(WAVELENGTH_TABLE_MISSING, NOT_OIFITS, NOT_OIFITS, R12, check_tables,       \
    "OIFITS 2 paper, table 5: OI_WAVELENGTH is mandatory, one or more",        \
    "The file has at least one OI_WAVELENGTH table",                           \
    "Every data table names its spectral channels through INSNAME; a file "    \
    "without OI_WAVELENGTH has data of unknown wavelength.")                   \
  X(DATA_TABLE_MISSING, NOT_OIFITS, NOT_OIFITS, R12, check_tables,             \
    "OIFITS 2 paper, tables 6 to 9 (and the OIFITS 1 paper): at least one "    \
    "data table is mandatory",                                                 \
    "The file has at least one data table (OI_VIS, OI_VIS2, OI_T3, and in "    \
    "revision 2 OI_FLUX)",                                                     \
    "A file without data is not an exchange of interferometric data.")         \
  X(ARRAY_TABLE_MISSING, NOT_OIFITS, WARNING, R2, check_tables,                \
    "OIFITS 2 paper, table 4: OI_ARRAY is mandatory in revision 2",            \
    "A revision-2 file has at least one OI_ARRAY table",                       \
    "Revision 2 makes ARRNAME mandatory in the data tables, so the array "     \
    "they name must be in the file.")                                          \
  X(TABLE_NOT_IN_REVISION, NOT_OIFITS, WARNING, R1, check_tables,              \
    "OIFITS 1 paper: the names OI_* are the standard's, and revision 1 "       \
    "defines no OI_FLUX, OI_CORR or OI_INSPOL",                                \
    "A revision-1 file has no OI_FLUX, OI_CORR or OI_INSPOL table",            \
    "These tables are defined by revision 2 only; a file that holds them "     \
    "while it says it is revision 1 (no CONTENT = 'OIFITS2', classic tables "  \
    "at OI_REVN = 1) is read by revision-1 software without them.")            \
  X(TABLE_REVISION, NOT_OIFITS, WARNING, R12, check_tables,                    \
    "OIFITS 2 paper, tables 3 to 11: the OI_REVN each table must have (the "   \
    "OIFITS 1 paper: 1)",                                                      \
    "Each OI table's OI_REVN is that of the file's revision",                  \
    "OI_REVN = 1 for every table of a revision-1 file; in revision 2, "        \
    "OI_REVN = 2 for the six classic tables and 1 for OI_FLUX, OI_CORR and "   \
    "OI_INSPOL. Readers choose the columns they expect from it. A table "      \
    "without OI_REVN is REVN_MISSING, a classic table at 1 in a file that "    \
    "says 'OIFITS2' is OIFITS2_REVN1.")                                        \
  X(UNKNOWN_OI_TABLE, WARNING, NOTE, R12, check_tables,                        \
    "The OIFITS papers keep the names OI_* for the standard's tables but "     \
    "require nothing of a file that uses one otherwise: a warning",            \
    "Every table whose EXTNAME begins with OI_ is one of the standard's",      \
    "Names beginning with OI_ are reserved for the standard's tables; other "  \
    "tables are free to use any other name. The standard's own tables are "    \
    "read as ever beside such a table.")                                       \
  X(NON_OI_HDU, NOTE, NOTE, R12, check_tables,                                 \
    "The OIFITS papers allow other HDUs beside the OI tables",                 \
    "HDUs other than OI tables are listed",                                    \
    "Images, image-reconstruction parameters and other tables may ride "       \
    "along with the OI tables; the standard allows them. Listed for "          \
    "information.")                                                            \
  /* ---- Keywords of the OI tables ---- */                                    \
  X(KEYWORD_MISSING, NOT_OIFITS, WARNING, R12, check_keywords,                 \
    "OIFITS 2 paper, tables 3 to 11: the keywords marked mandatory (the "      \
    "OIFITS 1 paper for revision 1)",                                          \
    "Every mandatory keyword of an OI table is present",                       \
    "Each table's keywords (ARRNAME, FRAME and the array centre of "           \
    "OI_ARRAY, INSNAME, DATE-OBS of the data tables, ARRNAME in revision-2 "   \
    "data tables, CALSTAT, NDATA, NPOL, ORIENT, MODEL, ...) as the standard "  \
    "lists them for the file's revision. OI_REVN is REVN_MISSING.")            \
  X(KEYWORD_TYPE, NOT_OIFITS, WARNING, R12, check_keywords,                    \
    "OIFITS 2 paper, tables 3 to 11: the format of each keyword",              \
    "Each standard keyword of an OI table has a value of its type",            \
    "A name is a string, OI_REVN, NDATA, NPOL, AMPORDER and PHIORDER "         \
    "integers, ARRAYX/Y/Z and FOV numbers; readers that ask for the type "     \
    "fail otherwise. A value that is no FITS value at all is "                 \
    "KEYWORD_VALUE_INVALID, a DATE-OBS that is no date DATE_FORMAT.")          \
  X(KEYWORD_VALUE, NOT_OIFITS, WARNING, R12, check_keywords,                   \
    "OIFITS 2 paper, tables 4, 6, 9 and 11 list the values of FRAME, "         \
    "AMPTYP, PHITYP, CALSTAT, FOVTYPE and ORIENT; the naming keywords name "   \
    "their tables",                                                            \
    "FRAME, CALSTAT, AMPTYP, PHITYP, ORIENT and FOVTYPE have an accepted "     \
    "value, and names are not empty",                                          \
    "FRAME 'GEOCENTRIC' (revision 2 also 'SKY'); CALSTAT 'C' or 'U'; AMPTYP "  \
    "'absolute', 'differential' or 'correlated flux'; PHITYP 'absolute' or "   \
    "'differential'; ORIENT 'NORTH' or 'LABORATORY'; FOVTYPE 'FWHM' or "       \
    "'RADIUS'. These words decide how the data are read. ARRNAME, INSNAME "    \
    "and CORRNAME of the tables they name are not empty.")                     \
  /* ---- Columns of the OI tables ---- */                                     \
  X(COLUMN_MISSING, NOT_OIFITS, WARNING, R12, check_columns,                   \
    "OIFITS 2 paper, tables 3 to 11: the columns marked mandatory (the "       \
    "OIFITS 1 paper for revision 1)",                                          \
    "Every mandatory column of an OI table is present",                        \
    "The columns the standard requires of each table in the file's "           \
    "revision, found by name in any letter case (FLUX for FLUXDATA is "        \
    "FLUX_COLUMN_NAME).")                                                      \
  X(COLUMN_FORMAT, NOT_OIFITS, WARNING, R12, check_columns,                    \
    "OIFITS 2 paper, tables 3 to 11: the format of each column",               \
    "Each standard column has its type and repeat count, and strings are no "  \
    "wider than allowed",                                                      \
    "The TFORM letter as defined (I, J, E, D, L, C, A) and the count of a "    \
    "fixed column (STA_INDEX 2 or 3, STAXYZ 3, one for the rest). Strings "    \
    "narrower than the standard width are STRING_NARROW; wider is a breach, "  \
    "but TARGET and SPECTYP may hold 32 characters. Per-channel counts are "   \
    "CHANNEL_COUNT.")                                                          \
  X(CHANNEL_COUNT, NOT_OIFITS, NOT_OIFITS, R12, check_columns,                 \
    "OIFITS 2 paper, tables 6 to 9 and 11: NWAVE values a row, NWAVE of the "  \
    "OI_WAVELENGTH the table names",                                           \
    "Each per-channel column holds NWAVE values of the OI_WAVELENGTH its "     \
    "table names",                                                             \
    "VISAMP, VIS2DATA, T3PHI, FLUXDATA, FLAG, the Jones matrices of "          \
    "OI_INSPOL and the other per-channel columns have one value per channel "  \
    "of the table's INSNAME; VISREFMAP has NWAVE x NWAVE, with TDIM = "        \
    "'(NWAVE,NWAVE)'. Otherwise channels cannot be matched to wavelengths. "   \
    "A table whose INSNAME resolves nowhere is INSNAME_REFERENCE.")            \
  X(COLUMN_UNIT, WARNING, NOTE, R12, check_columns,                            \
    "OIFITS 2 paper, tables 3 to 11 fix each unit; FITS 4.0, section 7.3.2 "   \
    "makes TUNITn optional, and the data are in the fixed unit whatever it "   \
    "says: a warning",                                                         \
    "Each standard column with a defined unit has that TUNIT",                 \
    "deg, m, s, day, yr, m/s, deg/yr, arcsec as the standard defines them. "   \
    "The FITS names of the same unit are accepted (d for day, a for yr); a "   \
    "missing unit or another spelling (sec, year, DEGREES) is a warning: "     \
    "the meaning is clear to a person, not to software that converts units.")  \
  X(UNIT_REQUIRED, NOT_OIFITS, WARNING, R2, check_columns,                     \
    "OIFITS 2 paper, tables 6 and 9: RVIS, IVIS, FLUXDATA, their errors and "  \
    "a correlated-flux VISAMP must give their unit",                           \
    "RVIS, IVIS, FLUXDATA and their errors have a unit, and VISAMP too when "  \
    "AMPTYP is 'correlated flux'",                                             \
    "These values are in units the file chooses (Jy, photons, ...); without "  \
    "TUNIT they cannot be interpreted.")                                       \
  X(UNKNOWN_COLUMN, NOTE, NOTE, R12, check_columns,                            \
    "The OIFITS papers allow extra columns in every table",                    \
    "Columns that no standard defines are listed",                             \
    "The standard allows extra columns in every table (VISDATA, OPD_DISP, "    \
    "...); they are listed for information. A revision-2 column in a "         \
    "revision-1 file is listed too.")                                          \
  X(COLUMN_VALUE, NOT_OIFITS, WARNING, R12, check_columns,                     \
    "OIFITS 2 paper, tables 3 and 4 list the values of VELTYP, VELDEF, "       \
    "CATEGORY and FOVTYPE, and no others",                                     \
    "VELTYP, VELDEF, CATEGORY and FOVTYPE cells have an accepted value",       \
    "VELTYP 'LSR', 'HELIOCEN', 'BARYCENT', 'GEOCENTR' or 'TOPOCENT'; VELDEF "  \
    "'RADIO' or 'OPTICAL'; CATEGORY 'CAL' or 'SCI'; FOVTYPE 'FWHM' or "        \
    "'RADIUS'. Software switches on these words. A list of the standard's "    \
    "tables is a must, however usable the rest of the row: VELTYP "            \
    "'UNKNOWN', which major pipelines write when they know no frame, is "      \
    "none of the five, and leaves SYSVEL in no frame that software could "     \
    "convert from, so it breaks the standard as any other word would. Only "   \
    "a person who knows the frame can repair it; lenient lets it pass as a "   \
    "warning.")                                                                \
  /* ---- Names and numbers that link the tables ---- */                       \
  X(ARRNAME_REFERENCE, NOT_OIFITS, NOT_OIFITS, R12, check_names,               \
    "OIFITS 2 paper, tables 6 to 9 and 11: ARRNAME names an OI_ARRAY of the "  \
    "file (table 4); the stations cannot be used otherwise",                   \
    "The ARRNAME of a data table or OI_INSPOL names an OI_ARRAY",              \
    "Tables are linked by name, never by EXTVER: a name that no OI_ARRAY "     \
    "has leaves the stations of the table unknown. In revision 1 ARRNAME is "  \
    "optional; when present it must resolve.")                                 \
  X(INSNAME_REFERENCE, NOT_OIFITS, NOT_OIFITS, R12, check_names,               \
    "OIFITS 2 paper, tables 6 to 9 and 11: INSNAME names an OI_WAVELENGTH "    \
    "(table 5); the channels have no wavelength otherwise",                    \
    "The INSNAME of a data table, and each INSNAME of OI_INSPOL, names an "    \
    "OI_WAVELENGTH",                                                           \
    "Without its OI_WAVELENGTH a table's channels have no wavelength.")        \
  X(CORRNAME_REFERENCE, NOT_OIFITS, NOT_OIFITS, R2, check_names,               \
    "OIFITS 2 paper, tables 6 to 9: CORRNAME names the OI_CORR (table 10) "    \
    "that the CORRINDX columns index",                                         \
    "The CORRNAME of a table names an OI_CORR, and a table with CORRINDX "     \
    "columns has a CORRNAME",                                                  \
    "CORRINDX cells index the data points of the OI_CORR that CORRNAME "       \
    "names; without it the correlations are lost.")                            \
  X(ARRNAME_UNIQUE, NOT_OIFITS, NOT_OIFITS, R12, check_names,                  \
    "OIFITS 2 paper, table 4: ARRNAME identifies its array; two alike leave "  \
    "every reference ambiguous",                                               \
    "No two OI_ARRAY tables have the same ARRNAME",                            \
    "A data table names its array; two arrays of one name make the "           \
    "reference ambiguous.")                                                    \
  X(INSNAME_UNIQUE, NOT_OIFITS, NOT_OIFITS, R12, check_names,                  \
    "OIFITS 2 paper, table 5: INSNAME identifies its channels; two alike "     \
    "leave every reference ambiguous",                                         \
    "No two OI_WAVELENGTH tables have the same INSNAME",                       \
    "A data table names its channels by INSNAME; two tables of one name "      \
    "make it ambiguous.")                                                      \
  X(CORRNAME_UNIQUE, NOT_OIFITS, NOT_OIFITS, R2, check_names,                  \
    "OIFITS 2 paper, table 10: CORRNAME identifies its correlations; two "     \
    "alike leave every reference ambiguous",                                   \
    "No two OI_CORR tables have the same CORRNAME",                            \
    "CORRINDX cells would point into either.")                                 \
  X(TARGET_ID_VALID, NOT_OIFITS, WARNING, R12, check_targets,                  \
    "OIFITS 2 paper, table 3: TARGET_ID >= 1",                                 \
    "Every TARGET_ID of OI_TARGET is at least 1",                              \
    "The standard numbers targets from 1; some software takes 0 or a "         \
    "negative number for 'no target'.")                                        \
  X(TARGET_ID_UNIQUE, NOT_OIFITS, NOT_OIFITS, R12, check_targets,              \
    "OIFITS 2 paper, table 3: TARGET_ID identifies a target; the data "        \
    "cannot be told apart otherwise",                                          \
    "No two rows of OI_TARGET have the same TARGET_ID",                        \
    "Data refer to targets by number: a number given twice makes them "        \
    "ambiguous.")                                                              \
  X(REV2_TARGET_PRESENT, NOT_OIFITS, NOT_OIFITS, R2, check_targets,            \
    "OIFITS 2 paper, tables 9 and 11: TARGET_ID is a row of OI_TARGET",        \
    "Every TARGET_ID of OI_FLUX and OI_INSPOL is a target of OI_TARGET",       \
    "TARGET_PRESENT for the tables that revision 2 added.")                    \
  X(STA_INDEX_VALID, NOT_OIFITS, WARNING, R12, check_stations,                 \
    "OIFITS 2 paper, table 4: STA_INDEX >= 1",                                 \
    "Every STA_INDEX of OI_ARRAY is at least 1",                               \
    "The standard numbers stations from 1.")                                   \
  X(STA_INDEX_UNIQUE, NOT_OIFITS, NOT_OIFITS, R12, check_stations,             \
    "OIFITS 2 paper, table 4: STA_INDEX identifies a station of its array; "   \
    "the baselines cannot be told apart otherwise",                            \
    "No two rows of an OI_ARRAY have the same STA_INDEX",                      \
    "Data refer to stations by number: a number given twice in one array "     \
    "makes baselines ambiguous.")                                              \
  X(STA_NAME_UNIQUE, WARNING, NOTE, R12, check_stations,                       \
    "No clause: OIFITS 2 paper, table 4 asks no unique STA_NAME (data name "   \
    "stations by STA_INDEX); a plausibility check",                            \
    "No two rows of an OI_ARRAY have the same STA_NAME",                       \
    "A station is one place; two rows of one name give it two numbers (and "   \
    "perhaps two positions), which is most likely a mistake, though the "      \
    "data, which name stations by number, stay usable. Telescopes "            \
    "(TEL_NAME) may move between stations and repeat.")                        \
  X(STA_INDEX_REPEATED, WARNING, NOTE, R12, check_stations,                    \
    "No clause: OIFITS 2 paper, tables 6 to 8 ask STA_INDEX of the stations "  \
    "of a baseline or triangle, and forbid no repetition; a plausibility "     \
    "check",                                                                   \
    "No station appears twice in one row of OI_VIS, OI_VIS2 or OI_T3",         \
    "A baseline joins two different stations and a triangle three; a row "     \
    "naming one station twice has no baseline, and is most likely a fault "    \
    "of its writer.")                                                          \
  X(REV2_STATION_PRESENT, NOT_OIFITS, NOT_OIFITS, R2, check_stations,          \
    "OIFITS 2 paper, tables 9 and 11: STA_INDEX numbers stations of the "      \
    "OI_ARRAY that ARRNAME names",                                             \
    "Every STA_INDEX of OI_FLUX and OI_INSPOL is a station of the OI_ARRAY "   \
    "their ARRNAME names",                                                     \
    "STATION_PRESENT for the tables that revision 2 added; an OI_FLUX "        \
    "without ARRNAME or STA_INDEX is not checked.")                            \
  /* ---- Values ---- */                                                       \
  X(REV2_ERROR_NEGATIVE, NOT_OIFITS, NOT_OIFITS, R2, check_values,             \
    "OIFITS 2 paper, tables 6 and 9: the ...ERR columns are errors, which "    \
    "no negative number is",                                                   \
    "No unflagged FLUXERR, RVISERR or IVISERR is negative",                    \
    "ERROR_NEGATIVE for the error columns that revision 2 added.")             \
  X(VISIBILITY_NORMALISED, WARNING, NOTE, R12, check_values,                   \
    "No clause bounds the values (OIFITS 2 paper, tables 6 and 7); a "         \
    "plausibility check",                                                      \
    "No unflagged normalised VIS2DATA or VISAMP exceeds 1 by more than its "   \
    "error",                                                                   \
    "Squared visibilities, and visibility amplitudes unless AMPTYP says "      \
    "'differential' or 'correlated flux', are normalised: at most 1. A "       \
    "value above 1 by more than its error is most likely uncalibrated or a "   \
    "flux. Values below 0 are left alone: debiased estimates of faint "        \
    "fringes scatter there legitimately.")                                     \
  X(EFF_WAVE_RANGE, WARNING, NOTE, R12, check_values,                          \
    "No clause bounds EFF_WAVE (OIFITS 2 paper, table 5: metres); a "          \
    "plausibility check",                                                      \
    "Every EFF_WAVE lies between 0.1 and 20 micrometres",                      \
    "Optical interferometry observes from the ultraviolet to the mid "         \
    "infrared, in metres; a value outside is most likely in another unit "     \
    "(micrometres, nanometres).")                                              \
  X(DATE_RANGE, WARNING, NOTE, R12, check_dates,                               \
    "No clause bounds the dates; a plausibility check",                        \
    "Every MJD and DATE-OBS lies between 1933 and 2150",                       \
    "Optical interferometric data are no older than 1933 (the first MJD of "   \
    "that year is 27073); a date outside 1933-01-01 to 2150-12-31 is a "       \
    "placeholder or a unit mistake. MJD of the data tables and MJD_OBS, "      \
    "MJD_END of OI_INSPOL, row by row; DATE-OBS of every header.")             \
  X(DATE_OBS_FORMAT, NOT_OIFITS, WARNING, R12, check_dates,                    \
    "OIFITS 2 paper, tables 2, 6 to 9 and 11: DATE-OBS in the form of FITS "   \
    "4.0, section 9.1.1, whose old form DD/MM/YY is for dates of the last "    \
    "century only",                                                            \
    "DATE-OBS is a date YYYY-MM-DD (the primary header's may add a time)",     \
    "The data tables date their night by DATE-OBS, as year-month-day. A "      \
    "DATE-OBS that is no FITS date at all is DATE_FORMAT, a time appended "    \
    "DATE_OBS_TIME, an empty value DATE_OBS_EMPTY; what is left for this "     \
    "rule is the old FITS form dd/mm/yy, which readers of the standard do "    \
    "not expect there.")                                                       \
  X(DATE_FORMAT, NOT_FITS, WARNING, R12, check_dates,                          \
    "FITS 4.0, sections 4.4.2.1 (DATE), 4.4.2.2 (DATE-OBS) and 9.1.1 (the "    \
    "ISO-8601 form)",                                                          \
    "DATE and DATE-OBS, where a header has them, are FITS dates",              \
    "DATE says when the HDU was written, DATE-OBS when its data were taken: "  \
    "YYYY-MM-DD or YYYY-MM-DDThh:mm:ss[.s], or DD/MM/YY in files of the "      \
    "last century. Another form (the date and time as the C library's ctime "  \
    "writes them, 'Wed Apr 10 11:06:06 2024', a day that does not exist, a "   \
    "number) is no FITS date: fitsverify reports it as an error and "          \
    "software that reads dates cannot. Every HDU's header, those of no "       \
    "OIFITS table included; an empty DATE-OBS of an OI table is "              \
    "DATE_OBS_EMPTY.")                                                         \
  /* ---- Correlations ---- */                                                 \
  X(CORRINDX_RANGE, NOT_OIFITS, NOT_OIFITS, R2, check_correlations,            \
    "OIFITS 2 paper, tables 6 to 10: CORRINDX indexes data points 1..NDATA "   \
    "of the OI_CORR; the correlations cannot be placed otherwise",             \
    "Each CORRINDX range lies within 1..NDATA of its OI_CORR",                 \
    "A CORRINDX cell is the index of the first of the row's NWAVE data "       \
    "points in the OI_CORR; the range [CORRINDX, CORRINDX + NWAVE - 1] must "  \
    "lie within 1..NDATA.")                                                    \
  X(CORRINDX_OVERLAP, NOT_OIFITS, NOT_OIFITS, R2, check_correlations,          \
    "OIFITS 2 paper, tables 6 to 10: each data point has its own index; the "  \
    "file cannot hold two data points under one",                              \
    "No two CORRINDX ranges into one OI_CORR overlap",                         \
    "Each data point has its own index; two ranges that overlap give two "     \
    "data points one index, and the correlations of either are wrong. Each "   \
    "range that begins inside an earlier one is a breach.")                    \
  X(CORR_INDEX, NOT_OIFITS, NOT_OIFITS, R2, check_correlations,                \
    "OIFITS 2 paper, table 10: IINDX and JINDX index data points 1..NDATA, "   \
    "each pair once above the diagonal",                                       \
    "In OI_CORR, 1 <= IINDX < JINDX <= NDATA",                                 \
    "A correlation is held once, above the diagonal, between two data "        \
    "points that exist.")                                                      \
  /* ---- Polarisation ---- */                                                 \
  X(INSPOL_MJD_ORDER, WARNING, NOTE, R2, check_polarisation,                   \
    "No clause orders them (OIFITS 2 paper, table 11: the start and the end "  \
    "of each interval); a plausibility check",                                 \
    "In OI_INSPOL, MJD_OBS is not after MJD_END",                              \
    "Each row holds the Jones matrices of an interval of time; one that "      \
    "ends before it begins is most likely a fault of its writer, and covers "  \
    "no data (INSPOL_MJD_COVER).")                                             \
  X(INSPOL_MJD_COVER, WARNING, NOTE, R2, check_polarisation,                   \
    "No clause; a plausibility check over OIFITS 2 paper, table 11",           \
    "The data of an instrument that OI_INSPOL describes lie within its "       \
    "intervals",                                                               \
    "Each row of a data table whose INSNAME some OI_INSPOL row names has an "  \
    "MJD within the MJD_OBS..MJD_END of one of those rows; otherwise no "      \
    "Jones matrix applies to it.")                                             \
  X(INSPOL_UNIQUE, NOT_OIFITS, NOT_OIFITS, R2, check_polarisation,             \
    "OIFITS 2 paper, table 11: the Jones matrices of an instrument are "       \
    "those its OI_INSPOL gives; the file cannot hold two sets otherwise "      \
    "than ambiguously",                                                        \
    "At most one OI_INSPOL table describes each INSNAME",                      \
    "Two tables of Jones matrices for one instrument leave it unclear which "  \
    "applies.")                                                                \
  /* ---- The FITS structure of every HDU, from its cards ---- */              \
  X(KEYWORD_NAME, NOT_FITS, WARNING, R12, check_fits,                          \
    "FITS 4.0, section 4.1.2.1 (HIERARCH as the registered convention "        \
    "writes it)",                                                              \
    "Every keyword name is a FITS name: upper-case letters, digits, '-' and "  \
    "'_', left-justified in columns 1 to 8",                                   \
    "Bytes 1 to 8 of a card hold its name, left-justified and padded with "    \
    "blanks, of A-Z, 0-9, '-' and '_' alone; lower-case letters, a leading "   \
    "or embedded blank and any other character are forbidden. A blank name "   \
    "(commentary), COMMENT, HISTORY, CONTINUE and HIERARCH (whose long name "  \
    "follows in the card) are names like any other. Every HDU is held to "     \
    "it, images and tables of no standard included: 'jglm' in an OI_ARRAY "    \
    "header is a breach, however a reader treats it.")                         \
  X(FITS_KEYWORD_TYPE, NOT_FITS, WARNING, R12, check_fits,                     \
    "FITS 4.0, sections 4.4.1, 4.4.2, 6, 7.2.2, 7.3.2 and 8.2: the value of "  \
    "each reserved keyword",                                                   \
    "Each keyword that FITS reserves has a value of the type FITS gives it",   \
    "Integers: BITPIX, NAXIS, NAXISn, PCOUNT, GCOUNT, TFIELDS, TBCOLn, "       \
    "THEAP, BLANK, EXTVER, EXTLEVEL, and TNULLn of a binary table. "           \
    "Logicals: SIMPLE, EXTEND, GROUPS. Numbers (an integer is a number): "     \
    "BSCALE, BZERO, DATAMAX, DATAMIN, EQUINOX, EPOCH, MJD-OBS, TSCALn, "       \
    "TZEROn, CRVALn, CDELTn, CRPIXn, CROTAn, PCi_j, CDi_j. Texts: XTENSION, "  \
    "EXTNAME, ORIGIN, TELESCOP, INSTRUME, OBSERVER, OBJECT, AUTHOR, "          \
    "REFERENC, BUNIT, TTYPEn, TFORMn, TUNITn, TDISPn, TDIMn, CTYPEn, "         \
    "CUNITn, CHECKSUM, DATASUM. A value of another type (CROTA1 = '0', a "     \
    "string) is what fitsverify reports and what readers that ask for the "    \
    "type refuse; an undefined value (a blank value field) is none of "       \
    "these types either. A value that is no FITS value at all is "             \
    "KEYWORD_VALUE_INVALID, DATE and DATE-OBS are DATE_FORMAT. Every HDU is "  \
    "held to it.")                                                             \
  X(MANDATORY_KEYWORD, NOT_FITS, WARNING, R12, check_fits,                     \
    "FITS 4.0, sections 4.4.1.1 and 4.4.1.2, 7.1.1 (images), 7.2.1 (ASCII "    \
    "tables) and 7.3.1 (binary tables)",                                       \
    "Each header begins with the mandatory keywords of its kind of HDU, in "   \
    "their order and with the values FITS fixes",                              \
    "The primary header: SIMPLE, BITPIX, NAXIS, NAXIS1 ... NAXISn; an "        \
    "extension: XTENSION, BITPIX, NAXIS, NAXISn, PCOUNT, GCOUNT, and for a "   \
    "table TFIELDS next, then TFORMn (and TBCOLn in an ASCII table) for "      \
    "each column anywhere after it. An image has PCOUNT = 0 and GCOUNT = 1, "  \
    "an ASCII table BITPIX = 8, NAXIS = 2, PCOUNT = 0 and GCOUNT = 1. "        \
    "Readers that go by position (CFITSIO among them) refuse such an HDU. A "  \
    "mandatory keyword the model's reader cannot do without (BITPIX, NAXIS, "  \
    "...) makes the file unreadable instead, and the END that ends every "     \
    "header is the reader's to find.")                                         \
  /* ---- What the reader tolerated (the model's notes) ---- */                \
  X(TRAILING_BYTES, NOT_FITS, WARNING, R12, check_notes,                       \
    "FITS 4.0, sections 3.1 and 3.5: a file is its HDUs, and special "         \
    "records after them are of restricted use",                                \
    "Nothing follows the last HDU",                                            \
    "Bytes after the last HDU are no part of the file's FITS structure: the "  \
    "model's reader leaves them out, fitsverify reports them as an error, "    \
    "and a part of a block is no FITS at all.")                                \
  X(SKIPPED_BYTES, NOT_FITS, WARNING, R12, check_notes,                        \
    "FITS 4.0, section 3.1: each HDU follows the one before it",               \
    "Each HDU begins where the one before it ends",                            \
    "A FITS file is a sequence of HDUs, each on the block after the data of "  \
    "the last; bytes between two HDUs belong to neither, and most readers "    \
    "stop at them and never see the HDUs that follow. The model's reader "     \
    "skips them, up to the next block that begins an extension's header, "     \
    "and keeps nothing of them.")                                              \
  X(HEADER_NOT_ASCII, NOT_FITS, WARNING, R12, check_notes,                     \
    "FITS 4.0, section 4.1.1: cards hold ASCII text, 32 to 126",               \
    "Header cards hold ASCII text only",                                       \
    "FITS headers are printable ASCII; bytes above it (names in a local "      \
    "encoding) are read differently by different software.")                   \
  X(KEYWORD_VALUE_INVALID, NOT_FITS, WARNING, R12, check_notes,                \
    "FITS 4.0, section 4.2: the forms a value takes",                          \
    "Every keyword value is a FITS value",                                     \
    "A value that is none of string, logical, integer, float or complex (an "  \
    "unquoted word, a TSCAL that is no number) is kept as written but "        \
    "cannot be read as anything.")                                             \
  X(TDIM_MISMATCH, NOT_FITS, WARNING, R12, check_notes,                        \
    "FITS 4.0, section 7.3.2 (TDIMn)",                                         \
    "Every TDIM describes its column's repeat count",                          \
    "The product of the TDIM axes must equal the TFORM repeat count; "         \
    "otherwise the cell's shape is unknown (it is read flat).")                \
  X(ROW_PADDING, NOT_FITS, WARNING, R12, check_notes,                          \
    "FITS 4.0, sections 7.3.1 and 7.3.3.1: a row of NAXIS1 bytes holds the "   \
    "fields that the TFORMn give, in order",                                   \
    "Every byte of a table row belongs to a column",                           \
    "NAXIS1 wider than the columns leaves bytes that no reader interprets; "   \
    "CFITSIO refuses such a table, and fitsverify with it.")                   \
  X(LOGICAL_VALUE, NOT_FITS, WARNING, R12, check_notes,                        \
    "FITS 4.0, section 7.3.3.1: a logical is 'T', 'F' or 0",                   \
    "Logical cells hold 'T', 'F' or 0",                                        \
    "FITS logicals are 'T', 'F', or 0 for undefined; any other byte is no "    \
    "logical at all (read as false, kept as read). An undefined logical is "   \
    "LOGICAL_UNDEFINED.")                                                      \
  X(LOGICAL_UNDEFINED, WARNING, NOTE, R12, check_notes,                        \
    "FITS 4.0, section 7.3.3.1 allows 0 (undefined); the OIFITS papers give "  \
    "FLAG as true or false",                                                   \
    "Logical cells are defined: 'T' or 'F'",                                   \
    "A logical 0 is undefined; it is read as false, so an undefined FLAG "     \
    "does not flag its channel, where another reader may take it for a "       \
    "flag.")                                                                   \
  X(SPECTRUM_EXTNAME, NOT_OIFITS, WARNING, R12, check_notes,                   \
    "OIFITS 2 paper, table 9: EXTNAME = 'OI_FLUX'",                            \
    "OI_FLUX is not called OI_SPECTRUM",                                       \
    "OI_SPECTRUM is the name a draft of revision 2 gave OI_FLUX; readers of "  \
    "the standard do not find the table under it.")                            \
  X(REVN_MISSING, NOT_OIFITS, WARNING, R12, check_notes,                       \
    "OIFITS 2 paper, tables 3 to 11: OI_REVN is mandatory",                    \
    "Every OI table has an OI_REVN revision number",                           \
    "Readers choose the layout of a table from OI_REVN; a table without one "  \
    "(or with one that is no number) is read as revision 0.")                  \
  X(OIFITS2_REVN1, NOT_OIFITS, WARNING, R12, check_notes,                      \
    "OIFITS 2 paper, tables 3 to 8: OI_REVN = 2 in a file of revision 2",      \
    "A file that says CONTENT = 'OIFITS2' has classic tables at OI_REVN = 2",  \
    "Some writers label a file 'OIFITS2' and keep writing OI_REVN = 1 in "     \
    "OI_TARGET, OI_ARRAY, OI_WAVELENGTH, OI_VIS, OI_VIS2 and OI_T3; readers "  \
    "then disagree on the revision of the tables.")                            \
  X(FLUX_COLUMN_NAME, NOT_OIFITS, WARNING, R12, check_notes,                   \
    "OIFITS 2 paper, table 9: FLUXDATA is mandatory",                          \
    "OI_FLUX has FLUXDATA, not FLUX",                                          \
    "FLUX is the name of the draft standard and of some writers; readers of "  \
    "the standard look for FLUXDATA.")                                         \
  X(FLUX_TIME_COLUMN, WARNING, NOTE, R12, check_notes,                         \
    "OIFITS 2 paper, table 9 has no TIME; an extra column is allowed, so a "   \
    "warning",                                                                 \
    "OI_FLUX has no TIME column",                                              \
    "Revision 2 dropped TIME from OI_FLUX (MJD is the time); a TIME column "   \
    "is a habit from the other data tables and may be taken for the time.")    \
  X(DATE_OBS_TIME, WARNING, NOTE, R12, check_notes,                            \
    "FITS 4.0, section 9.1.1 allows a time; the OIFITS papers date the "       \
    "tables by day: a warning",                                                \
    "The DATE-OBS of an OI table has no time of day",                          \
    "The tables' DATE-OBS is the date of the night, YYYY-MM-DD; software "     \
    "that reads it as a date alone may refuse 'T' and a time.")                \
  X(DATE_OBS_EMPTY, NOT_FITS, WARNING, R12, check_notes,                       \
    "FITS 4.0, sections 4.4.2.2 and 9.1.1: DATE-OBS is a date",                \
    "DATE-OBS is not empty",                                                   \
    "FITS defines DATE-OBS as a date; an empty value is no date, and "         \
    "fitsverify reports it as an error.")                                      \
  X(STRING_NARROW, NOTE, NOTE, R12, check_notes,                               \
    "OIFITS 2 paper, tables 3 and 4 give the widths; values that fit are "     \
    "legal",                                                                   \
    "String columns are as wide as the standard defines",                      \
    "TARGET 16A, STA_NAME 16A, ... Narrower columns are legal (the values "    \
    "fit), and listed for information.")                                       \
  X(TFORM_CASE, NOT_FITS, WARNING, R12, check_notes,                           \
    "FITS 4.0, section 7.3.1: the data type codes of TFORMn are upper-case "   \
    "letters",                                                                 \
    "TFORM letters are upper case",                                            \
    "FITS defines the data type codes as upper-case letters; a reader may "    \
    "refuse 'd' for 'D'.")                                                     \
  X(HEADER_FILL, NOT_FITS, WARNING, R12, check_notes,                          \
    "FITS 4.0, sections 3.3.1 and 4.4.1.1 (END): blanks after END to the "     \
    "end of the block",                                                        \
    "After the END card, a header's last block holds blanks only",             \
    "The END card ends a header; the rest of its block is filled with "        \
    "blanks. Other bytes there are no part of the header (the model's "        \
    "reader leaves them out, and writes blanks); fitsverify reports them.")    \
  X(DATA_FILL, NOT_FITS, WARNING, R12, check_notes,                            \
    "FITS 4.0, sections 3.3.2, 7.1.3, 7.2.3 and 7.3.3: the last block of "     \
    "the data is filled with zeros (an ASCII table with blanks)",              \
    "The data's last block is filled with zeros (blanks in an ASCII table)",   \
    "Data end where the header's sizes say; the rest of the last block is "    \
    "fill, zeros (blanks after an ASCII table). Other bytes there belong to "  \
    "nothing (the model's reader leaves them out, and writes the fill FITS "   \
    "gives); fitsverify reports them.")                                        \
  X(READER_NOTE, WARNING, NOTE, R12, check_notes,                              \
    "The tolerance of the model's reader it reports",                          \
    "Nothing else had to be tolerated to read the file",                       \
    "A tolerance of the file model that no rule above names (one added to "    \
    "the reader after these rules): reported with the model's id and text, "   \
    "so that nothing the reader let pass goes unsaid.")
// clang-format on

#endif  // OIEXCHANGE_VALIDATE_RULES_H
