#include "netmail/sender.h"

#include <cstdint>
#include <optional>

#include "config/node_address.h"
#include "platform/ascii.h"

namespace tagmind {
namespace {

// Reads numbers after a kludge the way the kludges have always been read:
// a small scanf. In the format, "%d" skips white space and reads an optionally
// signed decimal number (kept as a 16-bit value, as the fields are 16-bit),
// a blank matches any amount of white space, and any other character must be
// matched exactly. Returns the number of values stored; the values before a
// mismatch stay stored, as scanf leaves them.
int scan_numbers(std::string_view text, std::string_view format, std::int16_t* const* values) {
  std::size_t pos = 0;
  int stored = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    char want = format[f];
    if (want == '%' && f + 1 < format.size() && format[f + 1] == 'd') {
      ++f;
      pos = skip_space_from(text, pos);
      std::optional<std::int16_t> value = read_int16(text, pos, Int16Range::wrap);
      if (!value) return stored;
      *values[stored] = *value;
      ++stored;
    } else if (want == ' ') {
      pos = skip_space_from(text, pos);
    } else {
      if (pos >= text.size() || text[pos] != want) return stored;
      ++pos;
    }
  }
  return stored;
}

// The text after the first occurrence of kludge, or nullopt-like npos.
std::size_t after_kludge(std::string_view text, std::string_view kludge) {
  std::size_t at = text.find(kludge);
  return at == std::string_view::npos ? at : at + kludge.size();
}

}  // namespace

void read_intl_kludge(std::string_view text, NodeAddress& destination, NodeAddress& sender) {
  if (std::size_t at = after_kludge(text, "\x01INTL"); at != std::string_view::npos) {
    std::int16_t* fields[] = {&destination.zone, &destination.net, &destination.node,
                              &sender.zone,      &sender.net,      &sender.node};
    scan_numbers(text.substr(at), "%d:%d/%d %d:%d/%d", fields);
  }
}

void read_msgid_kludge(std::string_view text, std::int16_t main_zone, NodeAddress& sender, std::int16_t& point) {
  if (std::size_t at = after_kludge(text, "\x01MSGID:"); at != std::string_view::npos) {
    std::int16_t* full[] = {&sender.zone, &sender.net, &sender.node, &point};
    if (scan_numbers(text.substr(at), "%d:%d/%d.%d@", full) < 3) {
      sender.zone = main_zone;
      std::int16_t* in_zone[] = {&sender.net, &sender.node, &point};
      scan_numbers(text.substr(at), "%d/%d.%d@", in_zone);
    }
  }
}

SenderIdentity identify_sender(const Settings& settings, const MessageHeader& header, std::string_view text) {
  const NodeAddress& main = settings.main_address();
  SenderIdentity id;
  id.sender = NodeAddress{main.zone, header.orig_net, header.orig_node};
  id.destination = NodeAddress{main.zone, header.dest_net, header.dest_node};
  std::int16_t point = 0;
  read_intl_kludge(text, id.destination, id.sender);
  read_msgid_kludge(text, main.zone, id.sender, point);
  if (std::size_t at = after_kludge(text,
                                    "\x01"
                                    "FMPT");
      at != std::string_view::npos) {
    std::int16_t* fields[] = {&point};
    scan_numbers(text.substr(at), "%d", fields);
  }
  id.sender = map_point_sender(settings, id.sender, point);
  id.point = point;
  return id;
}

}  // namespace tagmind
