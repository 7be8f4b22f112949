// Fatal stops. An operation that must stop the run logs its "!" text and
// throws FatalStop; only the driver catches it and runs finish_run(3).
#pragma once

#include <string>

namespace tagmind {

struct Run;

struct FatalStop {
  int code = 3;
};

// Logs text (a "!" text) through write_log, then throws FatalStop.
[[noreturn]] void fatal_stop(Run& run, std::string text);

// Prints text on the console only (no log line), then throws FatalStop.
[[noreturn]] void fatal_console(Run& run, const std::string& text);

// Stops the run (FatalStop, after a log line) when SIGTERM, SIGINT or SIGHUP
// has arrived: the long loops of a run look here between their steps, so that
// a run asked to end stops before its commit and changes nothing.
void stop_if_signalled(Run& run);

}  // namespace tagmind
