#include "requests/request_processing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "netmail/message_file.h"
#include "netmail/sender.h"
#include "platform/ascii.h"
#include "platform/host.h"
#include "reports/listings.h"
#include "reports/reply.h"
#include "reports/result_line.h"
#include "requests/subscribe.h"

namespace tagmind {
namespace {

// A reply is continued before a command once its text is longer than this...
constexpr std::size_t kContinueBeforeCommand = 8000;
// ...and before the list of active areas once the text is longer than this.
constexpr std::size_t kContinueBeforeList = 2000;

constexpr int kRescanAll = 32767;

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
void read_subject_options(Run& run, Reply& reply, std::string_view options, int& rescan_depth, bool& query) {
  for (std::string_view word : split_words(options, " -/")) {
    switch (to_upper_ascii(word[0])) {
      case 'R':
        if (!run.settings.norescan) {
          // The depth is a 16-bit value: R alone (or R0) rescans everything,
          // and a number too large for the field does the same.
          long n = std::strtol(std::string(word.substr(1)).c_str(), nullptr, 10);
          rescan_depth = (n <= 0 || n >= kRescanAll - 1) ? kRescanAll : static_cast<int>(n) + 1;
        }
        break;
      case 'Q':
        if (!run.settings.noquery) query = true;
        break;
      case 'L':
        if (!run.settings.echo_list.empty()) reply.attach_echo_list();
        break;
      default:
        break;
    }
  }
}

// Carries out the area commands of the text, one result line each, up to
// the tear line.
void carry_out_commands(Run& run, Reply& reply, std::string text, int rescan_depth, std::int16_t access_level) {
  upper_case(text);
  blank_kludge_lines(text);
  for (std::string_view word : command_words(text)) {
    stop_if_signalled(run);
    if (reply.text.size() > kContinueBeforeCommand) reply.next_part();
    std::string result = apply_area_command(run, word, rescan_depth, access_level);
    reply.append(result_line(word, result));
  }
}

// The active areas of the requester and the totals.
void list_requester_areas(Run& run, Reply& reply) {
  if (reply.text.size() > kContinueBeforeList) reply.next_part();
  reply.flush();
  reply.text = "\r\n\r\n" + active_areas_heading(run.main_address());
  std::string lines;
  int found = list_active_areas(run, lines, run.requester.address, true);
  std::string_view rest(lines);
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    end = end == std::string_view::npos ? rest.size() : end + 2;
    reply.append(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  reply.flush();
  reply.text = active_areas_total(run, found);
}

// Ends the reply and logs the SysOp copy.
void finish_reply(Run& run, Reply& reply) {
  if (reply.close()) {
    const NodeAddress& alert = run.settings.alertnode;
    write_log(run, format(":Copy of return msg sent to %s", address_text(alert).c_str()));
  }
}

void process_request(Run& run, std::size_t directory, int number) {
  const std::string path = format("%s\\%d.Msg", run.settings.scan_directories[directory].c_str(), number);
  run.requester.directory = directory;
  MessageHeader request;
  std::string text;
  host::FileIdentity identity;
  switch (read_message(path, request, text, &identity)) {
    case host::ReadStatus::read:
      break;
    case host::ReadStatus::being_written:
      // The tosser has gone back to it since the scan: the next run answers it.
      write_log(run, format(":Message %s is still being written; it waits for the next run", path.c_str()));
      return;
    case host::ReadStatus::cannot_read:
      // Given up; the next request is answered all the same.
      write_log(run, format("!Open failed for input message '%s'\n", path.c_str()));
      return;
  }
  identify_requester(run, request, text);
  run.requester.name = request.from_name;
  Reply reply(run);
  reply.open();

  const NodeAddress& who = run.requester.address;
  std::string password;
  std::string_view options;
  const std::string subject = request.subject;
  split_subject(subject, password, options);

  const PasswordEntry* entry = find_password(run.settings, who);
  bool wrong_password = true;
  bool query = false;
  std::int16_t access_level = 0;
  if (entry == nullptr) {
    reply.text = format("Net/Node %s isn't authorized to use Tagmind.\r\n", address_text(who).c_str());
    write_log(run, "*" + reply.text);
  } else if (!equal_ignoring_case(password, entry->password)) {
    // The password itself is compared, not only its checksum: two
    // passwords may share a 16-bit CRC.
    reply.text = format("The password '%s' is invalid for node %s.\r\n", password.c_str(), address_text(who).c_str());
    write_log(run, format("*The password is invalid for node %s.", address_text(who).c_str()));
  } else {
    wrong_password = false;
    access_level = entry->access_level;
    int rescan_depth = 0;
    read_subject_options(run, reply, options, rescan_depth, query);
    reply.text = "                     Additions/Deletions\r\n\r\n";
    reply.text += kTableHeading;
    carry_out_commands(run, reply, text, rescan_depth, access_level);
    list_requester_areas(run, reply);
  }
  finish_reply(run, reply);

  if (!wrong_password && query) {
    // The query reply takes the reply's header as the reply left it.
    const NodeAddress& main = run.main_address();
    MessageHeader h = reply.header();
    h.dest_net = who.net;
    h.dest_node = who.node;
    h.to_name = run.requester.name;
    h.subject = format("Query request on %s", address_text(main).c_str());
    h.attribute = static_cast<std::uint16_t>(kAttrPrivate | kAttrLocal | run.settings.killsent);
    query_request(run, h, access_level, QueryOutput::message);
  }
  mark_request_processed(run, request, path, identity);
}

}  // namespace

void identify_requester(Run& run, MessageHeader& request, std::string_view text) {
  SenderIdentity id = identify_sender(run.settings, request, text);
  run.requester.address = id.sender;
  run.requester.point = id.point;
  // The header written back when the request is marked carries them.
  request.orig_net = id.sender.net;
  request.orig_node = id.sender.node;
  request.dest_net = id.destination.net;
  request.dest_node = id.destination.node;
}

bool mark_request_processed(Run& run, MessageHeader& request, const std::string& path,
                            const host::FileIdentity& identity) {
  // The request is removed or marked by the commit, together with the reply
  // and the changes it asked for, and only while it is still what was read.
  if (!run.settings.saveprocessedmsgs) {
    if (!host::file_exists(path)) {
      write_log(run, format("!Warning: unable to delete processed message '%s'", path.c_str()));
      return false;
    }
    run.transaction.expect_unchanged(path, identity);
    run.transaction.remove_file(path);
    return true;
  }
  host::File file;
  if (!file.open(path, host::File::Mode::update)) {
    write_log(run, "!Warning: unable to mark message as Recv'd");
    return false;
  }
  file.close();
  request.attribute = static_cast<std::uint16_t>(request.attribute | kAttrPrivate | kAttrReceived);
  run.transaction.expect_unchanged(path, identity);
  run.transaction.write_into(path, 0, encode_header_bytes(request));
  return true;
}

void process_requests(Run& run) {
  for (std::size_t directory = 0; directory < run.scan.requests.size(); ++directory) {
    if (directory >= run.settings.scan_directories.size()) break;
    // The list is copied: nothing may change it while it is worked through.
    const std::vector<int> numbers = run.scan.requests[directory];
    for (int number : numbers) {
      if (number == 0) break;
      stop_if_signalled(run);
      process_request(run, directory, number);
    }
  }
}

}  // namespace tagmind
