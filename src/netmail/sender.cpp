#include "netmail/sender.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
SenderIdentity identify_sender(const Run&, const MessageHeader&, std::string_view) { throw NotBuilt{"identify_sender"}; }

}  // namespace tagmind
