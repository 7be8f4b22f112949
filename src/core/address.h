// The node address: zone:net/node, each a signed 16-bit number, and the
// point of a point system.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <string>

namespace tagmind {

// zone:net/node.point, compared field by field. The point is 0 for a node,
// and on a system of areas files it is always 0: their node lists hold no
// points, and a request's point lives beside its sender's address. With
// crashmail's configuration as the area database a point is a link of its
// own (crashmail exports to zone:net/node.point), and its address carries
// its point.
struct NodeAddress {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::int16_t point = 0;
  auto operator<=>(const NodeAddress&) const = default;
};

// The node a point belongs to (its boss); a node itself.
constexpr NodeAddress boss_node(const NodeAddress& a) { return NodeAddress{a.zone, a.net, a.node}; }

// "%d:%d/%d", and ".%d" for a point: how single addresses appear in log
// lines and message texts. address_text gives it without taking memory, for
// a "%s" of a format.
struct AddressText {
  char text[32];  // "-32768:-32768/-32768.-32768" and its NUL fit
  const char* c_str() const { return text; }
};
AddressText address_text(const NodeAddress& address);
// Writes value in decimal at p (a 16-bit value takes at most six characters)
// and returns the end: the one number writer of addresses and node lists.
char* put_number(char* p, int value);
std::string format_address(const NodeAddress& address);

// A node address as one number, so that the listings compare a whole list
// word in one step: its four 16-bit fields as they lie in memory (no
// padding between them), which a listing takes in one load.
static_assert(sizeof(NodeAddress) == 8);
constexpr std::uint64_t packed_address(const NodeAddress& a) { return std::bit_cast<std::uint64_t>(a); }
// A node-list word that names no address: equal to no packed address (no
// point is negative).
inline constexpr std::uint64_t kNoAddress = ~std::uint64_t{0};

}  // namespace tagmind
