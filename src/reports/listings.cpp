#include "reports/listings.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "areas/node_list.h"
#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/tag_checksum.h"
#include "netmail/message_file.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// The separators of the words of a node list as a listing reads it: space,
// tab, line feed and carriage return.
bool is_list_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads an optionally signed decimal number at pos, as "%d" does. The value
// wraps to 16 bits, as the address fields are. (A listed word holds no blank
// for "%d" to skip.)
std::optional<std::int16_t> read_number(std::string_view word, std::size_t& pos) {
  return read_int16(word, pos, Int16Range::wrap);
}

// Reads one word of a node list as an address: "zone:net/node", else
// "net/node" in the current zone, else a node in the current zone and net.
// The word's zone and net become the current ones. A word without a number
// names no address.
std::optional<NodeAddress> read_list_word(std::string_view word, NodeAddress& current) {
  std::size_t pos = 0;
  std::optional<std::int16_t> first = read_number(word, pos);
  if (!first) return std::nullopt;
  if (pos < word.size() && word[pos] == ':') {
    std::size_t p = pos + 1;
    std::optional<std::int16_t> net = read_number(word, p);
    if (net && p < word.size() && word[p] == '/') {
      ++p;
      if (std::optional<std::int16_t> node = read_number(word, p)) {
        current.zone = *first;
        current.net = *net;
        return NodeAddress{*first, *net, *node};
      }
    }
  } else if (pos < word.size() && word[pos] == '/') {
    std::size_t p = pos + 1;
    if (std::optional<std::int16_t> node = read_number(word, p)) {
      current.net = *first;
      return NodeAddress{current.zone, *first, *node};
    }
  }
  return NodeAddress{current.zone, current.net, *first};
}

// The tag with its leading mark: '*' for the feed with `showfeeds`.
std::string active_line(const Run& run, std::string_view tag, bool is_feed) {
  std::string line = run.settings.showfeeds && is_feed ? "* " : "  ";
  line.append(tag);
  return line;
}

// The first protect entry naming the area decides whether it may be listed.
bool may_list(const Run& run, const AreaLine& area, std::int16_t access_level) {
  const ProtectEntry* entry = find_protect(run.settings, area.tag, area.checksum);
  return entry == nullptr || access_level >= entry->level;
}

}  // namespace

// Each text of a line is read once: a run lists every request's areas, and
// reading all lists again for each request cost more than half of a large EC
// run.
const std::vector<std::uint64_t>& listed_addresses(const Run& run, AreaLine& area) {
  if (area.listed_valid) return area.listed;
  std::string_view line = area.text;
  NodeListPosition position = locate_node_list(line, run.settings.systemtype);
  std::string_view list = line.substr(std::min(position.nodes, line.size()));
  NodeAddress current{run.main_address().zone, run.main_address().net, 0};
  area.listed_tag = position.tag;
  area.listed.clear();
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && is_list_space(list[pos])) ++pos;
    if (pos >= list.size()) break;
    std::size_t end = pos;
    while (end < list.size() && !is_list_space(list[end])) ++end;
    std::optional<NodeAddress> address = read_list_word(list.substr(pos, end - pos), current);
    area.listed.push_back(address ? packed_address(*address) : kNoAddress);
    pos = end;
  }
  area.filter_listed();
  area.listed_valid = true;
  return area.listed;
}

int list_active_areas(Run& run, std::string& text, const NodeAddress& node, bool to_text) {
  const std::uint64_t key = packed_address(node);
  int count = 0;
  for (AreaLine& area : run.areas) {
    if (area.checksum == 0) continue;
    const std::vector<std::uint64_t>& words = listed_addresses(run, area);
    if (!may_be_listed(area.listed_filter, key) || std::find(words.begin(), words.end(), key) == words.end())
      continue;
    std::string_view tag = word_at(area.text, area.listed_tag);
    std::string entry = active_line(run, tag, words.front() == key);
    text += entry;
    text += "\r\n";
    if (!to_text) {
      if (run.settings.debug != 0)
        run.out() << format("%-6d ", static_cast<int>(static_cast<std::int16_t>(area.checksum)));
      run.out() << entry << "\n";
    }
    ++count;
  }
  return count;
}

std::string active_areas_heading(const NodeAddress& system) {
  return format("                  Active areas on %d:%d/%d\r\n\r\n", system.zone, system.net, system.node);
}

std::string active_areas_total(const Run& run, int count) {
  std::string text = format("\r\nTotal found: %d\r\n", count);
  if (run.settings.showfeeds) text += "Note, a '*' indicates you're the feed on the echo.\r\n";
  return text;
}

void query_request(Run& run, const MessageHeader& header, std::int16_t access_level, QueryOutput output) {
  const NodeAddress& main = run.main_address();
  const NodeAddress listed{run.requester.address.zone, header.dest_net, header.dest_node};
  const bool to_message = output != QueryOutput::console;
  const bool to_console = output != QueryOutput::message;

  OutgoingMessage message;
  if (to_message) {
    if (!message.create_netmail(run, header, listed)) fatal_stop(run, "!Warning: Open failed for output message");
  }

  std::string title = format("      Areas available to %d:%d/%d on %d:%d/%d:", listed.zone, listed.net, listed.node,
                             main.zone, main.net, main.node);
  std::string text = title + "\r\n\r\n\r\n";
  if (to_console) run.out() << title << "\n\n\n";

  int available = 0;
  int active = 0;
  for (const AreaLine& area : run.areas) {
    if (area.checksum == 0) continue;
    std::string_view line = area.text;
    NodeListPosition position = locate_node_list(line, run.settings.systemtype);
    std::string tag(word_at(line, position.tag));
    std::vector<NodeAddress> nodes =
        parse_node_list(run.settings, line.substr(std::min(position.nodes, line.size())));
    if (find_node_in_list(nodes, listed)) {
      text += "* " + tag + "\r\n";
      if (to_console) run.out() << "* " << tag << "\n";
      ++active;
      ++available;
    } else if (may_list(run, area, access_level)) {
      text += "  " + tag + "\r\n";
      if (to_console) run.out() << "  " << tag << "\n";
      ++available;
    }
  }

  if (to_message) {
    text += format("\r\nTotal available: %d  Total active: %d\r\n"
                   "Note: a '*' indicates you're already active for the echo.\r\n",
                   available, active);
    message.write(text);
    message.finish(run, OnWriteFailure::stop);
  }
  if (to_console) {
    run.out() << format("\nTotal available: %d  Total active: %d\n"
                        "Note: a '*' indicates %d:%d/%d is already active for the echo.\n\n",
                        available, active, listed.zone, listed.net, listed.node);
  }
}

}  // namespace tagmind
