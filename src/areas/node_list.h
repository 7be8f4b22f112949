// Node lists on area lines: find the list on a line, read it once, add and
// remove addresses, find the areas a node is listed in, and write the list
// back onto the line.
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

// Sorts every entry but the first by zone, net, node; the feed stays first.
void sort_node_list(std::vector<NodeAddress>& nodes);

// The lists of area line i (AreaLists), read from its text on first use.
const AreaLists& area_lists(Run& run, std::size_t i);
// The tag of area line i as its layout places it on the line.
std::string_view tag_on_line(Run& run, std::size_t i);

// Adds node at the end of the list of area line i (in order after the feed
// with `sortnodes`), or removes its entry number index (as
// find_node_in_list gives it). The list is written back to the line as a
// whole, in the configured form: at the rewrite, or at once for a line
// whose list would not read back as written.
void add_area_node(Run& run, std::size_t i, const NodeAddress& node);
void remove_area_node(Run& run, std::size_t i, std::size_t index);

// The lines whose lists a listing reads node on, in line order (lines
// without an area among them). The first call reads every list of the
// table; edits keep the answer up to date from then on.
std::vector<std::size_t> lines_listing(Run& run, const NodeAddress& node);

// Whether a listing reads node as the first word of line i's list, where
// the area's feed stands; with `crashmail_prefs`, whether node is the
// block's '%' node.
bool listed_first(Run& run, std::size_t i, const NodeAddress& node);

// Appends the text that area line `area` is written with: its text, or for
// edits not yet written the words before its list and the list written
// from its nodes.
void append_line_as_written(const Run& run, const AreaLine& area, std::string& to);

// Writes every edit not yet written onto its line's text, for readers of
// the text itself.
void write_pending_edits(Run& run);

}  // namespace tagmind
