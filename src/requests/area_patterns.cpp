#include "requests/area_patterns.h"

#include "areas/area_table.h"
#include "areas/node_list.h"
#include "platform/ascii.h"
#include "platform/find_file.h"
#include "requests/subscribe.h"

namespace tagmind {

std::vector<CommandResult> apply_area_pattern(Run& run, const AreaCommand& command, int rescan_depth,
                                              std::int16_t access_level) {
  std::vector<CommandResult> results;
  const NodeAddress requester = run.requester.address;
  // By index: the commands rewrite the lines they change.
  for (std::size_t i = 0; i < run.areas->size(); ++i) {
    const AreaLine& area = (*run.areas)[i];
    if (!area.describes_area() || !wildcard_match(command.tag, area.tag)) continue;
    // A tag written on several lines is the area of its first line, which
    // a single command changes.
    if (run.areas->find_area(area.tag) != i) continue;
    bool receives = find_node_in_list(run.areas->lists(run.settings, i).nodes, requester).has_value();
    bool changes = command.unsubscribe
                       ? receives
                       : !receives && !is_protected_above(run.settings, area.tag, area.checksum, access_level);
    if (!changes) continue;
    std::string word;
    if (command.unsubscribe) word += '-';
    word += upper_cased(area.tag);
    std::string result = apply_area_command(run, word, rescan_depth, access_level);
    results.push_back(CommandResult{std::move(word), std::move(result)});
  }
  return results;
}

}  // namespace tagmind
