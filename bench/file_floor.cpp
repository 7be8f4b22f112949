// The file work of a tagmind run and nothing else, for the benchmark: how
// long the reads, creations, deletions, appends and replacements that a run
// leaves behind take on this machine when no other work is done.
//
//   file-floor plan BEFORE AFTER PLAN   compares two trees (a system before
//                                       and after `tagmind EC`) and writes
//                                       the file operations between them
//   file-floor replay PLAN              carries out the plan in the current
//                                       directory (a fresh copy of BEFORE)
//
// The plan holds the contents to write, so that a replay reads one file and
// then does only the work that the run itself had to do, made the same safe
// way a run makes it (nothing visible changes until every new file is
// durable, then everything changes at once):
//   - a file gone after the run is read whole, and deleted at the end (a
//     request);
//   - a new file is written in one piece under a temporary name and moved to
//     its name (a reply);
//   - a file that grew at its end gets the new bytes appended (the log);
//   - any other changed file is read, written under a temporary name and
//     moved into place, its old version kept as "<name without
//     extension>.Old" by a hard link moved over that name when the run left
//     such a file (the areas file);
//   - a new directory is made (a new area's message directory);
//   - between the writing and the moving, one syncfs makes the new files
//     durable and a small journal is written and synced; afterwards the
//     changed directories are synced and the journal removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

enum Op : char { kMakeDirectory = 'K', kReadAndDelete = 'D', kCreate = 'N', kAppend = 'A', kReplace = 'R' };

struct Step {
  char op;
  std::string path;
  std::string data;    // bytes to write
  std::string backup;  // kReplace: the name the old version moves to, or empty
};

// Every regular file (with its contents) and directory below root, by path
// relative to root.
void walk(const std::string& root, const std::string& relative, std::map<std::string, std::string>& files,
          std::set<std::string>& directories) {
  std::string dir = relative.empty() ? root : root + "/" + relative;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (::lstat((root + "/" + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      directories.insert(rel);
      walk(root, rel, files, directories);
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(root + "/" + rel, std::ios::binary);
      files[rel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  ::closedir(d);
}

std::string old_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
  return stem + ".Old";
}

void put_text(std::string& out, const std::string& text) {
  std::uint32_t n = static_cast<std::uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out += text;
}

bool get_text(const std::string& in, std::size_t& at, std::string& text) {
  std::uint32_t n = 0;
  if (at + sizeof n > in.size()) return false;
  std::memcpy(&n, in.data() + at, sizeof n);
  at += sizeof n;
  if (at + n > in.size()) return false;
  text.assign(in, at, n);
  at += n;
  return true;
}

int make_plan(const std::string& before_root, const std::string& after_root, const std::string& plan_path) {
  std::map<std::string, std::string> before, after;
  std::set<std::string> before_dirs, after_dirs;
  walk(before_root, "", before, before_dirs);
  walk(after_root, "", after, after_dirs);

  std::vector<Step> steps;
  for (const std::string& dir : after_dirs)
    if (!before_dirs.count(dir)) steps.push_back({kMakeDirectory, dir, {}, {}});
  for (const auto& [path, data] : before)
    if (!after.count(path)) steps.push_back({kReadAndDelete, path, {}, {}});
  std::set<std::string> backups;
  std::vector<Step> late;
  for (const auto& [path, data] : after) {
    auto old = before.find(path);
    if (old == before.end()) continue;
    if (old->second == data) continue;
    if (data.size() > old->second.size() && data.compare(0, old->second.size(), old->second) == 0) {
      late.push_back({kAppend, path, data.substr(old->second.size()), {}});
    } else {
      std::string backup = old_name(path);
      bool has_backup = !before.count(backup) && after.count(backup) && after.at(backup) == old->second;
      if (has_backup) backups.insert(backup);
      late.push_back({kReplace, path, data, has_backup ? backup : std::string()});
    }
  }
  for (const auto& [path, data] : after)
    if (!before.count(path) && !backups.count(path)) steps.push_back({kCreate, path, data, {}});
  steps.insert(steps.end(), late.begin(), late.end());

  std::string out;
  for (const Step& step : steps) {
    out += step.op;
    put_text(out, step.path);
    put_text(out, step.data);
    put_text(out, step.backup);
  }
  std::ofstream file(plan_path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) {
    std::cerr << "file-floor: cannot write " << plan_path << "\n";
    return 2;
  }
  std::cout << steps.size() << " steps\n";
  return 0;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_whole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  std::string buffer(static_cast<std::size_t>(st.st_size) + 1, '\0');
  ssize_t n = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  return n >= 0;
}

bool write_file(const std::string& path, int flags, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | flags, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, data);
  return ::close(fd) == 0 && ok;
}

std::string temporary_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return dir + ".floor." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp";
}

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool sync_path(const std::string& path, bool whole_file_system) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = (whole_file_system ? ::syncfs(fd) : ::fsync(fd)) == 0;
  ::close(fd);
  return ok;
}

// Before the commit: the reads, the appends, and every new file under its
// temporary name.
bool prepare_step(const Step& step) {
  switch (step.op) {
    case kReadAndDelete:
      return read_whole(step.path);
    case kCreate:
      return write_file(temporary_name(step.path), O_CREAT | O_EXCL, step.data);
    case kAppend:
      return write_file(step.path, O_CREAT | O_APPEND, step.data);
    case kReplace:
      return read_whole(step.path) && write_file(temporary_name(step.path), O_CREAT | O_EXCL, step.data);
    case kMakeDirectory:
      return true;
  }
  return false;
}

// The commit: the moves, directories and deletions; the directories changed
// go into touched.
bool commit_step(const Step& step, std::set<std::string>& touched) {
  touched.insert(directory_of(step.path));
  switch (step.op) {
    case kMakeDirectory:
      return ::mkdir(step.path.c_str(), 0755) == 0;
    case kReadAndDelete:
      return ::unlink(step.path.c_str()) == 0;
    case kCreate:
      return std::rename(temporary_name(step.path).c_str(), step.path.c_str()) == 0;
    case kAppend:
      return true;
    case kReplace: {
      if (!step.backup.empty()) {
        std::string staging = temporary_name(step.backup);
        if (::link(step.path.c_str(), staging.c_str()) != 0 || std::rename(staging.c_str(), step.backup.c_str()) != 0)
          return false;
      }
      return std::rename(temporary_name(step.path).c_str(), step.path.c_str()) == 0;
    }
  }
  return false;
}

int replay(const std::string& plan_path) {
  // The plan is read in one piece, so that the replay's own reading costs
  // as little as possible.
  std::string plan;
  int fd = ::open(plan_path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::cerr << "file-floor: cannot read " << plan_path << "\n";
    return 2;
  }
  plan.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < plan.size()) {
    ssize_t n = ::read(fd, plan.data() + got, plan.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  plan.resize(got);
  std::vector<Step> steps;
  std::size_t at = 0;
  while (at < plan.size()) {
    Step step;
    step.op = plan[at++];
    if (!get_text(plan, at, step.path) || !get_text(plan, at, step.data) || !get_text(plan, at, step.backup)) {
      std::cerr << "file-floor: damaged plan " << plan_path << "\n";
      return 2;
    }
    steps.push_back(std::move(step));
  }
  auto failed = [](const Step& step) {
    std::cerr << "file-floor: step " << step.op << " failed on " << step.path << ": " << std::strerror(errno) << "\n";
    return 2;
  };
  for (const Step& step : steps)
    if (!prepare_step(step)) return failed(step);
  // Deletions come last, after every move.
  std::stable_partition(steps.begin(), steps.end(), [](const Step& step) { return step.op != kReadAndDelete; });
  const std::string journal = ".floor.journal";
  if (!sync_path(".", true) || !write_file(journal, O_CREAT | O_TRUNC, plan.substr(0, 4096)) ||
      !sync_path(journal, false) || !sync_path(".", false)) {
    std::cerr << "file-floor: cannot make the new files durable\n";
    return 2;
  }
  std::set<std::string> touched;
  for (const Step& step : steps)
    if (!commit_step(step, touched)) return failed(step);
  for (const std::string& directory : touched) sync_path(directory, false);
  if (::unlink(journal.c_str()) != 0 || !sync_path(".", false)) {
    std::cerr << "file-floor: cannot remove the journal\n";
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "plan") return make_plan(args[1], args[2], args[3]);
  if (args.size() == 2 && args[0] == "replay") return replay(args[1]);
  std::cerr << "usage: file-floor plan BEFORE AFTER PLAN | file-floor replay PLAN\n";
  return 2;
}
