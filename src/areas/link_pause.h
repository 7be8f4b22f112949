// Whether a link is paused (%PAUSE), on either area database: on crashmail's
// configuration by its NODE line's PASSIVE flag, on the areas files by the
// state file of paused links (core/paused_links.h).
#pragma once

#include "core/paused_links.h"
#include "core/run.h"

namespace tagmind {

// Whether node is paused: with `crashmail_prefs` its NODE line has the
// PASSIVE flag, else the state file names it.
bool is_paused(Run& run, const NodeAddress& node);

// The paused link of node on a system of areas files; nullptr when node is
// not paused there, and always with `crashmail_prefs` (whose EXPORT lines
// keep their nodes).
PausedLink* kept_areas(Run& run, const NodeAddress& node);

}  // namespace tagmind
