#include "netmail/request_processing.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void process_requests(Run&) { throw NotBuilt{"request processing"}; }
void identify_requester(Run&, std::string_view) { throw NotBuilt{"identify_requester"}; }
bool mark_request_processed(Run&, const std::string&) { throw NotBuilt{"mark_request_processed"}; }

}  // namespace tagmind
