#include "core/fatal.h"

#include "core/log.h"

namespace tagmind {

void fatal_stop(Run& run, std::string text) {
  write_log(run, text);
  throw FatalStop{};
}

void fatal_console(Run& run, const std::string& text) {
  run.out() << text;
  throw FatalStop{};
}

}  // namespace tagmind
