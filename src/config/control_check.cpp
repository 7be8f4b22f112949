#include "config/control_check.h"

#include <array>

#include "core/format.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// What a path keyword needs on disk.
enum class PathNeed {
  directory,         // the path itself is a directory
  parent_directory,  // the file may be missing, its directory may not
  file,              // the file exists
};

struct PathKeyword {
  std::string_view keyword;
  PathNeed need;
  Severity severity;      // of a path that does not meet the need
  std::string_view what;  // how the problem text names the path
};

constexpr std::array kPathKeywords = {
    PathKeyword{"netmail", PathNeed::directory, Severity::error, "netmail directory"},
    PathKeyword{"scanpath", PathNeed::directory, Severity::error, "scan directory"},
    PathKeyword{"newareaspath", PathNeed::directory, Severity::error, "directory for new areas"},
    PathKeyword{"forward_que", PathNeed::parent_directory, Severity::error, "que file"},
    PathKeyword{"logfile", PathNeed::parent_directory, Severity::warning, "log file"},
    PathKeyword{"quickbbsrescanlist", PathNeed::parent_directory, Severity::warning, "rescan list"},
    PathKeyword{"notifyheader", PathNeed::file, Severity::warning, "notify header file"},
    PathKeyword{"forward_list", PathNeed::file, Severity::warning, "forward list"},
    PathKeyword{"lockfile", PathNeed::parent_directory, Severity::error, "lock file"},
    PathKeyword{"helpfile", PathNeed::file, Severity::warning, "help file"},
    PathKeyword{"crashmail_prefs", PathNeed::file, Severity::error, "crashmail configuration"},
};

// The directory part of a path: everything before its last separator;
// "" (the current directory) for a bare name.
std::string directory_of(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string_view::npos) return "";
  // "C:name" lies in the root of drive C:, "/name" in the host root.
  return std::string(path.substr(0, cut == 0 || path[cut] == ':' ? cut + 1 : cut));
}

// The text of a problem with the path, or "" when the path meets the need.
std::string path_problem(const PathKeyword& k, const std::string& path) {
  const std::string what(k.what);
  switch (k.need) {
    case PathNeed::directory:
      if (host::is_directory(path)) return "";
      if (host::file_exists(path)) return format("%s '%s' is a file, not a directory", what.c_str(), path.c_str());
      return format("%s '%s' does not exist", what.c_str(), path.c_str());
    case PathNeed::parent_directory: {
      const std::string directory = directory_of(path);
      if (directory.empty() || host::is_directory(directory)) return "";
      return format("the directory '%s' of the %s '%s' does not exist, so the file cannot be created",
                    directory.c_str(), what.c_str(), path.c_str());
    }
    case PathNeed::file:
      if (host::file_exists(path)) return "";
      return format("%s '%s' does not exist or is no file", what.c_str(), path.c_str());
  }
  return "";
}

}  // namespace

void check_control_paths(const ControlFileReading& reading, const Settings& settings, Problems& problems) {
  for (const ControlLine& line : reading.lines) {
    for (const PathKeyword& k : kPathKeywords) {
      if (line.keyword != k.keyword) continue;
      std::vector<std::string_view> words = split_words(line.value, kSpaceCharacters);
      if (words.empty()) continue;  // the reader has reported the missing value
      std::string text = path_problem(k, std::string(words[0]));
      if (!text.empty()) problems.push_back(Problem{settings.control_file_name, line.number, k.severity, text});
    }
  }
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
