// The commit of a run: every change it made, at once.
#pragma once

#include "core/run.h"

namespace tagmind {

// Commits run.transaction (the journal beside the run lock, the stop signals
// held back meanwhile) and logs what could not be done. True when the changes
// were made; false when nothing was changed (the reason is logged).
bool commit_changes(Run& run);

// Takes back every change the run prepared, with a log line when there were
// any: nothing that others can see changes.
void abandon_changes(Run& run);

}  // namespace tagmind
