/*
 * Keeps the latest stop signal in one flag, which the handler sets and stop_signal() reads;
 * nothing resets it, so the answer stays nonzero once a signal has been noted.
 */
#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

namespace tagmind {
namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void note_stop_signal(int signal_number) { received = signal_number; }

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends early and the run looks at the note
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

int stop_signal() { return received; }

StopSignalsHeld::StopSignalsHeld() {
  sigset_t set = stop_signals();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

// Puts back the saved mask instead of unblocking the three signals, so an inner holder leaves them
// blocked until the outer one goes.
StopSignalsHeld::~StopSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tagmind
