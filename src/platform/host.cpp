#include "platform/host.h"

#include "platform/path_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <unordered_map>

#include "platform/ascii.h"
#include "platform/record_fields.h"

namespace tagmind::host {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The host directory that a drive letter stands for.
std::string drive_root(char drive) {
  for (const DriveEntry& entry : read_drive_mapping().drives)
    if (to_lower_ascii(entry.letter) == to_lower_ascii(drive)) return entry.directory;
  return "/";
}

// The host directory that a design path starts from, its drive taken off
// rest: "C:..." starts at the root of drive C, "\..." at the host root
// (its separator stays in rest), anything else in the current directory
// (""). A directory given ends in '/'.
std::string root_directory(std::string_view& rest) {
  std::string root;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    root = drive_root(rest[0]);
    rest.remove_prefix(2);
    if (root.empty() || root.back() != '/') root += '/';
  } else if (!rest.empty() && is_separator(rest[0])) {
    root.push_back('/');  // (assigning "/" draws a false -Wrestrict from GCC 12 at -O3)
  }
  return root;
}

bool host_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The names of a recently searched directory, valid while the directory's
// modification time is unchanged; this process's own changes are entered as
// they are made.
struct CachedDirectory {
  std::string dir;
  struct timespec mtime {};
  // The names of the directory by their lower-case form: each with the
  // names that differ from it only in letter case, in byte order.
  std::unordered_map<std::string, std::vector<std::string>> names;

  void add(std::string name) {
    std::vector<std::string>& variants = names[lower_cased(name)];
    auto at = std::lower_bound(variants.begin(), variants.end(), name);
    if (at == variants.end() || *at != name) variants.insert(at, std::move(name));
  }
  void remove(const std::string& name) {
    auto found = names.find(lower_cased(name));
    if (found == names.end()) return;
    std::erase(found->second, name);
    if (found->second.empty()) names.erase(found);
  }
};

// What the test seams ask for (the faults to inject and the fixed clock),
// read from the environment once (and again by reread_test_seams): a run
// reads the clock for every log line.
struct TestSeams {
  std::optional<long long> fail_writes_after;  // TAGMIND_FAIL_WRITES_AFTER
  std::string fail_writes_to;                  // TAGMIND_FAIL_WRITES_TO, lower case
  std::string fail_open;                       // TAGMIND_FAIL_OPEN, lower case
  std::string fail_sync;                       // TAGMIND_FAIL_SYNC, lower case
  bool sync_failed = false;                    // fail_sync has failed its one fsync
  long long written = 0;                       // bytes counted against fail_writes_after
  long crash_at = 0;                           // TAGMIND_CRASH_AT: 0 = never
  bool crash_after = false;                    // TAGMIND_CRASH_WHEN=after
  int crash_signal = SIGKILL;                  // TAGMIND_CRASH_SIGNAL=stop: SIGSTOP
  long operations = 0;                         // file operations counted so far
  int trace = -1;                              // TAGMIND_TRACE: the trace file, open for appending
  std::string hold_at_swap;                    // TAGMIND_HOLD_AT_SWAP: the file whose creation ends the hold
  bool without_exchange = false;               // TAGMIND_WITHOUT_EXCHANGE: as a file system without it
  // TAGMIND_CLOCK: the fixed clock, with hundredths and weekday 0.
  std::optional<LocalTime> fixed_clock;
};

// Everything the host layer keeps between calls, in one place.
struct HostState {
  std::vector<CachedDirectory> directories;  // the directory cache, at most 16
  std::optional<TestSeams> seams;            // read on first use
  // The broken-down local time of the second last read: a run reads the
  // clock for every log line.
  std::time_t clock_second = -1;
  std::tm clock_tm{};
  std::string working_directory;  // read on first use; a run never changes it
  long pid = 0;
};

HostState& state() {
  static HostState* const host_state = new HostState;  // lives to the end of the process
  return *host_state;
}

TestSeams read_test_seams() {
  TestSeams seams;
  if (std::optional<std::string> limit = get_env("TAGMIND_FAIL_WRITES_AFTER"))
    seams.fail_writes_after = std::atoll(limit->c_str());
  if (std::optional<std::string> only = get_env("TAGMIND_FAIL_WRITES_TO")) seams.fail_writes_to = lower_cased(*only);
  if (std::optional<std::string> refused = get_env("TAGMIND_FAIL_OPEN")) seams.fail_open = lower_cased(*refused);
  if (std::optional<std::string> sync = get_env("TAGMIND_FAIL_SYNC")) seams.fail_sync = lower_cased(*sync);
  if (std::optional<std::string> crash = get_env("TAGMIND_CRASH_AT")) seams.crash_at = std::atol(crash->c_str());
  if (std::optional<std::string> when = get_env("TAGMIND_CRASH_WHEN")) seams.crash_after = *when == "after";
  if (std::optional<std::string> how = get_env("TAGMIND_CRASH_SIGNAL"))
    seams.crash_signal = *how == "stop" ? SIGSTOP : SIGKILL;
  if (std::optional<std::string> trace = get_env("TAGMIND_TRACE"))
    seams.trace = ::open(trace->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (std::optional<std::string> release = get_env("TAGMIND_HOLD_AT_SWAP")) seams.hold_at_swap = *release;
  seams.without_exchange = get_env("TAGMIND_WITHOUT_EXCHANGE").has_value();
  if (std::optional<std::string> fixed = get_env("TAGMIND_CLOCK")) {
    LocalTime t;
    if (std::sscanf(fixed->c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second) ==
        6)
      seams.fixed_clock = t;
  }
  return seams;
}

TestSeams& test_seams() {
  HostState& host = state();
  if (!host.seams) host.seams = read_test_seams();
  return *host.seams;
}

std::vector<CachedDirectory>& directory_cache() { return state().directories; }

const std::string& working_directory() {
  std::string& cwd = state().working_directory;
  if (cwd.empty()) {
    if (char* path = ::getcwd(nullptr, 0)) {
      cwd = path;
      std::free(path);
    }
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
  }
  return cwd;
}

// The cache knows a directory by its absolute path, so that "Netmail/" and
// "/srv/fido/Netmail/" are one directory.
std::string cache_key(const std::string& dir) { return !dir.empty() && dir[0] == '/' ? dir : working_directory() + dir; }
bool directory_mtime(const std::string& dir, struct timespec& mtime) {
  struct stat st;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  mtime = st.st_mtim;
  return true;
}
const CachedDirectory* cached_directory(const std::string& dir) {
  struct timespec mtime {};
  if (!directory_mtime(dir, mtime)) return nullptr;
  auto& cache = directory_cache();
  const std::string key = cache_key(dir);
  for (CachedDirectory& c : cache)
    if (c.dir == key && c.mtime.tv_sec == mtime.tv_sec && c.mtime.tv_nsec == mtime.tv_nsec) return &c;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return nullptr;
  CachedDirectory fresh{key, mtime, {}};
  while (dirent* e = ::readdir(d)) fresh.add(e->d_name);
  ::closedir(d);
  for (CachedDirectory& c : cache)
    if (c.dir == key) {
      c = std::move(fresh);
      return &c;
    }
  if (cache.size() >= 16) cache.erase(cache.begin());
  cache.push_back(std::move(fresh));
  return &cache.back();
}
// After this process created or removed host_path: enter the change.
void note_change(const std::string& host_path, bool created) {
  std::size_t cut = host_path.rfind('/');
  std::string dir = cut == std::string::npos ? std::string() : host_path.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? host_path : host_path.substr(cut + 1);
  const std::string key = cache_key(dir);
  for (CachedDirectory& c : directory_cache()) {
    if (c.dir != key) continue;
    if (created) {
      c.add(name);
    } else {
      c.remove(name);
    }
    if (!directory_mtime(dir, c.mtime)) c.dir.clear();
  }
}

// Finds a component in a host directory without regard to case: an exact
// match wins, then the first case variant in byte order.
std::optional<std::string> find_component(const std::string& dir, std::string_view name) {
  std::string exact = dir + std::string(name);
  if (host_exists(exact)) return std::string(name);
  const CachedDirectory* cached = cached_directory(dir);
  if (!cached) return std::nullopt;
  auto found = cached->names.find(lower_cased(name));
  if (found == cached->names.end()) return std::nullopt;
  return found->second.front();
}

bool is_message_file_name(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits > 0 && equal_ignoring_case(name.substr(digits), ".msg");
}

// True when the host path contains text (given in lower case), letter case
// aside: how the fault seams name the files they act on.
bool contains_ignoring_case(const std::string& path, const std::string& lower_text) {
  return lower_cased(path).find(lower_text) != std::string::npos;
}

// How many of the next bytes of a write to host_path reach the file before
// the disk is "full": all of them unless TAGMIND_FAIL_WRITES_AFTER is set
// (and, with TAGMIND_FAIL_WRITES_TO, the path names the given text).
std::size_t write_allowed(const std::string& host_path, std::size_t bytes) {
  TestSeams& seams = test_seams();
  if (!seams.fail_writes_after) return bytes;
  if (!seams.fail_writes_to.empty() && !contains_ignoring_case(host_path, seams.fail_writes_to)) return bytes;
  long long left = std::max(0LL, *seams.fail_writes_after - seams.written);
  seams.written += static_cast<long long>(bytes);
  return static_cast<std::size_t>(std::min(left, static_cast<long long>(bytes)));
}

// TAGMIND_FAIL_OPEN=TEXT: a file whose host path contains TEXT (ignoring
// case) cannot be opened, as a file without read permission.
bool open_refused(const std::string& host_path) {
  const TestSeams& seams = test_seams();
  return !seams.fail_open.empty() && contains_ignoring_case(host_path, seams.fail_open);
}

// TAGMIND_FAIL_SYNC=TEXT: the first fsync_host of a path that ends in TEXT
// (ignoring case) fails, as on a disk that reports an I/O error.
bool sync_refused(const std::string& host_path) {
  TestSeams& seams = test_seams();
  if (seams.fail_sync.empty() || seams.sync_failed || !lower_cased(host_path).ends_with(seams.fail_sync)) return false;
  seams.sync_failed = true;
  return true;
}

}  // namespace

void reread_test_seams() {
  std::optional<TestSeams>& seams = state().seams;
  if (seams && seams->trace >= 0) ::close(seams->trace);
  seams = read_test_seams();
}

namespace {

// The crash seam: every file operation calls these two around its system
// call.
int begin_file_operation() {
  TestSeams& seams = test_seams();
  const long operation = ++seams.operations;
  if (seams.crash_at == operation && !seams.crash_after) ::kill(::getpid(), seams.crash_signal);
  return static_cast<int>(operation);
}

void end_file_operation(int operation) {
  const TestSeams& seams = test_seams();
  if (seams.crash_at == operation && seams.crash_after) ::kill(::getpid(), seams.crash_signal);
}

// The fields a traced operation adds after its path: none.
struct NoFields {
  std::string operator()() const { return {}; }
};

// Makes one system call (call returns its result, negative with errno set on
// a failure) as one file operation of the crash seam. With TAGMIND_TRACE the
// operation is appended to the trace as one line: "<number> <kind> <result>
// <path>[ <fields>]", the result "ok" or the error number, the fields (a
// second path, an offset and the bytes written...) as fields() gives them
// before the call.
template <typename Call, typename Fields = NoFields>
Outcome counted(std::string_view kind, const std::string& path, Call call, Fields fields = {}) {
  const int operation = begin_file_operation();
  const int trace = test_seams().trace;
  std::string more = trace >= 0 ? fields() : std::string();
  const bool failed = call() < 0;
  const int error = failed ? errno : 0;
  if (trace >= 0) {
    std::string line = std::to_string(operation) + ' ' + std::string(kind) + ' ' +
                       (failed ? std::to_string(error) : std::string("ok")) + ' ' + encode_path(path);
    if (!more.empty()) line += ' ' + more;
    line += '\n';
    if (::write(trace, line.data(), line.size()) < 0) {
      // A trace that cannot be written shows as a short trace.
    }
  }
  end_file_operation(operation);
  return failed ? Outcome::failed(error) : Outcome();
}

// The flags of an open as the trace gives them: r read, w write, c create
// when missing, x only a new file, t truncate, a append, n no symbolic link.
std::string open_flags(int flags) {
  std::string letters;
  if ((flags & O_ACCMODE) != O_WRONLY) letters += 'r';
  if ((flags & O_ACCMODE) != O_RDONLY) letters += 'w';
  if (flags & O_CREAT) letters += 'c';
  if (flags & O_EXCL) letters += 'x';
  if (flags & O_TRUNC) letters += 't';
  if (flags & O_APPEND) letters += 'a';
  if (flags & O_NOFOLLOW) letters += 'n';
  return letters;
}

// Writes all of bytes to fd (the file at path), going on after a short
// write or a signal: the one write loop of the host layer. Each write is a
// file operation; the trace gives the offset it writes at and its bytes.
Outcome write_all(int fd, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = 0;
    Outcome written = counted(
        "write", path, [&] { return n = ::write(fd, bytes.data(), bytes.size()); },
        [&] {
          struct stat st;
          const bool append = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
          const off_t offset = append ? (::fstat(fd, &st) == 0 ? st.st_size : -1) : ::lseek(fd, 0, SEEK_CUR);
          return std::to_string(offset) + ' ' + encode_bytes(bytes);
        });
    if (!written) {
      if (written.error() == EINTR) continue;
      return written;
    }
    if (n == 0) return Outcome::failed(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Outcome();
}

}  // namespace

Outcome Outcome::failed(int error) { return Outcome(error != 0 ? error : EIO); }

std::string Outcome::reason() const { return error_ == 0 ? std::string() : std::string(std::strerror(error_)); }

std::string Outcome::because() const { return error_ == 0 ? std::string() : " (" + reason() + ")"; }

bool Outcome::name_taken() const { return error_ == EEXIST || error_ == ENOTEMPTY; }

bool Outcome::missing() const { return error_ == ENOENT; }

bool Outcome::unsupported() const { return error_ == EINVAL || error_ == ENOSYS || error_ == EOPNOTSUPP; }

bool Outcome::is_link() const { return error_ == ELOOP; }

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

DriveMapping read_drive_mapping() {
  DriveMapping mapping;
  std::optional<std::string> drives = get_env("TAGMIND_DRIVES");
  if (!drives) return mapping;
  for (std::string_view entry : split_words(*drives, ";")) {
    if (entry.size() >= 2 && entry[1] == ':' && is_letter(entry[0])) {
      mapping.drives.push_back(DriveEntry{entry[0], std::string(entry.substr(2))});
    } else {
      mapping.unreadable.emplace_back(entry);
    }
  }
  return mapping;
}

std::string host_path(std::string_view path) {
  std::string_view rest = path;
  std::string result = root_directory(rest);
  // Split the rest into components and resolve each one in turn.
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t i = 0;
    while (i < rest.size() && !is_separator(rest[i])) ++i;
    if (i > 0) parts.push_back(rest.substr(0, i));
    rest.remove_prefix(std::min(rest.size(), i + 1));
  }
  bool resolving = true;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string_view part = parts[k];
    bool last = k + 1 == parts.size();
    std::string name(part);
    if (part != "." && part != ".." && resolving) {
      std::optional<std::string> found = find_component(result, part);
      if (found) {
        name = *found;
      } else {
        resolving = false;  // nothing below a missing component exists either
      }
    }
    if (!resolving && last && is_message_file_name(name)) lower_case(name);
    result += name;
    if (!last) result += '/';
  }
  if (result.empty()) result.push_back('.');
  return result;
}

namespace {

// The clock that TAGMIND_CLOCK fixes; nullopt for the real clock.
std::optional<LocalTime> fixed_clock() { return test_seams().fixed_clock; }

}  // namespace

LocalTime local_time() {
  if (std::optional<LocalTime> fixed = fixed_clock()) {
    LocalTime t = *fixed;
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = 12;
    std::time_t noon = std::mktime(&tm);  // normalises and gives the weekday
    t.weekday = noon == -1 ? 0 : tm.tm_wday;
    return t;
  }
  LocalTime t;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The broken-down time is worked out once a second: a run reads the clock
  // for every log line.
  HostState& host = state();
  std::tm& tm = host.clock_tm;
  if (ts.tv_sec != host.clock_second) {
    ::localtime_r(&ts.tv_sec, &tm);
    host.clock_second = ts.tv_sec;
  }
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.weekday = tm.tm_wday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return t;
}

std::int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t unix_time() {
  if (std::optional<LocalTime> fixed = fixed_clock()) {
    std::tm tm{};
    tm.tm_year = fixed->year - 1900;
    tm.tm_mon = fixed->month - 1;
    tm.tm_mday = fixed->day;
    tm.tm_hour = fixed->hour;
    tm.tm_min = fixed->minute;
    tm.tm_sec = fixed->second;
    return static_cast<std::int64_t>(::timegm(&tm));
  }
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec);
}

namespace {

// Bytes gathered before a write reaches the system.
constexpr std::size_t kWriteChunk = 65536;

// Opens host_path for reading: a regular file only, as a file to read is
// never a directory or a device. -1 with error set (errno) when it cannot be
// had.
int open_for_reading(const std::string& host_path, struct stat& st, int& error) {
  if (open_refused(host_path)) {
    error = EACCES;  // the test seam refuses it as a file that may not be read
    return -1;
  }
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  return fd;
}

// One read of up to size bytes, made again after a signal: the bytes read
// (0 at the end of the file), or -1 with errno on an error, which is never
// taken for the end of the file.
ssize_t read_once(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Reads up to size bytes, going on after a short piece; -1 with errno on an
// error.
ssize_t read_fully(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = read_once(fd, buffer + done, size - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_),
      text_(other.text_),
      error_(other.error_),
      pending_(std::move(other.pending_)),
      host_path_(std::move(other.host_path_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    text_ = other.text_;
    error_ = other.error_;
    pending_ = std::move(other.pending_);
    host_path_ = std::move(other.host_path_);
    other.fd_ = -1;
  }
  return *this;
}

bool File::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

bool File::open(std::string_view path, Mode mode, bool text) { return open_host(host_path(path), mode, text); }

bool File::open_host(const std::string& resolved, Mode mode, bool text) {
  if (fd_ >= 0) close();
  host_path_ = resolved;
  text_ = text;
  error_ = 0;
  pending_.clear();
  if (open_refused(host_path_)) return fail(EACCES);
  int flags = O_CLOEXEC;
  mode_t permissions = 0666;
  switch (mode) {
    case Mode::read:
      flags |= O_RDONLY;
      break;
    case Mode::create:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::create_new:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      permissions = 0644;
      break;
    case Mode::create_private:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      permissions = 0600;
      break;
    case Mode::update:
      flags |= O_RDWR;
      break;
    case Mode::append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  Outcome opened = counted(
      "open", host_path_, [&] { return fd_ = ::open(host_path_.c_str(), flags, permissions); },
      [&] { return open_flags(flags); });
  if (!opened) return fail(opened.error());
  // A file to read is never a directory or a device.
  struct stat st;
  if (mode == Mode::read && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
    return fail(EISDIR);
  }
  if (mode != Mode::read && mode != Mode::update) note_change(host_path_, true);
  return true;
}

bool File::open_state(const std::string& resolved, StateAccess access) {
  if (fd_ >= 0) close();
  host_path_ = resolved;
  text_ = false;
  error_ = 0;
  pending_.clear();
  const int flags = O_CLOEXEC | O_NOFOLLOW | (access == StateAccess::lock ? O_RDWR | O_CREAT : O_RDONLY);
  Outcome opened = counted(
      "open", host_path_, [&] { return fd_ = ::open(host_path_.c_str(), flags, 0644); },
      [&] { return open_flags(flags); });
  if (!opened) return fail(opened.error());
  if (access == StateAccess::lock) note_change(host_path_, true);
  return true;
}

bool File::try_lock() {
  if (fd_ < 0) return false;
  Outcome locked = counted("lock", host_path_, [&] { return ::flock(fd_, LOCK_EX | LOCK_NB); });
  if (locked) return true;
  if (locked.error() != EWOULDBLOCK && locked.error() != EINTR) fail(locked.error());
  return false;
}

bool File::write(std::string_view bytes) {
  if (fd_ < 0) return false;
  // A large text goes out a chunk at a time: the buffer never holds much
  // more than one chunk, however large the file.
  do {
    const std::string_view piece = bytes.substr(0, kWriteChunk);
    bytes.remove_prefix(piece.size());
    const std::size_t start = pending_.size();
    if (text_) {
      // Every "\n" becomes CR LF; the runs between them are copied whole.
      for (std::size_t at = 0; at < piece.size();) {
        std::size_t nl = piece.find('\n', at);
        if (nl == std::string_view::npos) {
          pending_.append(piece.substr(at));
          break;
        }
        pending_.append(piece.substr(at, nl - at));
        pending_ += "\r\n";
        at = nl + 1;
      }
    } else {
      pending_.append(piece);
    }
    if (!written_since(start)) return false;
  } while (!bytes.empty());
  return true;
}

bool File::write_line(std::string_view line) {
  if (fd_ < 0) return false;
  const std::size_t start = pending_.size();
  pending_.append(line);
  pending_ += text_ ? "\r\n" : "\n";
  return written_since(start);
}

bool File::written_since(std::size_t start) {
  // On a full disk the bytes that still fit are written, then the write fails.
  const std::size_t written = pending_.size() - start;
  std::size_t allowed = write_allowed(host_path_, written);
  if (allowed < written) {
    pending_.resize(start + allowed);
    fail(ENOSPC);
  }
  if (pending_.size() >= kWriteChunk) flush();
  return error_ == 0;
}

bool File::flush() {
  if (fd_ >= 0 && !pending_.empty())
    if (Outcome written = write_all(fd_, host_path_, pending_); !written) fail(written.error());
  pending_.clear();
  return error_ == 0;
}

std::size_t File::read(void* buffer, std::size_t size) {
  if (fd_ < 0 || !flush()) return 0;
  ssize_t got = 0;
  Outcome read = counted("read", host_path_, [&] { return got = read_fully(fd_, static_cast<char*>(buffer), size); });
  if (!read) {
    fail(read.error());
    return 0;
  }
  return static_cast<std::size_t>(got);
}

bool File::read_all(std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  for (std::size_t got; (got = read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return is_open() && error_ == 0;
}

bool File::seek(std::int64_t offset) {
  if (fd_ < 0 || !flush()) return false;
  Outcome moved = counted("seek", host_path_, [&] { return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET); });
  return moved ? true : fail(moved.error());
}

std::int64_t File::size() {
  if (fd_ < 0 || !flush()) return -1;
  struct stat st;
  Outcome known = counted("size", host_path_, [&] { return ::fstat(fd_, &st); });
  if (!known) {
    fail(known.error());
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

bool File::truncate(std::int64_t size) {
  if (fd_ < 0 || !flush()) return false;
  Outcome cut = counted(
      "truncate", host_path_, [&] { return ::ftruncate(fd_, static_cast<off_t>(size)); },
      [&] { return std::to_string(size); });
  return cut ? true : fail(cut.error());
}

bool File::sync() {
  if (fd_ < 0 || !flush()) return false;
  Outcome synced = counted("fsync", host_path_, [&] { return ::fsync(fd_); });
  return synced ? true : fail(synced.error());
}

bool File::close() {
  if (fd_ < 0) return error_ == 0;
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (Outcome closed = counted("close", host_path_, [&] { return ::close(fd); }); !closed) fail(closed.error());
  return error_ == 0;
}

namespace {

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.symbolic_link = S_ISLNK(st.st_mode);
  id.directory = S_ISDIR(st.st_mode);
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

// Reads the rest of an open file whose size was size when it was opened;
// nullopt, with the error in failure, when a read fails (a part of a file
// must never pass for the whole of it).
std::optional<std::string> read_open_file(int fd, std::size_t size, Outcome* failure) {
  // One byte more than the file's size is asked for: a regular file reads
  // short only at its end, so one read does, and a file that grew since is
  // still read to its end.
  std::string data;
  std::size_t want = size + 1;
  for (;;) {
    std::size_t start = data.size();
    data.resize(start + want);
    ssize_t got = read_once(fd, data.data() + start, want);
    if (got < 0) {
      if (failure) *failure = Outcome::failed(errno);
      return std::nullopt;
    }
    data.resize(start + static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < want) break;
    want = 65536;
  }
  return data;
}

}  // namespace

FileIdentity file_identity(std::string_view path) {
  struct stat st;
  if (::stat(host_path(path).c_str(), &st) != 0) return FileIdentity{};
  return identity_of(st);
}

std::optional<std::string> read_binary_file(std::string_view path, FileIdentity* identity, Outcome* failure) {
  struct stat st;
  int error = 0;
  int fd = open_for_reading(host_path(path), st, error);
  if (fd < 0) {
    if (failure) *failure = Outcome::failed(error);
    return std::nullopt;
  }
  if (identity) *identity = identity_of(st);
  std::optional<std::string> data = read_open_file(fd, static_cast<std::size_t>(st.st_size), failure);
  ::close(fd);
  return data;
}

ReadStatus read_finished_file(std::string_view path, std::string& bytes, FileIdentity* identity, Outcome* failure) {
  struct stat st;
  int error = 0;
  int fd = open_for_reading(host_path(path), st, error);
  if (fd < 0) {
    if (failure) *failure = Outcome::failed(error);
    return ReadStatus::cannot_read;
  }
  // A writer that opens the file while the lease is held makes the kernel
  // tell this process with SIGIO, whose default would end it; the lease is
  // given back as soon as the file is read, so the signal is not needed.
  static const bool sigio_ignored = [] {
    std::signal(SIGIO, SIG_IGN);
    return true;
  }();
  (void)sigio_ignored;
  const bool leased = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (!leased && errno == EAGAIN) {
    ::close(fd);
    return ReadStatus::being_written;
  }
  if (identity) *identity = identity_of(st);
  std::optional<std::string> data = read_open_file(fd, static_cast<std::size_t>(st.st_size), failure);
  if (leased) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  if (!data) return ReadStatus::cannot_read;
  bytes = std::move(*data);
  return ReadStatus::read;
}

std::optional<std::string> read_text_file(std::string_view path, FileIdentity* identity, LineEnds* ends,
                                          Outcome* failure) {
  std::optional<std::string> raw = read_binary_file(path, identity, failure);
  if (!raw) return std::nullopt;
  // The text ends at an end-of-file character; CR LF becomes LF, a CR on
  // its own stays. The bytes are moved down within the string read.
  std::string& text = *raw;
  std::size_t end = text.find('\x1a');
  if (end == std::string::npos) end = text.size();
  const bool has_lf = std::memchr(text.data(), '\n', end) != nullptr;
  bool had_crlf = false;
  std::size_t to = 0;
  for (std::size_t from = 0; from < end;) {
    const void* cr = std::memchr(text.data() + from, '\r', end - from);
    const std::size_t stop = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) : end;
    if (to != from) std::memmove(text.data() + to, text.data() + from, stop - from);
    to += stop - from;
    from = stop;
    if (from == end) break;
    // A CR: dropped before LF, kept otherwise.
    if (from + 1 < end && text[from + 1] == '\n') {
      had_crlf = true;
      ++from;
      continue;
    }
    text[to++] = text[from++];
  }
  text.resize(to);
  // Only a file of LF alone is written back with LF alone: there the text
  // read is the file's bytes. A file with any CR LF is a CR LF file (its CR
  // LF were taken to LF above, and LF alone could not give them back).
  if (ends != nullptr) *ends = has_lf && !had_crlf ? LineEnds::lf : LineEnds::crlf;
  return raw;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::size_t len = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, len));
    text.remove_prefix(len);
  }
  return lines;
}

Outcome unlink_host(const std::string& path) {
  Outcome removed = counted("unlink", path, [&] { return ::unlink(path.c_str()); });
  if (removed) note_change(path, false);
  return removed;
}

Outcome rename_host(const std::string& from, const std::string& to) {
  Outcome moved = counted("rename", from, [&] { return ::rename(from.c_str(), to.c_str()); }, [&] { return encode_path(to); });
  if (moved) {
    note_change(from, false);
    note_change(to, true);
  }
  return moved;
}

Outcome rename_host_no_replace(const std::string& from, const std::string& to) {
  // renameat2 with RENAME_NOREPLACE moves in one step; where the file system
  // does not know it, a hard link (which fails on an existing name) and the
  // removal of the old name do the same in two.
  Outcome moved = counted(
      "rename_no_replace", from,
      [&] { return ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /* RENAME_NOREPLACE */); },
      [&] { return encode_path(to); });
  if (moved.unsupported()) {
    moved = counted("link", from, [&] { return ::link(from.c_str(), to.c_str()); }, [&] { return encode_path(to); });
    if (moved) counted("unlink", from, [&] { return ::unlink(from.c_str()); });
  }
  if (moved) {
    note_change(from, false);
    note_change(to, true);
  }
  return moved;
}

Outcome exchange_host(const std::string& a, const std::string& b) {
  if (test_seams().without_exchange) return Outcome::failed(EINVAL);
  Outcome swapped = counted(
      "exchange", a,
      [&] { return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */); },
      [&] { return encode_path(b); });
  if (swapped) {
    note_change(a, true);
    note_change(b, true);
  }
  return swapped;
}

void hold_at_swap(const std::string& path) {
  const std::string& release = test_seams().hold_at_swap;
  if (release.empty()) return;
  const std::string said = "Holding at the swap of '" + path + "'\n";
  if (::write(STDERR_FILENO, said.data(), said.size()) < 0) {
    // The test waits for the line; without it the hold ends by the release alone.
  }
  struct stat st;
  while (::stat(release.c_str(), &st) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Outcome link_host(const std::string& from, const std::string& to) {
  Outcome linked = counted(
      "link", from, [&] { return ::link(from.c_str(), to.c_str()); }, [&] { return encode_path(to); });
  if (linked) note_change(to, true);
  return linked;
}

Outcome mkdir_host(const std::string& path) {
  Outcome made = counted("mkdir", path, [&] { return ::mkdir(path.c_str(), 0755); });
  if (made) note_change(path, true);
  return made;
}

namespace {

// Opens path for reading and hands the descriptor to sync (fsync or syncfs,
// the kind of the operation); the open, the sync and the close are file
// operations.
Outcome sync_through(const std::string& path, std::string_view kind, int (*sync)(int)) {
  int fd = -1;
  Outcome done = counted(
      "open", path, [&] { return fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); },
      [] { return open_flags(O_RDONLY); });
  if (!done) return done;
  done = kind == "fsync" && sync_refused(path) ? Outcome::failed(EIO) : counted(kind, path, [&] { return sync(fd); });
  counted("close", path, [&] { return ::close(fd); });
  return done;
}

}  // namespace

Outcome fsync_host(const std::string& path) { return sync_through(path, "fsync", ::fsync); }

Outcome sync_file_system(const std::string& path) { return sync_through(path, "syncfs", ::syncfs); }

Outcome identify_host(const std::string& path, FileIdentity& identity, Follow follow) {
  struct stat st;
  Outcome looked = follow == Follow::links ? counted("stat", path, [&] { return ::stat(path.c_str(), &st); })
                                            : counted("lstat", path, [&] { return ::lstat(path.c_str(), &st); });
  identity = looked ? identity_of(st) : FileIdentity{};
  return looked;
}

Outcome list_directory(const std::string& directory, std::vector<std::string>& names) {
  names.clear();
  DIR* d = nullptr;
  Outcome opened = counted("opendir", directory, [&] { return (d = ::opendir(directory.c_str())) ? 0 : -1; });
  if (!opened) return opened;
  Outcome listed = counted("readdir", directory, [&] {
    errno = 0;
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    return errno == 0 ? 0 : -1;
  });
  counted("closedir", directory, [&] { return ::closedir(d); });
  return listed;
}

Outcome copy_mode_and_owner(const std::string& model, const std::string& file) {
  struct stat st;
  Outcome done = counted("stat", model, [&] { return ::stat(model.c_str(), &st); });
  if (!done) return done;
  done = counted("chmod", file, [&] { return ::chmod(file.c_str(), st.st_mode & 07777); });
  // Only root may give a file away; the new file then belongs to the user
  // who runs Tagmind, as it would have without the old one.
  counted("chown", file, [&] { return ::chown(file.c_str(), st.st_uid, st.st_gid); });
  return done;
}

bool process_ended(long pid) {
  if (pid <= 0) return false;
  Outcome signalled = counted("kill", std::to_string(pid), [&] { return ::kill(static_cast<pid_t>(pid), 0); });
  return signalled.error() == ESRCH;
}

Outcome read_state_file(const std::string& path, std::string& bytes) {
  bytes.clear();
  File file;
  if (!file.open_state(path, File::StateAccess::read)) return file.outcome();
  file.read_all(bytes);
  file.close();
  return file.outcome();
}

std::string resolved_host_path(const std::string& path) {
  char* real = nullptr;
  if (!counted("realpath", path, [&] { return (real = ::realpath(path.c_str(), nullptr)) ? 0 : -1; })) return path;
  std::string result(real);
  std::free(real);
  return result;
}

std::string absolute_host_path(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return working_directory() + (path == "." ? std::string() : path);
}

long process_id() {
  long& pid = state().pid;
  if (pid == 0) pid = static_cast<long>(::getpid());
  return pid;
}

std::string host_directory(const std::string& path) {
  std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

bool remove_file(std::string_view path) { return unlink_host(host_path(path)).ok(); }

bool rename_file(std::string_view from, std::string_view to) {
  return rename_host(host_path(from), host_path(to)).ok();
}

bool make_directory(std::string_view path) { return mkdir_host(host_path(path)).ok(); }

bool file_exists(std::string_view path) {
  struct stat st;
  return ::stat(host_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(std::string_view path) {
  struct stat st;
  return ::stat(host_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(std::string_view path) {
  struct stat st;
  return ::lstat(host_path(path).c_str(), &st) == 0;
}


std::uint64_t hard_links(std::string_view path) {
  struct stat st;
  return ::stat(host_path(path).c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_nlink) : 0;
}

std::string directory_part(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

bool is_writable_directory(std::string_view path) { return !access_problem(path, Access::write_in_directory); }

std::optional<std::string> access_problem(std::string_view path, Access access) {
  const std::string host = path.empty() ? std::string(".") : host_path(path);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return std::string(std::strerror(errno));
  const bool directory = S_ISDIR(st.st_mode);
  int mode = 0;
  switch (access) {
    case Access::read_file:
      if (directory) return std::string(std::strerror(EISDIR));
      mode = R_OK;
      break;
    case Access::write_file:
      if (directory) return std::string(std::strerror(EISDIR));
      mode = W_OK;
      break;
    case Access::write_in_directory:
      if (!directory) return std::string(std::strerror(ENOTDIR));
      mode = W_OK | X_OK;
      break;
  }
  if (::faccessat(AT_FDCWD, host.c_str(), mode, AT_EACCESS) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

std::string shown_path(std::string_view path, Missing missing) {
  if (!exists(path)) return missing == Missing::capitalised ? capitalised_path(path) : std::string(path);
  std::string_view rest = path;
  std::string directory = root_directory(rest);  // the host directory of the component at hand
  std::string shown(path.substr(0, path.size() - rest.size()));  // the drive, as written
  while (!rest.empty()) {
    if (is_separator(rest[0])) {
      shown.push_back(rest[0]);
      rest.remove_prefix(1);
      continue;
    }
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    std::optional<std::string> found;
    if (part != "." && part != "..") found = find_component(directory, part);
    const std::string name = found ? *found : std::string(part);
    shown += name;
    directory += name;
    directory += '/';
    rest.remove_prefix(end);
  }
  return shown;
}

}  // namespace tagmind::host
