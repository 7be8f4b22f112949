#include "reports/notify.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "areas/area_table.h"
#include "areas/node_list.h"
#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "areas/link_pause.h"
#include "netmail/message_file.h"
#include "platform/host.h"
#include "reports/listings.h"

namespace tagmind {
namespace {

constexpr std::string_view kDefaultHeader =
    "Please check the following list against your EchoMail control file.\r\n\r\n";

// Start of the node-list text of an area line for the collection: as
// locate_node_list finds it, except that a '#' before the list is stepped
// over only on system type O lines.
std::size_t collection_list_start(std::string_view line, SystemType type) {
  NodeListPosition position = locate_node_list(line, type);
  if (type == SystemType::O) return std::min(position.nodes, line.size());
  std::size_t pos = position.tag + word_at(line, position.tag).size();
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  return std::min(pos, line.size());
}

// Every distinct node of every area line, each line's nodes from its last
// to its first, in the order first met; then the paused nodes that are on
// no line.
std::vector<NodeAddress> collect_nodes(Run& run) {
  std::vector<NodeAddress> nodes;
  std::unordered_set<std::uint64_t> met;
  std::string line;  // each area line as written, with the edits of the run
  for (std::size_t k = 0; k < run.areas->size(); ++k) {
    if ((*run.areas)[k].tag.empty()) continue;
    line.clear();
    run.areas->append_line_as_written(run.settings, k, line);
    const std::vector<NodeAddress> listed = parse_node_list(
        run.settings, std::string_view(line).substr(collection_list_start(line, run.settings.systemtype)),
        link_points(run.settings));
    for (std::size_t i = listed.size(); i-- > 0;) {
      const NodeAddress& address = listed[i];
      if (met.insert(packed_address(address)).second) nodes.push_back(address);
    }
  }
  if (!run.areas->crashmail())
    for (const PausedLink& link : paused_links(run).links())
      if (met.insert(packed_address(link.node)).second) nodes.push_back(link.node);
  run.out() << "\n";
  return nodes;
}

// The text put at the top of every message: the notify header file up to its
// first end-of-file character, or the default text.
std::string header_text(Run& run) {
  const std::string& name = run.settings.notifyheader;
  if (name.empty()) return std::string(kDefaultHeader);
  std::optional<std::string> contents = host::read_binary_file(name);
  if (!contents) {
    write_log(run, format("!Open failed for header file '%s'", name.c_str()));
    return std::string(kDefaultHeader);
  }
  // The text ends at Ctrl-Z, and at a NUL, which would end the message text.
  std::size_t end = contents->find_first_of(std::string_view("\x1a\0", 2));
  if (end != std::string::npos) contents->resize(end);
  return *contents;
}

bool is_excluded(const Settings& settings, const NodeAddress& address) {
  const std::vector<NodeAddress>& excluded = settings.notifyexclude;
  return std::find(excluded.begin(), excluded.end(), address) != excluded.end();
}

}  // namespace

void notify_all_nodes(Run& run) {
  const Settings& settings = run.settings;
  std::vector<NodeAddress> nodes = collect_nodes(run);

  bool attach = settings.notifywithecholist && !settings.echo_list.empty();
  const std::string_view subject = attach ? std::string_view(settings.echo_list) : "Listed areas";
  const auto attribute = static_cast<std::uint16_t>(
      (attach ? (kAttrPrivate | kAttrFileAttached | kAttrLocal) : (kAttrPrivate | kAttrLocal)) | settings.killsent);

  const std::string top = header_text(run);
  run.messages.next = first_free_message_number(settings.netmail());

  for (const NodeAddress& address : nodes) {
    if (is_excluded(settings, address)) continue;
    stop_if_signalled(run);
    // Each node hears from this system under its address in the node's network.
    const MessageRoute route = route_to(run.settings, address);
    std::string from_name = format("%s on %s", settings.sysop.c_str(), address_text(route.origin).c_str());
    MessageHeader header = write_message_header(run, from_name, "SysOp", subject, route);
    header.attribute = attribute;
    OutgoingMessage message;
    bool created = message.create_netmail(run, header, route);
    run.out() << format("Creating list for node %s as '%s'\n", address_text(address).c_str(), message.path().c_str());
    if (!created) {
      write_log(run, "!Warning: Can't open net mail message" + message.failure().because());
      continue;
    }
    message.write(top);
    message.write("\r\n" + active_areas_heading(route.origin));
    std::string areas;
    int found = list_active_areas(run, areas, address, true);
    message.write(areas);
    message.write(active_areas_total(run.settings, found, is_paused(run, address)));
    // A node whose message failed is warned of; the other nodes still get theirs.
    message.finish(run, OnWriteFailure::warn);
  }
}

}  // namespace tagmind
