// An uplink's RemoteDeletion orders.
#pragma once

#include <string>
#include <string_view>

#include "core/run.h"

namespace tagmind {

void process_remote_deletions(Run& run);

// "Deleted and notified.", "Deleted." or "Area not found.".
std::string delete_remote_area(Run& run, std::string_view tag);

}  // namespace tagmind
