#include "platform/run_lock.h"

#include <chrono>
#include <thread>

namespace tagmind {

RunLock::Result RunLock::acquire(const std::string& path, int timeout_seconds, const std::function<void()>& waiting,
                                 const std::function<bool()>& stop) {
  if (!file_.open_state(host::host_path(path), host::File::StateAccess::lock)) return Result::cannot_open;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(timeout_seconds);
  bool told = false;
  for (;;) {
    if (file_.try_lock()) {
      held_ = true;
      return Result::acquired;
    }
    if (!file_.outcome()) {
      file_.close();
      return Result::cannot_open;
    }
    if (!told) {
      waiting();
      told = true;
    }
    if (stop()) {
      file_.close();
      return Result::interrupted;
    }
    if (Clock::now() >= give_up) {
      file_.close();
      return Result::timed_out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tagmind
