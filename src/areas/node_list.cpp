#include "areas/node_list.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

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
// "net/node" in the current zone, else a node in the current zone and net;
// with ListPoints::read ".point" right after the node is the address's
// point. The word's zone and net become the current ones. A word without a
// number names no address.
std::optional<NodeAddress> read_list_word(std::string_view word, NodeAddress& current, ListPoints points) {
  std::size_t pos = 0;
  std::optional<std::int16_t> first = read_number(word, pos);
  if (!first) return std::nullopt;
  NodeAddress address{current.zone, current.net, *first};
  if (pos < word.size() && word[pos] == ':') {
    std::size_t p = pos + 1;
    std::optional<std::int16_t> net = read_number(word, p);
    if (net && p < word.size() && word[p] == '/') {
      ++p;
      if (std::optional<std::int16_t> node = read_number(word, p)) {
        current.zone = *first;
        current.net = *net;
        address = NodeAddress{*first, *net, *node};
        pos = p;
      }
    }
  } else if (pos < word.size() && word[pos] == '/') {
    std::size_t p = pos + 1;
    if (std::optional<std::int16_t> node = read_number(word, p)) {
      current.net = *first;
      address = NodeAddress{current.zone, *first, *node};
      pos = p;
    }
  }
  if (points == ListPoints::read && pos < word.size() && word[pos] == '.') {
    // Digits alone, as parse_node_list reads a point: no point is negative.
    ++pos;
    if (std::optional<std::int16_t> point = read_int16(word, pos, Int16Range::reject, Sign::none))
      address.point = *point;
  }
  return address;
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
  // An address is four 16-bit numbers without padding: the bytes compare.
  static_assert(sizeof(NodeAddress) == 8);
  for (std::size_t i = nodes.size(); i > 0; --i)
    if (std::memcmp(&nodes[i - 1], &address, sizeof(NodeAddress)) == 0) return i - 1;
  return std::nullopt;
}

void sort_node_list(std::vector<NodeAddress>& nodes) {
  if (nodes.size() < 3) return;
  // The feed (entry 0) keeps its place; removed entries (0:0/0) sort before
  // every real address and are never written.
  std::sort(nodes.begin() + 1, nodes.end());
}

std::vector<std::uint64_t> listing_words(const Settings& settings, std::string_view list, ListPoints points) {
  std::vector<std::uint64_t> words;
  NodeAddress current{settings.main_address().zone, settings.main_address().net, 0};
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && is_list_space(list[pos])) ++pos;
    if (pos >= list.size()) break;
    std::size_t end = pos;
    while (end < list.size() && !is_list_space(list[end])) ++end;
    std::optional<NodeAddress> address = read_list_word(list.substr(pos, end - pos), current, points);
    words.push_back(address ? packed_address(*address) : kNoAddress);
    pos = end;
  }
  return words;
}

bool read_plain_list(const Settings& settings, std::string_view list, std::vector<NodeAddress>& nodes) {
  nodes.clear();
  nodes.reserve(list.size() / 6 + 1);
  const char* p = list.data();
  const char* end = p + list.size();
  if (p != end && end[-1] == '\n') --end;
  std::int16_t zone = settings.main_address().zone;
  std::int16_t net = settings.main_address().net;
  // An unsigned number of at most five digits and 32767; -1 for none.
  auto number = [&]() -> int {
    const char* const start = p;
    unsigned value = 0;
    for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - '0') < 10; ++p) value = value * 10 + digit;
    return p == start || p - start > 5 || value > 32767 ? -1 : static_cast<int>(value);
  };
  while (p != end) {
    const int first = number();
    if (first < 0) return false;
    if (p != end && *p == ':') {
      ++p;
      const int new_net = number();
      if (new_net < 0 || p == end || *p != '/') return false;
      ++p;
      const int node = number();
      if (node < 0) return false;
      zone = static_cast<std::int16_t>(first);
      net = static_cast<std::int16_t>(new_net);
      nodes.push_back(NodeAddress{zone, net, static_cast<std::int16_t>(node)});
    } else if (p != end && *p == '/') {
      ++p;
      const int node = number();
      if (node < 0) return false;
      net = static_cast<std::int16_t>(first);
      nodes.push_back(NodeAddress{zone, net, static_cast<std::int16_t>(node)});
    } else {
      nodes.push_back(NodeAddress{zone, net, static_cast<std::int16_t>(first)});
    }
    if (p == end) break;
    if (*p != ' ' || p + 1 == end || p[1] == ' ') return false;
    ++p;
  }
  return true;
}

std::size_t cut_point(std::string_view line, std::size_t list_at) {
  list_at = std::min(list_at, line.size());
  if (line.size() - list_at > 1 && list_at > 0) {
    char before = line[list_at - 1];
    if (before == ' ' || before == '\t' || before == '#') return list_at - 1;
  }
  return list_at;
}

bool list_found_where_written(std::string_view line, const NodeListPosition& at, SystemType type) {
  const std::size_t cut = cut_point(line, at.nodes);
  std::string probe(line.substr(0, cut));
  probe += "\n";
  const NodeListPosition empty = locate_node_list(probe, type);
  probe.insert(cut, " 1");
  const NodeListPosition listed = locate_node_list(probe, type);
  return empty.nodes == cut && listed.nodes == cut + 1 && empty.tag == at.tag && listed.tag == at.tag &&
         empty.storage == at.storage && listed.storage == at.storage;
}

}  // namespace tagmind
