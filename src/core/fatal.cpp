/*
 * Reports why a run stops, then leaves by throwing FatalStop, so no caller goes on with its work.
 */
#include "core/fatal.h"

#include "core/log.h"
#include "platform/signals.h"

namespace tagmind {

void fatal_stop(Run& run, std::string text) {
  write_log(run, text);
  throw FatalStop{};
}

void fatal_console(Run& run, const std::string& text) {
  run.out() << text;
  throw FatalStop{};
}

void stop_if_signalled(Run& run) {
  // Zero means that no signal has arrived.
  if (int signal_number = stop_signal()) fatal_stop(run, format("!Stopped by signal %d", signal_number));
}

}  // namespace tagmind
