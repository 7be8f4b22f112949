// Problems that tagmind CHECK finds in the files of a system, each with the
// file and line where it sits.
#pragma once

#include <string>
#include <vector>

namespace tagmind {

enum class Severity {
  warning,  // a run goes on, but probably not as the SysOp meant
  error,    // a run stops, or does something other than the file says
};

struct Problem {
  std::string file;  // as named in the control file or on the command line
  int line = 0;      // 1 for the first line; 0 when the problem concerns the whole file
  Severity severity = Severity::warning;
  std::string text;
};

using Problems = std::vector<Problem>;

}  // namespace tagmind
