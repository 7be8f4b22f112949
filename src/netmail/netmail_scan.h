// The scan of a netmail or scan directory for messages that concern Tagmind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_header.h"
#include "core/run.h"
#include "netmail/sender.h"
#include "platform/host.h"

namespace tagmind {

inline constexpr std::size_t kMaxRequestsPerDirectory = 50;
inline constexpr std::size_t kMaxRemoteDeletionMessages = 10;

// A message file as the scan read it, once: what answering it needs.
struct ScannedMessage {
  std::size_t directory = 0;  // scan directory slot
  int number = 0;             // the number its file name stands for (0: none)
  std::string path;           // "<directory>\<number>.Msg"
  std::size_t file_size = 0;  // a file shorter than a header has none (header and text stay empty)
  MessageHeader header;
  std::string text;  // up to its first NUL, or to the end of the file
  // What the file was when read: the commit deletes or marks the request
  // only while it still is, so that a file a tosser has written again
  // since is never answered with what it held before.
  host::FileIdentity identity;
  SenderIdentity sender;  // identify_sender

  // The sender as the answer addresses it: its address and point, the
  // from-name, the directory, and the own address it was sent to.
  Requester requester(const Settings& settings) const;
};

// The lists of the netmail scan, filled by scan_netmail_directory.
struct ScanLists {
  std::vector<std::vector<ScannedMessage>> requests;  // one list per scan directory, in the order found
  std::vector<int> remote_deletions;                  // message numbers in the netmail directory
};

// Reads the message file name of scan directory slot index, as the scan
// does: header, text and identity, and its sender identified. cannot_read
// when the file cannot be opened, being_written while another program has it
// open for writing.
host::ReadStatus read_scanned_message(const Settings& settings, std::size_t index, std::string_view name,
                                      ScannedMessage& message, host::Outcome* failure = nullptr);

// Scans scan directory slot index; fills found.requests[index], the remote
// deletion list (slot 0 only) and the new-area table. Returns the number of
// items found in this call.
int scan_netmail_directory(Run& run, std::size_t index, ScanLists& found);

}  // namespace tagmind
