#include "areas/node_list.h"

#include <algorithm>
#include <new>
#include <optional>

#include "config/node_address.h"
#include "core/fatal.h"
#include "platform/ascii.h"

namespace tagmind {
namespace {

std::size_t skip_word(std::string_view line, std::size_t pos) {
  while (pos < line.size() && !is_space(line[pos])) ++pos;
  return pos;
}

// Steps over the word at pos and the blanks after it.
std::size_t next_word(std::string_view line, std::size_t pos) { return skip_blanks_from(line, skip_word(line, pos)); }

// The separators of the words of a node list as a listing reads it: space,
// tab, line feed and carriage return.
bool is_list_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An optionally signed decimal number at pos, as "%d" reads it (a listed
// word holds no blank for "%d" to skip). The value wraps to 16 bits, as the
// address fields do.
std::optional<std::int16_t> read_number(std::string_view word, std::size_t& pos) {
  return read_int16(word, pos, Int16Range::wrap);
}

// Reads one word of a node list as an address: "zone:net/node", else
// "net/node" in the current zone, else a node in the current zone and net.
// The word's zone and net become the current ones. A word without a number
// names no address.
std::optional<NodeAddress> read_list_word(std::string_view word, NodeAddress& current) {
  std::size_t pos = 0;
  std::optional<std::int16_t> first = read_number(word, pos);
  if (!first) return std::nullopt;
  if (pos < word.size() && word[pos] == ':') {
    std::size_t p = pos + 1;
    std::optional<std::int16_t> net = read_number(word, p);
    if (net && p < word.size() && word[p] == '/') {
      ++p;
      if (std::optional<std::int16_t> node = read_number(word, p)) {
        current.zone = *first;
        current.net = *net;
        return NodeAddress{*first, *net, *node};
      }
    }
  } else if (pos < word.size() && word[pos] == '/') {
    std::size_t p = pos + 1;
    if (std::optional<std::int16_t> node = read_number(word, p)) {
      current.net = *first;
      return NodeAddress{current.zone, *first, *node};
    }
  }
  return NodeAddress{current.zone, current.net, *first};
}

}  // namespace

NodeListPosition locate_node_list(std::string_view line, SystemType type) {
  NodeListPosition at;
  std::size_t pos = skip_blanks_from(line, 0);
  switch (type) {
    case SystemType::O:
      pos = next_word(line, pos);
      at.storage = pos;
      at.tag = next_word(line, pos);
      break;
    case SystemType::Q:
      at.tag = next_word(line, pos);
      break;
    case SystemType::C:
    case SystemType::QM:
    case SystemType::Text:
      if (pos < line.size() && line[pos] == '#') pos = skip_blanks_from(line, pos + 1);
      at.storage = pos;
      at.tag = next_word(line, pos);
      break;
  }
  pos = next_word(line, at.tag);
  if (pos < line.size() && line[pos] == '#') pos = skip_blanks_from(line, pos + 1);
  at.nodes = pos;
  return at;
}

std::string_view word_at(std::string_view line, std::size_t pos) {
  if (pos >= line.size()) return {};
  return line.substr(pos, skip_word(line, pos) - pos);
}

std::optional<std::size_t> find_node_in_list(const std::vector<NodeAddress>& nodes, const NodeAddress& address) {
  for (std::size_t i = nodes.size(); i > 0; --i)
    if (nodes[i - 1] == address) return i - 1;
  return std::nullopt;
}

void add_node_to_list(std::vector<NodeAddress>& nodes, const NodeAddress& address) { nodes.push_back(address); }

void remove_node_from_list(std::vector<NodeAddress>& nodes, std::size_t index) {
  if (index < nodes.size()) nodes[index] = NodeAddress{};
}

void sort_node_list(std::vector<NodeAddress>& nodes) {
  if (nodes.size() < 3) return;
  // The feed (entry 0) keeps its place; removed entries (0:0/0) sort before
  // every real address and are never written.
  std::sort(nodes.begin() + 1, nodes.end());
}

void rewrite_area_line(Run& run, std::size_t line_index, std::string working_line, std::size_t node_list_start,
                       std::vector<NodeAddress> nodes) {
  node_list_start = std::min(node_list_start, working_line.size());
  // Cut off the old list together with the blank or '#' before it; a list
  // that is only the closing newline (or nothing) is cut at its start. A
  // list that follows its tag without a blank (after a stray CR, say) is cut
  // at its start too, so that the tag keeps its last character.
  std::size_t cut = node_list_start;
  if (working_line.size() - node_list_start > 1 && node_list_start > 0) {
    char before = working_line[node_list_start - 1];
    if (before == ' ' || before == '\t' || before == '#') cut = node_list_start - 1;
  }
  working_line.resize(cut);
  if (run.settings.sortnodes) sort_node_list(nodes);
  try {
    format_node_list(run.settings, working_line, nodes);
  } catch (const std::bad_alloc&) {
    fatal_stop(run, "!Error: Can't reallocate memory");
  }
  AreaLine& area = run.areas.at(line_index);
  area.text = std::move(working_line);
  // The list just written holds the entries with a net, in table order.
  // Where the line's list is found where it was written (on a line with
  // stray control characters before it, it may not be), that is what a
  // listing reads back from the line, and what parse_node_list reads back
  // unless a number has a sign.
  area.listed.clear();
  area.nodes.clear();
  area.listed.reserve(nodes.size());
  area.nodes.reserve(nodes.size());
  bool unsigned_numbers = true;
  for (const NodeAddress& a : nodes) {
    if (a.net < 1) continue;
    area.listed.push_back(packed_address(a));
    area.nodes.push_back(a);
    if (a.zone < 0 || a.node < 0) unsigned_numbers = false;
  }
  const NodeListPosition found = locate_node_list(area.text, run.settings.systemtype);
  const bool found_where_written = area.listed.empty() ? found.nodes >= cut : found.nodes == cut + 1;
  area.filter_listed();
  area.listed_tag = found.tag;
  area.listed_valid = found_where_written;
  area.nodes_valid = found_where_written && unsigned_numbers;
}

std::vector<NodeAddress> load_area_nodes(const Run& run, std::size_t line_index, std::size_t node_list_start) {
  const AreaLine& area = run.areas.at(line_index);
  if (area.nodes_valid) return area.nodes;
  std::string_view text = area.text;
  return parse_node_list(run.settings, text.substr(std::min(node_list_start, text.size())));
}

// Each text of a line is read once: a run lists every request's areas, and
// reading all lists again for each request cost more than half of a large EC
// run.
const std::vector<std::uint64_t>& listed_addresses(const Run& run, AreaLine& area) {
  if (area.listed_valid) return area.listed;
  std::string_view line = area.text;
  NodeListPosition position = locate_node_list(line, run.settings.systemtype);
  std::string_view list = line.substr(std::min(position.nodes, line.size()));
  NodeAddress current{run.main_address().zone, run.main_address().net, 0};
  area.listed_tag = position.tag;
  area.listed.clear();
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && is_list_space(list[pos])) ++pos;
    if (pos >= list.size()) break;
    std::size_t end = pos;
    while (end < list.size() && !is_list_space(list[end])) ++end;
    std::optional<NodeAddress> address = read_list_word(list.substr(pos, end - pos), current);
    area.listed.push_back(address ? packed_address(*address) : kNoAddress);
    pos = end;
  }
  area.filter_listed();
  area.listed_valid = true;
  return area.listed;
}

}  // namespace tagmind
