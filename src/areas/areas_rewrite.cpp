#include "areas/areas_rewrite.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void rewrite_areas_files(Run&) { throw NotBuilt{"the areas file rewrite"}; }
void replace_extension(std::string&, std::string_view) { throw NotBuilt{"replace_extension"}; }

}  // namespace tagmind
