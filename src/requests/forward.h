// Forward lists and auto-requests to uplinks.
#pragma once

#include <string_view>
#include <vector>

#include "core/run.h"

namespace tagmind {

// The tags that one forward list offers, in file order; none (after the
// logged warning) when its file cannot be read.
std::vector<OfferedTag> load_forward_list(Run& run, const ForwardList& list);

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
