#include "platform/busy_file_lock.h"

#include <chrono>

#include "platform/lock_wait.h"
#include "platform/transaction.h"

namespace tagmind {
namespace {

// Opens the busy file at path and reads it; file stays open, so that its
// flock can be asked for. False when there is none (any more).
bool open_busy_file(const std::string& path, host::File& file, std::string& content) {
  if (!file.open_state(path, host::File::StateAccess::read)) return false;
  content.clear();
  file.read_all(content);
  return true;
}

}  // namespace

BusyFileHolder busy_file_holder(const std::string& path) {
  host::FileIdentity identity;
  if (!host::identify_host(path, identity, host::Follow::no).ok()) return BusyFileHolder::none;
  host::File file;
  std::string content;
  if (!open_busy_file(path, file, content)) {
    return file.outcome().missing() ? BusyFileHolder::none : BusyFileHolder::other;
  }
  if (!content.starts_with(kBusyFileMark)) return BusyFileHolder::other;
  // The run that made it holds its flock for as long as it lives.
  return file.try_lock() ? BusyFileHolder::tagmind_ended : BusyFileHolder::tagmind;
}

bool remove_stale_busy_file(const std::string& path) {
  host::FileIdentity before;
  if (!host::identify_host(path, before, host::Follow::no).ok()) return false;
  host::File file;
  std::string content;
  if (!open_busy_file(path, file, content) || !content.starts_with(kBusyFileMark) || !file.try_lock()) return false;
  // The file locked is still the one at path.
  host::FileIdentity now;
  if (!host::identify_host(path, now, host::Follow::no).ok() || !host::same_file(before, now)) return false;
  return host::unlink_host(path).ok();
}

LockTry BusyFileLock::try_to_make(std::string_view content) {
  host::FileIdentity identity;
  if (host::identify_host(path_, identity, host::Follow::no).ok()) return LockTry::busy;
  // Made whole under a temporary name first: a busy file without its
  // content would look like crashmail's and never be removed.
  const std::string temporary = temporary_file_beside(path_);
  host::File file;
  auto give_up = [&](host::Outcome why) {
    failure_ = why;
    file.close();
    host::unlink_host(temporary);
    return LockTry::failed;
  };
  if (!file.open_host(temporary, host::File::Mode::create_new)) return give_up(file.outcome());
  if (!file.write(content) || !file.sync()) return give_up(file.outcome());
  if (!file.try_lock()) return give_up(file.outcome());
  if (host::Outcome identified = host::identify_host(temporary, made_, host::Follow::no); !identified)
    return give_up(identified);
  // link() makes the name only where there is none: whoever made it first
  // holds the lock.
  const host::Outcome linked = host::link_host(temporary, path_);
  if (!linked) {
    if (!linked.name_taken()) return give_up(linked);
    file.close();
    host::unlink_host(temporary);
    return LockTry::busy;
  }
  host::unlink_host(temporary);
  file_ = std::move(file);
  return LockTry::taken;
}

BusyFileLock::Result BusyFileLock::acquire(const std::string& path, std::string_view content, int timeout_seconds,
                                           const std::function<void(BusyFileHolder)>& waiting,
                                           const std::function<bool()>& stop) {
  release();
  path_ = path;
  failure_ = host::Outcome();
  switch (wait_for_lock([&] { return try_to_make(content); }, timeout_seconds,
                        [&] { waiting(busy_file_holder(path_)); }, stop, std::chrono::milliseconds(100))) {
    case LockWait::taken:
      return Result::acquired;
    case LockWait::failed:
      return Result::cannot_create;
    case LockWait::interrupted:
      return Result::interrupted;
    case LockWait::timed_out:
      break;
  }
  return Result::timed_out;
}

bool BusyFileLock::still_held() const {
  if (!file_.is_open()) return false;
  host::FileIdentity now;
  return host::identify_host(path_, now, host::Follow::no).ok() && host::same_file(now, made_) && now.size == made_.size;
}

void BusyFileLock::release() {
  if (!file_.is_open()) return;
  if (still_held()) host::unlink_host(path_);
  file_.close();
}

}  // namespace tagmind
