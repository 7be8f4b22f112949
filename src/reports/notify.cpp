#include "reports/notify.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void notify_all_nodes(Run&) { throw NotBuilt{"NOTIFY"}; }

}  // namespace tagmind
