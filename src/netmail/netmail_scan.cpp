#include "netmail/netmail_scan.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "core/tag_checksum.h"
#include "netmail/message_numbers.h"
#include "netmail/sender.h"
#include "platform/ascii.h"
#include "platform/find_file.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// The longest tag the new-area table holds (its field has 255 bytes).
constexpr std::size_t kMaxNewAreaTag = 254;

// The message number that a file name stands for: its leading decimal
// digits. A name that does not read back as "<number>.msg" (leading zeros,
// letters after the digits) gives 0: the request would later be opened by its
// number, and "007.msg" or "12a.msg" would name a missing or, worse, a
// different message, which would then be answered and deleted in its stead.
int message_number(std::string_view name) {
  std::size_t digits = 0;
  long value = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
    value = value * 10 + (name[digits] - '0');
    if (value > kHighestMessageNumber) return 0;
    ++digits;
  }
  if (digits == 0 || value == 0 || name[0] == '0') return 0;
  if (!begins_with_ignoring_case(name.substr(digits), ".msg") || name.size() != digits + 4) return 0;
  return static_cast<int>(value);
}

// The tag of an area message: the word after "AREA:" or "\x01AREA:" at the
// very start of the text. The tag must stand on the AREA line itself. Empty
// when the text holds no AREA line or no word after it.
std::string area_tag(std::string_view text) {
  std::size_t pos;
  if (begins_with_ignoring_case(text, "AREA:")) {
    pos = 5;
  } else if (begins_with_ignoring_case(text,
                                       "\x01"
                                       "AREA") &&
             text.size() > 5 && text[5] == ':') {
    pos = 6;
  } else {
    return {};
  }
  pos = skip_blanks_from(text, pos);
  std::size_t end = pos;
  while (end < text.size() && !is_space(text[end]) && text[end] != '\0') ++end;
  return std::string(text.substr(pos, end - pos));
}

bool is_alias(const Settings& settings, const std::string& to_name) {
  static const std::string builtin = "tagmind";
  if (settings.aliases.empty()) return to_name.starts_with(builtin);
  return std::any_of(settings.aliases.begin(), settings.aliases.end(), [&](const std::string& alias) {
    return !alias.empty() && to_name.starts_with(lower_cased(alias));
  });
}

// Kinds of message the scan tells apart.
enum class Taken { none, request, remote_deletion, new_area };

// Looks at one message and enters it into at most one list.
Taken classify(Run& run, ScannedMessage& message, ScanLists& found) {
  const std::size_t index = message.directory;
  const int number = message.number;
  const MessageHeader& header = message.header;
  const SenderIdentity& id = message.sender;
  if (!is_own_address(run.settings, id.destination)) return Taken::none;

  std::string to_name = lower_cased(header.to_name);
  if (is_alias(run.settings, to_name)) {
    std::vector<ScannedMessage>& list = found.requests[index];
    if (list.size() >= kMaxRequestsPerDirectory) {
      write_log(run, format(":Maximum request messages encountered (%d)", static_cast<int>(kMaxRequestsPerDirectory)));
      return Taken::none;
    }
    if (number <= 0) return Taken::none;
    list.push_back(std::move(message));
    return Taken::request;
  }

  if (index == 0) {
    for (const RemoteDeletionEntry& entry : run.settings.remote_deletions) {
      if (entry.address != id.sender || entry.name.empty() || !to_name.starts_with(lower_cased(entry.name))) continue;
      if (begins_with_ignoring_case(header.subject, entry.password)) {
        if (found.remote_deletions.size() >= kMaxRemoteDeletionMessages) {
          write_log(run, format(":Maximum 'RemoteDeletion' messages encountered (%d)",
                                static_cast<int>(kMaxRemoteDeletionMessages)));
          return Taken::none;
        }
        if (number <= 0) return Taken::none;
        found.remote_deletions.push_back(number);
        return Taken::remote_deletion;
      }
      write_log(run, ":Password mismatch for 'RemoteDeletion'");
    }
  }

  // With `crashmail_prefs`, new areas are crashmail's to add (AUTOADD): its
  // echomail for an unknown tag is left where it is.
  if (!run.settings.newareasprocess || !run.settings.crashmail_prefs.empty()) return Taken::none;
  std::string tag = area_tag(message.text);
  if (tag.empty()) return Taken::none;
  const std::vector<NodeAddress>& allowed = run.settings.newareascreate;
  if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), id.sender) == allowed.end()) {
    run.marks.unauthorised_new_area = true;
    return Taken::none;
  }
  if (tag.size() > kMaxNewAreaTag) {
    // Cutting the tag would create an area nobody asked for.
    write_log(run, format(":Area tag too long from %s, not processed", address_text(id.sender).c_str()));
    return Taken::none;
  }
  std::uint16_t checksum = tag_checksum(tag);
  for (const NewAreaEntry& entry : run.new_areas)
    if (entry.checksum == checksum && tags_equal(entry.text, tag)) return Taken::none;
  if (run.new_areas.size() >= kMaxNewAreas) {
    write_log(run, format(":Maximum new areas encountered (%d)", static_cast<int>(kMaxNewAreas)));
    return Taken::none;
  }
  run.new_areas.push_back(NewAreaEntry{tag, id.sender, checksum});
  return Taken::new_area;
}

}  // namespace

Requester ScannedMessage::requester(const Settings& settings) const {
  return Requester{sender.sender, sender.point, header.from_name, directory,
                   is_own_address(settings, sender.destination) ? std::optional<NodeAddress>(sender.destination)
                                                                : std::nullopt};
}

host::ReadStatus read_scanned_message(const Settings& settings, std::size_t index, std::string_view name,
                                      ScannedMessage& message, host::Outcome* failure) {
  const std::string& directory = settings.scan_directories.at(index);
  message.directory = index;
  message.number = message_number(name);
  message.path = message.number > 0 ? message_path(directory, message.number)
                                    : directory + "\\" + std::string(name);
  std::string bytes;
  const host::ReadStatus status =
      host::read_finished_file(directory + "\\" + std::string(name), bytes, &message.identity, failure);
  message.file_size = bytes.size();
  if (status != host::ReadStatus::read || bytes.size() < kHeaderSize) return status;
  message.header = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  message.text.assign(message_text(bytes));
  message.sender = identify_sender(settings, message.header, message.text);
  return status;
}

int scan_netmail_directory(Run& run, std::size_t index, ScanLists& found) {
  const std::string directory = run.settings.scan_directories.at(index);
  if (found.requests.size() < run.settings.scan_directories.size())
    found.requests.resize(run.settings.scan_directories.size());
  run.out() << "Searching messages in directory '" << directory << "'...";
  run.out().flush();

  int taken = 0;
  FindResult file;
  for (bool more = find_first_file(message_search_pattern(directory), kFindArchive, file); more; more = find_next_file(file)) {
    stop_if_signalled(run);
    ScannedMessage message;
    host::Outcome failure;
    switch (read_scanned_message(run.settings, index, file.name, message, &failure)) {
      case host::ReadStatus::read:
        break;
      case host::ReadStatus::being_written:
        // A tosser is still writing it: it is looked at by the next run.
        continue;
      case host::ReadStatus::cannot_read:
        fatal_stop(run, format("!Unable to open %s\\%s%s, exiting.", directory.c_str(), file.name.c_str(),
                               failure.because().c_str()));
    }
    if (message.file_size <= kHeaderSize + 1) continue;
    if (message.header.attribute & kAttrReceived) continue;
    if (classify(run, message, found) != Taken::none) ++taken;
  }
  run.out() << "\n";
  return taken;
}

}  // namespace tagmind
