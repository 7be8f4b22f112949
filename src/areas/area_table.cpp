#include "areas/area_table.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
std::uint16_t tag_checksum(std::string_view) { throw NotBuilt{"tag_checksum"}; }
bool tags_equal(std::string_view, std::string_view) { throw NotBuilt{"tags_equal"}; }
void read_areas_files(Run&) { throw NotBuilt{"the areas file reader"}; }
std::optional<std::size_t> find_area(const Run&, std::string_view) { throw NotBuilt{"find_area"}; }

}  // namespace tagmind
