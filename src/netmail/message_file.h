// Message files: numbering, dates, reading, and the common writing rules.
#pragma once

#include <string>
#include <string_view>

#include "frame/run.h"
#include "netmail/message_header.h"
#include "platform/host.h"

namespace tagmind {

// The next free message number in a directory: the highest number plus 1,
// never 1 (1.msg holds a tosser's high-water mark), and above the reply-to
// value (offset 184) of 1.msg when that is higher.
int first_free_message_number(const std::string& directory);

// "%02d %s %02d %02d:%02d:%02d" from the last clock reading.
std::string format_message_date(const Run& run);

// Overwrites every kludge line (from byte 0x01 to the next CR, LF or end)
// with spaces.
void blank_kludge_lines(std::string& text);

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
// (the counter moves on); a number whose file exists already is skipped, so
// no message file is ever overwritten. On success raises messages_written,
// sets path and returns true; on failure path holds the last name tried.
// Number 1 (the tosser's) is never used; a number past 32767 stops the run
// (FatalStop) rather than wrap.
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
// messages_written, and is reported as on_failure says. True when the
// message is complete.
bool finish_message(Run& run, host::File& file, OnWriteFailure on_failure, bool with_tear_line = true);

// Writes the last bytes of the current reply part (ending with the tear line
// and its NUL) to the reply file and the SysOp copy, and closes both. A copy
// that failed draws a warning; a reply that failed stops the run, so that the
// request is kept and answered again. True when the SysOp copy was sent.
bool close_reply_part(Run& run, std::string_view bytes);

// Ends the current reply part ("(continued in next message...)", tear line,
// NUL, also to the SysOp copy), opens the next with open_reply_message and
// starts reply_text anew with "(...continued from previous message)\r\n\r\n".
void continue_reply(Run& run, std::string& reply_text);

}  // namespace tagmind
