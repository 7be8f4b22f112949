#include "netmail/message_file.h"

#include <algorithm>
#include <new>

#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/state_files.h"
#include "netmail/message_numbers.h"
#include "platform/ascii.h"
#include "platform/find_file.h"

namespace tagmind {
namespace {

// The number of a message file name: its leading decimal digits, 0 for a
// name without them. Held below any 16-bit value's reach plus one, so an
// absurdly long run of digits cannot overflow.
int leading_number(std::string_view name) {
  int n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    n = std::min(n * 10 + (c - '0'), 1000000);
  }
  return n;
}

}  // namespace

int first_free_message_number(const std::string& directory) {
  // Numbers above 32767 are no message numbers of this system (other
  // software numbers past 16 bits): such a file is passed over.
  std::vector<bool> used(kHighestMessageNumber + 1, false);
  int highest = 0;
  FindResult found;
  for (bool more = find_first_file(message_search_pattern(directory), kFindArchive, found); more; more = find_next_file(found)) {
    const int number = leading_number(found.name);
    if (number > kHighestMessageNumber) continue;
    used[static_cast<std::size_t>(number)] = true;
    highest = std::max(highest, number);
  }

  // 1.msg belongs to the tosser: it keeps its high-water mark there (in the
  // reply-to word) and exports only messages numbered above that mark.
  int mark = 0;
  if (std::optional<std::string> first = host::read_binary_file(message_path(directory, kTosserMessageNumber));
      first && first->size() >= kHeaderSize)
    mark = read_le16(reinterpret_cast<const std::uint8_t*>(first->data()) + kHighWaterMarkOffset);

  const int lowest = std::max(mark + 1, kFirstWrittenMessageNumber);
  const int next = std::max(highest + 1, lowest);
  if (next <= kHighestMessageNumber) return next;
  // The top number is taken: the first gap above the mark, if there is one.
  for (int number = lowest; number <= kHighestMessageNumber; ++number)
    if (!used[static_cast<std::size_t>(number)]) return number;
  return kHighestMessageNumber + 1;
}

std::string format_message_date(const DateRecord& date, const TimeRecord& time) {
  return format("%02d %s %02d %02d:%02d:%02d", date.day, month_name(date.month), date.year % 100, time.hours,
                time.minutes, time.seconds);
}

void blank_kludge_lines(std::string& text) {
  std::size_t at = text.find('\x01');
  while (at != std::string::npos) {
    while (at < text.size() && text[at] != '\r' && text[at] != '\n' && text[at] != '\0') text[at++] = ' ';
    at = text.find('\x01', at);
  }
}

std::vector<std::vector<std::string_view>> message_word_lines(std::string_view text) {
  std::vector<std::vector<std::string_view>> lines;
  for (std::string_view line : split_words(text, "\r\n")) {
    std::vector<std::string_view> words = split_words(line, " \x8D\t");
    for (std::size_t i = 0; i < words.size(); ++i) {
      auto first = static_cast<unsigned char>(words[i][0]);
      if (words[i].starts_with("---") || first < 32 || first == 127) {
        words.resize(i);
        if (!words.empty()) lines.push_back(std::move(words));
        return lines;
      }
    }
    if (!words.empty()) lines.push_back(std::move(words));
  }
  return lines;
}

host::ReadStatus read_message(const std::string& path, MessageHeader& header, std::string& text,
                              host::FileIdentity* identity) {
  std::string bytes;
  host::ReadStatus status;
  try {
    status = host::read_finished_file(path, bytes, identity);
  } catch (const std::bad_alloc&) {
    return host::ReadStatus::cannot_read;
  }
  if (status != host::ReadStatus::read) return status;
  if (bytes.size() < kHeaderSize) return host::ReadStatus::cannot_read;
  header = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  text.assign(message_text(bytes));
  return host::ReadStatus::read;
}

MessageRoute route_to(const Settings& settings, const NodeAddress& addressee,
                      const std::optional<NodeAddress>& addressed_to) {
  return MessageRoute{addressee, origin_address(settings, addressee, addressed_to)};
}

MessageHeader write_message_header(const Run& run, std::string_view from_name, std::string_view to_name,
                                   std::string_view subject, const MessageRoute& route) {
  MessageHeader h;
  h.from_name = from_name;
  h.to_name = to_name;
  h.subject = subject;
  h.date = format_message_date(run.date, run.time);
  h.dest_node = route.addressee.node;
  h.dest_net = route.addressee.net;
  h.orig_node = route.origin.node;
  h.orig_net = route.origin.net;
  h.attribute = static_cast<std::uint16_t>(kAttrPrivate | kAttrLocal | run.settings.killsent);
  return h;
}

std::string tagmind_from_name(const NodeAddress& origin) {
  return format("Tagmind on %s", address_text(origin).c_str());
}

std::string addressing_kludges(Run& run, const MessageRoute& route, KludgeEnd end) {
  const char* line_end = end == KludgeEnd::crlf ? "\r\n" : "\r";
  std::string kludges;
  // The point of a point addressee (a link of crashmail's configuration)
  // is picked out by the TOPT line, as that of a request's sender is.
  const std::int16_t point = route.point != 0 ? route.point : route.addressee.point;
  if (point != 0) kludges += format("\x01TOPT %d%s", point, line_end);
  // Without INTL a tosser takes both ends for its own main zone. INTL names
  // nodes: a point's boss.
  const std::int16_t zone = route.addressee.zone;
  if (zone != run.main_address().zone || zone != route.origin.zone)
    kludges += format("\x01INTL %s %s%s", address_text(boss_node(route.addressee)).c_str(),
                      address_text(route.origin).c_str(), line_end);
  if (!run.settings.nomsgid) {
    std::uint32_t serial = run.messages.msgids.take(state_file(run.settings, kMsgidSerialFile), host::unix_time());
    kludges +=
        format("\x01MSGID: %s %08x%s", address_text(route.origin).c_str(), static_cast<unsigned>(serial), line_end);
  }
  return kludges;
}

OutgoingMessage::~OutgoingMessage() {
  if (!file_.is_open()) return;
  file_.close();
  run_->transaction.drop_message(file_.path());
}

bool OutgoingMessage::create(Run& run, const std::string& directory) {
  run_ = &run;
  bytes_.clear();
  bool searched = false;  // the directory was searched again for a free number
  for (;;) {
    // 1.msg is the tosser's; numbering starts at 2 whatever the counter says.
    int number = std::max(run.messages.next, kFirstWrittenMessageNumber);
    if (number > kHighestMessageNumber && !searched) {
      number = first_free_message_number(directory);
      searched = true;
    }
    if (number > kHighestMessageNumber)
      fatal_stop(run, format("!Message directory %s is full: every message number up to %d is taken (or lies below "
                             "the tosser's high-water mark in 1.msg). Let the tosser pack or renumber the directory, "
                             "or move old messages out of it, then run again.",
                             directory.c_str(), kHighestMessageNumber));
    run.messages.next = number + 1;
    path_ = message_path(directory, number);
    // A message file of that number exists already (in any letter case): it
    // is never overwritten, the next number is tried.
    if (host::exists(path_)) continue;
    if (!run.transaction.prepare_message(directory, number, file_)) return false;
    ++run.messages.written;
    return true;
  }
}

void OutgoingMessage::start(Run& run, const MessageHeader& header, const MessageRoute& route, KludgeEnd end) {
  bytes_ += encode_header_bytes(header);
  bytes_ += addressing_kludges(run, route, end);
}

bool OutgoingMessage::create_netmail(Run& run, const MessageHeader& header, const MessageRoute& route) {
  if (!create(run, run.settings.netmail())) return false;
  start(run, header, route, KludgeEnd::cr);
  return true;
}

bool OutgoingMessage::finish(Run& run, OnWriteFailure on_failure, bool with_tear_line) {
  if (with_tear_line) {
    bytes_ += run.tear_line;
    bytes_ += '\0';
  }
  file_.write(bytes_);
  bytes_.clear();
  if (file_.close()) {  // the file remembers any earlier failed write
    run.transaction.complete_message(file_.path());
    return true;
  }
  run.transaction.drop_message(file_.path());
  --run.messages.written;
  const std::string shown = host::host_path(path_) + failure().because();
  if (on_failure == OnWriteFailure::stop) fatal_stop(run, format("!Write failed for output message %s", shown.c_str()));
  write_log(run, format("!Warning: Write failed for output message %s", shown.c_str()));
  return false;
}

NetmailResult write_netmail(Run& run, const MessageHeader& header, const MessageRoute& route, std::string_view text,
                            OnWriteFailure on_failure, std::string* path, host::Outcome* failure) {
  OutgoingMessage message;
  bool created = message.create_netmail(run, header, route);
  if (path) *path = message.path();
  NetmailResult result = NetmailResult::not_created;
  if (created) {
    message.write(text);
    result = message.finish(run, on_failure) ? NetmailResult::written : NetmailResult::not_written;
  }
  if (failure) *failure = message.failure();
  return result;
}

}  // namespace tagmind
