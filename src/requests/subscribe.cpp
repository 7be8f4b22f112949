#include "requests/subscribe.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
std::string apply_area_command(Run&, std::string_view, int, std::int16_t) { throw NotBuilt{"area commands"}; }

}  // namespace tagmind
