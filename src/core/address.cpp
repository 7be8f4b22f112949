#include "core/address.h"

#include <cstdio>

namespace tagmind {

AddressText address_text(const NodeAddress& address) {
  AddressText result;
  std::snprintf(result.text, sizeof result.text, "%d:%d/%d", address.zone, address.net, address.node);
  return result;
}

std::string format_address(const NodeAddress& address) { return address_text(address).c_str(); }

}  // namespace tagmind
