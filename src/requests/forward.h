// Forward lists and auto-requests to uplinks.
#pragma once

#include <string_view>

#include "core/run.h"

namespace tagmind {

// Loads the offered tags of every forward list (once per run).
void read_forward_lists(Run& run);

// What request_from_uplink did.
enum class ForwardResult {
  not_forwarded,  // no forward list offers the tag, or the request could not be written
  forwarded,      // an auto-request went to the first uplink offering the tag
  already_today,  // the requester asked for the tag today already; nothing was sent
};

ForwardResult request_from_uplink(Run& run, std::string_view tag, const NodeAddress& requester);

}  // namespace tagmind
