// Who sent a message and to whom it is addressed, from the header and the
// INTL, MSGID and FMPT kludges.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/run.h"

namespace tagmind {

struct SenderIdentity {
  NodeAddress sender;       // after the point mapping
  std::int16_t point = 0;   // after the point mapping
  NodeAddress destination;  // main zone (or INTL's) with the header's (or INTL's) net/node
};

// Sender = main zone + header origin; INTL gives destination then sender;
// MSGID wins over INTL for the sender; FMPT wins for the point; then
// map_point_sender. The first occurrence of each kludge counts.
SenderIdentity identify_sender(const Run& run, const MessageHeader& header, std::string_view text);

}  // namespace tagmind
