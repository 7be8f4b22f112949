// %PAUSE and %RESUME: no echomail to a link for a while, without losing its
// subscriptions (core/paused_links.h tells how each area database keeps
// them).
#pragma once

#include "core/run.h"
#include "reports/command_result.h"

namespace tagmind {

// Pauses node: on a system of areas files it leaves every node list but
// those of the areas it feeds (a tosser takes the first node of a list for
// the area's feed), and the state file keeps the areas it had; with
// `crashmail_prefs` its NODE line gets the PASSIVE flag. paused,
// already_paused, or not_configured (crashmail has no NODE line for it).
CommandResult pause_link(Run& run, const NodeAddress& node);

// Gives node back exactly the areas it had when paused and those it
// subscribed to meanwhile (those still carried), or takes the PASSIVE flag
// off its NODE line. resumed or not_paused.
CommandResult resume_link(Run& run, const NodeAddress& node);

}  // namespace tagmind
