// The run driver: title, options, command word, control file, one run mode,
// and finish_run.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"

namespace tagmind {

// Runs the program with its arguments (argv[1..]) and returns the exit code.
int run_program(Run& run, std::vector<std::string> args);

// Saves what changed, logs "*End", closes the log, writes the que and returns
// the exit code (0 to 3).
int finish_run(Run& run, int code);

}  // namespace tagmind
