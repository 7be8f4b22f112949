/*
 * Retries a lock through callbacks until a try settles it, the caller asks to stop, or a
 * steady-clock deadline passes.
 */
#include "platform/lock_wait.h"

#include <thread>

namespace tagmind {

LockWait wait_for_lock(const std::function<LockTry()>& try_once, int timeout_seconds,
                       const std::function<void()>& waiting, const std::function<bool()>& stop,
                       std::chrono::milliseconds interval) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(timeout_seconds);
  bool told = false;
  for (;;) {
    switch (try_once()) {
      case LockTry::taken:
        return LockWait::taken;
      case LockTry::failed:
        return LockWait::failed;
      case LockTry::busy:
        break;
    }
    if (!told) {
      waiting();
      told = true;
    }
    if (stop()) return LockWait::interrupted;
    // Checked after a try, so a timeout of 0 still makes one; a sleep begun just before the
    // deadline is followed by a last try.
    if (Clock::now() >= give_up) return LockWait::timed_out;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace tagmind
