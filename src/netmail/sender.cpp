#include "netmail/sender.h"

#include <cctype>
#include <cstdint>

#include "config/node_address.h"

namespace tagmind {
namespace {

bool is_scan_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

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
      while (pos < text.size() && is_scan_space(text[pos])) ++pos;
      bool negative = false;
      if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
      }
      if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return stored;
      std::uint32_t value = 0;
      while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10u + static_cast<std::uint32_t>(text[pos] - '0');
        value &= 0xFFFFu;  // a 16-bit field keeps the low 16 bits
        ++pos;
      }
      if (negative) value = (0x10000u - value) & 0xFFFFu;
      *values[stored] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
      ++stored;
    } else if (want == ' ') {
      while (pos < text.size() && is_scan_space(text[pos])) ++pos;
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

SenderIdentity identify_sender(const Run& run, const MessageHeader& header, std::string_view text) {
  const NodeAddress& main = run.main_address();
  SenderIdentity id;
  id.sender = NodeAddress{main.zone, header.orig_net, header.orig_node};
  id.destination = NodeAddress{main.zone, header.dest_net, header.dest_node};
  std::int16_t point = 0;

  if (std::size_t at = after_kludge(text, "\x01INTL"); at != std::string_view::npos) {
    std::int16_t* fields[] = {&id.destination.zone, &id.destination.net, &id.destination.node,
                              &id.sender.zone,      &id.sender.net,      &id.sender.node};
    scan_numbers(text.substr(at), "%d:%d/%d %d:%d/%d", fields);
  }
  if (std::size_t at = after_kludge(text, "\x01MSGID:"); at != std::string_view::npos) {
    std::int16_t* full[] = {&id.sender.zone, &id.sender.net, &id.sender.node, &point};
    if (scan_numbers(text.substr(at), "%d:%d/%d.%d@", full) < 3) {
      id.sender.zone = main.zone;
      std::int16_t* in_zone[] = {&id.sender.net, &id.sender.node, &point};
      scan_numbers(text.substr(at), "%d/%d.%d@", in_zone);
    }
  }
  if (std::size_t at = after_kludge(text, "\x01" "FMPT"); at != std::string_view::npos) {
    std::int16_t* fields[] = {&point};
    scan_numbers(text.substr(at), "%d", fields);
  }
  id.sender = map_point_sender(run, id.sender, point);
  id.point = point;
  return id;
}

}  // namespace tagmind
