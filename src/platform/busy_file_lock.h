// A lock held by the existence of a file, the way crashmail locks its
// configuration: while "<file>.busy" exists, every crashmail run waits (it
// looks again every ten seconds, for as long as it takes), and a run that
// finds none makes it and removes it at its end. Nothing else drops it: a
// busy file left behind stops the tosser for good.
//
// So the busy file that this lock makes says whose it is: its content begins
// with kBusyFileMark, and the process that holds it also holds an exclusive
// flock on it, which the kernel drops however the process ends. A busy file
// with the mark whose flock can be taken was left by a Tagmind run that has
// ended, and may be removed (remove_stale_busy_file); any other busy file
// (crashmail's is empty) is never removed here.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/lock_wait.h"

namespace tagmind {

// The beginning of the content of a busy file that Tagmind made.
inline constexpr std::string_view kBusyFileMark = "Tagmind ";

// Who holds a busy file.
enum class BusyFileHolder {
  none,           // there is no busy file
  other,          // a busy file without Tagmind's mark: crashmail's (or one made by hand)
  tagmind,        // Tagmind's, and the run that made it is alive (it holds the flock)
  tagmind_ended,  // Tagmind's, left by a run that has ended
};

// Who holds the busy file at path (a host path) now.
BusyFileHolder busy_file_holder(const std::string& path);

// Removes the busy file at path when a Tagmind run that has ended left it
// (busy_file_holder says tagmind_ended), and nothing else; true when it was
// removed. Call it only where no other Tagmind run can remove it at the
// same time (under the run lock).
bool remove_stale_busy_file(const std::string& path);

class BusyFileLock {
 public:
  enum class Result {
    acquired,
    timed_out,      // the busy file was there for the whole wait
    interrupted,    // stop() said so while waiting
    cannot_create,  // the busy file (or the file it is made from) cannot be made: failure() tells why
  };

  BusyFileLock() = default;
  BusyFileLock(const BusyFileLock&) = delete;
  BusyFileLock& operator=(const BusyFileLock&) = delete;
  ~BusyFileLock() { release(); }

  // Makes the busy file at path (a host path) with content (which begins
  // with kBusyFileMark), waiting up to timeout_seconds while one exists.
  // The file is made whole under a temporary name and linked to path, so it
  // is never there without its content, and never made where one is.
  // waiting(holder) is called once when a busy file is found; stop is asked
  // between tries.
  Result acquire(const std::string& path, std::string_view content, int timeout_seconds,
                 const std::function<void(BusyFileHolder)>& waiting, const std::function<bool()>& stop);
  bool held() const { return file_.is_open(); }
  const std::string& path() const { return path_; }
  // Whether the busy file at path is still the one this lock made, with its
  // content: crashmail does not make its busy file atomically (it looks for
  // one, then creates it), so in a narrow window a crashmail run can take a
  // busy file just made for its own.
  bool still_held() const;
  // Removes the busy file (while it is still the one this lock made) and
  // lets go of it. Does nothing when the lock is not held.
  void release();
  // Why the busy file could not be made (cannot_create).
  const host::Outcome& failure() const { return failure_; }

 private:
  // One try: makes the busy file (taken) unless one exists (busy).
  LockTry try_to_make(std::string_view content);

  std::string path_;
  host::File file_;  // open (and flocked) while the lock is held
  host::FileIdentity made_;
  host::Outcome failure_;
};

}  // namespace tagmind
