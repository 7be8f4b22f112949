// NOTIFY: every listed node gets a message with its areas.
#pragma once

#include "core/run.h"

namespace tagmind {

void notify_all_nodes(Run& run);

}  // namespace tagmind
