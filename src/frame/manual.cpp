#include "frame/manual.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void run_manual_command(Run&, const std::vector<std::string>&) { throw NotBuilt{"the command-line modes FIND, ADD, DELETE and QUERY"}; }

}  // namespace tagmind
