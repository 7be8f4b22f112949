#include "areas/areas_file.h"

#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "areas/crashmail_areas.h"
#include "areas/node_list.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/tag_checksum.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// The tag of an area line, or an empty view for a line that describes no
// area: blank lines and lines whose first non-blank character is ';', '%'
// or '-' are comments; the tag is the word after the storage field (C, Q,
// QM) or the second word after it (O, whose first word is the area number).
std::string_view find_tag(std::string_view line, SystemType type) {
  std::size_t pos = 0;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos == line.size()) return {};
  char first = line[pos];
  if (first == '\n' || first == '\r' || first == ';' || first == '%' || first == '-') return {};
  if (first == '#') {
    ++pos;
    while (pos < line.size() && line[pos] == ' ') ++pos;
  }
  std::size_t space = line.find(' ', pos);
  if (space == std::string_view::npos) return {};
  pos = space;
  if (type == SystemType::O) {
    pos = skip_space_from(line, pos);
    if (pos == line.size()) return {};
    pos += word_at(line, pos).size();
  }
  pos = skip_space_from(line, pos);
  if (pos == line.size()) return {};
  return word_at(line, pos);
}

}  // namespace

std::vector<AreaLine> area_lines(std::string_view text, SystemType type) {
  // Lines are taken whole, whatever their length, so that a long node list
  // is never split into lines of its own.
  std::vector<std::string> file_lines = host::split_lines(text);
  std::vector<AreaLine> lines(file_lines.size());
  for (std::size_t i = 0; i < file_lines.size(); ++i) {
    AreaLine& area = lines[i];
    area.text = std::move(file_lines[i]);
    for (char& c : area.text)
      if (c == '\t') c = ' ';
    // The first line of a file is its header, except for system type O.
    if (i > 0 || type == SystemType::O) {
      area.tag = std::string(find_tag(area.text, type));
      area.checksum = tag_checksum(area.tag);
    }
  }
  return lines;
}

std::string_view area_line_tag(std::string_view line, SystemType type) { return find_tag(line, type); }

void read_areas_files(Run& run) {
  if (!run.settings.crashmail_prefs.empty()) {
    read_crashmail_areas(run);
    return;
  }
  std::vector<AreaLine> lines;
  std::vector<AreasFileRange> files;
  for (const std::string& name : run.settings.areas_files) {
    std::optional<std::string> text;
    host::FileIdentity identity;
    AreasFileRange range;
    host::Outcome failure;
    try {
      text = host::read_text_file(name, &identity, &range.line_ends, &failure);
    } catch (const std::bad_alloc&) {
      fatal_stop(run, "!Error: Unable to allocate memory for control file");
    }
    const std::string shown = host::shown_path(name);
    if (!text)
      fatal_stop(run, format("!Open failed for areas file '%s'%s, exiting.\n", shown.c_str(), failure.because().c_str()));
    // The commit replaces the file only while it is still what was read here.
    run.transaction.expect_unchanged(name, identity);
    range.first = lines.size();
    run.out() << "Reading '" << shown << "'...\n";
    std::vector<AreaLine> file_lines = area_lines(*text, run.settings.systemtype);
    if (lines.empty()) {
      lines = std::move(file_lines);
    } else {
      lines.reserve(lines.size() + file_lines.size());
      std::move(file_lines.begin(), file_lines.end(), std::back_inserter(lines));
    }
    range.end = lines.size();
    files.push_back(range);
  }
  run.areas = make_owned<AreaTable>();
  run.areas->load(std::move(lines), std::move(files));
}

}  // namespace tagmind
