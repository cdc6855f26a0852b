// dataset_tables.h -- what the dataset functions of oifile.cpp share with the
// bridges between the records and the file model: the name indexes that
// read_oi_fits fills, and the tables write_oi_fits writes.  Internal
// header; never installed.
#ifndef OIEXCHANGE_RECORDS_DATASET_TABLES_H
#define OIEXCHANGE_RECORDS_DATASET_TABLES_H

#include "oifile.h"

namespace oi {

// Enters a data table's ARRNAME and INSNAME into the dataset's indexes, as
// read_oi_fits does once the table is read: each name maps to the first
// table of the array and wavelength lists that has it, or to null (with a
// GLib warning) when none does.  The keys point into the record.
void index_names(oi_fits *pOi, oi_vis *pTable);
void index_names(oi_fits *pOi, oi_vis2 *pTable);
void index_names(oi_fits *pOi, oi_t3 *pTable);

// Appends every table of the dataset to fptr, open for writing, as
// write_oi_fits does: OI_TARGET, then each list in order, EXTVER counting
// from 1 in each.  Stops at the first failure, reported by its writer.
void write_tables(fitsfile *fptr, const oi_fits &oi, STATUS *pStatus);

}  // namespace oi

#endif  // OIEXCHANGE_RECORDS_DATASET_TABLES_H
