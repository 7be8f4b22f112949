// Forward lists and auto-requests to uplinks.
#pragma once

#include <string_view>

#include "frame/run.h"

namespace tagmind {

// Loads the offered tags of every forward list (once per run).
void read_forward_lists(Run& run);

// 2: the requester asked for the tag today already; 1: an auto-request was
// sent to the first uplink offering the tag; 0: none offers it, or the
// message could not be written.
int request_from_uplink(Run& run, std::string_view tag, const NodeAddress& requester);

}  // namespace tagmind
