// The scan of a netmail or scan directory for messages that concern Tagmind.
#pragma once

#include <cstddef>

#include "core/run.h"

namespace tagmind {

// Scans scan directory slot index; fills run.scan.requests[index], the
// remote deletion list (slot 0 only) and the new-area table. Returns the
// number of items found in this call.
int scan_netmail_directory(Run& run, std::size_t index);

}  // namespace tagmind
