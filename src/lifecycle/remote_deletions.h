// An uplink's RemoteDeletion orders.
#pragma once

#include <string_view>
#include <vector>

#include "core/run.h"
#include "reports/command_result.h"

namespace tagmind {

// Carries out the orders of the netmail directory whose numbers the scan
// found (ScanLists::remote_deletions), and answers each.
void process_remote_deletions(Run& run, const std::vector<int>& orders);

// Deletes the area of tag on the order of requester: deleted_and_notified
// (with `remotedeletionnotify`), deleted or area_not_found.
CommandResult delete_remote_area(Run& run, const NodeAddress& requester, std::string_view tag);

}  // namespace tagmind
