#include "areas/areas_rewrite.h"

#include <algorithm>

#include "frame/fatal.h"
#include "frame/log.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// The new contents of areas file k: its lines as stored (removed lines, whose
// text is empty, leave nothing behind), and for the last file the lines of the
// areas created in this run.
std::string file_contents(const Run& run, std::size_t k) {
  const AreasFile& file = run.settings.areas_files[k];
  std::string contents;
  std::size_t end = std::min(file.end, run.areas.size());
  for (std::size_t i = file.first; i < end; ++i) contents += run.areas[i].text;
  if (k + 1 == run.settings.areas_files.size()) {
    for (const NewAreaEntry& entry : run.new_areas) {
      if (entry.text.empty()) continue;
      // A last line without its newline must not run into the new area line.
      if (!contents.empty() && contents.back() != '\n') contents += '\n';
      contents += entry.text;
      if (contents.back() != '\n') contents += '\n';
    }
  }
  return contents;
}

// Writes contents (newlines as CR LF) to the temporary file; a file that
// cannot be created, or any failed write or close, stops the run with the
// areas file untouched.
void write_temporary(Run& run, const std::string& name, const std::string& temporary, const std::string& contents) {
  host::File out;
  if (!out.open(temporary, host::File::Mode::create, true))
    fatal_stop(run, format("!Open failed for '%s', exiting.\n", name.c_str()));
  bool ok = out.write(contents);
  ok = out.close() && ok;
  if (!ok) {
    host::remove_file(temporary);
    fatal_stop(run, format("!Write failed for '%s', exiting.", name.c_str()));
  }
}

void rewrite_one_file(Run& run, std::size_t k) {
  const std::string& name = run.settings.areas_files[k].name;
  run.out() << "Rewriting '" << name << "'...\n";
  // The file keeps its name on disk, letter case included.
  const std::string on_disk = host::host_path(name);
  const std::string temporary = rewrite_temporary_name(on_disk);
  write_temporary(run, name, temporary, file_contents(run, k));

  std::string backup = name;
  replace_extension(backup, ".Old");
  bool backed_up = false;
  if (host::host_path(backup) != on_disk) {  // an areas file named *.Old has no backup of its own
    host::remove_file(backup);
    backed_up = host::rename_file(on_disk, backup);
  }
  if (!backed_up) write_log(run, format("!Can't rename areas file '%s' to '%s'\n", name.c_str(), backup.c_str()));
  if (!host::rename_file(temporary, on_disk)) {
    // Put the previous version back; the new contents stay in the temporary file.
    if (backed_up) host::rename_file(backup, on_disk);
    fatal_stop(run, format("!Can't rename '%s' to '%s', exiting.", temporary.c_str(), name.c_str()));
  }
}

}  // namespace

void rewrite_areas_files(Run& run) {
  // Without the areas files in the table there is nothing to write back, and
  // writing the empty ranges would wipe the files.
  if (!run.areas_read) return;
  for (std::size_t k = 0; k < run.settings.areas_files.size(); ++k) rewrite_one_file(run, k);
  // Logged once every file is in place, so that a failure is never reported as success.
  write_log(run, ":Control file(s) rewritten");
  run.out() << "\n";
}

void replace_extension(std::string& name, std::string_view extension) {
  std::size_t i = name.size();
  while (i > 0) {
    char c = name[i - 1];
    if (c == '.') {
      name.resize(i - 1);
      break;
    }
    if (c == '\\' || c == '/' || c == ':') break;
    --i;
  }
  name.append(extension);
}

std::string rewrite_temporary_name(std::string_view name) { return std::string(name) + ".$$$"; }

}  // namespace tagmind
