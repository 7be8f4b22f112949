// Message files: numbering, dates, reading, and the common writing rules.
#pragma once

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
std::string format_message_date(const Run& run);

// Overwrites every kludge line (from byte 0x01 to the next CR, LF or end)
// with spaces.
void blank_kludge_lines(std::string& text);

// The area commands of a message text: its words, separated by blank, soft
// carriage return (0x8D), carriage return, line feed and tab, up to the first
// word that begins with "---" (the sender's tear line) or with a control
// character (0 to 31, or 127).
std::vector<std::string_view> command_words(std::string_view text);

// Reads a message file into header and text. False when the file cannot be
// opened or is shorter than a header. The text runs to its first NUL, or to
// the end of the file when the writer left the NUL out.
bool read_message(const std::string& path, MessageHeader& header, std::string& text);

// A header by the common writing rules: the given names and subject, the
// date of the last clock reading, destination net/node of dest, origin the
// main address, attribute Private + Local plus the killsent bits.
MessageHeader write_message_header(const Run& run, std::string_view from_name, std::string_view to_name,
                                   std::string_view subject, const NodeAddress& dest);

// "Tagmind on %d:%d/%d" with the main address.
std::string tagmind_from_name(const Run& run);

// Creates a new message file in directory under the next message number
// (run.messages.next moves on); a number whose file exists already is skipped, so
// no message file is ever overwritten. On success raises run.messages.written,
// sets path and returns true; on failure path holds the last name tried.
// Number 1 (the tosser's) is never used. When the counter passes 32767 the
// directory is searched once more for a free number; only when none is left
// does the run stop (FatalStop), with a text that says what to do.
bool create_message_file(Run& run, const std::string& directory, host::File& file, std::string& path);

// "\x01INTL %d:%d/%d %d:%d/%d" with dest then main, ended by "\r" (or
// "\r\n" when crlf is true).
std::string intl_line(const Run& run, const NodeAddress& dest, bool crlf = false);

// What a message that did not reach the disk whole means for the run.
enum class OnWriteFailure {
  stop,  // "!Write failed for output message %s", and the run stops
  warn,  // "!Warning: Write failed for output message %s", and the run goes on
};

// Ends a message Tagmind wrote: the tear line and one NUL byte (with
// with_tear_line false, the bytes written already end with them), then the
// close. A message that did
// not reach the disk whole (this or any earlier write failed, or the close)
// is removed, so that no tosser sends it cut short, is taken off
// run.messages.written, and is reported as on_failure says. True when the
// message is complete.
bool finish_message(Run& run, host::File& file, OnWriteFailure on_failure, bool with_tear_line = true);

// One message that Tagmind writes. It is created (its number taken) first;
// its bytes are gathered in memory and reach the file when it is finished.
class OutgoingMessage {
 public:
  OutgoingMessage() = default;
  OutgoingMessage(const OutgoingMessage&) = delete;
  OutgoingMessage& operator=(const OutgoingMessage&) = delete;
  // A message that is never finished (a fatal stop came first) keeps what it
  // had gathered.
  ~OutgoingMessage();

  // Creates the file in directory under the next message number, as
  // create_message_file does. False when it cannot be created; path() then
  // names the last name tried.
  bool create(Run& run, const std::string& directory);
  // Creates the message in the netmail directory and writes the header and,
  // for an addressee outside the main zone, the INTL line ended by CR.
  bool create_netmail(Run& run, const MessageHeader& header, const NodeAddress& addressee);

  bool is_open() const { return file_.is_open(); }
  const std::string& path() const { return path_; }
  void write(std::string_view bytes) { bytes_.append(bytes); }
  // Everything gathered so far, header first.
  std::string& bytes() { return bytes_; }

  // Writes the gathered bytes and ends the message as finish_message does.
  // True when it is complete on disk.
  bool finish(Run& run, OnWriteFailure on_failure, bool with_tear_line = true);

 private:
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

// Writes a whole message into the netmail directory: header, the INTL line
// (ended by CR) for an addressee outside the main zone, text, tear line and
// NUL. path receives the message's path (or the last one tried).
NetmailResult write_netmail(Run& run, const MessageHeader& header, const NodeAddress& addressee, std::string_view text,
                            OnWriteFailure on_failure, std::string* path = nullptr);

}  // namespace tagmind
