// check_internal.h -- the one piece of the checks that is not exported but
// that tests reach: recording a breach.  Internal; never installed.
#ifndef OIEXCHANGE_CHECK_INTERNAL_H
#define OIEXCHANGE_CHECK_INTERNAL_H

#include "oicheck.h"

namespace oi {

// Records one breach: keeps the worst level, the first description, the
// full count and the first nine locations, then "[List truncated]".
void set_result(oi_check_result *pResult, oi_breach_level level,
                const char *description, const char *location) noexcept;

}  // namespace oi

#endif  // OIEXCHANGE_CHECK_INTERNAL_H
