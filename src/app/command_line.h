// The parts of the command line that come before the run modes: the
// requests for the usage and the version, and options whose value is the
// next argument.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"

namespace tagmind {

// What the command line asks for besides a run mode.
enum class CommandLineRequest {
  run,      // a run mode (or the designed usage texts)
  usage,    // --help, -? or /?, wherever it stands: the long usage, exit code 0
  version,  // --version: the version line only, exit code 0
};
CommandLineRequest special_request(const std::vector<std::string>& args);

// "Tagmind 1.20"
std::string version_line();

// An option given alone takes its value from the next argument, which it
// joins: "-c FILE" becomes "-cFILE", as if written so. -a and -c always take
// the next argument; -h takes it when it is a number. False (after the
// console text) for -a or -c as the last argument, which would name no file.
bool join_option_values(Run& run, std::vector<std::string>& args);

}  // namespace tagmind
