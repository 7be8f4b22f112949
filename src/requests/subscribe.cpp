#include "requests/subscribe.h"

#include <algorithm>
#include <optional>

#include "areas/area_table.h"
#include "areas/crashmail_areas.h"
#include "areas/node_list.h"
#include "platform/path_text.h"
#include "core/log.h"
#include "core/message_header.h"
#include "core/tag_checksum.h"
#include "platform/host.h"
#include "requests/forward.h"

namespace tagmind {
namespace {

// Header offsets of the two high-water-mark fields of an area's 1.msg.
constexpr std::size_t kReplyToOffset = 184;
constexpr std::size_t kNextReplyOffset = 188;

// Logs ":<requester> <what> <tag><after the tag>", as ":1:100/7 added to
// FIDO.TEST".
void log_requester(Run& run, std::string_view what, std::string_view tag, std::string_view after_tag = {}) {
  const AddressText requester = address_text(run.requester.address);
  write_log(run, {":", requester.c_str(), " ", what, tag, after_tag});
}

// Lowers the high-water mark in the header of <path>\1.Msg so that the tosser
// sends the area's last rescan_depth messages again. True when the mark was
// written back; a missing or short 1.msg means no rescan.
bool lower_high_water_mark(Run& run, std::string_view storage, int rescan_depth) {
  std::string path(storage);
  strip_trailing_backslash(path);
  path += "\\1.Msg";
  host::File file;
  if (!file.open(path, host::File::Mode::update)) return false;
  std::uint8_t header[kHeaderSize];
  const bool whole = file.read(header, kHeaderSize) == kHeaderSize;
  file.close();
  if (!whole) return false;
  const std::int64_t offset = run.settings.high_water_mark_mode == 1 ? kReplyToOffset : kNextReplyOffset;
  // A mark this run has lowered already is lowered further: the commit
  // writes the last value.
  std::uint8_t field[2] = {header[offset], header[offset + 1]};
  if (std::optional<std::string> planned = run.transaction.planned_bytes(path, offset)) {
    field[0] = static_cast<std::uint8_t>((*planned)[0]);
    field[1] = static_cast<std::uint8_t>((*planned)[1]);
  }
  int mark = read_le16(field);
  // Computed wide, so that no depth can wrap the 16-bit field.
  int lowered = mark > rescan_depth ? mark - rescan_depth : 1;
  lowered = std::clamp(lowered, 1, 32767);
  write_le16(field, static_cast<std::int16_t>(lowered));
  run.transaction.write_into(path, offset, std::string(reinterpret_cast<const char*>(field), 2));
  return true;
}

// Appends the tosser's rescan line for a board area. Returns the rescan
// suffix of the result text ("" when there was no rescan).
std::string rescan_board(Run& run, std::string_view line, std::string_view tag) {
  const std::string& list = run.settings.quickbbsrescanlist;
  if (list.empty()) return "";
  std::size_t start = line.find_first_not_of(" \t");
  std::string_view board = start == std::string_view::npos ? std::string_view() : word_at(line, start);
  if (!board.empty() && (board[0] == 'P' || board[0] == 'p')) return " (passthrough, can't rescan)";
  // The line is appended by the commit; the list must be there to take it
  // (or its directory, to hold a new one).
  const bool can_append = host::exists(list) ? host::is_writable_file(list) : host::is_writable_directory(
                                                                                   host::directory_part(list));
  if (!can_append) {
    write_log(run, "!Unable to open rescan file");
    return "";
  }
  const NodeAddress& r = run.requester.address;
  run.transaction.append_to(list, format("FASTFWD A 1 %s %s %d/%d\r\n", std::string(board).c_str(),
                                         std::string(tag).c_str(), r.net, r.node));
  return " and rescanned";
}

// The rescan of an area of crashmail's configuration: its MSG base as an
// areas-file area's, through the 1.msg high-water mark. Returns the rescan
// suffix of the result text.
std::string rescan_crashmail_area(Run& run, const PrefsArea& area, int rescan_depth) {
  switch (area.messagebase) {
    case Messagebase::msg: {
      std::string path = area.path;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      return lower_high_water_mark(run, path, rescan_depth) ? " and rescanned" : "";
    }
    case Messagebase::jam:
      return " (JAM area, no rescan made)";
    case Messagebase::pass_through:
      break;
  }
  return " (passthrough, can't rescan)";
}

// The result text of a change that crashmail's rules refuse, logged.
std::string refused_by_tosser(Run& run, TosserRefusal refusal, std::string_view tag) {
  switch (refusal) {
    case TosserRefusal::banned:
      log_requester(run, "tried to access protected area ", tag);
      return "Protected, cannot access.";
    case TosserRefusal::mandatory:
      log_requester(run, "tried to leave mandatory area ", tag);
      return "Mandatory area, cannot unsubscribe.";
    case TosserRefusal::unconfigured:
      log_requester(run, "has no NODE line in crashmail's configuration, not added to ", tag);
      return "Not configured in the tosser, ask the SysOp.";
    case TosserRefusal::none:
      break;
  }
  return "";
}

}  // namespace

std::string apply_area_command(Run& run, std::string_view tag, int rescan_depth, std::int16_t access_level) {
  bool subscribe = true;
  if (!tag.empty() && tag[0] == '-') {
    subscribe = false;
    tag.remove_prefix(1);
  }
  std::uint16_t checksum = tag_checksum(tag);
  bool protected_area = subscribe && is_protected_above(run.settings, tag, checksum, access_level);

  std::optional<std::size_t> index = run.areas->find_area(tag, checksum);
  if (!index) {
    if (subscribe && protected_area) {
      log_requester(run, "tried to access protected area ", tag);
      return "Protected, cannot access.";
    }
    if (subscribe) {
      if (!run.forward.read) read_forward_lists(run);
      switch (request_from_uplink(run, tag, run.requester.address)) {
        case ForwardResult::forwarded:
          return "Request forwarded.";
        case ForwardResult::already_today:
          return "Request already forwarded today.";
        case ForwardResult::not_forwarded:
          break;
      }
    }
    log_requester(run, "area ", tag, " not found");
    return "Area not found.";
  }

  const std::size_t i = *index;
  const LineLists& lists = run.areas->lists(run.settings, i);
  std::optional<std::size_t> found = find_node_in_list(lists.nodes, run.requester.address);

  // crashmail's own rules: BANNED and MANDATORY for what a node asks, and
  // no node crashmail does not know on an EXPORT line.
  if (subscribe ? !found && !protected_area : found.has_value()) {
    const Asker asker = run.mode == RunMode::ec ? Asker::node : Asker::sysop;
    const TosserRefusal refusal = crashmail_refusal(*run.areas, *index, run.requester.address, subscribe, asker);
    if (refusal != TosserRefusal::none) return refused_by_tosser(run, refusal, tag);
  }

  std::string result;
  if (subscribe) {
    if (found) {
      log_requester(run, "already active in ", tag);
      result = "Already active";
    } else if (protected_area) {
      log_requester(run, "tried to access protected area ", tag);
      return "Protected, cannot access.";
    } else {
      // The rescan reads the words before the list as they are before the
      // edit, which may write the line.
      std::optional<std::string> storage;
      std::string board_line;
      const PrefsArea* block = crashmail_area(*run.areas, i);
      if (rescan_depth != 0 && block == nullptr) {
        const std::string_view line = run.areas->at(i).text;
        if (run.settings.systemtype == SystemType::Q) {
          board_line = line.substr(0, std::min(lists.list_at, line.size()));
        } else if (lists.storage_at) {
          storage = std::string(word_at(line, *lists.storage_at));
        }
      }
      run.areas->add_node_to_list(run.settings, i, run.requester.address);
      run.marks.area_changed = true;
      ++run.marks.changed_areas_count;
      result = "Added area";
      log_requester(run, "added to ", tag);
      if (rescan_depth != 0) {
        if (block != nullptr) {
          result += rescan_crashmail_area(run, *block, rescan_depth);
        } else if (run.settings.systemtype == SystemType::Q) {
          result += rescan_board(run, board_line, tag);
        } else if (storage && lower_high_water_mark(run, *storage, rescan_depth)) {
          result += " and rescanned";
        }
      }
    }
  } else if (!found) {
    log_requester(run, "not active in ", tag);
    result = "Not active";
  } else {
    run.areas->remove_node_from_list(run.settings, i, *found);
    run.marks.area_changed = true;
    ++run.marks.changed_areas_count;
    result = "Deleted";
    log_requester(run, "deleted from ", tag);
  }
  result += '.';
  return result;
}

}  // namespace tagmind
