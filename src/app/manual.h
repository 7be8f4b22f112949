// The command-line modes FIND, ADD, DELETE and QUERY after the set-up.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"

namespace tagmind {

// args are the program's arguments after option processing (args[0] the
// command word, args[1] the node, read as node); the areas files are read.
void run_manual_command(Run& run, const NodeAddress& node, const std::vector<std::string>& args);

}  // namespace tagmind
