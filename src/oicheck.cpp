// oicheck.cpp -- placeholder until the checks land.
#include "oicheck.h"

extern "C" {
// A const at namespace scope stays internal to its file, even in this block, unless an earlier
// declaration makes it extern.
const char *const oi_breach_level_desc[4] = {"", "", "", ""};
void init_check_result(oi_check_result *) {}
void free_check_result(oi_check_result *) {}
// The result is null whatever the argument, so callers must test it before use.
char *format_check_result(oi_check_result *) { return nullptr; }
void print_check_result(oi_check_result *) {}
// Like the checks below, reads neither argument and leaves the result record unchanged.
oi_breach_level check_unique_targets(oi_fits *, oi_check_result *) { return OI_BREACH_NONE; }
oi_breach_level check_targets_present(oi_fits *, oi_check_result *) { return OI_BREACH_NONE; }
oi_breach_level check_elements_present(oi_fits *, oi_check_result *) { return OI_BREACH_NONE; }
oi_breach_level check_flagging(oi_fits *, oi_check_result *) { return OI_BREACH_NONE; }
oi_breach_level check_t3amp(oi_fits *, oi_check_result *) { return OI_BREACH_NONE; }
oi_breach_level check_waveorder(oi_fits *, oi_check_result *) { return OI_BREACH_NONE; }
}
