// Area commands whose tag is a pattern ("+FIDO.*", "-*", "LOCAL.???"): one
// single command for every carried area that the pattern matches and that
// the command would change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/run.h"
#include "requests/command_syntax.h"

namespace tagmind {

// One line of a reply's command table: the command word and its result.
struct CommandResult {
  std::string word;
  std::string result;
};

// Carries out a pattern command on behalf of run.requester through
// apply_area_command, once for every area whose tag matches the pattern
// without regard to case and that the command would change: a subscription
// takes the areas that the requester does not receive and may access (not
// protected above access_level), an unsubscription the areas it receives.
// Each area is named by its tag in upper case, with "-" in front for an
// unsubscription, as the single command for it is written. Returns the
// result of every area changed, in table order; none when no area changed.
// A pattern is never forwarded to an uplink.
std::vector<CommandResult> apply_area_pattern(Run& run, const AreaCommand& command, int rescan_depth,
                                              std::int16_t access_level);

}  // namespace tagmind
