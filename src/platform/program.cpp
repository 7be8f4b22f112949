#include "platform/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tagmind {
namespace {

// A file descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// posix_spawn's file actions and attributes, destroyed when they go.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The two ends of the program's output. The program writes to a terminal,
// as it would from a shell: a C program's standard output then reaches the
// reader line by line (into a pipe it would come only when the buffer is
// full or the program ends), so that give_up sees what the program says
// while it runs. Where no terminal can be had, a pipe.
void open_output(Descriptor& reading, Descriptor& writing) {
  reading.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (reading.get() >= 0 && ::grantpt(reading.get()) == 0 && ::unlockpt(reading.get()) == 0) {
    if (const char* terminal = ::ptsname(reading.get())) {
      writing.reset(::open(terminal, O_RDWR | O_NOCTTY | O_CLOEXEC));
      if (writing.get() >= 0) return;
    }
  }
  reading.reset();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  reading.reset(ends[0]);
  writing.reset(ends[1]);
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::function<bool(std::string_view output)>& give_up) {
  ProgramRun run;
  Descriptor reading, writing;
  open_output(reading, writing);
  if (reading.get() < 0 || writing.get() < 0) {
    run.failure = host::Outcome::failed(errno);
    return run;
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writing.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, writing.get(), STDERR_FILENO);
  // The program starts with no signal blocked and the default action for
  // the signals a run catches.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool search = program.find('/') == std::string::npos;
  const int spawned =
      search ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
             : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (spawned != 0) {
    run.failure = host::Outcome::failed(spawned);
    return run;
  }
  writing.reset();  // the program holds the only writing end now

  bool told_to_end = false;
  char buffer[4096];
  for (;;) {
    pollfd p{reading.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 1000);
    if (ready > 0) {
      const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
      // Once every writer has closed the terminal (the program has ended),
      // reading it ends with EIO.
      if (got == 0) break;
      if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
      if (got < 0 && errno != EINTR && errno != EAGAIN) break;
    } else if (ready < 0 && errno != EINTR) {
      break;
    }
    if (!told_to_end && give_up(run.output)) {
      ::kill(pid, SIGTERM);
      told_to_end = true;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.failure = host::Outcome::failed(errno);
      return run;
    }
  }
  if (WIFEXITED(status)) {
    run.ended = ProgramRun::Ended::exited;
    run.exit_code = WEXITSTATUS(status);
  } else {
    run.ended = ProgramRun::Ended::signalled;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return run;
}

std::optional<std::string> program_problem(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (is_executable_file(program)) return std::nullopt;
    struct stat st;
    if (::stat(program.c_str(), &st) != 0) return std::string(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return std::string("not a file");
    return std::string(std::strerror(EACCES));
  }
  const std::optional<std::string> path = host::get_env("PATH");
  std::string_view rest = path ? std::string_view(*path) : std::string_view("/usr/local/bin:/usr/bin:/bin");
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);  // empty: the current directory
    const std::string candidate = std::string(directory.empty() ? "." : directory) + "/" + program;
    if (is_executable_file(candidate)) return std::nullopt;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::string("not found in PATH");
}

}  // namespace tagmind
