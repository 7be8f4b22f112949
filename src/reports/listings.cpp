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

int list_active_areas(Run& run, std::string& text, const NodeAddress& node, bool to_text) {
  const std::uint64_t key = packed_address(node);
  int count = 0;
  for (AreaLine& area : run.areas) {
    if (area.checksum == 0) continue;
    const std::vector<std::uint64_t>& words = listed_addresses(run, area);
    if (!may_be_listed(area.listed_filter, key) || std::find(words.begin(), words.end(), key) == words.end()) continue;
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
  return format("                  Active areas on %s\r\n\r\n", address_text(system).c_str());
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

  std::string title =
      format("      Areas available to %s on %s:", address_text(listed).c_str(), address_text(main).c_str());
  std::string text = title + "\r\n\r\n\r\n";
  if (to_console) run.out() << title << "\n\n\n";

  int available = 0;
  int active = 0;
  for (const AreaLine& area : run.areas) {
    if (area.checksum == 0) continue;
    std::string_view line = area.text;
    NodeListPosition position = locate_node_list(line, run.settings.systemtype);
    std::string tag(word_at(line, position.tag));
    std::vector<NodeAddress> nodes = parse_node_list(run.settings, line.substr(std::min(position.nodes, line.size())));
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
    text += format(
        "\r\nTotal available: %d  Total active: %d\r\n"
        "Note: a '*' indicates you're already active for the echo.\r\n",
        available, active);
    message.write(text);
    message.finish(run, OnWriteFailure::stop);
  }
  if (to_console) {
    run.out() << format(
        "\nTotal available: %d  Total active: %d\nNote: a '*' indicates %s is already active for the echo.\n\n",
        available, active, address_text(listed).c_str());
  }
}

}  // namespace tagmind
