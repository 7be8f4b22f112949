// Answering request messages.
#pragma once

#include <vector>

#include "core/run.h"
#include "netmail/netmail_scan.h"

namespace tagmind {

// Answers the requests the scan found (ScanLists::requests), directory by
// directory, each in the order found.
void process_requests(Run& run, const std::vector<std::vector<ScannedMessage>>& requests);

// Deletes the request, or with `saveprocessedmsgs` writes its header back
// marked Private + Received, carrying the sender and destination net/node
// as identified: both at the run's commit, and only while the file is still
// what the scan read (its identity). False (after the warning) when it
// cannot be deleted or marked.
bool mark_request_processed(Run& run, const ScannedMessage& request);

}  // namespace tagmind
