// Reading the areas files into the area table.
#pragma once

#include <string_view>
#include <vector>

#include "areas/area_table.h"
#include "core/run.h"

namespace tagmind {

// The lines of one areas file's text as the area table holds them: tabs
// turned to spaces, and for each line that describes an area its tag and
// tag checksum. The first line is the file's header and describes no area,
// except with system type O.
std::vector<AreaLine> area_lines(std::string_view text, SystemType type);

// The tag that a line would have if it were read as an area line; empty for
// a comment, a blank line or a line without a tag word.
std::string_view area_line_tag(std::string_view line, SystemType type);

// Reads every areas file of the settings into a new run.areas, in their
// order, or with `crashmail_prefs` crashmail's configuration
// (read_crashmail_areas), with each file's range of lines and each area
// line's tag and checksum. Fatal on an areas file that cannot be opened; the
// table has no limit but memory.
void read_areas_files(Run& run);

}  // namespace tagmind
