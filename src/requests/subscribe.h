// One area command for one node: subscribe or unsubscribe.
#pragma once

#include <cstdint>

#include "areas/crashmail_areas.h"
#include "core/run.h"
#include "reports/command_result.h"
#include "requests/command_syntax.h"

namespace tagmind {

// The node a command acts for, and who asks for it.
struct ActingNode {
  NodeAddress address;
  // Asker::node: the node's own request. The access level of its password
  // entry decides which protected areas it may subscribe to, crashmail's
  // BANNED and MANDATORY bind it, and a tag that is not carried is asked of
  // an uplink. Asker::sysop: the SysOp's own command (ADD, DELETE): no area
  // is protected from it and nothing is forwarded.
  Asker asker = Asker::node;
  std::int16_t access_level = 0;
};

// Carries out command (a single tag, not a pattern) for node: subscribes
// it to the area, or unsubscribes it. Logs the result (log_area_result) and
// returns it; the reply text comes from result_text. A subscription that
// adds the node rescans the area when rescan_depth is not 0.
CommandOutcome apply_area_command(Run& run, const AreaCommand& command, const ActingNode& node, int rescan_depth);

}  // namespace tagmind
