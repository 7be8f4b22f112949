#include "lifecycle/remote_deletions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "areas/area_table.h"
#include "areas/node_list.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "netmail/message_file.h"
#include "netmail/message_header.h"
#include "platform/ascii.h"
#include "platform/host.h"
#include "reports/result_line.h"

namespace tagmind {
namespace {

// Separators of the words of an order: blank, soft carriage return (0x8D),
// carriage return, line feed and tab.
constexpr std::string_view kWordSeparators = " \x8D\r\n\t";

// Reads a whole message file: the header (zero-filled when the file is
// shorter) and the text after it.
struct OrderMessage {
  MessageHeader header;
  std::string text;
};

// The requester of an order: the main zone with the header's origin net and
// node; an INTL kludge gives the origin after the destination; a MSGID
// kludge wins over both. Points are not used.
NodeAddress identify_order_requester(const Run& run, const MessageHeader& header, const std::string& text) {
  const NodeAddress& main = run.main_address();
  int zone = main.zone, net = header.orig_net, node = header.orig_node;
  const char* start = text.c_str();
  if (const char* intl = std::strstr(start, "\x01INTL")) {
    int dest_zone = 0, dest_net = 0, dest_node = 0;
    std::sscanf(intl + 5, "%d:%d/%d %d:%d/%d", &dest_zone, &dest_net, &dest_node, &zone, &net, &node);
  }
  if (const char* msgid = std::strstr(start, "\x01MSGID:")) {
    if (std::sscanf(msgid + 7, "%d:%d/%d", &zone, &net, &node) < 3) {
      zone = main.zone;
      std::sscanf(msgid + 7, "%d/%d", &net, &node);
    }
  }
  return NodeAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                     static_cast<std::int16_t>(node)};
}

// Writes one "Discontinued area" notice for every node of the area line,
// from the last to the first. A notice that cannot be created ends the
// notices for this area.
void send_discontinued_notices(Run& run, const std::string& line, const std::string& tag) {
  const NodeAddress& main = run.main_address();
  NodeListPosition position = locate_node_list(line, run.settings.systemtype);
  std::string_view list = std::string_view(line).substr(std::min(position.nodes, line.size()));
  std::size_t count = parse_node_list(run, list);
  const std::vector<NodeAddress> nodes(run.node_table.begin(),
                                       run.node_table.begin() + static_cast<std::ptrdiff_t>(count));
  const std::string from_name = tagmind_from_name(run);
  const std::string text = format(
      "Please remove the following area from your EchoMail control file.\r\n"
      "It has been dropped from distribution on %d:%d/%d:\r\n\r\n%s\r\n",
      main.zone, main.net, main.node, tag.c_str());
  for (std::size_t i = nodes.size(); i-- > 0;) {
    const NodeAddress& node = nodes[i];
    if (node.net < 1) continue;  // an empty entry names no node
    MessageHeader header = write_message_header(run, from_name, "SysOp", "Discontinued area", node);
    host::File file;
    std::string path;
    if (!create_message_file(run, run.settings.netmail(), file, path)) return;
    file.write(encode_header_bytes(header));
    if (node.zone != main.zone) file.write(intl_line(run, node));
    file.write(text);
    finish_message(run, file, OnWriteFailure::warn);
    write_log(run, format(":Notified %d:%d/%d of discontinued area %s", node.zone, node.net, node.node, tag.c_str()));
  }
}

// Reads the order message at path; false (after its log line) when it
// cannot be opened.
enum class ReadResult { read, open_failed, no_memory };
ReadResult read_order(const std::string& path, OrderMessage& order) {
  try {
    std::optional<std::string> read = host::read_binary_file(path);
    if (!read) return ReadResult::open_failed;
    std::string& bytes = *read;
    if (bytes.size() < kHeaderSize) bytes.resize(kHeaderSize, '\0');
    order.header = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    order.text = bytes.substr(kHeaderSize);
  } catch (const std::bad_alloc&) {
    return ReadResult::no_memory;
  }
  // The text ends at its first NUL, as a stored message's text does.
  std::size_t end = order.text.find('\0');
  if (end != std::string::npos) order.text.resize(end);
  return ReadResult::read;
}

}  // namespace

void process_remote_deletions(Run& run) {
  if (run.remote_deletion_list.empty() || run.remote_deletion_list.front() == 0) return;
  run.out() << "Processing remote deletions...\n";

  const std::string& netmail = run.settings.netmail();
  const NodeAddress& main = run.main_address();
  std::size_t handled = 0;
  for (int number : run.remote_deletion_list) {
    if (number == 0 || handled == kMaxRemoteDeletionMessages) break;
    ++handled;

    std::string path = format("%s\\%d.Msg", netmail.c_str(), number);
    OrderMessage order;
    ReadResult read = read_order(path, order);
    if (read == ReadResult::open_failed) {
      write_log(run, format("!Open failed for '%s'", path.c_str()));
      return;
    }
    if (read == ReadResult::no_memory) {
      write_log(run, "!Unable to malloc() memory");
      continue;
    }
    // The order is consumed here, whatever follows.
    host::remove_file(path);
    run.request_header = order.header;

    host::File reply;
    std::string reply_path;
    if (!create_message_file(run, netmail, reply, reply_path)) {
      write_log(run, format("!Open failed for '%s'", reply_path.c_str()));
      return;
    }

    upper_case(order.text);
    run.current_requester = identify_order_requester(run, order.header, order.text);
    run.requester_point = 0;
    blank_kludge_lines(order.text);

    const NodeAddress& requester = run.current_requester;
    run.reply_header =
        write_message_header(run, tagmind_from_name(run), order.header.from_name, "Remote Deletions", requester);
    reply.write(encode_header_bytes(run.reply_header));
    if (requester.zone != main.zone) reply.write(intl_line(run, requester));

    std::string_view text = order.text;
    std::size_t pos = 0;
    while (true) {
      pos = text.find_first_not_of(kWordSeparators, pos);
      if (pos == std::string_view::npos) break;
      std::size_t end = text.find_first_of(kWordSeparators, pos);
      std::string word(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
      pos = end;
      unsigned char first = static_cast<unsigned char>(word[0]);
      if (word.compare(0, 3, "---") == 0 || first < 0x20 || first == 0x7F) break;
      std::string result = delete_remote_area(run, word);
      reply.write(result_line(word, result));
      if (pos == std::string_view::npos) break;
    }
    // An answer that did not reach the disk is a failure of the run, as for
    // every other reply.
    finish_message(run, reply, OnWriteFailure::stop);
  }
}

std::string delete_remote_area(Run& run, std::string_view tag) {
  const NodeAddress& requester = run.current_requester;
  const std::string word(tag);
  std::optional<std::size_t> index = find_area(run, word);
  if (!index) {
    write_log(run, format(":Remote %d:%d/%d tried to kill nonexistant area %s", requester.zone, requester.net,
                          requester.node, word.c_str()));
    return "Area not found.";
  }
  run.area_changed = true;
  write_log(run,
            format(":Remote %d:%d/%d killed area %s", requester.zone, requester.net, requester.node, word.c_str()));

  const bool notify = run.settings.remotedeletionnotify;
  if (notify) send_discontinued_notices(run, run.areas[*index].text, word);

  // The emptied line is left out of the rewritten areas file; without tag
  // and checksum no later lookup finds the area. Its message directory is
  // left alone.
  run.areas[*index] = AreaLine();
  return notify ? "Deleted and notified." : "Deleted.";
}

}  // namespace tagmind
