#include "lifecycle/remote_deletions.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void process_remote_deletions(Run&) { throw NotBuilt{"remote deletions"}; }
std::string delete_remote_area(Run&, std::string_view) { throw NotBuilt{"remote deletions"}; }

}  // namespace tagmind
