// tagmind CHECK's look at what the control file names on disk, and at the
// drive mapping of TAGMIND_DRIVES.
#pragma once

#include "config/control_file.h"
#include "core/problem.h"
#include "core/settings.h"

namespace tagmind {

// A problem for every path of the control file that a run could not use as
// it would, checked as the user who runs the check (a run is made by the
// same user): the directories it writes in (`netmail`, `scanpath`,
// `newareaspath`, `statedir`) exist and are writable; the files it creates
// or appends to (`logfile`, `quickbbsrescanlist`, `lockfile`) are writable,
// or their directory is; the files it replaces (the areas files or
// `crashmail_prefs`, `forward_que`) can be read and have a writable
// directory for the new file and the backup; the directory of the state
// files (lock, journal, MSGID serial) is writable; the files it only reads
// (`notifyheader`, the list of `forward_list`, `helpfile`) can be read.
// Each problem names the control-file line that set the path (line 0 for
// an areas file named by -a or the default one). Errors where a run stops
// or loses what it writes, warnings where it goes on.
void check_control_paths(const ControlFileReading& reading, const Settings& settings, Problems& problems);

// A warning for every entry of TAGMIND_DRIVES that maps no drive, and for
// every drive mapped to a directory that does not exist.
void check_drive_mapping(Problems& problems);

}  // namespace tagmind
