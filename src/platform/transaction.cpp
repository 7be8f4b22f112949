#include "platform/transaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>

#include "platform/ascii.h"
#include "platform/file_replacement.h"

namespace tagmind {
namespace {

// Temporary files of this system start with this prefix and the process id,
// and end in ".tmp": hidden, and matched by no tosser's "*.msg".
constexpr std::string_view kTemporaryPrefix = ".tagmind.";
constexpr std::string_view kJournalHead = "TAGMIND-JOURNAL 1";
constexpr std::string_view kJournalEnd = "END";
constexpr int kHighestMessageNumber = 32767;

std::string temporary_name(const std::string& directory, std::string_view name) {
  std::string path = directory == "." ? std::string() : directory + "/";
  path += kTemporaryPrefix;
  path += std::to_string(host::process_id());
  path += '.';
  path.append(name);
  path += ".tmp";
  return path;
}

std::string base_name(const std::string& host_path) {
  std::size_t cut = host_path.rfind('/');
  return cut == std::string::npos ? host_path : host_path.substr(cut + 1);
}

bool exists(const std::string& host_path) {
  struct stat st;
  return ::lstat(host_path.c_str(), &st) == 0;
}

// --- The journal: one step a line, fields separated by blanks. Paths are
// written with every byte outside a small safe set as %XX, data as hex.

std::string encode_path(std::string_view path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                c == '.' || c == '_' || c == '-' || c == '$';
    if (safe) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out.empty() ? "-" : out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> decode_path(std::string_view field) {
  if (field == "-") return std::string();
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return std::nullopt;
    int high = hex_value(field[i + 1]), low = hex_value(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string encode_bytes(std::string_view bytes) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::optional<std::string> decode_bytes(std::string_view field) {
  if (field == "-") return std::string();
  if (field.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < field.size(); i += 2) {
    int high = hex_value(field[i]), low = hex_value(field[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

// One change of a commit, as the journal names it.
struct Step {
  char kind = 0;  // R replace, D directory, M message, W write, A append, X remove
  std::string a, b, c;  // the paths and values of the step, by kind
  std::int64_t number = 0;
};

std::string journal_line(const Step& step) {
  std::string line(1, step.kind);
  switch (step.kind) {
    case 'R':  // target, temporary, backup
      line += ' ' + encode_path(step.a) + ' ' + encode_path(step.b) + ' ' + encode_path(step.c);
      break;
    case 'D':
    case 'X':
      line += ' ' + encode_path(step.a);
      break;
    case 'M':  // temporary, directory, number
      line += ' ' + encode_path(step.a) + ' ' + encode_path(step.b) + ' ' + std::to_string(step.number);
      break;
    case 'W':  // path, offset, bytes
    case 'A':  // path, size before, bytes
      line += ' ' + encode_path(step.a) + ' ' + std::to_string(step.number) + ' ' + encode_bytes(step.c);
      break;
  }
  return line + '\n';
}

std::optional<Step> parse_journal_line(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  if (fields.empty() || fields[0].size() != 1) return std::nullopt;
  Step step;
  step.kind = fields[0][0];
  auto path = [&](std::size_t i, std::string& out) {
    if (i >= fields.size()) return false;
    std::optional<std::string> decoded = decode_path(fields[i]);
    if (!decoded) return false;
    out = *decoded;
    return true;
  };
  auto number = [&](std::size_t i) {
    if (i >= fields.size() || fields[i].empty()) return false;
    std::int64_t value = 0;
    for (char ch : fields[i]) {
      if (ch < '0' || ch > '9' || value > (std::int64_t{1} << 50)) return false;
      value = value * 10 + (ch - '0');
    }
    step.number = value;
    return true;
  };
  switch (step.kind) {
    case 'R':
      if (fields.size() == 4 && path(1, step.a) && path(2, step.b) && path(3, step.c)) return step;
      break;
    case 'D':
    case 'X':
      if (fields.size() == 2 && path(1, step.a)) return step;
      break;
    case 'M':
      if (fields.size() == 4 && path(1, step.a) && path(2, step.b) && number(3)) return step;
      break;
    case 'W':
    case 'A':
      if (fields.size() == 4 && path(1, step.a) && number(2)) {
        std::optional<std::string> bytes = decode_bytes(fields[3]);
        if (!bytes) break;
        step.c = *bytes;
        return step;
      }
      break;
  }
  return std::nullopt;
}

// --- Carrying out the steps. Each can be done again after a kill without
// doing anything twice.

// Writes all of bytes to fd; false on any failure.
bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Keeps the present version of target under backup, with no moment in which
// backup is missing: a hard link (or, where the file system has none, a copy)
// under a temporary name is moved over the backup name.
bool keep_backup(const std::string& target, const std::string& backup) {
  // Kept already (a run killed after this step): a second link would be a
  // link to the same file, which rename leaves in place.
  struct stat t, b;
  if (::stat(target.c_str(), &t) == 0 && ::stat(backup.c_str(), &b) == 0 && t.st_dev == b.st_dev &&
      t.st_ino == b.st_ino)
    return true;
  const std::string staging = temporary_name(host::host_directory(backup), base_name(backup));
  if (exists(staging)) host::unlink_host(staging);
  if (!host::link_host(target, staging)) {
    std::optional<std::string> old = host::read_binary_file(target);
    host::File copy;
    if (!old || !copy.open_host(staging, host::File::Mode::create_new)) return false;
    copy.write(*old);
    if (!copy.close() || !host::fsync_host(staging)) {
      host::unlink_host(staging);
      return false;
    }
  }
  return host::rename_host(staging, backup);
}

// The names in a directory, in lower case, read afresh: a message that a
// tosser has just written, in any letter case, must be seen.
std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(directory.c_str())) {
    while (dirent* e = ::readdir(d)) names.insert(lower_cased(e->d_name));
    ::closedir(d);
  }
  return names;
}

// Publishes a prepared message under the first free number from number on
// (never 1, never above 32767, never over an existing message in any case).
// taken holds the lower-case names in the directory.
bool publish(const std::string& temporary, const std::string& directory, std::int64_t number,
             std::set<std::string>& taken, std::vector<std::string>& failures) {
  for (std::int64_t n = std::max<std::int64_t>(number, 2); n <= kHighestMessageNumber; ++n) {
    const std::string file = std::to_string(n) + ".msg";
    if (taken.count(file)) continue;
    taken.insert(file);
    switch (host::rename_host_no_replace(temporary, directory + "/" + file)) {
      case host::MoveResult::moved:
        return true;
      case host::MoveResult::name_taken:
        continue;
      case host::MoveResult::failed:
        failures.push_back("Can't publish the message '" + temporary + "' in '" + directory + "'");
        return false;
    }
  }
  failures.push_back("No message number up to 32767 is free in '" + directory + "' for '" + temporary + "'");
  return false;
}

// What carrying out the steps keeps track of: the directories whose entries
// changed, and the names in each message directory.
struct Progress {
  std::set<std::string> touched;
  std::map<std::string, std::set<std::string>> names;
};

// Carries out one step.
void apply_step(const Step& step, CommitReport& report, Progress& progress) {
  std::set<std::string>& touched = progress.touched;
  switch (step.kind) {
    case 'R': {
      if (!exists(step.b)) return;  // done before the kill
      touched.insert(host::host_directory(step.a));
      if (!step.c.empty() && exists(step.a)) {
        if (keep_backup(step.a, step.c)) {
          touched.insert(host::host_directory(step.c));
        } else {
          report.backups_not_kept.push_back(step.a);
        }
      }
      if (host::rename_host(step.b, step.a)) {
        ++report.replaced;
      } else {
        report.failures.push_back("Can't move '" + step.b + "' to '" + step.a + "'");
      }
      return;
    }
    case 'D':
      touched.insert(host::host_directory(step.a));
      if (host::mkdir_host(step.a)) {
        ++report.directories;
      } else if (!host::is_directory(step.a)) {
        report.failures.push_back("Can't create directory '" + step.a + "'");
      }
      return;
    case 'M': {
      if (!exists(step.a)) return;
      touched.insert(step.b);
      auto names = progress.names.find(step.b);
      if (names == progress.names.end()) names = progress.names.emplace(step.b, names_in(step.b)).first;
      if (publish(step.a, step.b, step.number, names->second, report.failures)) ++report.published;
      return;
    }
    case 'W': {
      int fd = ::open(step.a.c_str(), O_WRONLY | O_CLOEXEC);
      bool ok = fd >= 0 && ::lseek(fd, static_cast<off_t>(step.number), SEEK_SET) == step.number &&
                write_all(fd, step.c);
      if (fd >= 0 && ::close(fd) != 0) ok = false;
      if (!ok) report.failures.push_back("Can't write into '" + step.a + "'");
      return;
    }
    case 'A': {
      struct stat st;
      std::int64_t size = ::stat(step.a.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
      if (size == step.number + static_cast<std::int64_t>(step.c.size()) && !step.c.empty()) return;  // done
      if (size != step.number) {
        report.failures.push_back("'" + step.a + "' changed before the lines for it were appended");
        return;
      }
      touched.insert(host::host_directory(step.a));
      const int operation = host::begin_file_operation();
      int fd = ::open(step.a.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      host::end_file_operation(operation);
      bool ok = fd >= 0 && write_all(fd, step.c);
      if (fd >= 0 && (::fsync(fd) != 0 || ::close(fd) != 0)) ok = false;
      if (!ok) report.failures.push_back("Can't append to '" + step.a + "'");
      return;
    }
    case 'X':
      touched.insert(host::host_directory(step.a));
      if (host::unlink_host(step.a)) {
        ++report.removed;
      } else if (exists(step.a)) {
        report.failures.push_back("Can't remove '" + step.a + "'");
      }
      return;
  }
}

// Carries out the steps in order, then makes the changed directories
// durable.
void apply_steps(const std::vector<Step>& steps, CommitReport& report) {
  Progress progress;
  for (const Step& step : steps) apply_step(step, report, progress);
  for (const std::string& directory : progress.touched)
    if (!host::fsync_host(directory)) report.failures.push_back("Can't make directory '" + directory + "' durable");
}

// Writes the journal and makes it durable (the file and its directory entry).
bool write_journal(const std::string& path, const std::vector<Step>& steps) {
  std::string text(kJournalHead);
  text += '\n';
  for (const Step& step : steps) text += journal_line(step);
  text += kJournalEnd;
  text += '\n';
  host::File file;
  if (!file.open_host(path, host::File::Mode::create)) return false;
  file.write(text);
  if (!file.close()) {
    host::unlink_host(path);
    return false;
  }
  return host::fsync_host(path) && host::fsync_host(host::host_directory(path));
}

bool remove_journal(const std::string& path) {
  return host::unlink_host(path) && host::fsync_host(host::host_directory(path));
}

// A process that left temporary files behind is gone when it cannot be
// signalled any more.
bool process_is_gone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Removes the temporary files of ended runs from a directory.
int remove_leftovers(const std::string& directory) {
  int removed = 0;
  DIR* d = ::opendir(directory.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : names) {
    if (name.compare(0, kTemporaryPrefix.size(), kTemporaryPrefix) != 0 || !name.ends_with(".tmp")) continue;
    std::size_t start = kTemporaryPrefix.size();
    std::size_t end = name.find('.', start);
    if (end == std::string::npos || end == start) continue;
    long pid = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (name[i] < '0' || name[i] > '9') {
        pid = 0;
        break;
      }
      pid = pid * 10 + (name[i] - '0');
      if (pid > 1L << 30) break;
    }
    if (pid == host::process_id() || !process_is_gone(pid)) continue;
    if (host::unlink_host(directory + "/" + name)) ++removed;
  }
  return removed;
}

}  // namespace

Transaction::~Transaction() { abort(); }

std::string Transaction::message_path(const std::string& directory, int number) {
  std::string dir = host::host_path(directory);
  return (dir == "." ? std::string() : dir + "/") + std::to_string(number) + ".msg";
}

bool Transaction::prepare_message(const std::string& directory, int number, host::File& file) {
  const std::string dir = host::absolute_host_path(host::host_path(directory));
  const std::string temporary = temporary_name(dir, std::to_string(number));
  if (!file.open_host(temporary, host::File::Mode::create_new)) return false;
  messages_.push_back(Message{temporary, dir, number});
  return true;
}

void Transaction::complete_message(const std::string& temporary) {
  // A message is mostly completed soon after it was prepared: the search
  // starts at the last one.
  for (auto m = messages_.rbegin(); m != messages_.rend(); ++m)
    if (m->temporary == temporary) {
      m->complete = true;
      return;
    }
}

void Transaction::drop_message(const std::string& temporary) {
  auto it = std::find_if(messages_.begin(), messages_.end(),
                         [&](const Message& m) { return m.temporary == temporary; });
  if (it == messages_.end()) return;
  host::unlink_host(it->temporary);
  messages_.erase(it);
}

void Transaction::expect_unchanged(const std::string& path, const host::FileIdentity& identity) {
  expected_.push_back(Expected{path, host::absolute_host_path(host::host_path(path)), identity});
}

void Transaction::replace_file(const std::string& path, std::string contents, bool text, Backup backup) {
  Replacement r;
  r.name = path;
  const std::string on_disk = host::absolute_host_path(host::host_path(path));
  struct stat st;
  const bool link = ::lstat(on_disk.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  r.target = link ? host::resolved_host_path(on_disk) : on_disk;
  r.temporary = temporary_name(host::host_directory(r.target), base_name(r.target));
  if (backup == Backup::old) {
    // A link keeps its backup beside the file it names; a plain file beside
    // itself, under the name the run gives with ".Old" in the letter case of
    // the file's own name (a file named *.Old has no backup of its own).
    const std::string backup_path = backup_name(link ? r.target : path);
    std::string backup_host = link ? backup_path : host::absolute_host_path(host::host_path(backup_path));
    if (host::resolved_host_path(backup_host) != host::resolved_host_path(r.target)) r.backup = backup_host;
  }
  r.contents = std::move(contents);
  r.text = text;
  // A later replacement of the same file wins.
  std::erase_if(replacements_, [&](const Replacement& other) { return other.target == r.target; });
  replacements_.push_back(std::move(r));
}

void Transaction::make_directory(const std::string& path) {
  directories_.push_back(host::absolute_host_path(host::host_path(path)));
}

bool Transaction::directory_planned(const std::string& path) const {
  const std::string host = host::absolute_host_path(host::host_path(path));
  return std::find(directories_.begin(), directories_.end(), host) != directories_.end();
}

void Transaction::remove_file(const std::string& path) {
  removals_.push_back(host::absolute_host_path(host::host_path(path)));
}

void Transaction::write_into(const std::string& path, std::int64_t offset, std::string bytes) {
  const std::string host = host::absolute_host_path(host::host_path(path));
  for (Write& w : writes_) {
    if (w.path == host && w.offset == offset) {
      w.bytes = std::move(bytes);
      return;
    }
  }
  writes_.push_back(Write{host, offset, std::move(bytes)});
}

std::optional<std::string> Transaction::planned_bytes(const std::string& path, std::int64_t offset) const {
  const std::string host = host::absolute_host_path(host::host_path(path));
  for (const Write& w : writes_)
    if (w.path == host && w.offset == offset) return w.bytes;
  return std::nullopt;
}

void Transaction::append_to(const std::string& path, std::string bytes) {
  const std::string host = host::absolute_host_path(host::host_path(path));
  for (Append& a : appends_) {
    if (a.path == host) {
      a.bytes += bytes;
      return;
    }
  }
  appends_.push_back(Append{host, std::move(bytes)});
}

bool Transaction::empty() const {
  return replacements_.empty() && messages_.empty() && directories_.empty() && removals_.empty() &&
         writes_.empty() && appends_.empty();
}

void Transaction::abort() {
  for (const Message& m : messages_) host::unlink_host(m.temporary);
  for (const Replacement& r : replacements_)
    if (exists(r.temporary)) host::unlink_host(r.temporary);
  expected_.clear();
  replacements_.clear();
  messages_.clear();
  directories_.clear();
  removals_.clear();
  writes_.clear();
  appends_.clear();
}

CommitReport Transaction::commit() {
  CommitReport report;
  // A message never completed is no message.
  std::erase_if(messages_, [](const Message& m) {
    if (!m.complete) host::unlink_host(m.temporary);
    return !m.complete;
  });
  if (empty()) {
    abort();
    return report;
  }
  auto fail = [&](CommitReport::Status status, const std::string& file) {
    report.status = status;
    report.file = file;
    abort();
    return report;
  };

  // 1. What the run read and replaces must be as it was read.
  for (const Expected& e : expected_)
    if (!(host::file_identity(e.host) == e.identity)) return fail(CommitReport::Status::changed_meanwhile, e.name);

  // 2. The new files beside the old ones, with the old ones' mode and owner.
  std::set<std::string> file_systems;  // one directory on each file system that holds new files
  std::set<std::uint64_t> devices;
  auto note_file_system = [&](const std::string& host_path) {
    struct stat st;
    if (::stat(host_path.c_str(), &st) == 0 && devices.insert(static_cast<std::uint64_t>(st.st_dev)).second)
      file_systems.insert(host::host_directory(host_path));
  };
  for (const Replacement& r : replacements_) {
    host::File out;
    if (!out.open_host(r.temporary, host::File::Mode::create_new, r.text))
      return fail(CommitReport::Status::cannot_create, r.name);
    out.write(r.contents);
    if (!out.close()) return fail(CommitReport::Status::write_failed, r.name);
    struct stat old;
    if (::stat(r.target.c_str(), &old) == 0) {
      ::chmod(r.temporary.c_str(), old.st_mode & 07777);
      if (::chown(r.temporary.c_str(), old.st_uid, old.st_gid) != 0) {
        // Only root may give a file away; the new file then belongs to the
        // user who runs Tagmind, as it would have without the old one.
      }
    }
    note_file_system(r.temporary);
  }
  for (const Message& m : messages_) note_file_system(m.temporary);
  // 3. Everything new durable: one syncfs for each file system.
  for (const std::string& directory : file_systems)
    if (!host::sync_file_system(directory)) return fail(CommitReport::Status::not_durable, directory);

  // 4. The journal: from here on the commit is certain.
  std::vector<Step> steps;
  for (const Replacement& r : replacements_) steps.push_back(Step{'R', r.target, r.temporary, r.backup, 0});
  for (const std::string& d : directories_) steps.push_back(Step{'D', d, {}, {}, 0});
  for (const Message& m : messages_) steps.push_back(Step{'M', m.temporary, m.directory, {}, m.number});
  for (const Write& w : writes_) steps.push_back(Step{'W', w.path, {}, w.bytes, w.offset});
  for (const Append& a : appends_) {
    struct stat st;
    std::int64_t size = ::stat(a.path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    steps.push_back(Step{'A', a.path, {}, a.bytes, size});
  }
  for (const std::string& x : removals_) steps.push_back(Step{'X', x, {}, {}, 0});
  if (!write_journal(journal_, steps)) return fail(CommitReport::Status::not_durable, journal_);

  // 5. The changes, in the journal's order; then the journal goes.
  apply_steps(steps, report);
  for (std::string& target : report.backups_not_kept)
    for (const Replacement& r : replacements_)
      if (r.target == target) target = r.name;
  if (!remove_journal(journal_)) report.failures.push_back("Can't remove the journal '" + journal_ + "'");
  expected_.clear();
  replacements_.clear();
  messages_.clear();
  directories_.clear();
  removals_.clear();
  writes_.clear();
  appends_.clear();
  return report;
}

RecoveryReport Transaction::recover(const std::string& journal_path, const std::vector<std::string>& directories) {
  RecoveryReport recovery;
  if (std::optional<std::string> text = host::read_binary_file(journal_path)) {
    // A journal without its last line was never finished: the commit had not
    // begun, and its files are only temporary ones.
    std::vector<Step> steps;
    bool whole = false;
    std::vector<std::string> lines = host::split_lines(*text);
    if (!lines.empty() && lines.front() == std::string(kJournalHead) + "\n") {
      for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (line == kJournalEnd) {
          whole = i + 1 == lines.size();
          break;
        }
        std::optional<Step> step = parse_journal_line(line);
        if (!step) break;
        steps.push_back(std::move(*step));
      }
    }
    if (whole) {
      CommitReport report;
      apply_steps(steps, report);
      recovery.finished_commit = true;
      recovery.failures = std::move(report.failures);
      for (const std::string& target : report.backups_not_kept)
        recovery.failures.push_back("Can't keep the previous version of '" + target + "'");
    }
    if (!remove_journal(journal_path)) recovery.failures.push_back("Can't remove the journal '" + journal_path + "'");
  }
  std::set<std::string> seen;
  for (const std::string& directory : directories)
    if (seen.insert(directory).second) recovery.temporary_files_removed += remove_leftovers(directory);
  return recovery;
}

}  // namespace tagmind
