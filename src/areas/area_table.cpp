#include "areas/area_table.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <vector>

#include "areas/node_list.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// CRC-16/ARC lookup table for the reflected polynomial 0xA001.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = make_crc_table();

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Steps over white space from pos.
std::size_t skip_white(std::string_view line, std::size_t pos) {
  while (pos < line.size() && is_white(line[pos])) ++pos;
  return pos;
}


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
    pos = skip_white(line, pos);
    if (pos == line.size()) return {};
    pos += word_at(line, pos).size();
  }
  pos = skip_white(line, pos);
  if (pos == line.size()) return {};
  return word_at(line, pos);
}

}  // namespace

std::uint16_t tag_checksum(std::string_view text) {
  std::uint16_t crc = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(to_upper_ascii(c));
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFu]);
  }
  return crc;
}

bool tags_equal(std::string_view a, std::string_view b) { return equal_ignoring_case(a, b); }

void read_areas_files(Run& run) {
  run.areas.clear();
  for (AreasFile& file : run.settings.areas_files) {
    std::optional<std::string> text;
    try {
      text = host::read_text_file(file.name);
    } catch (const std::bad_alloc&) {
      fatal_stop(run, "!Error: Unable to allocate memory for control file");
    }
    if (!text) fatal_stop(run, format("!Open failed for areas file '%s', exiting.\n", file.name.c_str()));
    file.first = run.areas.size();
    run.out() << "Reading '" << file.name << "'...\n";
    // Lines are taken whole, whatever their length, so that a long node
    // list is never split into lines of its own.
    std::vector<std::string> lines = host::split_lines(*text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (run.areas.size() >= kMaxAreaLines)
        fatal_stop(run, format("!Error: Over %d areas listed, aborting", static_cast<int>(kMaxAreaLines)));
      AreaLine area;
      area.text = std::move(lines[i]);
      for (char& c : area.text)
        if (c == '\t') c = ' ';
      // The first line of a file is its header, except for system type O.
      if (i > 0 || run.settings.systemtype == SystemType::O) {
        area.tag = std::string(find_tag(area.text, run.settings.systemtype));
        area.checksum = tag_checksum(area.tag);
      }
      run.areas.push_back(std::move(area));
    }
    file.end = run.areas.size();
  }
  run.area_index.clear();
  for (std::size_t i = 0; i < run.areas.size(); ++i)
    if (!run.areas[i].tag.empty()) run.area_index.emplace_back(run.areas[i].checksum, i);
  std::sort(run.area_index.begin(), run.area_index.end());
  run.area_index_lines = run.areas.size();
  run.areas_read = true;
}

std::optional<std::size_t> find_area(const Run& run, std::string_view tag) {
  const std::uint16_t checksum = tag_checksum(tag);
  auto is_the_area = [&](std::size_t i) {
    const AreaLine& area = run.areas[i];
    return area.checksum == checksum && !area.tag.empty() && tags_equal(area.tag, tag);
  };
  if (run.area_index_lines == run.areas.size()) {
    // Candidates come in line order, so the first line of the tag wins.
    auto it = std::lower_bound(run.area_index.begin(), run.area_index.end(), std::make_pair(checksum, std::size_t{0}));
    for (; it != run.area_index.end() && it->first == checksum; ++it)
      if (it->second < run.areas.size() && is_the_area(it->second)) return it->second;
    return std::nullopt;
  }
  // A table not read from the areas files has no index.
  for (std::size_t i = 0; i < run.areas.size(); ++i)
    if (is_the_area(i)) return i;
  return std::nullopt;
}

}  // namespace tagmind
