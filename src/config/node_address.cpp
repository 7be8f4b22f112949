#include "config/node_address.h"

#include "core/fatal.h"
#include "core/log.h"
#include "platform/ascii.h"

namespace tagmind {
namespace {

// Reads as many fields of "%d:%d/%d" (or "%d/%d") as match, as scanf counts
// them: white space before a number is skipped, a literal separator must
// follow each number exactly, and a number outside the 16-bit range is not a
// valid field of an address and ends the reading.
int scan_fields(std::string_view text, const char* separators, std::int16_t* fields, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != separators[i - 1]) return i;
      ++pos;
    }
    pos = skip_space_from(text, pos);
    std::optional<std::int16_t> value = read_int16(text, pos, Int16Range::reject);
    if (!value) return i;
    fields[i] = *value;
  }
  return count;
}

}  // namespace

std::optional<NodeAddress> read_config_address(const Settings& settings, std::string_view text,
                                               AddressKeyword keyword) {
  std::int16_t fields[3] = {0, 0, 0};
  if (scan_fields(text, ":/", fields, 3) == 3) return NodeAddress{fields[0], fields[1], fields[2]};
  const std::int16_t main_zone = settings.main_address().zone;
  if (keyword != AddressKeyword::address && main_zone > 0) {
    std::int16_t short_fields[2] = {0, 0};
    if (scan_fields(text, "/", short_fields, 2) == 2) return NodeAddress{main_zone, short_fields[0], short_fields[1]};
  }
  return std::nullopt;
}

NodeAddress parse_config_address(Run& run, std::string_view text, AddressKeyword keyword, int line_number,
                                 std::string_view line_text) {
  if (std::optional<NodeAddress> address = read_config_address(run.settings, text, keyword)) return *address;
  report_zone_error(run, line_number, line_text);
}

std::optional<NodeAddress> parse_node_argument(const Settings& settings, std::string_view text) {
  // Up to three numbers joined by ':' and '/', unsigned as a node list writes
  // them; then an optional point.
  std::size_t pos = 0;
  auto number = [&]() { return read_int16(text, pos, Int16Range::reject, Sign::none); };
  std::optional<std::int16_t> first = number();
  if (!first) return std::nullopt;
  NodeAddress address{settings.main_address().zone, settings.main_address().net, *first};
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    std::optional<std::int16_t> net = number();
    if (!net || pos >= text.size() || text[pos] != '/') return std::nullopt;
    ++pos;
    std::optional<std::int16_t> node = number();
    if (!node) return std::nullopt;
    address = NodeAddress{*first, *net, *node};
  } else if (pos < text.size() && text[pos] == '/') {
    ++pos;
    std::optional<std::int16_t> node = number();
    if (!node) return std::nullopt;
    address.net = *first;
    address.node = *node;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::optional<std::int16_t> point = number();
    if (!point) return std::nullopt;
    if (!settings.crashmail_prefs.empty()) address.point = *point;
  }
  if (pos != text.size() || address.zone < 1 || address.net < 1) return std::nullopt;
  return address;
}

void report_zone_error(Run& run, int line_number, std::string_view line_text) {
  write_log(run, format("!invalid or missing zone on control file line %d", line_number));
  run.out() << ">>>" << line_text << "This version supports zones. A zone number must appear on the 'address'\n"
            << "definition and as part of any net/node on any line that precedes 'address'.\n";
  throw FatalStop{};
}

std::vector<NodeAddress> parse_node_list(const Settings& settings, std::string_view text, ListPoints points) {
  std::vector<NodeAddress> table;
  std::int16_t zone = settings.main_address().zone;
  std::int16_t net = settings.main_address().net;
  const std::size_t size = text.size();
  std::size_t pos = 0;
  // Unsigned digits, as a node list writes them; a number too big for an
  // address field is not read.
  auto digits = [&](std::int16_t& value) {
    std::optional<std::int16_t> read = read_int16(text, pos, Int16Range::reject, Sign::none);
    if (read) value = *read;
    return read.has_value();
  };
  // With ListPoints::read, ".point" right after a stored entry is its point.
  auto take_point = [&] {
    if (points != ListPoints::read || pos >= size || text[pos] != '.') return;
    ++pos;
    std::int16_t point = 0;
    if (digits(point)) table.back().point = point;
  };
  while (true) {
    pos = skip_space_from(text, pos);
    if (pos >= size) break;
    // One word: node, net/node, zone:net or zone:net/node. Whatever does not
    // fit (a point suffix, a letter, a number too big for an address, a
    // separator without its number) ends the word: the rest of it is skipped
    // and names no address.
    std::int16_t value = 0;
    if (digits(value)) {
      if (pos < size && text[pos] == ':') {
        ++pos;
        std::int16_t new_net = 0;
        if (digits(new_net)) {
          zone = value;
          net = new_net;
          std::int16_t node = 0;
          if (pos < size && text[pos] == '/') {
            ++pos;
            if (digits(node)) {
              table.push_back(NodeAddress{zone, net, node});
              take_point();
            }
          }
        }
      } else if (pos < size && text[pos] == '/') {
        ++pos;
        net = value;
        std::int16_t node = 0;
        if (digits(node)) {
          table.push_back(NodeAddress{zone, net, node});
          take_point();
        }
      } else {
        table.push_back(NodeAddress{zone, net, value});
        take_point();
      }
    }
    while (pos < size && !is_space(text[pos])) ++pos;
  }
  return table;
}

void format_node_list(const Settings& settings, std::string& text, const std::vector<NodeAddress>& nodes) {
  const bool longform = settings.longform;
  const bool shortform = settings.shortform && !longform;
  int previous_zone = settings.main_address().zone;
  int previous_net = 0;
  bool first = true;
  // Room for every entry at its longest without a point, " -32768:-32768/
  // -32768", and the newline; an entry with a point (on crashmail's lists
  // alone) makes room for it as it comes. The text is cut to what was
  // written.
  constexpr std::size_t kEntry = 21;
  constexpr std::size_t kPoint = 7;  // ".-32768"
  const std::size_t start = text.size();
  text.resize(start + nodes.size() * kEntry + 1);
  char* begin = text.data();
  char* p = begin + start;
  for (const NodeAddress& a : nodes) {
    if (a.net < 1) continue;
    *p++ = ' ';
    bool zone_written = false;
    if (a.zone != previous_zone || longform) {
      p = put_number(p, a.zone);
      *p++ = ':';
      previous_zone = a.zone;
      zone_written = true;
    }
    if (first || a.net != previous_net || longform || zone_written || !shortform) {
      p = put_number(p, a.net);
      *p++ = '/';
      previous_net = a.net;
    }
    p = put_number(p, a.node);
    if (a.point != 0) [[unlikely]] {
      const std::size_t at = static_cast<std::size_t>(p - begin);
      text.resize(text.size() + kPoint);
      begin = text.data();
      p = begin + at;
      *p++ = '.';
      p = put_number(p, a.point);
    }
    first = false;
  }
  *p++ = '\n';
  text.resize(static_cast<std::size_t>(p - begin));
}

NodeAddress map_point_sender(const Settings& settings, NodeAddress sender, std::int16_t& point) {
  if (!settings.crashmail_prefs.empty()) {
    if (point < 0) point = 0;
    sender.point = point;
    return sender;
  }
  if (point == 0 || settings.pointnet == 0) return sender;
  if (is_own_address(settings, sender)) return NodeAddress{sender.zone, settings.pointnet, point};
  point = 0;
  return sender;
}

bool is_own_address(const Settings& settings, const NodeAddress& address) {
  for (const NodeAddress& own : settings.own_addresses)
    if (own == address) return true;
  return false;
}

NodeAddress origin_address(const Settings& settings, const NodeAddress& addressee,
                           const std::optional<NodeAddress>& addressed_to) {
  if (addressed_to && is_own_address(settings, *addressed_to)) return *addressed_to;
  // Slot 0 comes first, so in its own zone the main address wins.
  for (const NodeAddress& own : settings.own_addresses)
    if (own.zone == addressee.zone) return own;
  return settings.main_address();
}

}  // namespace tagmind
