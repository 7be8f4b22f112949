#include "config/control_check.h"

#include <array>
#include <optional>
#include <set>
#include <utility>

#include "core/format.h"
#include "core/state_files.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// What a run does with a path that the control file names.
enum class PathUse {
  directory,        // scans it, writes and removes files in it
  file_to_read,     // reads the file, which must be there
  file_to_write,    // creates the file, or writes it in place (appends, locks)
  file_to_replace,  // reads the file when it is there and replaces it by a new one beside it
};

struct PathKeyword {
  std::string_view keyword;
  PathUse use;
  bool must_exist;        // a file that a run cannot do without
  Severity severity;      // of a path that does not serve
  std::string_view what;  // how the problem text names the path
  // What a run does when it cannot read the file, or cannot write where it
  // needs to; "" adds nothing to the text.
  std::string_view if_unreadable;
  std::string_view if_unwritable;
};

constexpr std::array kPathKeywords = {
    PathKeyword{"netmail", PathUse::directory, true, Severity::error, "netmail directory", "",
                "a run cannot write its replies there and stops, nothing changed"},
    PathKeyword{"scanpath", PathUse::directory, true, Severity::error, "scan directory", "",
                "a run cannot remove the requests it answers there, and the next run answers them again"},
    PathKeyword{"newareaspath", PathUse::directory, true, Severity::warning, "directory for new areas", "",
                "a run creates no new area"},
    PathKeyword{"statedir", PathUse::directory, true, Severity::error, "state directory", "",
                "a run cannot keep its lock, journal and MSGID serial there and stops, nothing changed"},
    PathKeyword{"forward_que", PathUse::file_to_replace, false, Severity::error, "que file",
                "a run reads no entry from it and would write it back without them",
                "a run that forwards a request stops, nothing changed"},
    PathKeyword{"logfile", PathUse::file_to_write, false, Severity::warning, "log file", "",
                "a run goes on without a log"},
    PathKeyword{"quickbbsrescanlist", PathUse::file_to_write, false, Severity::warning, "rescan list", "",
                "a run makes no rescan through it"},
    PathKeyword{"lockfile", PathUse::file_to_write, false, Severity::error, "lock file", "",
                "a run cannot take the run lock and stops, nothing changed"},
    PathKeyword{"notifyheader", PathUse::file_to_read, true, Severity::warning, "notify header file", "", ""},
    PathKeyword{"forward_list", PathUse::file_to_read, true, Severity::warning, "forward list", "", ""},
    PathKeyword{"helpfile", PathUse::file_to_read, true, Severity::warning, "help file", "", ""},
};

// The areas files (or crashmail's configuration in their place): read by
// every run that works on areas, replaced by one that changes an area.
constexpr PathKeyword kAreasFile{"areasfile",
                                 PathUse::file_to_replace,
                                 true,
                                 Severity::error,
                                 "areas file",
                                 "a run stops here",
                                 "a run that changes an area stops, nothing changed"};
constexpr PathKeyword kCrashmailPrefs{"crashmail_prefs",
                                      PathUse::file_to_replace,
                                      true,
                                      Severity::error,
                                      "crashmail configuration",
                                      "a run stops here",
                                      "a run that changes an area stops, nothing changed"};

// The keyword that names the areas files of the system that settings
// describe.
const PathKeyword& areas_file_keyword(const Settings& settings) {
  return settings.crashmail_prefs.empty() ? kAreasFile : kCrashmailPrefs;
}

// The directory of the state files when `statedir` does not name one: that
// of the lock file, else that of the first areas file.
constexpr PathKeyword kStateFiles{"",
                                  PathUse::directory,
                                  true,
                                  Severity::error,
                                  "directory of the run lock, the journal and the MSGID serial",
                                  "",
                                  "a run cannot take the run lock and stops, nothing changed"};

// The directory part of a path: everything before its last separator;
// "" (the current directory) for a bare name.
std::string directory_of(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string_view::npos) return "";
  // "C:name" lies in the root of drive C:, "/name" in the host root.
  return std::string(path.substr(0, cut == 0 || path[cut] == ':' ? cut + 1 : cut));
}

// What is wrong with a path as a run uses it; no text when it serves.
struct Finding {
  std::string text;
  std::string directory;  // the directory the finding is about, if it is about one
};

// "TEXT" or "TEXT: CONSEQUENCE".
std::string then(std::string text, std::string_view consequence) {
  if (!consequence.empty()) text += ": " + std::string(consequence);
  return text;
}

// A directory that a run writes in.
Finding directory_finding(const PathKeyword& k, const std::string& path) {
  const std::string what(k.what);
  const std::string shown = path.empty() ? "." : path;
  if (!host::is_directory(path)) {
    if (host::file_exists(path))
      return {format("%s '%s' is a file, not a directory", what.c_str(), shown.c_str()), path};
    return {format("%s '%s' does not exist", what.c_str(), shown.c_str()), path};
  }
  if (std::optional<std::string> reason = host::access_problem(path, host::Access::write_in_directory))
    return {then(format("%s '%s' is not writable (%s)", what.c_str(), shown.c_str(), reason->c_str()), k.if_unwritable),
            path};
  return {};
}

// A file, and for one that a run creates or replaces, its directory.
Finding file_finding(const PathKeyword& k, const std::string& path) {
  const std::string what(k.what);
  const bool exists = host::exists(path);
  if (k.must_exist && !host::file_exists(path))
    return {then(format("%s '%s' does not exist or is no file", what.c_str(), path.c_str()), k.if_unreadable), ""};
  if (exists && k.use != PathUse::file_to_write) {
    if (std::optional<std::string> reason = host::access_problem(path, host::Access::read_file))
      return {then(format("%s '%s' cannot be read (%s)", what.c_str(), path.c_str(), reason->c_str()), k.if_unreadable),
              ""};
  }
  if (k.use == PathUse::file_to_read) return {};
  if (exists && k.use == PathUse::file_to_write) {
    if (std::optional<std::string> reason = host::access_problem(path, host::Access::write_file))
      return {
          then(format("%s '%s' is not writable (%s)", what.c_str(), path.c_str(), reason->c_str()), k.if_unwritable),
          ""};
    return {};
  }
  const std::string directory = directory_of(path);
  const std::string shown = directory.empty() ? "." : directory;
  const char* verb = exists ? "replaced" : "created";
  if (!host::is_directory(directory))
    return {format("the directory '%s' of the %s '%s' does not exist, so the file cannot be %s", shown.c_str(),
                   what.c_str(), path.c_str(), verb),
            directory};
  if (std::optional<std::string> reason = host::access_problem(directory, host::Access::write_in_directory))
    return {then(format("the directory '%s' of the %s '%s' is not writable (%s), so the file cannot be %s",
                        shown.c_str(), what.c_str(), path.c_str(), reason->c_str(), verb),
                 k.if_unwritable),
            directory};
  return {};
}

// The first word of a line's value: the path it names.
std::string named_path(const ControlLine& line) {
  std::vector<std::string_view> words = split_words(line.value, kSpaceCharacters);
  return words.empty() ? std::string() : std::string(words[0]);
}

// Adds the problems of paths, a directory that several paths of one line
// lead to (the areas file's and the state files') only once.
class PathReport {
 public:
  PathReport(const Settings& settings, Problems& problems) : settings_(settings), problems_(problems) {}

  void check(const PathKeyword& k, const std::string& path, int line) {
    Finding finding = k.use == PathUse::directory ? directory_finding(k, path) : file_finding(k, path);
    if (finding.text.empty()) return;
    const std::string& about = finding.directory.empty() ? path : finding.directory;
    if (!seen_.insert({line, about.empty() ? std::string(".") : host::host_path(about)}).second) return;
    problems_.push_back(Problem{settings_.control_file_name, line, k.severity, std::move(finding.text)});
  }

 private:
  const Settings& settings_;
  Problems& problems_;
  std::set<std::pair<int, std::string>> seen_;  // (line, host path) reported
};

// The line of the control file that names an areas file (`areasfile`, or
// `crashmail_prefs` when it is set); 0 for one named by -a or the default
// Areas.Bbs.
int areas_file_line(const ControlFileReading& reading, const Settings& settings, const std::string& name) {
  const std::string_view keyword = areas_file_keyword(settings).keyword;
  if (settings.crashmail_prefs.empty() && settings.areas_files_from_command_line) return 0;  // named by -a
  for (auto line = reading.lines.rbegin(); line != reading.lines.rend(); ++line)
    if (line->keyword == keyword && named_path(*line) == name) return line->number;
  return 0;
}

// The state files themselves, as a run opens them: none through a symbolic
// link, the others for reading, and the run lock (which `lockfile`, when
// set, has had checked above) for writing. Each problem names the line
// that puts the file where it is.
void check_state_files(const Settings& settings, int statedir_line, int lockfile_line, int first_areas_line,
                       Problems& problems) {
  const std::string lock = run_lock_file(settings);
  for (const std::string& file : state_files(settings)) {
    const bool is_lock = file == lock;
    const int line = is_lock && lockfile_line != 0 ? lockfile_line
                     : statedir_line != 0          ? statedir_line
                     : lockfile_line != 0          ? lockfile_line
                                                   : first_areas_line;
    host::FileIdentity there;
    if (host::identify_host(host::host_path(file), there, host::Follow::no) && there.symbolic_link) {
      problems.push_back(Problem{settings.control_file_name, line, Severity::error,
                                 format("'%s' is a symbolic link; a run opens Tagmind's own files only as they are "
                                        "and stops, nothing changed: remove the link",
                                        file.c_str())});
      continue;
    }
    if (!host::exists(file)) continue;
    if (!is_lock) {
      if (std::optional<std::string> reason = host::access_problem(file, host::Access::read_file))
        problems.push_back(Problem{settings.control_file_name, line, Severity::error,
                                   format("'%s' cannot be read (%s): a run stops, nothing changed", file.c_str(),
                                          reason->c_str())});
      continue;
    }
    if (lockfile_line != 0) continue;
    if (std::optional<std::string> reason = host::access_problem(file, host::Access::write_file))
      problems.push_back(Problem{settings.control_file_name, line, Severity::error,
                                 format("lock file '%s' is not writable (%s): a run cannot take the run lock and "
                                        "stops, nothing changed",
                                        file.c_str(), reason->c_str())});
  }
}

}  // namespace

void check_control_paths(const ControlFileReading& reading, const Settings& settings, Problems& problems) {
  PathReport reporter(settings, problems);
  int statedir_line = 0, lockfile_line = 0;
  for (const ControlLine& line : reading.lines) {
    if (line.keyword == "statedir") statedir_line = line.number;
    if (line.keyword == "lockfile") lockfile_line = line.number;
    for (const PathKeyword& k : kPathKeywords) {
      if (line.keyword != k.keyword) continue;
      const std::string path = named_path(line);
      if (!path.empty()) reporter.check(k, path, line.number);  // else the reader has reported the missing value
    }
  }
  int first_areas_line = 0;
  for (std::size_t i = 0; i < settings.areas_files.size(); ++i) {
    const std::string& name = settings.areas_files[i];
    const int line = areas_file_line(reading, settings, name);
    if (i == 0) first_areas_line = line;
    reporter.check(areas_file_keyword(settings), name, line);
  }
  // The state files lie where `statedir` says (checked above), else beside
  // the lock file, else beside the first areas file.
  if (statedir_line == 0) {
    const std::string directory = directory_of(state_file(settings, kRunLockFile));
    reporter.check(kStateFiles, directory, lockfile_line != 0 ? lockfile_line : first_areas_line);
  }
  check_state_files(settings, statedir_line, lockfile_line, first_areas_line, problems);
}

void check_drive_mapping(Problems& problems) {
  const host::DriveMapping mapping = host::read_drive_mapping();
  for (const std::string& entry : mapping.unreadable)
    problems.push_back(Problem{"TAGMIND_DRIVES", 0, Severity::warning,
                               format("the entry '%s' is not of the form X:HOSTPATH and maps no drive; paths on its "
                                      "drive go to the host root '/'",
                                      entry.c_str())});
  for (const host::DriveEntry& drive : mapping.drives) {
    const std::string root = drive.directory.empty() ? "/" : drive.directory;
    if (!host::is_directory(root))
      problems.push_back(
          Problem{"TAGMIND_DRIVES", 0, Severity::warning,
                  format("drive %c: is mapped to '%s', which is not a directory", drive.letter, root.c_str())});
  }
}

}  // namespace tagmind
