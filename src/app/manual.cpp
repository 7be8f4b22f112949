#include "app/manual.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "areas/area_table.h"
#include "areas/crashmail_areas.h"
#include "areas/node_list.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "areas/link_pause.h"
#include "netmail/message_file.h"
#include "platform/ascii.h"
#include "platform/host.h"
#include "reports/command_result.h"
#include "reports/listings.h"
#include "reports/result_line.h"
#include "requests/subscribe.h"

namespace tagmind {
namespace {

// Rescan depth of a manual ADD with -r.
constexpr int kManualRescanDepth = 8192;
// In the all form a message is continued before every 175th change.
constexpr int kChangesPerMessage = 175;
// QUERY lists every area, protected or not, for a node without a password
// entry.
constexpr std::int16_t kEveryAreaAccessLevel = 32767;

// The manual message of FIND, ADD and DELETE: one open message at a time.
struct ManualMessage {
  OutgoingMessage message;
  MessageHeader header;
  MessageRoute route;

  bool is_open() const { return message.is_open(); }
  void write(std::string_view bytes) {
    if (message.is_open()) message.write(bytes);
  }
};

// Ends the message with the tear line and its NUL and closes it; a message
// that did not reach the disk whole stops the run.
void finish_manual_message(Run& run, ManualMessage& message) {
  if (message.is_open()) message.message.finish(run, OnWriteFailure::stop);
}

// Opens the next message under a fresh number and writes the header; logs
// the warning when it cannot be opened.
bool open_manual_message(Run& run, ManualMessage& message) {
  if (!message.message.create(run, run.settings.netmail())) {
    write_log(run, "!Warning: Can't open net mail message" + message.message.failure().because());
    return false;
  }
  message.message.start(run, message.header, message.route, KludgeEnd::cr);
  return true;
}

// crashmail refuses its whole configuration when an EXPORT line names a node
// without a NODE line: the SysOp's ADD of such a node stops the run before
// anything is changed.
void stop_if_unconfigured(Run& run, std::size_t i, const NodeAddress& node) {
  if (crashmail_refusal(*run.areas, i, node, true, Asker::sysop) != TosserRefusal::unconfigured) return;
  fatal_console(run, format("Node %s has no NODE line in '%s' above area %s: crashmail would refuse its "
                            "configuration. Add a NODE line for it first; nothing changed.\n",
                            address_text(node).c_str(), run.settings.crashmail_prefs.c_str(),
                            run.areas->at(i).tag.c_str()));
}

// ADD or DELETE of the areas named on the command line.
void change_named_areas(Run& run, const NodeAddress& node, const std::vector<std::string>& args,
                        ManualMessage& message, bool add) {
  const ActingNode sysop{node, Asker::sysop};
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i].empty()) continue;  // an option, blanked by the driver
    std::string tag = upper_cased(args[i]);
    if (add) {
      std::optional<std::size_t> area = run.areas->find_area(tag);
      if (area && !find_node_in_list(run.areas->lists(run.settings, *area).nodes, node)) stop_if_unconfigured(run, *area, node);
    }
    std::string line;
    if (!add) line.push_back('-');
    line += pad_with_filler(tag);
    line += add && message.is_open() ? "  " : " ";
    int depth = add && run.settings.rescan_on_manual_add ? kManualRescanDepth : 0;
    AreaCommand command;
    command.action = add ? AreaAction::subscribe : AreaAction::unsubscribe;
    command.tag = tag;
    line += result_text(apply_area_command(run, command, sysop, depth));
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
  // The directory does not show this run's messages before the commit: they
  // hold the numbers below the counter.
  run.messages.next = std::max(first_free_message_number(run.settings.netmail()), run.messages.next);
  if (!open_manual_message(run, message)) return false;
  message.write(std::string("               Manual Additions/Deletions (continued)\r\n\r\n") +
                std::string(kTableHeading));
  return true;
}

// ADD or DELETE for every area of the area table. A paused node's areas
// are those kept for its return: an ADD keeps more there, a DELETE takes
// them out.
void change_all_areas(Run& run, const NodeAddress& node, ManualMessage& message, bool add) {
  PausedLink* kept = kept_areas(run, node);
  const bool paused = kept != nullptr || is_paused(run, node);
  bool kept_changed = false;
  for (std::size_t i = 0; i < run.areas->size(); ++i) {
    if (!(*run.areas)[i].describes_area()) continue;
    stop_if_signalled(run);
    const std::string tag(run.areas->tag_on_line(run.settings, i));
    std::optional<std::size_t> found = find_node_in_list(run.areas->lists(run.settings, i).nodes, node);
    const bool kept_here = kept != nullptr && kept->keeps((*run.areas)[i].tag);
    std::string line;
    if (add) {
      if (found || kept_here) continue;
      if (kept != nullptr) {
        kept->keep((*run.areas)[i].tag);
        kept_changed = true;
      } else {
        stop_if_unconfigured(run, i, node);
        run.areas->add_node_to_list(run.settings, i, node);
        run.marks.area_changed = true;
      }
      log_area_result(run, node, tag, CommandResult::added);
      line = pad_with_filler(tag) + "  Added.";
      if (paused) line += " (paused)";
    } else {
      if (!found && !kept_here) continue;
      if (kept_here) {
        kept->drop((*run.areas)[i].tag);
        kept_changed = true;
      }
      if (found) {
        run.areas->remove_node_from_list(run.settings, i, *found);
        run.marks.area_changed = true;
      }
      log_area_result(run, node, tag, CommandResult::deleted);
      line.push_back('-');  // (line is empty: assigning "-" draws a false -Wrestrict from GCC 12 at -O3)
      line += pad_with_filler(tag, 30);
      line += "  Deleted.";
    }
    ++run.marks.changed_areas_count;
    run.out() << line << "\n";
    if (message.is_open()) {
      if (run.marks.changed_areas_count % kChangesPerMessage == 0 && !continue_manual_message(run, message)) break;
      message.write(line);
      message.write("\r\n");
    }
  }
  if (kept_changed) save_paused_links(run);
}

// The area argument of ADD and DELETE: the first argument after the node that
// is not a blanked option.
const std::string* first_area_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 2; i < args.size(); ++i)
    if (!args[i].empty()) return &args[i];
  return nullptr;
}

void add_or_delete(Run& run, const NodeAddress& node, const std::vector<std::string>& args, ManualMessage& message,
                   bool add) {
  if (message.is_open()) {
    message.write(std::string("                     Manual Additions/Deletions\r\n\r\n") + std::string(kTableHeading));
  }
  if (equal_ignoring_case(*first_area_argument(args), "all"))
    change_all_areas(run, node, message, add);
  else
    change_named_areas(run, node, args, message, add);
  const int changed = run.marks.changed_areas_count;
  if (changed > 0) run.out() << format("\nAreas changed: %d\n", changed);
  if (message.is_open()) {
    message.write(format("\r\nAreas changed: %d\r\n\r\n", changed));
    finish_manual_message(run, message);
  }
}

void find_node(Run& run, const NodeAddress& node, ManualMessage& message) {
  run.out() << format("Net/node %s is currently active for the following areas:\n\n", address_text(node).c_str());
  message.write(active_areas_heading(message.route.origin));
  std::string areas;
  int count = list_active_areas(run, areas, node, false);
  run.out() << format("\nTotal found: %d\n", count);
  const bool paused = is_paused(run, node);
  if (paused) run.out() << paused_note("\n");
  if (message.is_open()) {
    message.write(areas);
    message.write(active_areas_total(run.settings, count, paused));
    finish_manual_message(run, message);
  }
}

void query(Run& run, const NodeAddress& node, const MessageHeader& header, const MessageRoute& route) {
  write_log(run, format(":Query request for %s", address_text(node).c_str()));
  // A node without a password entry may see every area, protected or not.
  const PasswordEntry* entry = request_password(run, node);
  std::int16_t access_level = entry ? entry->access_level : kEveryAreaAccessLevel;
  query_request(run, header, route, access_level,
                run.settings.changes_as_message ? QueryOutput::message_and_console : QueryOutput::console);
}

}  // namespace

void run_manual_command(Run& run, const NodeAddress& node, const std::vector<std::string>& args) {
  const bool add = run.mode == RunMode::add;
  if ((add || run.mode == RunMode::del) && first_area_argument(args) == nullptr) {
    run.out() << format("Usage: tagmind %s <node> <echo(s)|all>, nothing changed.\n", add ? "ADD" : "DELETE");
    return;
  }

  ManualMessage message;
  message.route = route_to(run.settings, node);
  MessageHeader query_header;  // QUERY: written by query_request with -m
  if (run.settings.changes_as_message) {
    std::string from_name = format("%s on %s", run.settings.sysop.c_str(), address_text(message.route.origin).c_str());
    run.messages.next = first_free_message_number(run.settings.netmail());
    if (run.mode == RunMode::query) {
      query_header = write_message_header(run, from_name, "SysOp", "Manual query request", message.route);
    } else {
      message.header = write_message_header(run, from_name, "SysOp", "Node changes", message.route);
      open_manual_message(run, message);
    }
  }

  switch (run.mode) {
    case RunMode::find:
      find_node(run, node, message);
      break;
    case RunMode::add:
    case RunMode::del:
      add_or_delete(run, node, args, message, add);
      break;
    case RunMode::query:
      query(run, node, query_header, message.route);
      break;
    default:
      break;
  }
  // A message left open by a fatal stop is closed by its destructor.
}

}  // namespace tagmind
