// Message files: numbering, dates, reading, and the common writing rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_header.h"
#include "core/run.h"
#include "platform/host.h"

namespace tagmind {

// The next free message number in a directory: the highest number plus 1,
// never 1 (1.msg holds a tosser's high-water mark), and above the reply-to
// value (offset 184) of 1.msg when that is higher. Files numbered above
// 32767 are passed over. When 32767 itself is taken, the lowest free number
// above the mark; 32768 when there is none.
int first_free_message_number(const std::string& directory);

// "%02d %s %02d %02d:%02d:%02d" from the last clock reading.
std::string format_message_date(const DateRecord& date, const TimeRecord& time);

// Overwrites every kludge line (from byte 0x01 to the next CR, LF or end)
// with spaces.
void blank_kludge_lines(std::string& text);

// The words of a message text line by line, as a request or an order
// lists its commands: lines end at carriage return or line feed, words are
// separated by blank, soft carriage return (0x8D) and tab. The words end
// before the first word that begins with "---" (the sender's tear line) or
// with a control character (0 to 31, or 127). Lines without a word are left
// out.
std::vector<std::vector<std::string_view>> message_word_lines(std::string_view text);

// Reads a message file into header and text, unless another program still
// has it open for writing (being_written). cannot_read when the file cannot
// be opened or is shorter than a header. The text runs to its first NUL, or
// to the end of the file when the writer left the NUL out. identity, when
// given, receives what the file was when read.
host::ReadStatus read_message(const std::string& path, MessageHeader& header, std::string& text,
                              host::FileIdentity* identity = nullptr);

// Where a message that Tagmind writes goes, and the own address it goes out
// from.
struct MessageRoute {
  NodeAddress addressee;  // with its zone (and its point, for a point that is a link of crashmail's)
  NodeAddress origin;     // one of the own addresses
  // The addressee's point (the TOPT line) where the addressee does not
  // carry it; 0 for none.
  std::int16_t point = 0;
};

// The route to addressee from origin_address: the own address the message
// answered was sent to (addressed_to), else the own address in the
// addressee's zone, else the main address.
MessageRoute route_to(const Settings& settings, const NodeAddress& addressee,
                      const std::optional<NodeAddress>& addressed_to = std::nullopt);

// A header by the common writing rules: the given names and subject, the
// date of the last clock reading, destination net/node of the addressee,
// origin net/node of the route's origin, attribute Private + Local plus the
// killsent bits.
MessageHeader write_message_header(const Run& run, std::string_view from_name, std::string_view to_name,
                                   std::string_view subject, const MessageRoute& route);

// "Tagmind on %d:%d/%d" with the own address a message goes out from.
std::string tagmind_from_name(const NodeAddress& origin);

// How a message's kludge lines end: CR alone (the common rule) or CR LF (the
// reply and its SysOp copy).
enum class KludgeEnd { cr, crlf };

// The kludge lines at the start of a message on route, in this order: TOPT
// for an addressee's point (route.point, else the addressee's own); INTL ("\x01INTL <addressee> <origin>") when the
// addressee's zone differs from the main zone or from the origin's; and,
// unless `nomsgid` is set, "\x01MSGID: <origin> <serial>" with the next
// MSGID serial of the run (8 hexadecimal digits).
std::string addressing_kludges(Run& run, const MessageRoute& route, KludgeEnd end);

// What a message that did not reach the disk whole means for the run.
enum class OnWriteFailure {
  stop,  // "!Write failed for output message %s", and the run stops
  warn,  // "!Warning: Write failed for output message %s", and the run goes on
};

// One message that Tagmind writes. It is created first, which takes its
// number; its bytes are gathered in memory and go to its file when it is
// finished. The file has a temporary name that no tosser picks up until the
// run's commit publishes it as "<number>.msg" (run.transaction).
class OutgoingMessage {
 public:
  OutgoingMessage() = default;
  OutgoingMessage(const OutgoingMessage&) = delete;
  OutgoingMessage& operator=(const OutgoingMessage&) = delete;
  // A message that is never finished (a fatal stop came first) is dropped:
  // it is never published.
  ~OutgoingMessage();

  // Creates the message in directory under the next message number
  // (run.messages.next moves on); a number whose message file exists already
  // (in any letter case) is skipped, so no message file is ever overwritten,
  // and number 1 (the tosser's) is never used. Raises run.messages.written.
  // False when it cannot be created; path() then names the last number
  // tried. When the counter passes 32767 the directory is searched once more
  // for a free number; only when none is left does the run stop (FatalStop),
  // with a text that says what to do.
  bool create(Run& run, const std::string& directory);
  // Writes the header and the addressing kludges of route; the first thing
  // written to a created message.
  void start(Run& run, const MessageHeader& header, const MessageRoute& route, KludgeEnd end);
  // Creates the message in the netmail directory and starts it with kludge
  // lines ended by CR.
  bool create_netmail(Run& run, const MessageHeader& header, const MessageRoute& route);

  bool is_open() const { return file_.is_open(); }
  // Why the message could not be created, or did not reach the disk whole:
  // the system's reason (its because() follows the path in a failure text).
  host::Outcome failure() const { return file_.outcome(); }
  // "<directory>\<number>.Msg".
  const std::string& path() const { return path_; }
  void write(std::string_view bytes) { bytes_.append(bytes); }
  // Everything gathered so far, header first.
  std::string& bytes() { return bytes_; }

  // Writes the gathered bytes, the tear line and one NUL byte (with
  // with_tear_line false, the bytes gathered end with them already) and
  // closes the file. A message that did not reach the disk whole is dropped
  // (no tosser ever sees it cut short), taken off run.messages.written, and
  // reported as on_failure says. True when the message is complete.
  bool finish(Run& run, OnWriteFailure on_failure, bool with_tear_line = true);

 private:
  Run* run_ = nullptr;
  host::File file_;
  std::string path_;
  std::string bytes_;
};

// What became of a message written in one go.
enum class NetmailResult {
  written,      // complete on disk
  not_created,  // the file could not be created (the path tried is given back)
  not_written,  // created, but it did not reach the disk whole: removed and reported
};

// Writes a whole message into the netmail directory: header, the kludge
// lines of route (ended by CR), text, tear line and NUL. path receives the
// message's path (or the last one tried), failure the system's reason when
// it was not written.
NetmailResult write_netmail(Run& run, const MessageHeader& header, const MessageRoute& route, std::string_view text,
                            OnWriteFailure on_failure, std::string* path = nullptr, host::Outcome* failure = nullptr);

}  // namespace tagmind
