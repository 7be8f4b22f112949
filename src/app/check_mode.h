// tagmind CHECK: reads the control file, the areas files, the forward lists
// and the que as a run would, changes nothing, and reports every problem
// with its file and line.
#pragma once

#include "core/run.h"

namespace tagmind {

// The exit code of a check.
enum class CheckResult {
  clean = 0,     // no problem found
  warnings = 1,  // warnings only
  errors = 3,    // at least one error (a control file that cannot be read is one)
};

// Runs the check with the settings the command line has set (-c, -a) and
// returns its exit code. Writes nothing but the console: no log line, no
// file.
int run_check_mode(Run& run);

}  // namespace tagmind
