// One area command for one node: subscribe, or unsubscribe with a leading "-".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/run.h"

namespace tagmind {

// Carries out the command on behalf of run.requester and returns
// the result text ("Added area.", "Deleted.", "Area not found.", ...).
// access_level is the level of the requester's password entry, used for
// protection. rescan_depth 0 means no rescan.
std::string apply_area_command(Run& run, std::string_view tag, int rescan_depth, std::int16_t access_level);

}  // namespace tagmind
