// Node addresses in their text forms: control-file addresses, node lists,
// and the point mapping of request senders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/run.h"

namespace tagmind {

// The keyword a control-file address belongs to: only `address` itself must
// carry its zone.
enum class AddressKeyword { address, other };

// Reads "%d:%d/%d" (or, except for `address` and only once the main zone is
// above 0, "%d/%d" in the main zone); nullopt when the zone is missing.
std::optional<NodeAddress> read_config_address(const Settings& settings, std::string_view text, AddressKeyword keyword);

// read_config_address for the control-file reader: a missing zone is fatal
// through report_zone_error. line_text is the control-file line as held when
// read.
NodeAddress parse_config_address(Run& run, std::string_view text, AddressKeyword keyword, int line_number,
                                 std::string_view line_text);

// Logs "!invalid or missing zone on control file line %d", prints the two
// explanation lines and stops the run (throws FatalStop).
[[noreturn]] void report_zone_error(Run& run, int line_number, std::string_view line_text);

// The node argument of the command-line modes, in one of the forms of a node
// list: node (in the main net), net/node or zone:net/node, each with an
// optional .point, which is ignored on a system of areas files and kept
// with `crashmail_prefs` (where a point is a link). nullopt for any other
// text and for an address that names no node: a zone or net below 1, a node
// or point below 0, or a number too big for an address.
std::optional<NodeAddress> parse_node_argument(const Settings& settings, std::string_view text);

// What a node list makes of a point suffix (".3" after a node): nothing on a
// system of areas files, whose lists name nodes only; the address's point
// in the lists of crashmail's configuration, where a point is a link.
enum class ListPoints { ignored, read };

// Whether the points of a system's lists are links of their own: with
// `crashmail_prefs`.
inline ListPoints link_points(const Settings& settings) {
  return settings.crashmail_prefs.empty() ? ListPoints::ignored : ListPoints::read;
}

// The addresses of a node-list text, in the main zone and net until the text
// names others. Every address of the text is kept, however many there are.
// Characters other than digits, ':', '/' and white space end the current
// address: the rest of that word is skipped, and a point suffix (".3")
// names no address of its own; with ListPoints::read it is the point of the
// address before it.
std::vector<NodeAddress> parse_node_list(const Settings& settings, std::string_view text,
                                         ListPoints points = ListPoints::ignored);

// Appends the addresses with a net of 1 or more to text in the form chosen by
// `shortform` / `longform`, each preceded by one space, and a closing "\n".
// An address with a point ends in ".point" (which parse_node_list reads
// back with ListPoints::read).
void format_node_list(const Settings& settings, std::string& text, const std::vector<NodeAddress>& nodes);

// The point mapping for a request sender: with a point and `pointnet` set, a
// point of an own address becomes zone:pointnet/point; a point of any other
// node loses its point number (point set to 0). With `crashmail_prefs` a
// point is a link of its own, as crashmail knows it: the sender becomes
// zone:net/node.point and `pointnet` does not apply. A negative point is
// none.
NodeAddress map_point_sender(const Settings& settings, NodeAddress sender, std::int16_t& point);

// True when address is one of the own addresses (main address or an AKA).
bool is_own_address(const Settings& settings, const NodeAddress& address);

// The own address that a message to addressee goes out from, so that every
// network hears this system under its address there: addressed_to, the own
// address the message answered was sent to, when it is one of ours; else the
// first own address in the addressee's zone (the main address first); else
// the main address. With a single own address it is always the main address.
NodeAddress origin_address(const Settings& settings, const NodeAddress& addressee,
                           const std::optional<NodeAddress>& addressed_to = std::nullopt);

}  // namespace tagmind
