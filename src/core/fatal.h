// Fatal stops: the stops that end a run at once. An operation that must stop
// the run reports its text (logged with its "!" mark, or on the console where
// the design says so) and throws FatalStop; only the driver catches it, and
// the run ends with exit code 3, having changed nothing. Every other failure
// is a named result of the operation that met it; a failed system call comes
// up from the host layer as a host::Outcome, whose reason the text reporting
// it shows after the file name.
#pragma once

#include <string>

namespace tagmind {

struct Run;

// The text has been reported when it is thrown: it carries nothing more.
struct FatalStop {};

// Logs text (a "!" text) through write_log, then throws FatalStop.
[[noreturn]] void fatal_stop(Run& run, std::string text);

// Prints text on the console only (no log line), then throws FatalStop.
[[noreturn]] void fatal_console(Run& run, const std::string& text);

// Stops the run (FatalStop, after a log line) when SIGTERM, SIGINT or SIGHUP
// has arrived: the long loops of a run look here between their steps, so that
// a run asked to end stops before its commit and changes nothing.
void stop_if_signalled(Run& run);

}  // namespace tagmind
