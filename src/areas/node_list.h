// The node list on an area line as text: where it stands on the line, how
// the commands and the listings read it, where the line is cut for a new
// list, and the entries' order. The area table (areas/area_table.h) keeps
// each line's list with these rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "config/node_address.h"
#include "core/address.h"
#include "core/settings.h"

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

// Reads a list written the plain way into nodes: words "node", "net/node"
// or "zone:net/node" of unsigned numbers up to 32767 (in the main zone and
// net until a word names others), one blank before each, and at most a
// closing newline. The commands (parse_node_list) and the listings
// (listing_words) read such a list alike, so one reading serves both.
// False, with nodes in any state, for a list of any other form.
bool read_plain_list(const Settings& settings, std::string_view list, std::vector<NodeAddress>& nodes);

// The words of a node list as a listing reads them: one packed address per
// word (kNoAddress for a word that names none), words separated by space,
// tab, line feed and carriage return. A word is "zone:net/node", else
// "net/node" in the current zone, else a node in the current zone and net,
// each number optionally signed and wrapped to 16 bits; the current zone and
// net start as the main address's. With ListPoints::read a word may end in
// ".point", the point of its address.
std::vector<std::uint64_t> listing_words(const Settings& settings, std::string_view list,
                                         ListPoints points = ListPoints::ignored);

// Where an area line's text is cut off for its new list (list_at being
// where locate_node_list finds the old one): before the blank or '#' in
// front of the old list, or at the list's start when there is none (a list
// that is only the closing newline, or nothing), or when the list follows
// its tag without a blank (after a stray CR, say), so that the tag keeps its
// last character.
std::size_t cut_point(std::string_view line, std::size_t list_at);

// Whether a list written after the words of line before cut_point(line,
// at.nodes) is found right there again, empty or not, with the tag and the
// storage field where at has them. Stray control characters before the
// list can make it otherwise.
bool list_found_where_written(std::string_view line, const NodeListPosition& at, SystemType type);

}  // namespace tagmind
