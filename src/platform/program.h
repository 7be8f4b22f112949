// Running another program (crashmail) from a run: by its argument vector,
// never through a shell, so that no word of an argument (a tag, a path) can
// change what the command does.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace tagmind {

// What became of a program run.
struct ProgramRun {
  enum class Ended {
    exited,       // it ended by itself: exit_code
    signalled,    // a signal ended it: signal
    not_started,  // it could not be started: failure says why
  };
  Ended ended = Ended::not_started;
  int exit_code = 0;
  int signal = 0;
  std::string output;  // its standard output and standard error, as it wrote them
  host::Outcome failure;
};

// Runs program with arguments (argument vector, no shell), standard input
// from /dev/null, standard output and standard error gathered in output (a
// terminal of their own, so that the program writes line by line, its line
// ends coming as CR LF; a pipe where no terminal can be had). A program name
// without a '/' is looked up in PATH. give_up is asked with
// the output so far whenever the program writes and at least once a
// second; when it says true, the program is sent SIGTERM (and the run goes
// on until it has ended).
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::function<bool(std::string_view output)>& give_up);

// Why this process cannot run program (a path with a '/', else the first
// executable file of that name in PATH): in the system's words, or "not
// found in PATH"; nullopt when it can.
std::optional<std::string> program_problem(const std::string& program);

}  // namespace tagmind
