// The control file: reads every keyword line into the settings record.
#pragma once

#include <string>
#include <string_view>

#include "core/run.h"

namespace tagmind {

// Reads run.settings.control_file_name and fills run.settings; opens the log
// file. Stops the run (FatalStop) on a missing file, an unknown keyword, a
// missing zone, no matrix address or no scan path.
void read_control_file(Run& run);

// Steps over spaces and tabs only.
std::string_view skip_blanks(std::string_view text);

// First character and every character after '.' or '\' upper case, every
// other letter lower case: c:\fido\areas.bbs becomes C:\Fido\Areas.Bbs.
void capitalise_path(std::string& path);

// Removes one '\' at the end of a non-empty text.
void strip_trailing_backslash(std::string& path);

}  // namespace tagmind
