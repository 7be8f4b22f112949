#include "config/control_file.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void read_control_file(Run&) { throw NotBuilt{"the control file reader"}; }
std::string_view skip_blanks(std::string_view) { throw NotBuilt{"skip_blanks"}; }
void capitalise_path(std::string&) { throw NotBuilt{"capitalise_path"}; }
void strip_trailing_backslash(std::string&) { throw NotBuilt{"strip_trailing_backslash"}; }

}  // namespace tagmind
