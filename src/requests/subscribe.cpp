#include "requests/subscribe.h"

#include <algorithm>
#include <optional>
#include <string>

#include "areas/node_list.h"
#include "core/log.h"
#include "core/message_header.h"
#include "areas/link_pause.h"
#include "core/tag_checksum.h"
#include "netmail/message_numbers.h"
#include "platform/host.h"
#include "platform/path_text.h"
#include "requests/crashmail_rescan.h"
#include "requests/forward.h"

namespace tagmind {
namespace {


// Lowers the high-water mark in the header of <path>\1.Msg so that the tosser
// sends the area's last rescan_depth messages again. True when the mark was
// written back; a missing or short 1.msg means no rescan.
bool lower_high_water_mark(const Settings& settings, Transaction& transaction, std::string_view storage,
                           int rescan_depth) {
  std::string directory(storage);
  strip_trailing_backslash(directory);
  const std::string path = message_path(directory, kTosserMessageNumber);
  host::File file;
  if (!file.open(path, host::File::Mode::update)) return false;
  std::uint8_t header[kHeaderSize];
  const bool whole = file.read(header, kHeaderSize) == kHeaderSize;
  file.close();
  if (!whole) return false;
  const std::int64_t offset = settings.high_water_mark_mode == 1 ? kHighWaterMarkOffset : kNextReplyMarkOffset;
  // A mark this run has lowered already is lowered further: the commit
  // writes the last value.
  std::uint8_t field[2] = {header[offset], header[offset + 1]};
  if (std::optional<std::string> planned = transaction.planned_bytes(path, offset)) {
    field[0] = static_cast<std::uint8_t>((*planned)[0]);
    field[1] = static_cast<std::uint8_t>((*planned)[1]);
  }
  int mark = read_le16(field);
  // Computed wide, so that no depth can wrap the 16-bit field.
  int lowered = mark > rescan_depth ? mark - rescan_depth : 1;
  lowered = std::clamp(lowered, kTosserMessageNumber, kHighestMessageNumber);
  write_le16(field, static_cast<std::int16_t>(lowered));
  transaction.write_into(path, offset, std::string(reinterpret_cast<const char*>(field), 2));
  return true;
}

// Appends the tosser's rescan line for a board area whose line begins with
// line (its words before the node list).
RescanResult rescan_board(Run& run, std::string_view line, std::string_view tag, const NodeAddress& node) {
  const std::string& list = run.settings.quickbbsrescanlist;
  if (list.empty()) return RescanResult::none;
  std::size_t start = line.find_first_not_of(" \t");
  std::string_view board = start == std::string_view::npos ? std::string_view() : word_at(line, start);
  if (!board.empty() && (board[0] == 'P' || board[0] == 'p')) return RescanResult::passthrough;
  // The line is appended by the commit; the list must be there to take it
  // (or its directory, to hold a new one).
  const std::optional<std::string> refused =
      host::exists(list) ? host::access_problem(list, host::Access::write_file)
                         : host::access_problem(host::directory_part(list), host::Access::write_in_directory);
  if (refused) {
    write_log(run, "!Unable to open rescan file (" + *refused + ")");
    return RescanResult::none;
  }
  run.transaction.append_to(list, format("FASTFWD A 1 %s %s %d/%d\r\n", std::string(board).c_str(),
                                         std::string(tag).c_str(), node.net, node.node));
  return RescanResult::rescanned;
}

// What the rescan of an area reads, taken from its line before an edit
// rewrites it: the block of crashmail's configuration, the words before a
// board area's list (system type Q), or the message path.
struct RescanTarget {
  const PrefsArea* block = nullptr;
  std::string board_line;
  std::optional<std::string> storage;
};

RescanTarget rescan_target(AreaTable& areas, const Settings& settings, std::size_t i) {
  RescanTarget target;
  target.block = crashmail_area(areas, i);
  if (target.block != nullptr) return target;
  const LineLists& lists = areas.lists(settings, i);
  const std::string_view line = areas[i].text;
  if (settings.systemtype == SystemType::Q) {
    target.board_line = line.substr(0, std::min(lists.list_at, line.size()));
  } else if (lists.storage_at) {
    target.storage = std::string(word_at(line, *lists.storage_at));
  }
  return target;
}

// The rescan of an area for node: the tosser sends it the area's last
// rescan_depth messages again (32767: all of them). crashmail makes its own
// after the commit (request_crashmail_rescan).
RescanResult rescan_area(Run& run, const RescanTarget& target, std::string_view tag, const NodeAddress& node,
                         int rescan_depth) {
  if (target.block != nullptr) return request_crashmail_rescan(run.crashmail_rescans, *target.block, node, rescan_depth);
  if (run.settings.systemtype == SystemType::Q) return rescan_board(run, target.board_line, tag, node);
  if (target.storage && lower_high_water_mark(run.settings, run.transaction, *target.storage, rescan_depth))
    return RescanResult::rescanned;
  return RescanResult::none;
}

// The result of a change that crashmail's rules refuse.
CommandResult refused_by_tosser(TosserRefusal refusal) {
  switch (refusal) {
    case TosserRefusal::banned:
      return CommandResult::protected_area;
    case TosserRefusal::mandatory:
      return CommandResult::mandatory_area;
    case TosserRefusal::unconfigured:
      return CommandResult::not_configured;
    case TosserRefusal::none:
      break;
  }
  return CommandResult::area_not_found;
}

// The result of a subscription to a tag that is not carried here: an
// uplink that offers it is asked for it.
CommandResult forward_to_uplink(Run& run, std::string_view tag, const NodeAddress& node) {
  if (!run.forward.read) read_forward_lists(run);
  switch (request_from_uplink(run, tag, node)) {
    case ForwardResult::forwarded:
      return CommandResult::forwarded;
    case ForwardResult::already_today:
      return CommandResult::forwarded_today;
    case ForwardResult::not_forwarded:
      break;
  }
  return CommandResult::area_not_found;
}

}  // namespace

namespace {

// The subscription or unsubscription itself (apply_area_command).
CommandOutcome change_subscription(Run& run, const AreaCommand& command, const ActingNode& node, int rescan_depth) {
  const std::string_view tag = command.tag;
  auto finish = [&](CommandResult result, RescanResult rescan = RescanResult::none) {
    log_area_result(run, node.address, tag, result);
    return CommandOutcome{result, rescan};
  };
  // Decoration ("***", "=====") names no area: it changes nothing and goes
  // to no uplink.
  if (command.is_decoration) return finish(CommandResult::area_not_found);
  const bool subscribe = command.action == AreaAction::subscribe;
  const bool rescan = command.action == AreaAction::rescan;
  const std::uint16_t checksum = tag_checksum(tag);
  const bool asks_for_area = command.action != AreaAction::unsubscribe && node.asker == Asker::node;
  bool protected_area = asks_for_area && is_protected_above(run.settings, tag, checksum, node.access_level);

  std::optional<std::size_t> index = run.areas->find_area(tag, checksum);
  if (!index) {
    if (subscribe && protected_area) return finish(CommandResult::protected_area);
    if (subscribe && node.asker == Asker::node) {
      // A forwarded request is logged with the auto-request.
      const CommandResult forwarded = forward_to_uplink(run, tag, node.address);
      if (forwarded != CommandResult::area_not_found) return CommandOutcome{forwarded};
    }
    return finish(CommandResult::area_not_found);
  }

  const std::size_t i = *index;
  // crashmail's groups bind a node's requests as the protect levels do.
  if (asks_for_area && !crashmail_grants(*run.areas, i, node.address)) protected_area = true;
  std::optional<std::size_t> found = find_node_in_list(run.areas->lists(run.settings, i).nodes, node.address);
  // A paused node gets no echomail: on the areas files the areas it gets
  // back are kept apart from the node lists.
  PausedLink* kept = kept_areas(run, node.address);
  const bool paused = is_paused(run, node.address);
  const bool kept_here = kept != nullptr && kept->keeps((*run.areas)[i].tag);

  if (rescan) {
    if (!found && !kept_here) return finish(CommandResult::not_active);
    if (protected_area) return finish(CommandResult::protected_area);
    if (paused) return finish(CommandResult::not_rescanned, RescanResult::paused);
    const RescanResult result = rescan_area(run, rescan_target(*run.areas, run.settings, i), tag, node.address, rescan_depth);
    if (result == RescanResult::rescanned) return finish(CommandResult::rescanned);
    if (result == RescanResult::requested) return finish(CommandResult::rescan_asked);
    return finish(CommandResult::not_rescanned, result);
  }

  // crashmail's own rules: BANNED and MANDATORY for what a node asks, and
  // no node crashmail does not know on an EXPORT line.
  if (subscribe ? !found && !protected_area : found.has_value()) {
    const TosserRefusal refusal = crashmail_refusal(*run.areas, i, node.address, subscribe, node.asker);
    if (refusal != TosserRefusal::none) return finish(refused_by_tosser(refusal));
  }

  if (subscribe) {
    CommandOutcome outcome;
    if (found || kept_here) {
      outcome = finish(CommandResult::already_active);
    } else if (protected_area) {
      return finish(CommandResult::protected_area);
    } else if (kept != nullptr) {
      kept->keep((*run.areas)[i].tag);
      save_paused_links(run);
      ++run.marks.changed_areas_count;
      outcome = finish(CommandResult::added);
    } else {
      // No rescan while paused: the node is to get no echomail.
      const bool rescans = rescan_depth != 0 && !paused;
      const RescanTarget target = rescans ? rescan_target(*run.areas, run.settings, i) : RescanTarget{};
      outcome.read_only = joins_read_only(*run.areas, i, node.address);
      run.areas->add_node_to_list(run.settings, i, node.address);
      run.marks.area_changed = true;
      ++run.marks.changed_areas_count;
      log_area_result(run, node.address, tag, CommandResult::added);
      outcome.result = CommandResult::added;
      if (rescans) outcome.rescan = rescan_area(run, target, tag, node.address, rescan_depth);
    }
    outcome.paused = paused;
    return outcome;
  }
  if (kept_here) {
    kept->drop((*run.areas)[i].tag);
    save_paused_links(run);
    if (!found) {
      ++run.marks.changed_areas_count;
      return finish(CommandResult::deleted);
    }
  }
  if (!found) return finish(CommandResult::not_active);
  // A rescan asked for earlier in the run goes with the subscription.
  if (const PrefsArea* block = crashmail_area(*run.areas, i)) drop_crashmail_rescans(run.crashmail_rescans, *block, node.address);
  run.areas->remove_node_from_list(run.settings, i, *found);
  run.marks.area_changed = true;
  ++run.marks.changed_areas_count;
  return finish(CommandResult::deleted);
}

}  // namespace

CommandOutcome apply_area_command(Run& run, const AreaCommand& command, const ActingNode& node, int rescan_depth) {
  const CommandOutcome outcome = change_subscription(run, command, node, rescan_depth);
  if (outcome.result == CommandResult::added) ++run.tally.subscriptions_added;
  if (outcome.result == CommandResult::deleted) ++run.tally.subscriptions_removed;
  return outcome;
}

}  // namespace tagmind
