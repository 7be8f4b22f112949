// Shared helpers for the unit and end-to-end tests: real temporary
// directories, file helpers, message files and running the built program.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_header.h"
#include "core/run.h"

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

// While it lives, new TempDirs are made in /dev/shm, a RAM file system,
// where there is one: for the tests that run the program hundreds of times
// to look at what a kill or a power loss leaves, which do not need a disk's
// durability and should not wait for it.
class TempDirsInMemory {
 public:
  TempDirsInMemory();
  ~TempDirsInMemory();
  TempDirsInMemory(const TempDirsInMemory&) = delete;
  TempDirsInMemory& operator=(const TempDirsInMemory&) = delete;

 private:
  std::optional<std::string> before_;  // TMPDIR as it was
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

// The clock run_tagmind gives the program, and the date field it puts in
// every message header Tagmind writes.
inline constexpr char kTestClock[] = "2026-03-05 21:07:33";
inline constexpr char kTestDate[] = "05 Mar 26 21:07:33";

// The MSGID serial of the first message a run writes under kTestClock when
// no serial file holds a higher one: the clock's Unix time (read as UTC).
// Every later message of the run takes the next serial.
inline constexpr std::uint32_t kTestSerial = 0x69a9f095;

// The MSGID kludge line of a message Tagmind writes from origin
// ("1:100/5") with serial, ended by "\r" (or "\r\n" as in a reply).
std::string msgid_line(const std::string& origin, std::uint32_t serial, const char* end = "\r");

// The MSGID kludge of a stored message: its origin and serial; nullopt for
// a message without one. A malformed line fails the test.
struct MsgidKludge {
  std::string origin;
  std::uint32_t serial = 0;
  auto operator<=>(const MsgidKludge&) const = default;
};
std::optional<MsgidKludge> msgid_of(const std::string& message);

// The tear line Tagmind puts below the text of every message it writes.
inline constexpr char kTearLine[] = "\r\n\r\n--- Tagmind v1.20\r\n";
// The tear line followed by the NUL that closes a written message.
std::string tear_line_with_nul();

// A net/node pair for the two ends of a message header.
struct NetNode {
  NetNode(int net_number, int node_number)
      : net(static_cast<std::int16_t>(net_number)), node(static_cast<std::int16_t>(node_number)) {}
  std::int16_t net;
  std::int16_t node;
};

// A header with names, subject and the net/node of sender and receiver;
// date, attribute and every other field left empty or zero.
MessageHeader header_between(const std::string& from, const std::string& to, const std::string& subject,
                             NetNode orig, NetNode dest);

// The header of a message Tagmind writes under the fixed test clock: dated
// kTestDate, attribute private + local (0x0101) unless given.
MessageHeader written_header(const std::string& from, const std::string& to, const std::string& subject,
                             NetNode orig, NetNode dest, std::uint16_t attribute = 0x0101);

// A request to "Tagmind" as a tosser stores it: dated "05 Mar 26 20:00:00"
// (before the test clock), attribute private (0x0001).
MessageHeader request_header(const std::string& from, const std::string& subject, NetNode orig, NetNode dest);

// The control lines of a small system at 1:100/5 run in its own directory:
// netmail directory netmail, log file tagmind.log, areas file areas.bbs.
inline constexpr char kSmallSystemControl[] =
    "address 1:100/5\r\nnetmail netmail\r\nlogfile tagmind.log\r\nareasfile areas.bbs\r\n";

// Sets TAGMIND_CLOCK (default kTestClock) for in-process runs while it lives.
class FixedClock {
 public:
  explicit FixedClock(const char* clock = kTestClock);
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

// Sets one fault-seam variable of the host layer (TAGMIND_FAIL_WRITES_AFTER
// and its relatives) for in-process code while it lives; the host layer
// reads the seams again at both ends.
class FaultSeam {
 public:
  FaultSeam(const char* variable, const std::string& value);
  ~FaultSeam();
  FaultSeam(const FaultSeam&) = delete;
  FaultSeam& operator=(const FaultSeam&) = delete;

 private:
  const char* variable_;
};

// Area line i of an in-process run as the rewrite writes it, the edits of
// the run's commands included.
std::string written_line(const Run& run, std::size_t i);

// Makes the changes an in-process run has prepared (its messages, replaced
// files, removals...), as finish_run's commit does, with the journal in dir,
// and lets go of crashmail's lock as finish_run does. True when they were
// made.
bool commit(Run& run, const TempDir& dir);

// The log of an in-process run is dir/tagmind.log: opens it for appending
// (false when it cannot be opened) ...
bool open_run_log(Run& run, const TempDir& dir);
// ... and closes it and returns its bytes.
std::string closed_run_log(Run& run, const TempDir& dir);

// Prepares run as a system at own_address in dir: an empty netmail
// directory dir/netmail, the one directory scanned, Tagmind's tear line, and
// the areas file dir/areas.bbs (beside which the MSGID serial file is kept).
void set_up_netmail_system(Run& run, const TempDir& dir, NodeAddress own_address);

// The log file tagmind.log of an end-to-end tree (the name as the control
// file writes it); fails the test when missing.
std::string read_log(const TempDir& dir);

// A Run whose console is captured in a string stream, with an empty area
// table (which read_areas_files replaces) for tests that put their area
// lines together themselves.
struct CapturedRun {
  Run run;
  std::ostringstream console;
  CapturedRun();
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

// The full path of a program found on PATH, or "" when there is none.
std::string find_program(const std::string& name);

// Runs any executable (by path) the same way.
ProgramResult run_program(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                          const std::map<std::string, std::string>& env = {});

// A program started and not yet waited for, so that several run at once.
struct RunningProgram {
  int pid = -1;
  int output_fd = -1;
  std::string output;  // what wait_for_output has read so far
  // Reads the program's output until it holds text (true), or until the
  // output ends or limit has passed (false).
  bool wait_for_output(std::string_view text, std::chrono::milliseconds limit);
  // Waits for the program; its output and exit code (128 + the signal when
  // a signal ended it).
  ProgramResult finish();
};
RunningProgram start_program(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                             const std::map<std::string, std::string>& env = {});
RunningProgram start_tagmind(const std::vector<std::string>& args, const std::string& cwd,
                             const std::map<std::string, std::string>& env = {});

// One file operation of a run as the host layer's trace gives it (the
// program run with TAGMIND_TRACE=<file>): its number in the crash seam's
// count, its kind ("open", "write", "rename"...), "ok" or the error number,
// the path and the further fields as written (the flags of an open, a second
// path %-encoded, the offset and the hexadecimal bytes of a write...; see
// platform/record_fields.h).
struct TracedOperation {
  int number = 0;
  std::string kind;
  std::string result;
  std::string path;
  std::vector<std::string> fields;
};
// The operations of a trace file, in order; a line that cannot be read
// fails the test.
std::vector<TracedOperation> read_trace(const std::string& file);

}  // namespace tagmind::test
