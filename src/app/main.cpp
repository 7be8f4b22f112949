// Tagmind: an echomail area manager for FidoNet-technology mail systems.
#include <string>
#include <vector>

#include "app/driver.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  tagmind::catch_stop_signals();
  tagmind::Run run;
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = tagmind::run_program(run, args);
  std::cout.flush();
  return code;
}
