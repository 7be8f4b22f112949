// SIGTERM, SIGINT and SIGHUP end a run safely: the handler only notes the
// signal, and the run looks at the note between its steps; while the commit
// is at work the signals wait.
#pragma once

#include <signal.h>

namespace tagmind {

// Installs the handler for the three stop signals.
void catch_stop_signals();

// The stop signal that arrived, or 0.
int stop_signal();

// While it lives, the stop signals are held back; they arrive (and are noted)
// when it goes.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace tagmind
