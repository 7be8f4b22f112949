// The node address: zone:net/node, each a signed 16-bit number.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace tagmind {

// zone:net/node, compared field by field. A point exists only while a
// request's sender is identified, beside the address.
struct NodeAddress {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
  auto operator<=>(const NodeAddress&) const = default;
};

// "%d:%d/%d": how single addresses appear in log lines and message texts.
// address_text gives it without taking memory, for a "%s" of a format.
struct AddressText {
  char text[24];  // "-32768:-32768/-32768" and its NUL fit
  const char* c_str() const { return text; }
};
AddressText address_text(const NodeAddress& address);
// Writes value in decimal at p (a 16-bit value takes at most six characters)
// and returns the end: the one number writer of addresses and node lists.
char* put_number(char* p, int value);
std::string format_address(const NodeAddress& address);

// A node address as one number, so that the listings compare a whole list
// word in one step.
constexpr std::uint64_t packed_address(const NodeAddress& a) {
  return (std::uint64_t{static_cast<std::uint16_t>(a.zone)} << 32) |
         (std::uint64_t{static_cast<std::uint16_t>(a.net)} << 16) | std::uint64_t{static_cast<std::uint16_t>(a.node)};
}
// A node-list word that names no address: equal to no packed address.
inline constexpr std::uint64_t kNoAddress = ~std::uint64_t{0};

}  // namespace tagmind
