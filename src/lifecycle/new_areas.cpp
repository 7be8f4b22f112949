#include "lifecycle/new_areas.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void create_new_areas(Run&) { throw NotBuilt{"new area creation"}; }

}  // namespace tagmind
