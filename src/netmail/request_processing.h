// Answering request messages.
#pragma once

#include <string>
#include <string_view>

#include "frame/run.h"

namespace tagmind {

// Processes every request of every scan directory's request list.
void process_requests(Run& run);

// Sets current requester, requester point (and the request header's origin
// and destination) from run.request_header and the message text.
void identify_requester(Run& run, std::string_view text);

// Deletes the request, or with `saveprocessedmsgs` marks it Private +
// Received. False when it could not be marked.
bool mark_request_processed(Run& run, const std::string& path);

}  // namespace tagmind
