// Forward lists and auto-requests to uplinks.
#pragma once

#include <cstdint>
#include <string>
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

// Writes the auto-request for tag to the first uplink whose forward list
// offers it (to its robot, as "TAG" or "+TAG"), and records the que entry.
ForwardResult request_from_uplink(Run& run, std::string_view tag, const NodeAddress& requester);

// The tags that a node may request through this system from the uplinks:
// every tag the forward lists offer (loaded first when they have not been),
// in list order and once each, without the areas carried already and those
// protected above access_level.
std::vector<std::string> tags_offered_by_uplinks(Run& run, std::int16_t access_level);

}  // namespace tagmind
