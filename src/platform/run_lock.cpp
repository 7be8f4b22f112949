#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/host.h"

namespace tagmind {

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

RunLock::Result RunLock::acquire(const std::string& path, int timeout_seconds, const std::function<void()>& waiting,
                                 const std::function<bool()>& stop) {
  const std::string host = host::host_path(path);
  const int operation = host::begin_file_operation();
  int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  host::end_file_operation(operation);
  if (fd < 0) return Result::cannot_open;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(timeout_seconds);
  bool told = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return Result::acquired;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      return Result::cannot_open;
    }
    if (!told) {
      waiting();
      told = true;
    }
    if (stop()) {
      ::close(fd);
      return Result::interrupted;
    }
    if (Clock::now() >= give_up) {
      ::close(fd);
      return Result::timed_out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tagmind
