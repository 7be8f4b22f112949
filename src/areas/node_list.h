// Node lists on area lines: find the list on a line, look for, add and
// remove addresses, and write the list back onto the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"

namespace tagmind {

// Positions in a working line.
struct NodeListPosition {
  std::optional<std::size_t> storage;  // message storage field (none for system type Q)
  std::size_t tag = 0;                 // start of the tag
  std::size_t nodes = 0;               // start of the node-list text
};

// Finds the storage field, the tag and the node list on an area line of the
// given system type.
NodeListPosition locate_node_list(std::string_view line, SystemType type);

// The word (up to white space) that starts at pos.
std::string_view word_at(std::string_view line, std::size_t pos);

// Searches the list from its last entry to its first (the last occurrence
// wins).
std::optional<std::size_t> find_node_in_list(const std::vector<NodeAddress>& nodes, const NodeAddress& address);

// Appends address: the new node comes last.
void add_node_to_list(std::vector<NodeAddress>& nodes, const NodeAddress& address);

// Empties the entry (0:0/0); it is not written back.
void remove_node_from_list(std::vector<NodeAddress>& nodes, std::size_t index);

// Sorts every entry but the first by zone, net, node; the feed stays first.
void sort_node_list(std::vector<NodeAddress>& nodes);

// The node list of area line line_index, which starts at node_list_start of
// its text, as parse_node_list reads it.
std::vector<NodeAddress> load_area_nodes(const Run& run, std::size_t line_index, std::size_t node_list_start);

// The words of the area's node list as packed addresses (kNoAddress for a
// word that names no address), read from its text unless area.listed holds
// them already.
const std::vector<std::uint64_t>& listed_addresses(const Run& run, AreaLine& area);

// Cuts the working line before its node list, sorts with `sortnodes`,
// appends the formatted list and stores the line as area line line_index.
void rewrite_area_line(Run& run, std::size_t line_index, std::string working_line, std::size_t node_list_start,
                       std::vector<NodeAddress> nodes);

}  // namespace tagmind
