/*
 * Stops echomail to a link and starts it again, in one of two ways chosen by
 * run.areas->crashmail(). With crashmail's configuration both directions only switch the node's
 * PASSIVE flag. On areas files, pausing takes the node out of the node lists and stores the tags
 * of those areas as its paused link; resuming walks these tags, lists the node again and drops the
 * record. Both ways flag what they changed in run.marks.
 */
#include "requests/pause.h"

#include <optional>
#include <string>
#include <vector>

#include "areas/area_table.h"
#include "areas/link_pause.h"
#include "areas/node_list.h"
#include "core/log.h"

namespace tagmind {
namespace {

// Changes the PASSIVE flag of node in crashmail's configuration, which the
// run then writes back.
PassiveChange set_passive(AreaTable& areas, RunMarks& marks, const NodeAddress& node, bool passive) {
  const PassiveChange change = areas.set_node_passive(crashmail_address(node), passive);
  // A flag that already stood as asked leaves the mark alone, so a repeated request does not count
  // as a change.
  if (change == PassiveChange::changed) marks.area_changed = true;
  return change;
}

void log_node(Run& run, const NodeAddress& node, std::string_view what) {
  const AddressText who = address_text(node);
  write_log(run, {":", who.c_str(), what});
}

}  // namespace

CommandResult pause_link(Run& run, const NodeAddress& node) {
  if (run.areas->crashmail()) {
    switch (set_passive(*run.areas, run.marks, node, true)) {
      case PassiveChange::unchanged:
        return CommandResult::already_paused;
      case PassiveChange::no_node_line:
        return CommandResult::not_configured;
      case PassiveChange::changed:
        break;
    }
    log_node(run, node, " paused");
    return CommandResult::paused;
  }
  // The stored record alone makes a node paused here, even when it holds no tags.
  if (kept_areas(run, node) != nullptr) return CommandResult::already_paused;
  PausedLink link{node, {}};
  for (std::size_t i : run.areas->lines_listing(run.settings, node)) {
    const AreaLine& area = (*run.areas)[i];
    if (!area.describes_area() || run.areas->listed_first(run.settings, i, node)) continue;
    bool taken = false;
    // Every entry of the node goes, a node listed twice too.
    for (std::optional<std::size_t> found; (found = find_node_in_list(run.areas->lists(run.settings, i).nodes, node));) {
      // Entry 0 is not removed, so the search would find it again on each pass and the loop would
      // not end without this break.
      if (*found == 0) break;  // the feed stays
      run.areas->remove_node_from_list(run.settings, i, *found);
      taken = true;
    }
    if (!taken) continue;
    run.marks.area_changed = true;
    ++run.marks.changed_areas_count;
    // Only areas the node was really taken out of are kept, since resuming lists it in each kept
    // one.
    link.keep((*run.areas)[i].tag);
  }
  paused_links(run).add(std::move(link));
  save_paused_links(run);
  log_node(run, node, " paused");
  return CommandResult::paused;
}

CommandResult resume_link(Run& run, const NodeAddress& node) {
  if (run.areas->crashmail()) {
    // A missing NODE line is answered like a flag that was not set.
    if (set_passive(*run.areas, run.marks, node, false) != PassiveChange::changed) return CommandResult::not_paused;
    log_node(run, node, " resumed");
    return CommandResult::resumed;
  }
  PausedLink* link = kept_areas(run, node);
  if (link == nullptr) return CommandResult::not_paused;
  for (const std::string& tag : link->tags) {
    std::optional<std::size_t> i = run.areas->find_area(tag);
    if (!i || find_node_in_list(run.areas->lists(run.settings, *i).nodes, node)) continue;  // gone meanwhile, or listed again
    run.areas->add_node_to_list(run.settings, *i, node);
    run.marks.area_changed = true;
    ++run.marks.changed_areas_count;
  }
  // The record goes only after the loop has finished with link->tags.
  paused_links(run).remove(node);
  save_paused_links(run);
  log_node(run, node, " resumed");
  return CommandResult::resumed;
}

}  // namespace tagmind
