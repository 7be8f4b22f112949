// Area commands whose tag is a pattern ("+FIDO.*", "-*", "LOCAL.???"): one
// single command for every carried area that the pattern matches and that
// the command would change.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"
#include "requests/command_syntax.h"
#include "requests/subscribe.h"

namespace tagmind {

// One line of a reply's command table that a pattern gave: the single
// command for one area, as it is written, and its outcome.
struct PatternResult {
  std::string word;
  CommandOutcome outcome;
};

// Carries out a pattern command for node through apply_area_command, once
// for every area whose tag matches the pattern without regard to case and
// that the command would change: a subscription takes the areas that the
// node does not receive (receives_area) and may access (not protected above
// its access level), an unsubscription the areas it receives, a rescan the
// areas it receives and may access. Each area is named by its tag in upper
// case, with "-" or "=" in front, as the single command for it is written. Returns the result of every area
// changed, in table order; none when no area changed. A pattern is never
// forwarded to an uplink.
std::vector<PatternResult> apply_area_pattern(Run& run, const AreaCommand& command, const ActingNode& node,
                                              int rescan_depth);

}  // namespace tagmind
