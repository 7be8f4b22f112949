// tagmind CHECK's look at the areas files.
#pragma once

#include "config/control_file.h"
#include "core/problem.h"
#include "core/settings.h"

namespace tagmind {

// Reads the areas files as a run would and adds a problem for: an areas file
// with more than one name (check_hard_links); a first line that looks like
// an area line (the first line is the header and is never read as an area,
// so that area is hidden); a tag listed a second time (only the first line
// is ever found); a node that receives an area without being its feed but
// has no password, so it can never send requests; and a `password` line for
// a node that no area line lists. With `crashmail_prefs`, crashmail's
// configuration instead: what crashmail refuses in it (errors), the
// control-file lines and the -a option that do not apply, and the nodes
// with a password but no NODE line. A file that cannot be read is passed
// over here: check_control_paths reports it at its control-file line.
void check_areas_files(const Settings& settings, const ControlFileReading& reading, Problems& problems);

// Adds a warning when file, which a run replaces whole (an areas file, the
// que file), has more than one name (hard link): a run writes the new text
// as a new file under this name, and the other names keep the old one.
void check_hard_links(const std::string& file, Problems& problems);

}  // namespace tagmind
