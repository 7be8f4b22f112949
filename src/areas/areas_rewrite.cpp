#include "areas/areas_rewrite.h"

#include <algorithm>

#include "config/control_file.h"
#include "core/fatal.h"
#include "core/log.h"
#include "platform/file_replacement.h"

namespace tagmind {
namespace {

// The new contents of areas file k: its lines as stored (removed lines, whose
// text is empty, leave nothing behind), and for the last file the lines of the
// areas created in this run.
std::string file_contents(const Run& run, std::size_t k) {
  const AreasFileRange& file = run.areas.files().at(k);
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

void rewrite_one_file(Run& run, std::size_t k) {
  const std::string& name = run.settings.areas_files[k];
  const std::string shown = capitalised_path(name);  // how console and log texts name it
  run.out() << "Rewriting '" << shown << "'...\n";
  FileReplacement r = replace_text_file(name, file_contents(run, k));
  // A file that could not be written whole stays as it was.
  if (r.status == FileReplacement::Status::cannot_create)
    fatal_stop(run, format("!Open failed for '%s', exiting.\n", shown.c_str()));
  if (r.status == FileReplacement::Status::write_failed)
    fatal_stop(run, format("!Write failed for '%s', exiting.", shown.c_str()));
  if (!r.backed_up)
    write_log(run,
              format("!Can't rename areas file '%s' to '%s'\n", shown.c_str(), capitalised_path(r.backup).c_str()));
  // The previous version is back in place; the new contents wait in the temporary file.
  if (r.status == FileReplacement::Status::cannot_move)
    fatal_stop(run, format("!Can't rename '%s' to '%s', exiting.", r.temporary.c_str(), shown.c_str()));
}

}  // namespace

void rewrite_areas_files(Run& run) {
  // Without the areas files in the table there is nothing to write back, and
  // writing the empty ranges would wipe the files.
  if (!run.areas.is_loaded()) return;
  for (std::size_t k = 0; k < run.settings.areas_files.size(); ++k) rewrite_one_file(run, k);
  // Logged once every file is in place, so that a failure is never reported as success.
  write_log(run, ":Control file(s) rewritten");
  run.out() << "\n";
}

}  // namespace tagmind
