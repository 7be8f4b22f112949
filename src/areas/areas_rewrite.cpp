#include "areas/areas_rewrite.h"

#include <algorithm>

#include "areas/area_table.h"
#include "areas/crashmail_areas.h"
#include "core/log.h"

namespace tagmind {
namespace {

// Writes the new contents of areas file k: its lines as stored (removed
// lines, whose text is empty, leave nothing behind), and for the last file the
// lines of the areas created in this run. The text goes out a buffer at a
// time, so that a hub's areas file is never held twice.
void write_file_contents(const Run& run, std::size_t k, host::File& file) {
  constexpr std::size_t kBuffer = 1 << 16;
  const AreaTable& areas = *run.areas;
  const AreasFileRange& range = areas.files().at(k);
  std::string contents;
  contents.reserve(2 * kBuffer);
  char last = '\n';  // the last byte written; none yet counts as a line end
  auto write_out = [&] {
    if (contents.empty()) return;
    last = contents.back();
    file.write(contents);
    contents.clear();
  };
  std::size_t end = std::min(range.end, areas.size());
  for (std::size_t i = range.first; i < end; ++i) {
    areas.append_line_as_written(run.settings, i, contents);
    if (contents.size() >= kBuffer) write_out();
  }
  if (k + 1 == run.settings.areas_files.size()) {
    for (const NewAreaEntry& entry : run.new_areas) {
      if (entry.text.empty()) continue;
      // A last line without its newline must not run into the new area line.
      if ((contents.empty() ? last : contents.back()) != '\n') contents += '\n';
      contents += entry.text;
      if (contents.back() != '\n') contents += '\n';
    }
  }
  write_out();
}

}  // namespace

bool rewrite_areas_files(Run& run) {
  // Without the areas files in the table there is nothing to write back, and
  // writing the empty ranges would wipe the files.
  if (!run.areas || !run.areas->is_loaded()) return false;
  if (run.areas->crashmail() != nullptr) return rewrite_crashmail_prefs(run);
  for (std::size_t k = 0; k < run.settings.areas_files.size(); ++k) {
    const std::string& name = run.settings.areas_files[k];
    run.out() << "Rewriting '" << host::shown_path(name) << "'...\n";
    host::File file;
    // The file keeps the line ends it had: LF alone stays LF alone.
    const bool crlf = run.areas->files().at(k).line_ends == host::LineEnds::crlf;
    run.transaction.prepare_replacement(name, crlf, Transaction::Backup::old, file);
    write_file_contents(run, k, file);
    run.transaction.finish_replacement(name, file);
  }
  run.out() << "\n";
  return true;
}

}  // namespace tagmind
