// Waiting for a lock that another process holds: the one loop of the run
// lock and of crashmail's busy file.
#pragma once

#include <chrono>
#include <functional>

namespace tagmind {

// How one try to take a lock went.
enum class LockTry { taken, busy, failed };

// How the wait ended.
enum class LockWait {
  taken,
  failed,       // a try failed (the lock cannot be had at all)
  interrupted,  // stop() said so while waiting
  timed_out,    // the lock was busy for the whole wait
};

// Tries to take a lock until a try takes it or fails, for up to
// timeout_seconds, with interval between tries. waiting is called once,
// when the lock is first found busy; stop is asked before each wait.
LockWait wait_for_lock(const std::function<LockTry()>& try_once, int timeout_seconds,
                       const std::function<void()>& waiting, const std::function<bool()>& stop,
                       std::chrono::milliseconds interval);

}  // namespace tagmind
