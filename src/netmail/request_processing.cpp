#include "netmail/request_processing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame/fatal.h"
#include "frame/log.h"
#include "netmail/message_file.h"
#include "netmail/message_header.h"
#include "netmail/sender.h"
#include "platform/ascii.h"
#include "platform/host.h"
#include "reports/listings.h"
#include "reports/reply.h"
#include "reports/result_line.h"
#include "requests/subscribe.h"

namespace tagmind {
namespace {

// The text of one reply message never grows beyond this many bytes, its
// ending (continuation line or totals, tear line, NUL) included.
constexpr std::size_t kReplyTextSize = 16384;
// A reply is continued before a command once its text is longer than this...
constexpr std::size_t kContinueBeforeCommand = 8000;
// ...and before the list of active areas once the text is longer than this.
constexpr std::size_t kContinueBeforeList = 2000;
// Room kept free at the end of every reply part for its ending.
constexpr std::size_t kEndingRoom = 128;

constexpr std::string_view kContinuedFrom = "(...continued from previous message)\r\n\r\n";
constexpr int kRescanAll = 32767;

// Splits text into words at any of the separator bytes.
std::vector<std::string_view> split_words(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = text.find_first_not_of(separators, pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    pos = end;
  }
  return words;
}

// Writes bytes to the reply file and, when open, the SysOp copy. A failed
// write is remembered by the file and reported when the part is closed.
void write_reply_bytes(Run& run, std::string_view bytes) {
  run.reply_file.write(bytes);
  if (run.sysop_copy.is_open()) run.sysop_copy.write(bytes);
}

// The reply being assembled: the text not yet written, and how many bytes
// of text the current reply part holds in its files already.
struct Reply {
  Run& run;
  std::string text;
  std::size_t written = 0;

  std::size_t capacity() const { return kReplyTextSize - kEndingRoom - run.tear_line.size(); }
  std::size_t room() const {
    std::size_t used = written + text.size();
    return used < capacity() ? capacity() - used : 0;
  }

  // Ends this part with the continuation line and opens the next.
  void next_part() {
    continue_reply(run, text);
    written = 0;
  }

  // Writes the text held so far into the current part.
  void flush() {
    write_reply_bytes(run, text);
    written += text.size();
    text.clear();
  }

  // Appends piece, continuing the reply first when the piece would not fit
  // the current part; a piece too long for any part is spread over several.
  void append(std::string_view piece) {
    for (;;) {
      if (piece.size() <= room()) {
        text.append(piece);
        return;
      }
      if (piece.size() > capacity() - kContinuedFrom.size()) {
        std::size_t n = room();
        text.append(piece.substr(0, n));
        piece.remove_prefix(n);
      }
      next_part();
    }
  }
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

// Turns the reply into a file-attach message carrying the echo list: the
// header at the start of the reply file is written again; the kludge lines
// after it stay in place.
void attach_echo_list(Run& run) {
  const std::string& echo_list = run.settings.echo_list;
  if (echo_list.size() > kSubjectField - 1) {
    write_log(run, format("!Warning: Echo list '%s' does not fit the subject field, not attached", echo_list.c_str()));
    return;
  }
  MessageHeader& h = run.reply_header;
  h.attribute = static_cast<std::uint16_t>(h.attribute | kAttrFileAttached);
  h.subject = echo_list;
  h.to_name = run.requester_name;
  h.dest_net = run.current_requester.net;
  h.dest_node = run.current_requester.node;
  host::File& file = run.reply_file;
  bool ok = file.seek(0);  // also flushes what was written, so that size() is exact
  long end = file.size();
  ok = ok && end >= static_cast<long>(kHeaderSize) && file.write(encode_header_bytes(h)) && file.seek(end);
  if (!ok) fatal_stop(run, format("!Write failed for output message %s", file.path().c_str()));
}


// Reads the subject options after a correct password.
void read_subject_options(Run& run, std::string_view options, int& rescan_depth, bool& query) {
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
        if (!run.settings.echo_list.empty()) attach_echo_list(run);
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
  for (std::string_view word : split_words(text, " \x8D\r\n\t")) {
    auto first = static_cast<unsigned char>(word[0]);
    if (word.starts_with("---") || first < 32 || first == 127) break;
    if (reply.text.size() > kContinueBeforeCommand) reply.next_part();
    std::string result = apply_area_command(run, word, rescan_depth, access_level);
    reply.append(result_line(word, result));
  }
}

// The active areas of the requester and the totals.
void list_requester_areas(Run& run, Reply& reply) {
  if (reply.text.size() > kContinueBeforeList) reply.next_part();
  reply.flush();
  const NodeAddress& main = run.main_address();
  reply.text = format("\r\n\r\n                  Active areas on %d:%d/%d\r\n\r\n", main.zone, main.net, main.node);
  std::string lines;
  int found = list_active_areas(run, lines, run.current_requester, true);
  std::string_view rest(lines);
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    end = end == std::string_view::npos ? rest.size() : end + 2;
    reply.append(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  reply.flush();
  reply.text = format("\r\nTotal found: %d\r\n", found);
  if (run.settings.showfeeds) reply.text.append("Note, a '*' indicates you're the feed on the echo.\r\n");
}

// Ends the reply (tear line and one NUL) and closes it and its copy. A reply
// that did not reach the disk whole stops the run, so that the request is
// kept and answered again rather than deleted unanswered; a copy that failed
// is only reported.
void finish_reply(Run& run, Reply& reply) {
  reply.text.append(run.tear_line);
  reply.text.push_back('\0');
  if (close_reply_part(run, reply.text)) {
    const NodeAddress& alert = run.settings.alertnode;
    write_log(run, format(":Copy of return msg sent to %d:%d/%d", alert.zone, alert.net, alert.node));
  }
}

void process_request(Run& run, std::size_t directory, int number) {
  const std::string path = format("%s\\%d.Msg", run.settings.scan_directories[directory].c_str(), number);
  run.request_directory = directory;
  std::string text;
  if (!read_message(path, run.request_header, text)) {
    // Given up; the next request is answered all the same.
    write_log(run, format("!Open failed for input message '%s'\n", path.c_str()));
    return;
  }
  text.resize(std::min(text.size(), text.find('\0')));  // the text ends at its first NUL
  identify_requester(run, text);
  run.requester_name = run.request_header.from_name;
  open_reply_message(run);

  Reply reply{run, {}, 0};
  const NodeAddress& who = run.current_requester;
  std::string password;
  std::string_view options;
  const std::string subject = run.request_header.subject;
  split_subject(subject, password, options);

  const auto& table = run.settings.passwords;
  auto entry = std::find_if(table.begin(), table.end(), [&](const PasswordEntry& e) { return e.address == who; });
  bool wrong_password = true;
  bool query = false;
  std::int16_t access_level = 0;
  if (entry == table.end()) {
    reply.text = format("Net/Node %d:%d/%d isn't authorized to use Tagmind.\r\n", who.zone, who.net, who.node);
    write_log(run, "*" + reply.text);
  } else if (!equal_ignoring_case(password, entry->password)) {
    // The password itself is compared, not only its checksum: two
    // passwords may share a 16-bit CRC.
    reply.text = format("The password '%s' is invalid for node %d:%d/%d.\r\n", password.c_str(), who.zone, who.net,
                        who.node);
    write_log(run, format("*The password is invalid for node %d:%d/%d.", who.zone, who.net, who.node));
  } else {
    wrong_password = false;
    access_level = entry->access_level;
    int rescan_depth = 0;
    read_subject_options(run, options, rescan_depth, query);
    reply.text = "                     Additions/Deletions\r\n\r\n";
    reply.text += kTableHeading;
    carry_out_commands(run, reply, text, rescan_depth, access_level);
    list_requester_areas(run, reply);
  }
  finish_reply(run, reply);

  if (!wrong_password && query) {
    const NodeAddress& main = run.main_address();
    MessageHeader& h = run.reply_header;
    h.dest_net = who.net;
    h.dest_node = who.node;
    h.to_name = run.requester_name;
    h.subject = format("Query request on %d:%d/%d", main.zone, main.net, main.node);
    h.attribute = static_cast<std::uint16_t>(kAttrPrivate | kAttrLocal | run.settings.killsent);
    query_request(run, access_level, 0);
  }
  mark_request_processed(run, path);
}

}  // namespace

void identify_requester(Run& run, std::string_view text) {
  SenderIdentity id = identify_sender(run, run.request_header, text);
  run.current_requester = id.sender;
  run.requester_point = id.point;
  // The header written back when the request is marked carries them.
  run.request_header.orig_net = id.sender.net;
  run.request_header.orig_node = id.sender.node;
  run.request_header.dest_net = id.destination.net;
  run.request_header.dest_node = id.destination.node;
}

bool mark_request_processed(Run& run, const std::string& path) {
  if (!run.settings.saveprocessedmsgs) {
    if (host::remove_file(path)) return true;
    write_log(run, format("!Warning: unable to delete processed message '%s'", path.c_str()));
    return false;
  }
  run.request_header.attribute = static_cast<std::uint16_t>(run.request_header.attribute | kAttrPrivate | kAttrReceived);
  host::File file;
  bool ok = file.open(path, host::File::Mode::update);
  if (ok) {
    ok = file.write(encode_header_bytes(run.request_header));
    ok = file.close() && ok;
  }
  if (!ok) write_log(run, "!Warning: unable to mark message as Recv'd");
  return ok;
}

void process_requests(Run& run) {
  for (std::size_t directory = 0; directory < run.request_lists.size(); ++directory) {
    if (directory >= run.settings.scan_directories.size()) break;
    // The list is copied: nothing may change it while it is worked through.
    const std::vector<int> numbers = run.request_lists[directory];
    for (int number : numbers) {
      if (number == 0) break;
      process_request(run, directory, number);
    }
  }
}

}  // namespace tagmind
