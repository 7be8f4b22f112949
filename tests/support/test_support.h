// Shared helpers for the unit and end-to-end tests: real temporary
// directories, file helpers, message files and running the built program.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/run.h"
#include "netmail/message_header.h"

namespace tagmind::test {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes bytes to a file, creating parent directories.
void write_file(const std::string& path, const std::string& bytes);
// Reads a whole file as bytes; fails the test (and returns "") when missing.
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);
// Names in a directory, sorted.
std::vector<std::string> list_dir(const std::string& path);

// Converts "\n" to "\r\n" (for writing expected text files).
std::string crlf(const std::string& text);

// A stored message: header followed by the text bytes as given.
std::string message_bytes(const MessageHeader& header, const std::string& text);

// A Run whose console is captured in a string stream.
struct CapturedRun {
  Run run;
  std::ostringstream console;
  CapturedRun() { run.console = &console; }
};

// Result of running the built tagmind executable.
struct ProgramResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

// Runs build/tagmind with args in directory cwd, with the extra environment
// variables given (TAGMIND_CLOCK defaults to "2026-03-05 21:07:33").
ProgramResult run_tagmind(const std::vector<std::string>& args, const std::string& cwd,
                          const std::map<std::string, std::string>& env = {});

// Runs any executable (by path) the same way.
ProgramResult run_program(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                          const std::map<std::string, std::string>& env = {});

}  // namespace tagmind::test
