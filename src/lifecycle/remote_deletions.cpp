#include "lifecycle/remote_deletions.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "areas/area_table.h"
#include "areas/node_list.h"
#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "netmail/message_file.h"
#include "netmail/message_numbers.h"
#include "netmail/netmail_scan.h"
#include "netmail/sender.h"
#include "platform/ascii.h"
#include "platform/host.h"
#include "reports/result_line.h"

namespace tagmind {
namespace {

// Reads a whole message file: the header (zero-filled when the file is
// shorter) and the text after it.
struct OrderMessage {
  MessageHeader header;
  std::string text;
  host::FileIdentity identity;  // what the file was when read
  host::Outcome failure;        // why it could not be read
};

// The requester of an order: the main zone with the header's origin net and
// node; an INTL kludge gives the origin after the destination; a MSGID
// kludge wins over both. Points are not used. addressed_to receives the own
// address the order was sent to (main zone and the header's destination,
// or the INTL's), from which the answer goes out.
NodeAddress identify_order_requester(const Settings& settings, const MessageHeader& header, std::string_view text,
                                     NodeAddress& addressed_to) {
  const NodeAddress& main = settings.main_address();
  NodeAddress requester{main.zone, header.orig_net, header.orig_node};
  addressed_to = NodeAddress{main.zone, header.dest_net, header.dest_node};
  std::int16_t point = 0;
  read_intl_kludge(text, addressed_to, requester);
  read_msgid_kludge(text, main.zone, requester, point);
  return requester;
}

// Writes one "Discontinued area" notice for every node of the area line,
// from the last to the first, each from this system's address in the node's
// network. A notice that cannot be created ends the notices for this area.
void send_discontinued_notices(Run& run, const std::string& line, const std::string& tag) {
  NodeListPosition position = locate_node_list(line, run.settings.systemtype);
  std::string_view list = std::string_view(line).substr(std::min(position.nodes, line.size()));
  const std::vector<NodeAddress> nodes = parse_node_list(run.settings, list, link_points(run.settings));
  for (std::size_t i = nodes.size(); i-- > 0;) {
    const NodeAddress& node = nodes[i];
    if (node.net < 1) continue;  // an empty entry names no node
    const MessageRoute route = route_to(run.settings, node);
    const std::string text = format(
        "Please remove the following area from your EchoMail control file.\r\nIt has been dropped from distribution "
        "on %s:\r\n\r\n%s\r\n",
        address_text(route.origin).c_str(), tag.c_str());
    MessageHeader header =
        write_message_header(run, tagmind_from_name(route.origin), "SysOp", "Discontinued area", route);
    if (write_netmail(run, header, route, text, OnWriteFailure::warn) == NetmailResult::not_created) return;
    write_log(run, format(":Notified %s of discontinued area %s", address_text(node).c_str(), tag.c_str()));
  }
}

// Reads the order message at path.
enum class ReadResult { read, open_failed, no_memory, being_written };
ReadResult read_order(const std::string& path, OrderMessage& order) {
  try {
    std::string bytes;
    switch (host::read_finished_file(path, bytes, &order.identity, &order.failure)) {
      case host::ReadStatus::read:
        break;
      case host::ReadStatus::being_written:
        return ReadResult::being_written;
      case host::ReadStatus::cannot_read:
        return ReadResult::open_failed;
    }
    if (bytes.size() < kHeaderSize) bytes.resize(kHeaderSize, '\0');
    order.header = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    order.text = message_text(bytes);
  } catch (const std::bad_alloc&) {
    return ReadResult::no_memory;
  }
  return ReadResult::read;
}

}  // namespace

void process_remote_deletions(Run& run, const std::vector<int>& orders) {
  if (orders.empty() || orders.front() == 0) return;
  run.out() << "Processing remote deletions...\n";

  const std::string& netmail = run.settings.netmail();
  std::size_t handled = 0;
  for (int number : orders) {
    if (number == 0 || handled == kMaxRemoteDeletionMessages) break;
    ++handled;
    stop_if_signalled(run);

    std::string path = message_path(netmail, number);
    OrderMessage order;
    ReadResult read = read_order(path, order);
    if (read == ReadResult::open_failed) {
      write_log(run, format("!Open failed for '%s'%s", path.c_str(), order.failure.because().c_str()));
      return;
    }
    if (read == ReadResult::no_memory) {
      write_log(run, "!Unable to malloc() memory");
      continue;
    }
    if (read == ReadResult::being_written) continue;  // the next run carries it out
    // The order is consumed by the commit, whatever follows.
    run.transaction.expect_unchanged(path, order.identity);
    run.transaction.remove_file(path);

    upper_case(order.text);
    NodeAddress addressed_to;
    const NodeAddress requester = identify_order_requester(run.settings, order.header, order.text, addressed_to);
    blank_kludge_lines(order.text);

    // The reply takes its number before any notice.
    const MessageRoute route = route_to(run.settings, requester, addressed_to);
    OutgoingMessage reply;
    if (!reply.create_netmail(run,
                              write_message_header(run, tagmind_from_name(route.origin), order.header.from_name,
                                                   "Remote Deletions", route),
                              route)) {
      write_log(run, format("!Open failed for '%s'%s", reply.path().c_str(), reply.failure().because().c_str()));
      return;
    }

    for (const std::vector<std::string_view>& line : message_word_lines(order.text))
      for (std::string_view word : line)
        reply.write(result_line(word, result_text(delete_remote_area(run, requester, word))));
    // An answer that did not reach the disk is a failure of the run, as for
    // every other reply.
    reply.finish(run, OnWriteFailure::stop);
  }
}

CommandResult delete_remote_area(Run& run, const NodeAddress& requester, std::string_view tag) {
  const std::string word(tag);
  std::optional<std::size_t> index = run.areas->find_area(word);
  if (!index) {
    write_log(run,
              format(":Remote %s tried to kill nonexistant area %s", address_text(requester).c_str(), word.c_str()));
    return CommandResult::area_not_found;
  }
  run.marks.area_changed = true;
  write_log(run, format(":Remote %s killed area %s", address_text(requester).c_str(), word.c_str()));

  const bool notify = run.settings.remotedeletionnotify;
  if (notify) {
    // The nodes of the area as this run leaves it: its requests may have
    // changed the list.
    std::string line;
    run.areas->append_line_as_written(run.settings, *index, line);
    send_discontinued_notices(run, line, word);
  }

  // The emptied line is left out of the rewritten areas file; without tag
  // and checksum no later lookup finds the area. Its message directory is
  // left alone.
  run.areas->remove_area(*index);
  ++run.tally.areas_deleted;
  return notify ? CommandResult::deleted_and_notified : CommandResult::deleted;
}

}  // namespace tagmind
