#include "reports/listings.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
int list_active_areas(Run&, std::string&, const NodeAddress&, bool) { throw NotBuilt{"area listings"}; }
void query_request(Run&, std::int16_t, int) { throw NotBuilt{"the query listing"}; }

}  // namespace tagmind
