#include "config/node_address.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
std::string format_address(const NodeAddress&) { throw NotBuilt{"format_address"}; }
NodeAddress parse_config_address(Run&, std::string_view, AddressKeyword, int, std::string_view) { throw NotBuilt{"parse_config_address"}; }
void report_zone_error(Run&, int, std::string_view) { throw NotBuilt{"report_zone_error"}; }
std::size_t parse_node_list(Run&, std::string_view) { throw NotBuilt{"parse_node_list"}; }
void format_node_list(const Run&, std::string&, std::size_t) { throw NotBuilt{"format_node_list"}; }
NodeAddress map_point_sender(const Run&, NodeAddress, std::int16_t&) { throw NotBuilt{"map_point_sender"}; }
bool is_own_address(const Run&, const NodeAddress&) { throw NotBuilt{"is_own_address"}; }

}  // namespace tagmind
