/*
 * oibridge.h -- the bridges between the file model (oimodel.h) and the
 * revision-1 dataset records (oifile.h), so that the checks, the summary
 * and every function of the records run on any file the model reads, and
 * data built with the records can be written through the model's writer.
 *
 * A header of its own, so that callers of the model alone do not take in
 * oifile.h and GLib (whose free_func typedef clashes with zlib's).  The
 * conventions of oimodel.h hold here.
 */
#ifndef OIEXCHANGE_OIBRIDGE_H
#define OIEXCHANGE_OIBRIDGE_H

#include "oifile.h"
#include "oimodel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills *pOi (which must hold nothing) with the revision-1 view of the
   file, as read_oi_fits would read it: the six classic tables, texts cut to
   the records' fields.  Afterwards free_oi_fits releases it, whatever the
   outcome. */
OI_API STATUS oi_file_to_oi_fits(const oi_file *f, oi_fits *pOi,
                                 STATUS *pStatus) OI_NOEXCEPT;
/* A new file holding the dataset as write_oi_fits would write it.  The
   caller owns it. */
OI_API oi_file *oi_file_from_oi_fits(const oi_fits *pOi,
                                     STATUS *pStatus) OI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* OIEXCHANGE_OIBRIDGE_H */
