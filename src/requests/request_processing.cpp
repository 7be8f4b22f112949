#include "requests/request_processing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "areas/crashmail_areas.h"
#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "areas/link_pause.h"
#include "netmail/message_file.h"
#include "netmail/sender.h"
#include "platform/ascii.h"
#include "platform/host.h"
#include "reports/listings.h"
#include "reports/reply.h"
#include "reports/result_line.h"
#include "reports/command_result.h"
#include "requests/area_patterns.h"
#include "requests/command_syntax.h"
#include "requests/forward.h"
#include "requests/password_change.h"
#include "requests/pause.h"
#include "requests/subscribe.h"

namespace tagmind {
namespace {

// A reply is continued before a command once its text is longer than this...
constexpr std::size_t kContinueBeforeCommand = 8000;
// ...and before the list of active areas once the text is longer than this.
constexpr std::size_t kContinueBeforeList = 2000;

// A listing a request asks for: of every tag, or of those its masks admit.
struct ListWish {
  bool asked = false;
  TagMasks masks;

  // Asks for the listing of masks (none: every tag); a listing asked for
  // twice holds what either asks for.
  void ask(const TagMasks& more) {
    if (!asked) {
      masks = more;
    } else if (masks.masks.empty() || more.masks.empty()) {
      masks.masks.clear();
    } else {
      masks.masks.insert(masks.masks.end(), more.masks.begin(), more.masks.end());
    }
    asked = true;
  }
};

// What a request asks for besides the results of its commands: set by the
// subject options and the % commands, read by the commands that follow and
// once the reply is closed.
struct RequestWishes {
  int rescan_depth = 0;             // the subject option R: for every subscription
  bool rescan_everything = false;   // %RESCAN: for every later subscription
  ListWish query;                   // the subject option Q, or %LIST
  ListWish linked;                  // %QUERY or %LINKED with masks
  ListWish unlinked;                // %UNLINKED
  ListWish avail;                   // %AVAIL
  std::optional<std::string> help;  // %HELP: the text of the help file
  bool info = false;                // %INFO
};

// The first word of the subject (words separated by blanks) and the rest of
// the subject after the blank that ends it.
void split_subject(std::string_view subject, std::string& password, std::string_view& options) {
  std::size_t start = subject.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    password.clear();
    options = {};
    return;
  }
  std::size_t end = subject.find(' ', start);
  password = std::string(subject.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  options = end == std::string_view::npos ? std::string_view() : subject.substr(end + 1);
}

// Reads the subject options after a correct password.
void read_subject_options(const Settings& settings, Reply& reply, std::string_view options, RequestWishes& wishes) {
  for (std::string_view word : split_words(options, " -/")) {
    switch (to_upper_ascii(word[0])) {
      case 'R':
        if (!settings.norescan)
          wishes.rescan_depth = rescan_depth_for(std::strtol(std::string(word.substr(1)).c_str(), nullptr, 10));
        break;
      case 'Q':
        if (!settings.noquery) wishes.query.ask({});
        break;
      case 'L':
        if (!settings.echo_list.empty()) reply.attach_echo_list();
        break;
      default:
        break;
    }
  }
}

// The text of the `helpfile`, else of the help text installed with Tagmind,
// as message text (CR LF line ends, up to a NUL byte, which would end the
// message); nullopt when the file cannot be read (a warning when the control
// file named it) or holds nothing.
std::optional<std::string> read_help_text(Run& run) {
  const std::string name = run.settings.helpfile.empty() ? std::string(kInstalledHelpFile) : run.settings.helpfile;
  host::Outcome failure;
  std::optional<std::string> text = host::read_text_file(name, nullptr, nullptr, &failure);
  if (!text && run.settings.helpfile.empty()) return std::nullopt;  // not installed: a build tree's run
  if (!text) {
    write_log(run, format("!Warning: Can't read help file '%s'%s", host::shown_path(name).c_str(),
                          failure.because().c_str()));
    return std::nullopt;
  }
  text->resize(std::min(text->size(), text->find('\0')));
  if (text->empty()) return std::nullopt;
  std::string lines;
  for (char c : *text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

// The masks of a list command's arguments; nullopt when it has arguments
// of which none is a mask (decoration).
std::optional<TagMasks> list_masks(const std::vector<std::string_view>& arguments) {
  TagMasks masks;
  for (std::string_view word : arguments)
    if (is_list_mask(word)) masks.masks.emplace_back(word);
  if (masks.masks.empty() && !arguments.empty()) return std::nullopt;
  return masks;
}

// Asks for a listing with the masks of arguments.
CommandResult ask_for_list(ListWish& wish, const std::vector<std::string_view>& arguments) {
  std::optional<TagMasks> masks = list_masks(arguments);
  if (!masks) return CommandResult::no_area_matches;
  wish.ask(*masks);
  return CommandResult::list_sent;
}

// Carries out a % command for node (whose password entry is entry) and
// returns its result.
CommandResult carry_out_percent_command(Run& run, const ParsedCommand& parsed, RequestWishes& wishes,
                                        const ActingNode& node, const PasswordEntry& entry) {
  const std::vector<std::string_view>& arguments = parsed.arguments;
  switch (std::get<PercentCommand>(parsed.command)) {
    case PercentCommand::list:
      if (run.settings.noquery) return CommandResult::not_available;
      return ask_for_list(wishes.query, arguments);
    case PercentCommand::query:
      if (arguments.empty()) return CommandResult::areas_listed_below;
      return ask_for_list(wishes.linked, arguments);
    case PercentCommand::unlinked:
      if (run.settings.noquery) return CommandResult::not_available;
      return ask_for_list(wishes.unlinked, arguments);
    case PercentCommand::avail:
      return ask_for_list(wishes.avail, arguments);
    case PercentCommand::help:
      if (!wishes.help) wishes.help = read_help_text(run);
      return wishes.help ? CommandResult::help_sent : CommandResult::no_help;
    case PercentCommand::rescan:
      if (run.settings.norescan) return CommandResult::not_available;
      wishes.rescan_everything = true;
      return CommandResult::rescan_on;
    case PercentCommand::pause:
      return pause_link(run, node.address);
    case PercentCommand::resume:
      return resume_link(run, node.address);
    case PercentCommand::password:
      return change_password(run, node.address, entry, arguments);
    case PercentCommand::info:
      wishes.info = true;
      return CommandResult::info_sent;
    case PercentCommand::unknown:
      break;
  }
  return CommandResult::unknown_command;
}

// The rescan depth of an area command: a subscription's own ",R" suffix,
// else %RESCAN given before it, else the subject option R; a rescan's own
// depth, else everything. None with `norescan`.
int rescan_depth_of(const Settings& settings, const AreaCommand& command, const RequestWishes& wishes) {
  if (settings.norescan) return 0;
  if (command.rescan_depth) return *command.rescan_depth;
  if (command.action == AreaAction::rescan || wishes.rescan_everything) return kRescanEverything;
  return wishes.rescan_depth;
}

// Carries out the commands of the text, one result line each (a pattern
// one per area it changed), up to the tear line.
void carry_out_commands(Run& run, Reply& reply, std::string text, RequestWishes& wishes, const ActingNode& node,
                        const PasswordEntry& entry) {
  std::string line;  // one result line at a time, in the same buffer
  auto add_line = [&](std::string_view word, CommandOutcome outcome) {
    line.clear();
    append_result_line(line, word, result_text(outcome));
    reply.append(line);
  };
  auto make_room = [&] {
    if (reply.text.size() > kContinueBeforeCommand) reply.next_part();
  };
  // The % commands of a request without area commands leave no log line of
  // their own: the request is logged with their words (never an argument,
  // which may be a password).
  std::string percent_words;
  bool area_commands = false;
  for (const ParsedCommand& parsed : parse_request_text(text)) {
    stop_if_signalled(run);
    make_room();
    if (std::holds_alternative<PercentCommand>(parsed.command)) {
      percent_words += ' ';
      percent_words += std::string_view(parsed.shown).substr(0, parsed.shown.find(' '));
      add_line(parsed.shown, CommandOutcome{carry_out_percent_command(run, parsed, wishes, node, entry)});
      continue;
    }
    area_commands = true;
    const AreaCommand& area = std::get<AreaCommand>(parsed.command);
    if (area.action == AreaAction::rescan && run.settings.norescan) {
      add_line(parsed.shown, CommandOutcome{CommandResult::not_available});
      continue;
    }
    const int depth = rescan_depth_of(run.settings, area, wishes);
    if (!area.is_pattern) {
      add_line(parsed.shown, apply_area_command(run, area, node, depth));
      continue;
    }
    std::vector<PatternResult> results = apply_area_pattern(run, area, node, depth);
    if (results.empty()) {
      log_area_result(run, node.address, parsed.shown, CommandResult::no_area_matches);
      add_line(parsed.shown, CommandOutcome{CommandResult::no_area_matches});
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (i > 0) make_room();
      add_line(results[i].word, results[i].outcome);
    }
  }
  if (!area_commands && !percent_words.empty())
    write_log(run, {":", address_text(node.address).c_str(), " sent", percent_words});
}

// The active areas of the requester and the totals.
void list_requester_areas(Run& run, Reply& reply) {
  if (reply.text.size() > kContinueBeforeList) reply.next_part();
  reply.flush();
  reply.text = "\r\n\r\n" + active_areas_heading(reply.origin());
  std::string lines;
  const NodeAddress& node = reply.requester().address;
  int found = list_active_areas(run, lines, node, true);
  reply.append_lines(lines);
  reply.flush();
  reply.text = active_areas_total(run.settings, found, is_paused(run, node));
}

// Ends the reply and logs the SysOp copy.
void finish_reply(Run& run, Reply& reply) {
  if (reply.close()) {
    const NodeAddress& alert = run.settings.alertnode;
    write_log(run, format(":Copy of return msg sent to %s", address_text(alert).c_str()));
  }
}

// The text of the %AVAIL listing, in the query reply's layout.
std::string uplink_areas_text(Run& run, const MessageRoute& route, std::int16_t access_level,
                              const TagMasks& masks) {
  std::string lines;
  int count = 0;
  for (const std::string& tag : tags_offered_by_uplinks(run, access_level)) {
    if (!masks.admits(tag)) continue;
    lines += "  " + tag + "\r\n";
    ++count;
  }
  return listing_text(format("      Areas available to %s from the uplinks of %s:",
                             address_text(route.addressee).c_str(), address_text(route.origin).c_str()),
                      lines, format("\r\nTotal available from uplinks: %d\r\n", count));
}

// The text of the %INFO message: what the node's settings are here. Its
// password is not among them.
std::string info_text(Run& run, const MessageRoute& route, std::int16_t access_level) {
  const NodeAddress& node = route.addressee;
  std::string scratch;
  const int areas = list_active_areas(run, scratch, node, true);
  std::string robots;
  for (const std::string& alias : run.settings.aliases) robots += (robots.empty() ? "" : ", ") + alias;
  if (robots.empty()) robots = "tagmind";
  const int offered = static_cast<int>(tags_offered_by_uplinks(run, access_level).size());
  std::string text = format("      Settings of %s on %s:\r\n\r\n\r\n", address_text(node).c_str(),
                            address_text(route.origin).c_str());
  text += format("Address:              %s\r\n", address_text(node).c_str());
  text += format("Access level:         %d\r\n", access_level);
  text += is_paused(run, node) ? "Paused:               yes, until %RESUME\r\n" : "Paused:               no\r\n";
  text += format("Areas received:       %d (the reply lists them)\r\n", areas);
  text += format("Robot names:          %s\r\n", robots.c_str());
  text += format("Areas of the uplinks: %d it may request (%%AVAIL lists them)\r\n", offered);
  text += run.settings.pwdchange ? "Password changes:     allowed (%PWD <new password>)\r\n"
                                 : "Password changes:     not allowed\r\n";
  return text;
}

// A message of its own to the requester, beside the reply: "<subject> on
// <origin>" with text. A message that cannot be written is reported; the
// request is answered all the same.
void send_to_requester(Run& run, const Requester& requester, const MessageRoute& route, const char* subject,
                       std::string_view text) {
  std::string subject_line = format("%s on %s", subject, address_text(route.origin).c_str());
  MessageHeader header =
      write_message_header(run, tagmind_from_name(route.origin), requester.name, subject_line, route);
  std::string path;
  host::Outcome failure;
  if (write_netmail(run, header, route, text, OnWriteFailure::warn, &path, &failure) == NetmailResult::not_created)
    write_log(run, format("!Warning: Open failed for output message %s%s", path.c_str(), failure.because().c_str()));
}

// The messages a correct request asked for besides the reply: the query reply
// (the subject option Q or %LIST), then the %QUERY (with masks), %UNLINKED,
// %AVAIL, %HELP and %INFO messages, each once, from the reply's origin.
void send_requested_messages(Run& run, Reply& reply, const RequestWishes& wishes, std::int16_t access_level) {
  const Requester& requester = reply.requester();
  const NodeAddress& who = requester.address;
  const MessageRoute route{who, reply.origin()};
  if (wishes.query.asked) {
    // The query reply takes the reply's header as the reply left it.
    MessageHeader h = reply.header();
    h.dest_net = who.net;
    h.dest_node = who.node;
    h.to_name = requester.name;
    h.subject = format("Query request on %s", address_text(route.origin).c_str());
    h.attribute = static_cast<std::uint16_t>(kAttrPrivate | kAttrLocal | run.settings.killsent);
    query_request(run, h, route, access_level, QueryOutput::message, wishes.query.masks);
  }
  if (wishes.linked.asked)
    send_to_requester(run, requester, route, "Linked areas", linked_areas_text(run, route, wishes.linked.masks));
  if (wishes.unlinked.asked)
    send_to_requester(run, requester, route, "Unlinked areas",
                      unlinked_areas_text(run, route, access_level, wishes.unlinked.masks));
  if (wishes.avail.asked)
    send_to_requester(run, requester, route, "Available areas",
                      uplink_areas_text(run, route, access_level, wishes.avail.masks));
  if (wishes.help) send_to_requester(run, requester, route, "Help", *wishes.help);
  if (wishes.info) send_to_requester(run, requester, route, "Info", info_text(run, route, access_level));
}

// Whether the request is still the file the scan read: one that has gone
// is given up, and one a tosser has gone back to since is left for the next
// run (the commit would refuse to answer it anyway).
bool still_as_scanned(Run& run, const ScannedMessage& request) {
  const host::FileIdentity now = host::file_identity(request.path);
  if (!now.exists) {
    write_log(run, format("!Open failed for input message '%s'%s\n", request.path.c_str(),
                          host::Outcome::failed(ENOENT).because().c_str()));
    return false;
  }
  if (now != request.identity) {
    write_log(run, format(":Message %s is still being written; it waits for the next run", request.path.c_str()));
    return false;
  }
  return true;
}

void process_request(Run& run, const ScannedMessage& request) {
  if (!still_as_scanned(run, request)) return;
  const Requester requester = request.requester(run.settings);
  Reply reply(run, requester);
  reply.open();

  const NodeAddress& who = reply.requester().address;
  std::string password;
  std::string_view options;
  split_subject(request.header.subject, password, options);

  const PasswordEntry* entry = request_password(run, who);
  bool wrong_password = true;
  RequestWishes wishes;
  std::int16_t access_level = 0;
  if (entry == nullptr) {
    reply.text = format("Net/Node %s isn't authorized to use Tagmind.\r\n", address_text(who).c_str());
    write_log(run, "*" + reply.text);
  } else if (!equal_ignoring_case(password, password_in_force(run, *entry))) {
    // The password itself is compared, not only its checksum: two
    // passwords may share a 16-bit CRC.
    reply.text = format("The password '%s' is invalid for node %s.\r\n", password.c_str(), address_text(who).c_str());
    write_log(run, format("*The password is invalid for node %s.", address_text(who).c_str()));
  } else {
    wrong_password = false;
    access_level = entry->access_level;
    read_subject_options(run.settings, reply, options, wishes);
    reply.text = "                     Additions/Deletions\r\n\r\n";
    reply.text += kTableHeading;
    carry_out_commands(run, reply, request.text, wishes, ActingNode{who, Asker::node, access_level}, *entry);
    list_requester_areas(run, reply);
  }
  finish_reply(run, reply);
  ++run.tally.requests_answered;

  if (!wrong_password) send_requested_messages(run, reply, wishes, access_level);
  mark_request_processed(run, request);
}

}  // namespace

bool mark_request_processed(Run& run, const ScannedMessage& request) {
  const std::string& path = request.path;
  // The request is removed or marked by the commit, together with the reply
  // and the changes it asked for, and only while it is still what was read.
  if (!run.settings.saveprocessedmsgs) {
    if (!host::file_exists(path)) {
      write_log(run, format("!Warning: unable to delete processed message '%s'%s", path.c_str(),
                            host::Outcome::failed(ENOENT).because().c_str()));
      return false;
    }
    run.transaction.expect_unchanged(path, request.identity);
    run.transaction.remove_file(path);
    return true;
  }
  host::File file;
  if (!file.open(path, host::File::Mode::update)) {
    write_log(run, "!Warning: unable to mark message as Recv'd" + file.outcome().because());
    return false;
  }
  file.close();
  // The header written back carries the sender and the destination as
  // identified.
  MessageHeader header = request.header;
  header.orig_net = request.sender.sender.net;
  header.orig_node = request.sender.sender.node;
  header.dest_net = request.sender.destination.net;
  header.dest_node = request.sender.destination.node;
  header.attribute = static_cast<std::uint16_t>(header.attribute | kAttrPrivate | kAttrReceived);
  run.transaction.expect_unchanged(path, request.identity);
  run.transaction.write_into(path, 0, encode_header_bytes(header));
  return true;
}

void process_requests(Run& run, const std::vector<std::vector<ScannedMessage>>& requests) {
  for (std::size_t directory = 0; directory < requests.size(); ++directory) {
    if (directory >= run.settings.scan_directories.size()) break;
    for (const ScannedMessage& request : requests[directory]) {
      stop_if_signalled(run);
      process_request(run, request);
    }
  }
}

}  // namespace tagmind
