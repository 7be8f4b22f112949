// Node addresses, the own address table, node-list text and point mapping.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tagmind {

struct Run;

// zone:net/node, each a signed 16-bit number, compared field by field.
struct NodeAddress {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
  auto operator<=>(const NodeAddress&) const = default;
};

// "%d:%d/%d".
std::string format_address(const NodeAddress& address);

// The keyword a control-file address belongs to: only `address` itself must
// carry its zone.
enum class AddressKeyword { address, other };

// Reads "%d:%d/%d" (or, except for `address` and only once the main zone is
// above 0, "%d/%d" in the main zone). A missing zone is fatal through
// report_zone_error. line_text is the control-file line as held when read.
NodeAddress parse_config_address(Run& run, std::string_view text, AddressKeyword keyword, int line_number,
                                 std::string_view line_text);

// Logs "!invalid or missing zone on control file line %d", prints the two
// explanation lines and stops the run (throws FatalStop).
[[noreturn]] void report_zone_error(Run& run, int line_number, std::string_view line_text);

// Parses a node-list text into run.node_table (replacing its contents) and
// returns the number of entries. Every address of the text is kept, however
// many there are. Characters other than digits, ':', '/' and white space end
// the current address: the rest of that word is skipped, and a point suffix
// (".3") names no address of its own.
std::size_t parse_node_list(Run& run, std::string_view text);

// Appends node table entries 0..count-1 (those with net >= 1) to text in the
// form chosen by `shortform` / `longform`, each preceded by one space, and a
// closing "\n".
void format_node_list(const Run& run, std::string& text, std::size_t count);

// The point mapping for a request sender: with a point and `pointnet` set, a
// point of an own address becomes zone:pointnet/point; a point of any other
// node loses its point number (point set to 0).
NodeAddress map_point_sender(const Run& run, NodeAddress sender, std::int16_t& point);

// True when address is one of the own addresses (main address or an AKA).
bool is_own_address(const Run& run, const NodeAddress& address);

}  // namespace tagmind
