#include "reports/reply.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
void open_reply_message(Run&) { throw NotBuilt{"the reply message"}; }

}  // namespace tagmind
