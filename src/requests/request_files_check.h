// tagmind CHECK's look at the forward lists and the que file.
#pragma once

#include "core/problem.h"
#include "core/run.h"

namespace tagmind {

// Reads the forward lists and the que file as a run would and adds a
// warning for a forward list that offers no area (a wrong list type is the
// usual cause), for every que line that is no entry (a run passes it over
// and drops it when it writes the que back), and for a que file with more
// than one name (check_hard_links). Lists that cannot be read are left to
// check_control_paths, which knows their control-file lines; so is a que
// file that cannot be read.
void check_request_files(Run& run, Problems& problems);

}  // namespace tagmind
