// The rewrite of the areas files at shutdown.
#pragma once

#include <string>
#include <string_view>

#include "core/run.h"

namespace tagmind {

// Writes every areas file again from the area table, keeping the previous
// version under the ".Old" name, and appends the new-area lines to the last
// file: the new files are handed to the run's commit (run.transaction), which
// replaces them whole or not at all. Does nothing unless the areas files were
// read into the area table. With `crashmail_prefs`, hands crashmail's
// configuration with the edits made to the commit instead
// (rewrite_crashmail_prefs). True when a file was handed to the commit.
bool rewrite_areas_files(Run& run);

}  // namespace tagmind
