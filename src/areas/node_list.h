// Node lists on area lines: find the list on a line, look for, add and
// remove addresses in the node table, and write the list back onto the line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/run.h"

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

// Searches node table entries count-1 down to 0 for address (the last
// occurrence wins).
std::optional<std::size_t> find_node_in_list(const Run& run, const NodeAddress& address, std::size_t count);

// Writes address into entry count; returns count + 1.
std::size_t add_node_to_list(Run& run, const NodeAddress& address, std::size_t count);

// Empties the entry (0:0/0); it is not written back.
void remove_node_from_list(Run& run, std::size_t index);

// Sorts entries 1..count-1 by zone, net, node; the feed (entry 0) stays first.
void sort_node_list(Run& run, std::size_t count);

// Loads the node list of area line line_index, which starts at
// node_list_start of its text, into the node table as parse_node_list reads
// it, and returns the number of entries.
std::size_t load_area_nodes(Run& run, std::size_t line_index, std::size_t node_list_start);

// Cuts the working line before its node list, sorts with `sortnodes`,
// appends the formatted list and stores the line as area line line_index.
void rewrite_area_line(Run& run, std::size_t line_index, std::string working_line, std::size_t node_list_start,
                       std::size_t count);

}  // namespace tagmind
