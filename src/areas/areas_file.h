// Reading the areas files into the area table.
#pragma once

#include "core/run.h"

namespace tagmind {

// Reads every areas file of the settings into run.areas, in their order,
// with each file's range of lines and each area line's tag and checksum.
// Fatal on an areas file that cannot be opened or on more than 2048 lines in
// all.
void read_areas_files(Run& run);

}  // namespace tagmind
