#include "platform/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/ascii.h"

namespace tagmind::host {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The host directory that a drive letter stands for.
std::string drive_root(char drive) {
  std::optional<std::string> drives = get_env("TAGMIND_DRIVES");
  if (drives) {
    std::string_view rest = *drives;
    while (!rest.empty()) {
      std::size_t end = rest.find(';');
      std::string_view entry = rest.substr(0, end);
      if (entry.size() >= 2 && entry[1] == ':' && to_lower_ascii(entry[0]) == to_lower_ascii(drive))
        return std::string(entry.substr(2));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return "/";
}

bool host_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// PROTOTYPE: the names of recently searched directories, valid while the
// directory's modification time is unchanged; this process's own changes
// are entered as they are made.
struct CachedDirectory {
  std::string dir;
  struct timespec mtime {};
  std::vector<std::string> names;
};
std::vector<CachedDirectory>& directory_cache() {
  static std::vector<CachedDirectory>* cache = new std::vector<CachedDirectory>;
  return *cache;
}
bool directory_mtime(const std::string& dir, struct timespec& mtime) {
  struct stat st;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  mtime = st.st_mtim;
  return true;
}
const std::vector<std::string>* directory_names(const std::string& dir) {
  struct timespec mtime {};
  if (!directory_mtime(dir, mtime)) return nullptr;
  auto& cache = directory_cache();
  for (CachedDirectory& c : cache)
    if (c.dir == dir && c.mtime.tv_sec == mtime.tv_sec && c.mtime.tv_nsec == mtime.tv_nsec) return &c.names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return nullptr;
  CachedDirectory fresh{dir, mtime, {}};
  while (dirent* e = ::readdir(d)) fresh.names.emplace_back(e->d_name);
  ::closedir(d);
  for (CachedDirectory& c : cache)
    if (c.dir == dir) {
      c = std::move(fresh);
      return &c.names;
    }
  if (cache.size() >= 16) cache.erase(cache.begin());
  cache.push_back(std::move(fresh));
  return &cache.back().names;
}
// After this process created or removed host_path: enter the change.
void note_change(const std::string& host_path, bool created) {
  std::size_t cut = host_path.rfind('/');
  std::string dir = cut == std::string::npos ? std::string() : host_path.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? host_path : host_path.substr(cut + 1);
  for (CachedDirectory& c : directory_cache()) {
    if (c.dir != dir) continue;
    auto it = std::find(c.names.begin(), c.names.end(), name);
    if (created && it == c.names.end()) c.names.push_back(name);
    if (!created && it != c.names.end()) c.names.erase(it);
    if (!directory_mtime(dir, c.mtime)) c.dir.clear();
  }
}

// Finds a component in a host directory without regard to case: an exact
// match wins, then the first case variant in byte order.
std::optional<std::string> find_component(const std::string& dir, std::string_view name) {
  std::string exact = dir + std::string(name);
  if (host_exists(exact)) return std::string(name);
  const std::vector<std::string>* names = directory_names(dir);
  if (!names) return std::nullopt;
  std::optional<std::string> best;
  for (const std::string& entry : *names)
    if (equal_ignoring_case(entry, name) && (!best || entry < *best)) best = entry;
  return best;
}

bool is_message_file_name(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits > 0 && equal_ignoring_case(name.substr(digits), ".msg");
}

long long write_budget_used = 0;

// How many of the next bytes of a write to host_path reach the file before
// the disk is "full": all of them unless TAGMIND_FAIL_WRITES_AFTER is set
// (and, with TAGMIND_FAIL_WRITES_TO, the path names the given text).
std::size_t write_allowed(const std::string& host_path, std::size_t bytes) {
  std::optional<std::string> limit = get_env("TAGMIND_FAIL_WRITES_AFTER");
  if (!limit) return bytes;
  if (std::optional<std::string> only = get_env("TAGMIND_FAIL_WRITES_TO")) {
    std::string path_lower = host_path, only_lower = *only;
    lower_case(path_lower);
    lower_case(only_lower);
    if (path_lower.find(only_lower) == std::string::npos) return bytes;
  }
  long long budget = std::atoll(limit->c_str());
  long long left = std::max(0LL, budget - write_budget_used);
  write_budget_used += static_cast<long long>(bytes);
  return static_cast<std::size_t>(std::min(left, static_cast<long long>(bytes)));
}

// TAGMIND_FAIL_OPEN=TEXT: a file whose host path contains TEXT (ignoring
// case) cannot be opened, as a file without read permission.
bool open_refused(const std::string& host_path) {
  std::optional<std::string> refused = get_env("TAGMIND_FAIL_OPEN");
  if (!refused || refused->empty()) return false;
  std::string path_lower = host_path, refused_lower = *refused;
  lower_case(path_lower);
  lower_case(refused_lower);
  return path_lower.find(refused_lower) != std::string::npos;
}

}  // namespace

void reset_write_budget() { write_budget_used = 0; }

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string host_path(std::string_view path) {
  std::string result;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    result = drive_root(rest[0]);
    rest.remove_prefix(2);
    if (result.empty() || result.back() != '/') result += '/';
  } else if (!rest.empty() && is_separator(rest[0])) {
    result = "/";
  }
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
    if (!resolving && last && is_message_file_name(name))
      lower_case(name);
    result += name;
    if (!last) result += '/';
  }
  if (result.empty()) result.push_back('.');
  return result;
}

LocalTime local_time() {
  LocalTime t;
  std::optional<std::string> fixed = get_env("TAGMIND_CLOCK");
  if (fixed) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(fixed->c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
      std::tm tm{};
      tm.tm_year = y - 1900;
      tm.tm_mon = mo - 1;
      tm.tm_mday = d;
      tm.tm_hour = 12;
      std::time_t noon = std::mktime(&tm);  // normalises and gives the weekday
      t.year = y;
      t.month = mo;
      t.day = d;
      t.weekday = noon == -1 ? 0 : tm.tm_wday;
      t.hour = h;
      t.minute = mi;
      t.second = s;
      return t;
    }
  }
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  ::localtime_r(&ts.tv_sec, &tm);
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

File::~File() {
  if (fp_) std::fclose(fp_);
}

File::File(File&& other) noexcept
    : fp_(other.fp_), text_(other.text_), failed_(other.failed_), host_path_(std::move(other.host_path_)) {
  other.fp_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fp_) std::fclose(fp_);
    fp_ = other.fp_;
    text_ = other.text_;
    failed_ = other.failed_;
    host_path_ = std::move(other.host_path_);
    other.fp_ = nullptr;
  }
  return *this;
}

bool File::open(std::string_view path, Mode mode, bool text) {
  if (fp_) close();
  host_path_ = host_path(path);
  text_ = text;
  failed_ = false;
  if (open_refused(host_path_)) return false;
  switch (mode) {
    case Mode::read:
      fp_ = std::fopen(host_path_.c_str(), "rb");
      break;
    case Mode::create:
      fp_ = std::fopen(host_path_.c_str(), "wb");
      break;
    case Mode::create_new: {
      int fd = ::open(host_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        fp_ = ::fdopen(fd, "wb");
        if (!fp_) ::close(fd);
      }
      break;
    }
    case Mode::update:
      fp_ = std::fopen(host_path_.c_str(), "r+b");
      break;
    case Mode::append:
      fp_ = std::fopen(host_path_.c_str(), "ab");
      break;
  }
  if (fp_ && mode == Mode::read) {
    struct stat st;
    if (::fstat(::fileno(fp_), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fclose(fp_);
      fp_ = nullptr;
    }
  }
  if (fp_ && mode != Mode::read && mode != Mode::update) note_change(host_path_, true);
  return fp_ != nullptr;
}

bool File::write(std::string_view bytes) {
  if (!fp_) return false;
  std::string converted;
  if (text_) {
    converted.reserve(bytes.size() + bytes.size() / 16);
    for (char c : bytes) {
      if (c == '\n') converted += '\r';
      converted += c;
    }
    bytes = converted;
  }
  // On a full disk the bytes that still fit are written, then the write fails.
  std::size_t allowed = write_allowed(host_path_, bytes.size());
  if (allowed < bytes.size()) {
    if (allowed > 0) std::fwrite(bytes.data(), 1, allowed, fp_);
    failed_ = true;
    return false;
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), fp_) != bytes.size()) failed_ = true;
  return !failed_;
}

std::size_t File::read(void* buffer, std::size_t size) {
  if (!fp_) return 0;
  return std::fread(buffer, 1, size, fp_);
}

bool File::seek(long offset) { return fp_ && std::fseek(fp_, offset, SEEK_SET) == 0; }

long File::size() {
  if (!fp_) return -1;
  struct stat st;
  if (::fstat(::fileno(fp_), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

bool File::close() {
  if (!fp_) return !failed_;
  if (std::fflush(fp_) != 0) failed_ = true;
  if (std::fclose(fp_) != 0) failed_ = true;
  fp_ = nullptr;
  return !failed_;
}

std::optional<std::string> read_binary_file(std::string_view path) {
  File f;
  if (!f.open(path, File::Mode::read)) return std::nullopt;
  std::string data;
  char buffer[65536];
  for (;;) {
    std::size_t n = f.read(buffer, sizeof buffer);
    data.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  return data;
}

std::optional<std::string> read_text_file(std::string_view path) {
  std::optional<std::string> raw = read_binary_file(path);
  if (!raw) return std::nullopt;
  std::string text;
  text.reserve(raw->size());
  for (std::size_t i = 0; i < raw->size(); ++i) {
    char c = (*raw)[i];
    if (c == '\x1a') break;
    if (c == '\r' && i + 1 < raw->size() && (*raw)[i + 1] == '\n') continue;
    text += c;
  }
  return text;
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

bool remove_file(std::string_view path) {
  std::string p = host_path(path);
  bool ok = ::unlink(p.c_str()) == 0;
  if (ok) note_change(p, false);
  return ok;
}

bool rename_file(std::string_view from, std::string_view to) {
  std::string f = host_path(from), t = host_path(to);
  bool ok = std::rename(f.c_str(), t.c_str()) == 0;
  if (ok) {
    note_change(f, false);
    note_change(t, true);
  }
  return ok;
}

bool make_directory(std::string_view path) {
  std::string p = host_path(path);
  bool ok = ::mkdir(p.c_str(), 0755) == 0;
  if (ok) note_change(p, true);
  return ok;
}

bool file_exists(std::string_view path) {
  struct stat st;
  return ::stat(host_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(std::string_view path) {
  struct stat st;
  return ::stat(host_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tagmind::host
