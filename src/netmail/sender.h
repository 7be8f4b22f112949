// Who sent a message and to whom it is addressed, from the header and the
// INTL, MSGID and FMPT kludges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/message_header.h"
#include "core/run.h"

namespace tagmind {

struct SenderIdentity {
  NodeAddress sender;       // after the point mapping
  std::int16_t point = 0;   // after the point mapping
  NodeAddress destination;  // main zone (or INTL's) with the header's (or INTL's) net/node
};

// The node a request came from, as its answer addresses it.
struct Requester {
  NodeAddress address;        // after the point mapping
  std::int16_t point = 0;     // 0 = not a point
  std::string name;           // the from-name of the request
  std::size_t directory = 0;  // the scan directory slot where the request was found: its SysOp copy goes there
  // The own address the request was sent to (nullopt when it names none of
  // ours): the answer goes out from it.
  std::optional<NodeAddress> addressed_to;
};

// The addresses that the kludges of a text give, read as they have always
// been read: INTL names the destination, then the sender; MSGID names the
// sender (with its point), and wins over INTL. The first occurrence of each
// kludge counts. Fields that a kludge does not give keep their values.
void read_intl_kludge(std::string_view text, NodeAddress& destination, NodeAddress& sender);
void read_msgid_kludge(std::string_view text, std::int16_t main_zone, NodeAddress& sender, std::int16_t& point);

// Sender = main zone + header origin; INTL gives destination then sender;
// MSGID wins over INTL for the sender; FMPT wins for the point; then
// map_point_sender.
SenderIdentity identify_sender(const Settings& settings, const MessageHeader& header, std::string_view text);

}  // namespace tagmind
