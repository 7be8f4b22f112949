/*
 * Expands one pattern command into single-area commands and collects their outcomes. A walk over
 * the area table keeps the matching areas, tests by reception and access whether the action would
 * change each, and passes those on to apply_area_command.
 */
#include "requests/area_patterns.h"

#include "areas/area_table.h"
#include "areas/crashmail_areas.h"
#include "areas/node_list.h"
#include "platform/ascii.h"
#include "platform/find_file.h"
#include "reports/listings.h"

namespace tagmind {

std::vector<PatternResult> apply_area_pattern(Run& run, const AreaCommand& command, const ActingNode& node,
                                              int rescan_depth) {
  std::vector<PatternResult> results;
  // By index: the commands rewrite the lines they change.
  for (std::size_t i = 0; i < run.areas->size(); ++i) {
    const AreaLine& area = (*run.areas)[i];
    if (!area.describes_area() || !wildcard_match(command.tag, area.tag)) continue;
    // A tag written on several lines is the area of its first line, which
    // a single command changes.
    if (run.areas->find_area(area.tag) != i) continue;
    const bool receives = receives_area(run, i, node.address);
    // The crashmail grant counts only for Asker::node; for other askers the protection level alone
    // decides.
    const bool may_access = !is_protected_above(run.settings, area.tag, area.checksum, node.access_level) &&
                            (node.asker != Asker::node || crashmail_grants(*run.areas, i, node.address));
    bool changes = false;
    switch (command.action) {
      case AreaAction::subscribe:
        changes = !receives && may_access;
        break;
      case AreaAction::unsubscribe:
        // Access is not asked for, so a node can leave an area it may no longer access.
        changes = receives;
        break;
      case AreaAction::rescan:
        changes = receives && may_access;
        break;
    }
    if (!changes) continue;
    // single.tag is only a view, so this string must outlive the call; being a copy, it does not
    // depend on the table line the command may rewrite.
    const std::string tag = upper_cased(area.tag);
    AreaCommand single = command;
    single.tag = tag;
    single.is_pattern = false;
    std::string word;
    if (command.action == AreaAction::unsubscribe) word += '-';
    if (command.action == AreaAction::rescan) word += '=';
    word += tag;
    results.push_back(PatternResult{std::move(word), apply_area_command(run, single, node, rescan_depth)});
  }
  return results;
}

}  // namespace tagmind
