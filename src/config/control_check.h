// tagmind CHECK's look at what the control file names on disk, and at the
// drive mapping of TAGMIND_DRIVES.
#pragma once

#include "config/control_file.h"
#include "core/problem.h"
#include "core/settings.h"

namespace tagmind {

// A problem for every path of the control file that a run could not use: a
// directory it scans or creates in (`netmail`, `scanpath`, `newareaspath`)
// that is missing or no directory; a file it creates (`logfile`,
// `forward_que`, `quickbbsrescanlist`) in a directory that is missing; a
// file it reads (`notifyheader`, the list of `forward_list`) that is
// missing. Errors where a run stops or loses what it writes, warnings where
// it goes on without the file.
void check_control_paths(const ControlFileReading& reading, const Settings& settings, Problems& problems);

// A warning for every entry of TAGMIND_DRIVES that maps no drive, and for
// every drive mapped to a directory that does not exist.
void check_drive_mapping(Problems& problems);

}  // namespace tagmind
