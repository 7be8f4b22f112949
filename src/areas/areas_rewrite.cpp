#include "areas/areas_rewrite.h"

#include <algorithm>

#include "areas/crashmail_areas.h"
#include "areas/node_list.h"
#include "config/control_file.h"
#include "core/log.h"

namespace tagmind {
namespace {

// The new contents of areas file k: its lines as stored (removed lines, whose
// text is empty, leave nothing behind), and for the last file the lines of the
// areas created in this run.
std::string file_contents(const Run& run, std::size_t k) {
  const AreasFileRange& file = run.areas.files().at(k);
  std::string contents;
  std::size_t end = std::min(file.end, run.areas.size());
  for (std::size_t i = file.first; i < end; ++i) append_line_as_written(run, run.areas[i], contents);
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

}  // namespace

bool rewrite_areas_files(Run& run) {
  // Without the areas files in the table there is nothing to write back, and
  // writing the empty ranges would wipe the files.
  if (!run.areas.is_loaded()) return false;
  if (run.crashmail) return rewrite_crashmail_prefs(run);
  for (std::size_t k = 0; k < run.settings.areas_files.size(); ++k) {
    const std::string& name = run.settings.areas_files[k];
    run.out() << "Rewriting '" << capitalised_path(name) << "'...\n";
    run.transaction.replace_file(name, file_contents(run, k), true, Transaction::Backup::old);
  }
  run.out() << "\n";
  return true;
}

}  // namespace tagmind
