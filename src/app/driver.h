// The run driver: title, options, command word, control file, one run mode,
// and finish_run.
#pragma once

#include <string>
#include <vector>

#include "app/run_commit.h"
#include "core/run.h"

namespace tagmind {

// Runs the program with its arguments (argv[1..]) and returns the exit code.
int run_program(Run& run, std::vector<std::string> args);

// Commits what the run changed (code 3: takes it back), logs "*End", closes
// the log and returns the exit code (0 to 3).
int finish_run(Run& run, RunCommit& commit, int code);

}  // namespace tagmind
