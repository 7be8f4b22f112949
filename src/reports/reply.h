// The reply to a request message and its SysOp copy, as one module: opened,
// filled, continued into further parts as they fill, and closed.
#pragma once

#include <string>
#include <string_view>

#include "core/message_header.h"
#include "core/run.h"
#include "netmail/message_file.h"
#include "netmail/sender.h"

namespace tagmind {

// The reply to the request of requester. Each part is a reply file and,
// with `alertnode`, a SysOp copy in the scan directory of the request; both
// get the same text.
class Reply {
 public:
  // requester must outlive the reply.
  Reply(Run& run, const Requester& requester) : run_(run), requester_(requester) {}

  // Fills the reply header, creates the reply file (fatal
  // on failure) and, with `alertnode`, the SysOp copy, with their headers,
  // TOPT/INTL/MSGID kludges and the copy's preamble. Both go out from the own
  // address the request was sent to (origin_address). With a copy the header
  // is left holding the copy's values, as the next writer finds it.
  void open();

  // The text gathered for the current part and not yet added to its files.
  std::string text;

  // Appends piece, continuing the reply first when the piece would not fit
  // the current part; a piece too long for any part is spread over several.
  void append(std::string_view piece);
  // Appends lines that end in CR LF, each as append does: all at once
  // where they fit into the part.
  void append_lines(std::string_view lines);
  // Adds the text gathered so far to the current part.
  void flush();
  // Ends this part with "(continued in next message...)",
  // the tear line and its NUL (copy alike), opens the next part and starts
  // the text anew with "(...continued from previous message)".
  void next_part();

  // Turns the first part into a file attach of the echo list: the header at
  // its start is written again; the kludge lines after it stay in place.
  void attach_echo_list();

  // Ends the reply: the text, the tear line and one NUL go to the reply and
  // the copy, and both are closed. A reply that did not reach the disk whole
  // stops the run (so that the request is kept and answered again); a copy
  // that failed draws a warning. True when the SysOp copy was sent.
  bool close();

  MessageHeader& header() { return header_; }
  // The own address the reply goes out from (origin_address of the request).
  const NodeAddress& origin() const { return route_.origin; }
  bool has_copy() const { return copy_.is_open(); }
  const Requester& requester() const { return requester_; }

 private:
  std::size_t capacity() const;
  std::size_t room() const;
  void open_sysop_copy();
  // Writes bytes (ending with the tear line and its NUL) to both files and
  // closes them; true when the copy was sent.
  bool close_part(std::string_view bytes);

  Run& run_;
  const Requester& requester_;
  MessageHeader header_;
  MessageRoute route_;
  OutgoingMessage reply_;
  OutgoingMessage copy_;
  std::size_t written_ = 0;  // bytes of text the current part holds already
};

}  // namespace tagmind
