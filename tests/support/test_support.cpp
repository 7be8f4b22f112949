/*
 * Builds the surroundings of a test and runs code in them, either in the test's own process or in
 * a child process. In-process tests fill a Run, commit it with a journal in a TempDir and read the
 * files back; their clock and fault settings travel through environment variables, which the host
 * layer has to read again after a change. A child gets its environment between fork and exec, and
 * its output and exit status return through a pipe and waitpid. The environment is shared by the
 * whole process, so guards that change it must end in the reverse order.
 */
#include "support/test_support.h"

#include "app/run_commit.h"
#include "areas/area_table.h"
#include "areas/node_list.h"
#include "platform/ascii.h"
#include "platform/host.h"
#include "platform/record_fields.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/log.h"
#include "platform/host.h"

namespace tagmind::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tagmind-test-XXXXXX";
  // mkdtemp writes the final name over the six X's, so it needs a writable buffer closed by a NUL.
  std::vector<char> buffer(tmpl.begin(), tmpl.end());
  buffer.push_back('\0');
  char* made = ::mkdtemp(buffer.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  // With an error_code a failed removal does not throw; an exception leaving a destructor would
  // end the whole test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TempDirsInMemory::TempDirsInMemory() {
  // Stays nullopt when TMPDIR was not set, so the destructor can tell an unset variable from an
  // empty one.
  if (const char* tmpdir = std::getenv("TMPDIR")) before_ = tmpdir;
  if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
}

TempDirsInMemory::~TempDirsInMemory() {
  if (before_) {
    ::setenv("TMPDIR", before_->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

void make_dirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) make_dirs(p.parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "missing file " << path;
    return "";
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a missing directory gives an empty list instead of an exception. The order of
  // directory entries is unspecified, hence the sort.
  for (const auto& e : std::filesystem::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A '\r' already in the text is not looked at: "a\r\n" would become "a\r\r\n", so pass bare
    // newlines.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string message_bytes(const MessageHeader& header, const std::string& text) {
  return encode_header_bytes(header) + text;
}

std::string tear_line_with_nul() { return std::string(kTearLine) + '\0'; }

std::string msgid_line(const std::string& origin, std::uint32_t serial, const char* end) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(serial));
  return "\x01MSGID: " + origin + " " + hex + end;
}

std::optional<MsgidKludge> msgid_of(const std::string& message) {
  const std::string kludge = "\x01MSGID: ";
  // Starts behind the header, so the same bytes in a name or subject are not taken for the kludge.
  // A message shorter than the header gives nullopt.
  std::size_t at = message.find(kludge, kHeaderSize);
  if (at == std::string::npos) return std::nullopt;
  at += kludge.size();
  std::size_t end = message.find_first_of("\r\n", at);
  std::string line = message.substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::size_t blank = line.find(' ');
  std::string hex = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  // The serial must be exactly eight lower-case hexadecimal digits, as msgid_line writes it:
  // "1:100/5 69a9f095" splits into "1:100/5" and 0x69a9f095. A line without a blank leaves hex
  // empty and fails here, so stoul below cannot throw and blank is a real position.
  bool well_formed = hex.size() == 8 && hex.find_first_not_of("0123456789abcdef") == std::string::npos;
  EXPECT_TRUE(well_formed) << "MSGID line '" << line << "'";
  if (!well_formed) return std::nullopt;
  return MsgidKludge{line.substr(0, blank), static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16))};
}

MessageHeader header_between(const std::string& from, const std::string& to, const std::string& subject,
                             NetNode orig, NetNode dest) {
  MessageHeader h;
  h.from_name = from;
  h.to_name = to;
  h.subject = subject;
  h.orig_net = orig.net;
  h.orig_node = orig.node;
  h.dest_net = dest.net;
  h.dest_node = dest.node;
  return h;
}

MessageHeader written_header(const std::string& from, const std::string& to, const std::string& subject,
                             NetNode orig, NetNode dest, std::uint16_t attribute) {
  MessageHeader h = header_between(from, to, subject, orig, dest);
  h.date = kTestDate;
  h.attribute = attribute;
  return h;
}

MessageHeader request_header(const std::string& from, const std::string& subject, NetNode orig, NetNode dest) {
  MessageHeader h = header_between(from, "Tagmind", subject, orig, dest);
  h.date = "05 Mar 26 20:00:00";
  h.attribute = 0x0001;
  return h;
}

CapturedRun::CapturedRun() {
  // Points at the member beside it, so a CapturedRun must stay where it was built.
  run.console = &console;
  run.areas = make_owned<AreaTable>();
}

std::string written_line(const Run& run, std::size_t i) {
  std::string line;
  run.areas->append_line_as_written(run.settings, i, line);
  return line;
}

bool commit(Run& run, const TempDir& dir) {
  RunCommit commit(run.settings, dir / "tagmind.jnl");
  // Kept in a variable so that the lock is released whether or not the commit succeeds.
  const bool committed = commit.commit(run);
  // As at the end of a run: crashmail may use its configuration again.
  run.crashmail_lock.release();
  return committed;
}

// Keeps the pointer, not a copy of the name, so variable must outlive the seam, as a string
// literal does.
FaultSeam::FaultSeam(const char* variable, const std::string& value) : variable_(variable) {
  ::setenv(variable, value.c_str(), 1);
  host::reread_test_seams();
}

FaultSeam::~FaultSeam() {
  ::unsetenv(variable_);
  // The variable is removed, not set back to an earlier value: after an inner seam on the same
  // variable ends, the outer one has no effect.
  host::reread_test_seams();
}

FixedClock::FixedClock(const char* clock) {
  ::setenv("TAGMIND_CLOCK", clock, 1);
  host::reread_test_seams();
}

FixedClock::~FixedClock() {
  ::unsetenv("TAGMIND_CLOCK");
  host::reread_test_seams();
}

bool open_run_log(Run& run, const TempDir& dir) {
  return run.log.file.open(dir / "tagmind.log", host::File::Mode::append, true);
}

std::string closed_run_log(Run& run, const TempDir& dir) {
  close_log(run);
  return read_file(dir / "tagmind.log");
}

void set_up_netmail_system(Run& run, const TempDir& dir, NodeAddress own_address) {
  make_dirs(dir / "netmail");
  run.settings.own_addresses = {own_address};
  run.settings.scan_directories = {dir / "netmail"};
  run.settings.areas_files = {dir / "areas.bbs"};
  run.tear_line = kTearLine;
}

std::string read_log(const TempDir& dir) { return read_file(dir / "tagmind.log"); }

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // An empty PATH entry has end == start and is skipped: "/bin::/usr/bin" tries /bin, then
    // /usr/bin.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

RunningProgram start_program(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                             const std::map<std::string, std::string>& env) {
  RunningProgram running;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return running;
  pid_t pid = ::fork();
  // The child sends standard output and standard error into the same pipe, so the test sees them
  // in the order written. It leaves through _exit on failure, because a normal exit would run the
  // test program's exit handlers and flush its buffers a second time.
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    // Comes before execv, so a relative binary path is looked up from cwd.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::setenv("TAGMIND_CLOCK", kTestClock, 1);
    ::unsetenv("TAGMIND");
    ::unsetenv("TAGMIND_DRIVES");
    ::unsetenv("TAGMIND_FAIL_WRITES_AFTER");
    // Applied last, so a caller can replace the test clock or set a variable that was just
    // cleared.
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  // The parent's write end is closed by now; while it stayed open, reading would never reach the
  // end of the output.
  running.pid = pid;
  running.output_fd = pipefd[0];
  return running;
}

bool RunningProgram::wait_for_output(std::string_view text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (output.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{output_fd, POLLIN, 0};
    // A timeout or an interrupted poll returns to the top, where the time left is worked out anew
    // from the fixed end time.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(output_fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

ProgramResult RunningProgram::finish() {
  ProgramResult result;
  // Covers a program that never started and a second call to finish: both give exit code -1 and no
  // output.
  if (pid <= 0) return result;
  result.output = std::move(output);
  // Drains the pipe before waitpid: a child blocked on a full pipe would never exit if it were
  // waited for first.
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(output_fd, buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  ::close(output_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
  // Signal 9 gives 137. An exit code of 127 can come from start_program's child, when chdir or
  // execv failed.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProgramResult run_program(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
                          const std::map<std::string, std::string>& env) {
  return start_program(binary, args, cwd, env).finish();
}

ProgramResult run_tagmind(const std::vector<std::string>& args, const std::string& cwd,
                          const std::map<std::string, std::string>& env) {
  return run_program(TAGMIND_BINARY, args, cwd, env);
}

RunningProgram start_tagmind(const std::vector<std::string>& args, const std::string& cwd,
                             const std::map<std::string, std::string>& env) {
  return start_program(TAGMIND_BINARY, args, cwd, env);
}

std::vector<TracedOperation> read_trace(const std::string& file) {
  std::vector<TracedOperation> operations;
  for (const std::string& line : host::split_lines(read_file(file))) {
    std::vector<std::string_view> words = split_words(line, " \n");
    // The path is the fourth word, so a shorter line counts as unreadable, as does a path
    // decode_path rejects. Later words are kept as they stand, still encoded.
    std::optional<std::string> path = words.size() >= 4 ? decode_path(words[3]) : std::nullopt;
    if (!path) {
      ADD_FAILURE() << "unreadable trace line: " << line;
      continue;
    }
    TracedOperation operation{std::atoi(std::string(words[0]).c_str()), std::string(words[1]), std::string(words[2]),
                              *path, {}};
    for (std::size_t i = 4; i < words.size(); ++i) operation.fields.emplace_back(words[i]);
    operations.push_back(std::move(operation));
  }
  return operations;
}

}  // namespace tagmind::test
