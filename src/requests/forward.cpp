#include "requests/forward.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void read_forward_lists(Run&) { throw NotBuilt{"forward lists"}; }
int request_from_uplink(Run&, std::string_view, const NodeAddress&) { throw NotBuilt{"uplink requests"}; }

}  // namespace tagmind
