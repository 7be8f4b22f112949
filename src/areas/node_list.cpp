#include "areas/node_list.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
NodeListPosition locate_node_list(std::string_view, SystemType) { throw NotBuilt{"locate_node_list"}; }
std::string_view word_at(std::string_view, std::size_t) { throw NotBuilt{"word_at"}; }
std::optional<std::size_t> find_node_in_list(const Run&, const NodeAddress&, std::size_t) { throw NotBuilt{"find_node_in_list"}; }
std::size_t add_node_to_list(Run&, const NodeAddress&, std::size_t) { throw NotBuilt{"add_node_to_list"}; }
void remove_node_from_list(Run&, std::size_t) { throw NotBuilt{"remove_node_from_list"}; }
void sort_node_list(Run&, std::size_t) { throw NotBuilt{"sort_node_list"}; }
void rewrite_area_line(Run&, std::size_t, std::string, std::size_t, std::size_t) { throw NotBuilt{"rewrite_area_line"}; }

}  // namespace tagmind
