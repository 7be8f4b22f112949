#include "netmail/message_file.h"

#include <algorithm>
#include <new>

#include "core/fatal.h"
#include "core/log.h"
#include "platform/ascii.h"
#include "platform/find_file.h"

namespace tagmind {
namespace {

// Message numbers are 16-bit signed on disk and in every tosser.
constexpr int kHighestMessageNumber = 32767;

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

std::string message_path(const std::string& directory, int number) {
  return format("%s\\%d.Msg", directory.c_str(), number);
}

}  // namespace

int first_free_message_number(const std::string& directory) {
  // Numbers above 32767 are no message numbers of this system (other
  // software numbers past 16 bits): such a file is passed over.
  std::vector<bool> used(kHighestMessageNumber + 1, false);
  int highest = 0;
  FindResult found;
  for (bool more = find_first_file(directory + "\\*.Msg", kFindArchive, found); more; more = find_next_file(found)) {
    const int number = leading_number(found.name);
    if (number > kHighestMessageNumber) continue;
    used[static_cast<std::size_t>(number)] = true;
    highest = std::max(highest, number);
  }

  // 1.msg belongs to the tosser: it keeps its high-water mark there (in the
  // reply-to word) and exports only messages numbered above that mark.
  int mark = 0;
  if (std::optional<std::string> first = host::read_binary_file(message_path(directory, 1));
      first && first->size() >= kHeaderSize)
    mark = read_le16(reinterpret_cast<const std::uint8_t*>(first->data()) + 184);

  const int lowest = std::max(mark + 1, 2);
  const int next = std::max(highest + 1, lowest);
  if (next <= kHighestMessageNumber) return next;
  // The top number is taken: the first gap above the mark, if there is one.
  for (int number = lowest; number <= kHighestMessageNumber; ++number)
    if (!used[static_cast<std::size_t>(number)]) return number;
  return kHighestMessageNumber + 1;
}

std::string format_message_date(const Run& run) {
  return format("%02d %s %02d %02d:%02d:%02d", run.date.day, month_name(run.date.month), run.date.year % 100,
                run.time.hours, run.time.minutes, run.time.seconds);
}

void blank_kludge_lines(std::string& text) {
  std::size_t at = text.find('\x01');
  while (at != std::string::npos) {
    while (at < text.size() && text[at] != '\r' && text[at] != '\n' && text[at] != '\0') text[at++] = ' ';
    at = text.find('\x01', at);
  }
}

std::vector<std::string_view> command_words(std::string_view text) {
  std::vector<std::string_view> words = split_words(text, " \x8D\r\n\t");
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto first = static_cast<unsigned char>(words[i][0]);
    if (words[i].starts_with("---") || first < 32 || first == 127) {
      words.resize(i);
      break;
    }
  }
  return words;
}

bool read_message(const std::string& path, MessageHeader& header, std::string& text) {
  std::optional<std::string> bytes;
  try {
    bytes = host::read_binary_file(path);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!bytes || bytes->size() < kHeaderSize) return false;
  header = decode_header(reinterpret_cast<const std::uint8_t*>(bytes->data()));
  // The text is a NUL-terminated text: it ends at its first NUL, or at the
  // end of the file when the writer left the NUL out.
  std::string_view rest(bytes->data() + kHeaderSize, bytes->size() - kHeaderSize);
  text.assign(rest.substr(0, rest.find('\0')));
  return true;
}

MessageHeader write_message_header(const Run& run, std::string_view from_name, std::string_view to_name,
                                   std::string_view subject, const NodeAddress& dest) {
  const NodeAddress& main = run.main_address();
  MessageHeader h;
  h.from_name = from_name;
  h.to_name = to_name;
  h.subject = subject;
  h.date = format_message_date(run);
  h.dest_node = dest.node;
  h.dest_net = dest.net;
  h.orig_node = main.node;
  h.orig_net = main.net;
  h.attribute = static_cast<std::uint16_t>(kAttrPrivate | kAttrLocal | run.settings.killsent);
  return h;
}

std::string tagmind_from_name(const Run& run) {
  const NodeAddress& main = run.main_address();
  return format("Tagmind on %s", address_text(main).c_str());
}

bool create_message_file(Run& run, const std::string& directory, host::File& file, std::string& path) {
  bool searched = false;  // the directory was searched again for a free number
  for (;;) {
    // 1.msg is the tosser's; numbering starts at 2 whatever the counter says.
    int number = std::max(run.messages.next, 2);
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
    path = message_path(directory, number);
    if (file.open(path, host::File::Mode::create_new)) {
      ++run.messages.written;
      return true;
    }
    // A message file of that number exists already (in any letter case):
    // it is never overwritten, the next number is tried. Any other failure
    // is the caller's to report.
    if (!host::file_exists(path) && !host::is_directory(path)) return false;
  }
}

std::string intl_line(const Run& run, const NodeAddress& dest, bool crlf) {
  const NodeAddress& main = run.main_address();
  return format("\x01INTL %s %s", address_text(dest).c_str(), address_text(main).c_str()) + (crlf ? "\r\n" : "\r");
}

bool finish_message(Run& run, host::File& file, OnWriteFailure on_failure, bool with_tear_line) {
  if (with_tear_line) {
    std::string end = run.tear_line;
    end += '\0';
    file.write(end);
  }
  if (file.close()) return true;  // the file remembers any earlier failed write
  const std::string path = file.path();
  if (host::file_exists(path)) host::remove_file(path);  // never a device or anything but the message
  --run.messages.written;
  if (on_failure == OnWriteFailure::stop) fatal_stop(run, format("!Write failed for output message %s", path.c_str()));
  write_log(run, format("!Warning: Write failed for output message %s", path.c_str()));
  return false;
}

OutgoingMessage::~OutgoingMessage() {
  if (file_.is_open()) file_.write(bytes_);
}

bool OutgoingMessage::create(Run& run, const std::string& directory) {
  bytes_.clear();
  return create_message_file(run, directory, file_, path_);
}

bool OutgoingMessage::create_netmail(Run& run, const MessageHeader& header, const NodeAddress& addressee) {
  if (!create(run, run.settings.netmail())) return false;
  bytes_ = encode_header_bytes(header);
  if (addressee.zone != run.main_address().zone) bytes_ += intl_line(run, addressee);
  return true;
}

bool OutgoingMessage::finish(Run& run, OnWriteFailure on_failure, bool with_tear_line) {
  file_.write(bytes_);
  bytes_.clear();
  return finish_message(run, file_, on_failure, with_tear_line);
}

NetmailResult write_netmail(Run& run, const MessageHeader& header, const NodeAddress& addressee, std::string_view text,
                            OnWriteFailure on_failure, std::string* path) {
  OutgoingMessage message;
  bool created = message.create_netmail(run, header, addressee);
  if (path) *path = message.path();
  if (!created) return NetmailResult::not_created;
  message.write(text);
  return message.finish(run, on_failure) ? NetmailResult::written : NetmailResult::not_written;
}

}  // namespace tagmind
