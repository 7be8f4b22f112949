#include "netmail/netmail_scan.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
int scan_netmail_directory(Run&, std::size_t) { throw NotBuilt{"the netmail scan"}; }

}  // namespace tagmind
