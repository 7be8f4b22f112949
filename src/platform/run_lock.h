// The run lock: one run at a time on the same areas files.
#pragma once

#include <functional>
#include <string>

#include "platform/host.h"

namespace tagmind {

// An exclusive lock (flock) on a lock file, held until the object goes or
// the process ends: the kernel drops it however the process ends, so a lock
// left by a dead run never blocks.
class RunLock {
 public:
  enum class Result {
    acquired,
    timed_out,    // another run held it for the whole wait
    interrupted,  // stop() said so while waiting
    cannot_open,  // the lock file cannot be created or opened (failure() tells why)
  };

  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock on the file at path (a design path; created when missing),
  // waiting up to timeout_seconds for a run that holds it. waiting is called
  // once when the lock is found taken; stop is asked between tries.
  Result acquire(const std::string& path, int timeout_seconds, const std::function<void()>& waiting,
                 const std::function<bool()>& stop);
  bool held() const { return held_; }
  // Why the lock file could not be opened (cannot_open).
  host::Outcome failure() const { return file_.outcome(); }

 private:
  host::File file_;  // the lock file, open while the lock is held
  bool held_ = false;
};

}  // namespace tagmind
