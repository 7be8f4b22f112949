#include "frame/manual.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "areas/node_list.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "netmail/message_file.h"
#include "netmail/message_header.h"
#include "platform/ascii.h"
#include "platform/host.h"
#include "reports/listings.h"
#include "reports/result_line.h"
#include "requests/subscribe.h"

namespace tagmind {
namespace {

// Rescan depth of a manual ADD with -r.
constexpr int kManualRescanDepth = 8192;
// In the all form a message is continued before every 175th change.
constexpr int kChangesPerMessage = 175;
// The SysOp's own commands are never refused for protection.
constexpr std::int16_t kSysopAccessLevel = 32767;

// The manual message of FIND, ADD and DELETE: one open file at a time.
struct ManualMessage {
  host::File file;
  std::string path;
  MessageHeader header;

  bool is_open() const { return file.is_open(); }
  // A failed write is remembered by the file and reported when it is finished.
  void write(std::string_view bytes) {
    if (file.is_open()) file.write(bytes);
  }
};

// Ends the message with the tear line and its NUL and closes it; a message
// that did not reach the disk whole stops the run.
void finish_manual_message(Run& run, ManualMessage& message) {
  if (message.is_open()) finish_message(run, message.file, OnWriteFailure::stop);
}

// Opens the next message under a fresh number and writes the header; logs
// the warning when it cannot be opened.
bool open_manual_message(Run& run, ManualMessage& message) {
  if (!create_message_file(run, run.settings.netmail(), message.file, message.path)) {
    write_log(run, "!Warning: Can't open net mail message");
    return false;
  }
  message.write(encode_header_bytes(message.header));
  return true;
}

// The INTL line for a node outside the main zone, then the heading text.
void write_heading(Run& run, ManualMessage& message, std::string_view heading) {
  if (run.current_requester.zone != run.main_address().zone) message.write(intl_line(run, run.current_requester));
  message.write(heading);
}

// ADD or DELETE of the areas named on the command line.
void change_named_areas(Run& run, const std::vector<std::string>& args, ManualMessage& message, bool add) {
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i].empty()) continue;  // an option, blanked by the driver
    std::string tag = upper_cased(args[i]);
    std::string line = add ? pad_with_filler(tag) : "-" + pad_with_filler(tag);
    line += add && message.is_open() ? "  " : " ";
    int depth = add && run.settings.rescan_on_manual_add ? kManualRescanDepth : 0;
    line += apply_area_command(run, add ? tag : "-" + tag, depth, kSysopAccessLevel);
    run.out() << line << "\n";
    if (message.is_open()) {
      message.write(line);
      message.write("\r\n");
    }
  }
}

// Ends the current message and goes on in a new one. False when the new one
// cannot be opened.
bool continue_manual_message(Run& run, ManualMessage& message) {
  message.write("\r\n(continued in next message...)\r\n");
  finish_manual_message(run, message);
  run.next_message_number = first_free_message_number(run.settings.netmail());
  if (!open_manual_message(run, message)) return false;
  write_heading(run, message,
                std::string("               Manual Additions/Deletions (continued)\r\n\r\n") +
                    std::string(kTableHeading));
  return true;
}

// ADD or DELETE for every area of the area table.
void change_all_areas(Run& run, ManualMessage& message, bool add) {
  const NodeAddress requester = run.current_requester;
  for (std::size_t i = 0; i < run.areas.size(); ++i) {
    if (run.areas[i].checksum == 0) continue;
    std::string working_line = run.areas[i].text;
    NodeListPosition position = locate_node_list(working_line, run.settings.systemtype);
    std::string tag(word_at(working_line, position.tag));
    std::size_t count = load_area_nodes(run, i, position.nodes);
    std::optional<std::size_t> found = find_node_in_list(run, requester, count);
    std::string line;
    if (add) {
      if (found) continue;
      count = add_node_to_list(run, requester, count);
      write_log(run, format(":%d:%d/%d added to %s", requester.zone, requester.net, requester.node, tag.c_str()));
      line = pad_with_filler(tag) + "  Added.";
    } else {
      if (!found) continue;
      remove_node_from_list(run, *found);
      write_log(run, format(":%d:%d/%d deleted from %s", requester.zone, requester.net, requester.node, tag.c_str()));
      line = "-" + pad_with_filler(tag, 30) + "  Deleted.";
    }
    rewrite_area_line(run, i, std::move(working_line), position.nodes, count);
    run.area_changed = true;
    ++run.changed_areas_count;
    run.out() << line << "\n";
    if (message.is_open()) {
      if (run.changed_areas_count % kChangesPerMessage == 0 && !continue_manual_message(run, message)) return;
      message.write(line);
      message.write("\r\n");
    }
  }
}

// The area argument of ADD and DELETE: the first argument after the node that
// is not a blanked option.
const std::string* first_area_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 2; i < args.size(); ++i)
    if (!args[i].empty()) return &args[i];
  return nullptr;
}

void add_or_delete(Run& run, const std::vector<std::string>& args, ManualMessage& message, bool add) {
  if (message.is_open()) {
    write_heading(run, message,
                  std::string("                     Manual Additions/Deletions\r\n\r\n") + std::string(kTableHeading));
  }
  if (equal_ignoring_case(*first_area_argument(args), "all"))
    change_all_areas(run, message, add);
  else
    change_named_areas(run, args, message, add);
  if (run.changed_areas_count > 0) run.out() << format("\nAreas changed: %d\n", run.changed_areas_count);
  if (message.is_open()) {
    message.write(format("\r\nAreas changed: %d\r\n\r\n", run.changed_areas_count));
    finish_manual_message(run, message);
  }
}

void find_node(Run& run, ManualMessage& message) {
  const NodeAddress& node = run.current_requester;
  const NodeAddress& main = run.main_address();
  run.out() << format("Net/node %d:%d/%d is currently active for the following areas:\n\n", node.zone, node.net,
                      node.node);
  if (message.is_open()) {
    if (node.zone != 0 && node.zone != main.zone) message.write(intl_line(run, node));
    message.write(format("                  Active areas on %d:%d/%d\r\n\r\n", main.zone, main.net, main.node));
  }
  std::string areas;
  int count = list_active_areas(run, areas, node, false);
  run.out() << format("\nTotal found: %d\n", count);
  if (message.is_open()) {
    message.write(areas);
    message.write(format("\r\nTotal found: %d\r\n", count));
    if (run.settings.showfeeds) message.write("Note, a '*' indicates you're the feed on the echo.\r\n");
    finish_manual_message(run, message);
  }
}

void query(Run& run) {
  const NodeAddress& node = run.current_requester;
  write_log(run, format(":Query request for %d:%d/%d", node.zone, node.net, node.node));
  // A node without a password entry may see every area, protected or not.
  std::int16_t access_level = kSysopAccessLevel;
  for (const PasswordEntry& entry : run.settings.passwords) {
    if (entry.address == node) {
      access_level = entry.access_level;
      break;
    }
  }
  run.reply_header.dest_net = node.net;
  run.reply_header.dest_node = node.node;
  query_request(run, access_level, run.settings.changes_as_message ? 1 : 2);
}

}  // namespace

void run_manual_command(Run& run, const std::vector<std::string>& args) {
  const bool add = run.mode == RunMode::add;
  if ((add || run.mode == RunMode::del) && first_area_argument(args) == nullptr) {
    run.out() << format("Usage: Tagmind %s <node> <echo(s)|all>, nothing changed.\n", add ? "ADD" : "DELETE");
    return;
  }

  ManualMessage message;
  if (run.settings.changes_as_message) {
    const NodeAddress& main = run.main_address();
    std::string from_name =
        format("%s on %d:%d/%d", run.settings.sysop.c_str(), main.zone, main.net, main.node);
    run.next_message_number = first_free_message_number(run.settings.netmail());
    if (run.mode == RunMode::query) {
      run.reply_header = write_message_header(run, from_name, "SysOp", "Manual query request", run.current_requester);
    } else {
      message.header = write_message_header(run, from_name, "SysOp", "Node changes", run.current_requester);
      open_manual_message(run, message);
    }
  }

  switch (run.mode) {
    case RunMode::find:
      find_node(run, message);
      break;
    case RunMode::add:
    case RunMode::del:
      add_or_delete(run, args, message, add);
      break;
    case RunMode::query:
      query(run);
      break;
    default:
      break;
  }
  // A message left open by a fatal stop is closed by the file's destructor.
  if (message.is_open()) message.file.close();
}

}  // namespace tagmind
