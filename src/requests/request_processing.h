// Answering request messages.
#pragma once

#include <string>
#include <string_view>

#include "core/message_header.h"
#include "core/run.h"
#include "platform/host.h"

namespace tagmind {

// Processes every request of every scan directory's request list.
void process_requests(Run& run);

// Sets run.requester's address and point (and the request header's origin
// and destination, which the header written back by mark_request_processed
// carries) from the request header and the message text.
void identify_requester(Run& run, MessageHeader& request, std::string_view text);

// Deletes the request at path, or with `saveprocessedmsgs` writes its header
// back marked Private + Received: both at the run's commit, and only while
// the file is still what was read (identity). False (after the warning) when
// it cannot be deleted or marked.
bool mark_request_processed(Run& run, MessageHeader& request, const std::string& path,
                            const host::FileIdentity& identity);

}  // namespace tagmind
