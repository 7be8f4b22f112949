#include "config/node_address.h"

#include <limits>

#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run.h"

namespace tagmind {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads "%d" at pos the way scanf does: white space, an optional sign, at
// least one digit. A number outside the 16-bit range is not a valid field of
// an address and counts as not read. On success pos is past the digits.
bool scan_number(std::string_view text, std::size_t& pos, std::int16_t& value) {
  std::size_t p = pos;
  while (p < text.size() && is_space(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  if (p >= text.size() || !is_digit(text[p])) return false;
  long magnitude = 0;
  bool too_big = false;
  for (; p < text.size() && is_digit(text[p]); ++p) {
    if (!too_big) magnitude = magnitude * 10 + (text[p] - '0');
    if (magnitude > 32768) too_big = true;
  }
  long signed_value = negative ? -magnitude : magnitude;
  if (too_big || signed_value > std::numeric_limits<std::int16_t>::max() ||
      signed_value < std::numeric_limits<std::int16_t>::min())
    return false;
  value = static_cast<std::int16_t>(signed_value);
  pos = p;
  return true;
}

// Reads as many fields of "%d:%d/%d" (or "%d/%d") as match, as scanf counts
// them: a literal separator must follow each number exactly.
int scan_fields(std::string_view text, const char* separators, std::int16_t* fields, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != separators[i - 1]) return i;
      ++pos;
    }
    if (!scan_number(text, pos, fields[i])) return i;
  }
  return count;
}

// Unsigned digits only, as a node list writes them; false when there are none
// or the number does not fit a 16-bit address field.
bool read_digits(std::string_view text, std::size_t& pos, std::int16_t& value) {
  std::size_t p = pos;
  long v = 0;
  while (p < text.size() && is_digit(text[p])) {
    v = v * 10 + (text[p] - '0');
    if (v > std::numeric_limits<std::int16_t>::max()) return false;
    ++p;
  }
  if (p == pos) return false;
  value = static_cast<std::int16_t>(v);
  pos = p;
  return true;
}

// Writes value in decimal at p and returns the end; a 16-bit value takes at
// most six characters.
char* put_number(char* p, int value) {
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = 0u - magnitude;
  }
  // The digit count first, then the digits from the last one back.
  int n = magnitude < 10 ? 1 : magnitude < 100 ? 2 : magnitude < 1000 ? 3 : magnitude < 10000 ? 4 : 5;
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  return p + n;
}

}  // namespace

std::string format_address(const NodeAddress& address) {
  return format("%d:%d/%d", address.zone, address.net, address.node);
}

NodeAddress parse_config_address(Run& run, std::string_view text, AddressKeyword keyword, int line_number,
                                 std::string_view line_text) {
  std::int16_t fields[3] = {0, 0, 0};
  if (scan_fields(text, ":/", fields, 3) == 3) return NodeAddress{fields[0], fields[1], fields[2]};
  const std::int16_t main_zone = run.main_address().zone;
  if (keyword != AddressKeyword::address && main_zone > 0) {
    std::int16_t short_fields[2] = {0, 0};
    if (scan_fields(text, "/", short_fields, 2) == 2) return NodeAddress{main_zone, short_fields[0], short_fields[1]};
  }
  report_zone_error(run, line_number, line_text);
}

void report_zone_error(Run& run, int line_number, std::string_view line_text) {
  write_log(run, format("!invalid or missing zone on control file line %d", line_number));
  run.out() << ">>>" << line_text << "This version supports zones. A zone number must appear on the 'address'\n"
            << "definition and as part of any net/node on any line that precedes 'address'.\n";
  throw FatalStop{};
}

std::size_t parse_node_list(Run& run, std::string_view text) {
  std::vector<NodeAddress>& table = run.node_table;
  table.clear();
  std::int16_t zone = run.main_address().zone;
  std::int16_t net = run.main_address().net;
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (true) {
    while (pos < size && is_space(text[pos])) ++pos;
    if (pos >= size) break;
    // One word: node, net/node, zone:net or zone:net/node. Whatever does not
    // fit (a point suffix, a letter, a number too big for an address, a
    // separator without its number) ends the word: the rest of it is skipped
    // and names no address.
    std::int16_t value = 0;
    if (read_digits(text, pos, value)) {
      if (pos < size && text[pos] == ':') {
        ++pos;
        std::int16_t new_net = 0;
        if (read_digits(text, pos, new_net)) {
          zone = value;
          net = new_net;
          std::int16_t node = 0;
          if (pos < size && text[pos] == '/') {
            ++pos;
            if (read_digits(text, pos, node)) table.push_back(NodeAddress{zone, net, node});
          }
        }
      } else if (pos < size && text[pos] == '/') {
        ++pos;
        net = value;
        std::int16_t node = 0;
        if (read_digits(text, pos, node)) table.push_back(NodeAddress{zone, net, node});
      } else {
        table.push_back(NodeAddress{zone, net, value});
      }
    }
    while (pos < size && !is_space(text[pos])) ++pos;
  }
  return table.size();
}

void format_node_list(const Run& run, std::string& text, std::size_t count) {
  const Settings& s = run.settings;
  const bool longform = s.longform;
  const bool shortform = s.shortform && !longform;
  if (count > run.node_table.size()) count = run.node_table.size();
  int previous_zone = run.main_address().zone;
  int previous_net = 0;
  bool first = true;
  // Room for every entry at its longest, " -32768:-32768/-32768", and the
  // newline; the text is cut to what was written.
  const std::size_t start = text.size();
  text.resize(start + count * 21 + 1);
  char* const begin = text.data();
  char* p = begin + start;
  for (std::size_t i = 0; i < count; ++i) {
    const NodeAddress& a = run.node_table[i];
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
    first = false;
  }
  *p++ = '\n';
  text.resize(static_cast<std::size_t>(p - begin));
}

NodeAddress map_point_sender(const Run& run, NodeAddress sender, std::int16_t& point) {
  if (point == 0 || run.settings.pointnet == 0) return sender;
  if (is_own_address(run, sender)) return NodeAddress{sender.zone, run.settings.pointnet, point};
  point = 0;
  return sender;
}

bool is_own_address(const Run& run, const NodeAddress& address) {
  for (const NodeAddress& own : run.settings.own_addresses)
    if (own == address) return true;
  return false;
}

}  // namespace tagmind
