#include "core/address.h"

#include "core/format.h"

namespace tagmind {

std::string format_address(const NodeAddress& address) {
  return format("%d:%d/%d", address.zone, address.net, address.node);
}

}  // namespace tagmind
