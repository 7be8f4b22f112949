/*
 * Gathers the problems of the control file and of what it names into one list, then sorts, prints
 * and counts them. The control file is read first, because the path and areas checks work from
 * that reading. The later checks are all handed the same list to add to. The exit code follows
 * from the counts: a single error outweighs any number of warnings.
 */
#include "app/check_mode.h"

#include <algorithm>

#include "areas/areas_check.h"
#include "config/control_check.h"
#include "config/control_file.h"
#include "core/format.h"
#include "requests/request_files_check.h"

namespace tagmind {
namespace {

// The problems of each file together, the files in the order in which
// their first problem was found, each file's problems by line.
void sort_problems(Problems& problems) {
  std::vector<std::string> files;
  for (const Problem& p : problems)
    if (std::find(files.begin(), files.end(), p.file) == files.end()) files.push_back(p.file);
  auto rank = [&](const Problem& p) { return std::find(files.begin(), files.end(), p.file) - files.begin(); };
  // Problems found as A:9, B:2, A:3 come out as A:3, A:9, B:2. The sort is stable, so problems on
  // the same line keep the order in which they were found.
  std::stable_sort(problems.begin(), problems.end(), [&](const Problem& a, const Problem& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.line < b.line;
  });
}

// "FILE:LINE: error: TEXT", the form editors and scripts know.
std::string problem_line(const Problem& p) {
  // Without a line number above 0 the file name stands alone: "FILE: error: TEXT".
  std::string place = p.line > 0 ? format("%s:%d", p.file.c_str(), p.line) : p.file;
  return format("%s: %s: %s\n", place.c_str(), p.severity == Severity::error ? "error" : "warning", p.text.c_str());
}

}  // namespace

int run_check_mode(Run& run) {
  run.out() << "Checking '" << host::shown_path(run.settings.control_file_name, host::Missing::as_written)
            << "' and the files it names...\n";
  ControlFileReading reading;
  if (read_control_file(run, &reading) == ControlFileRead::cannot_read) return static_cast<int>(CheckResult::errors);
  // Only the problems are moved out; the checks below still use the rest of the reading.
  Problems problems = std::move(reading.problems);
  check_control_paths(reading, run.settings, problems);
  check_drive_mapping(problems);
  check_areas_files(run.settings, reading, problems);
  check_request_files(run, problems);

  sort_problems(problems);
  std::size_t errors = 0;
  for (const Problem& p : problems) {
    run.out() << problem_line(p);
    if (p.severity == Severity::error) ++errors;
  }
  const std::size_t warnings = problems.size() - errors;
  if (problems.empty()) {
    run.out() << "No problems found.\n";
    return static_cast<int>(CheckResult::clean);
  }
  run.out() << counted(errors, "error", "errors") << ", " << counted(warnings, "warning", "warnings") << ".\n";
  return static_cast<int>(errors > 0 ? CheckResult::errors : CheckResult::warnings);
}

}  // namespace tagmind
