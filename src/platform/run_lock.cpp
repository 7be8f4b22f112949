/*
 * Opens the lock file, gives wait_for_lock a single try to repeat, and turns its answer into a
 * Result; the file stays open only when the lock was taken.
 */
#include "platform/run_lock.h"

#include <chrono>

#include "platform/lock_wait.h"

namespace tagmind {

RunLock::Result RunLock::acquire(const std::string& path, int timeout_seconds, const std::function<void()>& waiting,
                                 const std::function<bool()>& stop) {
  if (!file_.open_state(host::host_path(path), host::File::StateAccess::lock)) return Result::cannot_open;
  const auto try_once = [&] {
    if (file_.try_lock()) return LockTry::taken;
    // A refused try with a good outcome means the lock is held elsewhere and worth waiting for; a
    // bad outcome is an error.
    return file_.outcome() ? LockTry::busy : LockTry::failed;
  };
  switch (wait_for_lock(try_once, timeout_seconds, waiting, stop, std::chrono::milliseconds(50))) {
    case LockWait::taken:
      held_ = true;
      return Result::acquired;
    case LockWait::failed:
      file_.close();
      return Result::cannot_open;
    case LockWait::interrupted:
      file_.close();
      return Result::interrupted;
    case LockWait::timed_out:
      break;
  }
  file_.close();
  return Result::timed_out;
}

}  // namespace tagmind
