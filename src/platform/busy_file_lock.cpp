#include "platform/busy_file_lock.h"

#include <chrono>
#include <thread>

#include "platform/transaction.h"

namespace tagmind {
namespace {

bool same_file(const host::FileIdentity& a, const host::FileIdentity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

std::string base_name(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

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
  if (!host::identify_host(path, now, host::Follow::no).ok() || !same_file(before, now)) return false;
  return host::unlink_host(path).ok();
}

BusyFileLock::Try BusyFileLock::try_to_make(std::string_view content) {
  host::FileIdentity identity;
  if (host::identify_host(path_, identity, host::Follow::no).ok()) return Try::exists;
  // Made whole under a temporary name first: a busy file without its
  // content would look like crashmail's and never be removed.
  const std::string temporary = temporary_file_name(host::host_directory(path_), base_name(path_));
  host::File file;
  auto give_up = [&](host::Outcome why) {
    failure_ = why;
    file.close();
    host::unlink_host(temporary);
    return Try::failed;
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
    return Try::exists;
  }
  host::unlink_host(temporary);
  file_ = std::move(file);
  return Try::made;
}

BusyFileLock::Result BusyFileLock::acquire(const std::string& path, std::string_view content, int timeout_seconds,
                                           const std::function<void(BusyFileHolder)>& waiting,
                                           const std::function<bool()>& stop) {
  release();
  path_ = path;
  failure_ = host::Outcome();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(timeout_seconds);
  bool told = false;
  for (;;) {
    switch (try_to_make(content)) {
      case Try::made:
        return Result::acquired;
      case Try::failed:
        return Result::cannot_create;
      case Try::exists:
        break;
    }
    if (!told) {
      waiting(busy_file_holder(path_));
      told = true;
    }
    if (stop()) return Result::interrupted;
    if (Clock::now() >= give_up) return Result::timed_out;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool BusyFileLock::still_held() const {
  if (!file_.is_open()) return false;
  host::FileIdentity now;
  return host::identify_host(path_, now, host::Follow::no).ok() && same_file(now, made_) && now.size == made_.size;
}

void BusyFileLock::release() {
  if (!file_.is_open()) return;
  if (still_held()) host::unlink_host(path_);
  file_.close();
}

}  // namespace tagmind
