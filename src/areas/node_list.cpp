#include "areas/node_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "areas/crashmail_areas.h"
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
  // An address is three 16-bit numbers without padding: the bytes compare.
  static_assert(sizeof(NodeAddress) == 6);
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

namespace {

// The words of a node list as a listing reads them: one packed address per
// word, kNoAddress for a word that names none.
std::vector<std::uint64_t> listing_words(const Run& run, std::string_view list) {
  std::vector<std::uint64_t> words;
  NodeAddress current{run.main_address().zone, run.main_address().net, 0};
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && is_list_space(list[pos])) ++pos;
    if (pos >= list.size()) break;
    std::size_t end = pos;
    while (end < list.size() && !is_list_space(list[end])) ++end;
    std::optional<NodeAddress> address = read_list_word(list.substr(pos, end - pos), current);
    words.push_back(address ? packed_address(*address) : kNoAddress);
    pos = end;
  }
  return words;
}

// Reads a list written the plain way: words "node", "net/node" or
// "zone:net/node" of unsigned numbers up to 32767, one blank before each,
// and at most a closing newline. The commands and the listings read such a
// list alike, so one reading serves both. False, with nodes in any state,
// for a list of any other form.
bool read_plain_list(const Run& run, std::string_view list, std::vector<NodeAddress>& nodes) {
  nodes.clear();
  nodes.reserve(list.size() / 6 + 1);
  const char* p = list.data();
  const char* end = p + list.size();
  if (p != end && end[-1] == '\n') --end;
  std::int16_t zone = run.main_address().zone;
  std::int16_t net = run.main_address().net;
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

std::vector<std::uint64_t> packed_addresses(const std::vector<NodeAddress>& nodes) {
  std::vector<std::uint64_t> packed;
  packed.reserve(nodes.size());
  for (const NodeAddress& a : nodes) packed.push_back(packed_address(a));
  return packed;
}

// Reads the lists of a line from its text.
void read_lists(const Run& run, AreaLine& area) {
  AreaLists& lists = area.lists;
  const std::string_view text = area.text;
  const NodeListPosition position = locate_node_list(text, run.settings.systemtype);
  lists.tag_at = position.tag;
  lists.tag_size = word_at(text, position.tag).size();
  lists.list_at = position.nodes;
  lists.storage_at = position.storage;
  const std::string_view list = text.substr(std::min(position.nodes, text.size()));
  lists.listing.clear();
  lists.listing_apart = false;
  if (!read_plain_list(run, list, lists.nodes)) {
    lists.nodes = parse_node_list(run.settings, list);
    std::vector<std::uint64_t> words = listing_words(run, list);
    if (words != packed_addresses(lists.nodes)) {
      lists.listing = std::move(words);
      lists.listing_apart = true;
    }
  }
  lists.read = true;
  lists.pending = false;
  lists.normalized = false;
}

AreaLists& lists_of(Run& run, std::size_t i) {
  AreaLine& area = run.areas.at(i);
  if (!area.lists.read) read_lists(run, area);
  return area.lists;
}

// Where the line's text is cut off for its new list: before the blank or
// '#' in front of the old list, or at the list's start when there is none (a
// list that is only the closing newline, or nothing), or when the list
// follows its tag without a blank (after a stray CR, say), so that the tag
// keeps its last character.
std::size_t cut_point(std::string_view line, std::size_t list_at) {
  list_at = std::min(list_at, line.size());
  if (line.size() - list_at > 1 && list_at > 0) {
    char before = line[list_at - 1];
    if (before == ' ' || before == '\t' || before == '#') return list_at - 1;
  }
  return list_at;
}

// Whether the line's edits can wait for the rewrite: a list written after
// the words before its cut must be found right there again, empty or not,
// with the tag and storage field where they were. Where it is not (stray
// control characters before the list), every edit writes the line at once
// and reads its lists back from the new text.
LineWriting line_writing(const Run& run, const AreaLine& area) {
  const AreaLists& lists = area.lists;
  const std::size_t cut = cut_point(area.text, lists.list_at);
  std::string probe = area.text.substr(0, cut);
  const std::size_t prefix = probe.size();
  probe += "\n";
  const NodeListPosition empty = locate_node_list(probe, run.settings.systemtype);
  probe.insert(prefix, " 1");
  const NodeListPosition listed = locate_node_list(probe, run.settings.systemtype);
  const bool same_place = empty.nodes == cut && listed.nodes == cut + 1 && empty.tag == lists.tag_at &&
                          listed.tag == lists.tag_at && empty.storage == lists.storage_at &&
                          listed.storage == lists.storage_at;
  return same_place ? LineWriting::at_rewrite : LineWriting::at_once;
}

// The listing index learns, or forgets, every address line i's listing
// reads.
void index_listing(Run& run, std::size_t i) {
  if (!run.areas.has_listing_index()) return;
  run.areas[i].lists.for_each_listed([&](std::uint64_t word) { run.areas.add_to_listing_index(word, i); });
}
void unindex_listing(Run& run, std::size_t i) {
  if (!run.areas.has_listing_index()) return;
  run.areas[i].lists.for_each_listed([&](std::uint64_t word) { run.areas.remove_from_listing_index(word, i); });
}

// The list after an edit, as writing it and reading it back gives it: with
// `sortnodes` in order after the feed, without the removed entries (0:0/0)
// and the entries without a net, which are never written.
void normalize(const Run& run, std::vector<NodeAddress>& nodes) {
  if (run.settings.sortnodes) sort_node_list(nodes);
  std::erase_if(nodes, [](const NodeAddress& a) { return a.net < 1; });
}

// Writes the list of line i at once, as one edit: the text is cut before
// its list, the list (sorted with `sortnodes`) is written after it in the
// configured form, and the lists are those the new text reads back to.
void write_line_at_once(Run& run, std::size_t i, std::vector<NodeAddress> nodes) {
  AreaLine& area = run.areas.at(i);
  unindex_listing(run, i);
  std::string line = area.text;
  const std::size_t cut = cut_point(line, area.lists.list_at);
  line.resize(cut);
  if (run.settings.sortnodes) sort_node_list(nodes);
  try {
    format_node_list(run.settings, line, nodes);
  } catch (const std::bad_alloc&) {
    fatal_stop(run, "!Error: Can't reallocate memory");
  }
  area.text = std::move(line);
  // The list just written holds the entries with a net, in table order.
  // Where the line's list is found where it was written, that is what a
  // listing reads back from the line, and what parse_node_list reads back
  // unless a number has a sign; otherwise the new text is read.
  std::vector<NodeAddress> written;
  written.reserve(nodes.size());
  bool unsigned_numbers = true;
  for (const NodeAddress& a : nodes) {
    if (a.net < 1) continue;
    written.push_back(a);
    if (a.zone < 0 || a.node < 0) unsigned_numbers = false;
  }
  const NodeListPosition found = locate_node_list(area.text, run.settings.systemtype);
  const bool found_where_written = written.empty() ? found.nodes >= cut : found.nodes == cut + 1;
  read_lists(run, area);
  if (found_where_written) {
    AreaLists& lists = area.lists;
    if (unsigned_numbers) {
      lists.nodes = std::move(written);
      lists.listing.clear();
      lists.listing_apart = false;
    } else {
      lists.listing = packed_addresses(written);
      lists.listing_apart = lists.listing != packed_addresses(lists.nodes);
      if (!lists.listing_apart) lists.listing.clear();
    }
  }
  index_listing(run, i);
}

// Prepares line i for an edit of its list, and tells whether the edit can
// wait for the rewrite. A line whose edits must be written at once gets
// its waiting edits written first.
bool edit_waits(Run& run, std::size_t i, const NodeAddress* added) {
  AreaLine& area = run.areas.at(i);
  AreaLists& lists = lists_of(run, i);
  if (lists.writing == LineWriting::unknown) lists.writing = line_writing(run, area);
  // A number with a sign does not read back as it was written.
  const bool reads_back = added == nullptr || (added->zone >= 0 && added->node >= 0);
  if (lists.writing == LineWriting::at_rewrite && reads_back) {
    if (!lists.pending) {
      lists.pending = true;
      lists.cut = cut_point(area.text, lists.list_at);
    }
    return true;
  }
  if (lists.pending) {
    std::string line;
    append_line_as_written(run, area, line);
    area.text = std::move(line);
    lists.pending = false;
    lists.list_at = lists.nodes.empty() ? lists.cut : lists.cut + 1;
  }
  return false;
}

// After an edit that waits: the list is what writing and reading it back
// would give, and the listing reads the same addresses. The listing index
// follows: the first edit of a line may change what a listing reads beyond
// the edited address (the words a listing read apart, the entries without a
// net); a later edit only that.
void settle_waiting_edit(Run& run, std::size_t i, const NodeAddress& edited) {
  AreaLists& lists = run.areas.at(i).lists;
  const bool indexed = run.areas.has_listing_index();
  if (!lists.normalized) {
    std::vector<std::uint64_t> dropped;  // addresses the normalized list may have lost
    if (indexed && lists.listing_apart) {
      unindex_listing(run, i);
    } else if (indexed) {
      for (const NodeAddress& a : lists.nodes)
        if (a.net < 1) dropped.push_back(packed_address(a));
    }
    const bool was_apart = lists.listing_apart;
    normalize(run, lists.nodes);
    lists.normalized = true;
    lists.listing.clear();
    lists.listing_apart = false;
    if (was_apart) index_listing(run, i);
    for (std::uint64_t address : dropped)
      if (std::none_of(lists.nodes.begin(), lists.nodes.end(),
                       [&](const NodeAddress& a) { return packed_address(a) == address; }))
        run.areas.remove_from_listing_index(address, i);
  }
  if (!indexed) return;
  if (find_node_in_list(lists.nodes, edited)) {
    run.areas.add_to_listing_index(packed_address(edited), i);
  } else {
    run.areas.remove_from_listing_index(packed_address(edited), i);
  }
}

}  // namespace

const AreaLists& area_lists(Run& run, std::size_t i) { return lists_of(run, i); }

std::string_view tag_on_line(Run& run, std::size_t i) {
  const AreaLists& lists = lists_of(run, i);
  return std::string_view(run.areas[i].text).substr(lists.tag_at, lists.tag_size);
}

void add_area_node(Run& run, std::size_t i, const NodeAddress& node) {
  if (!edit_waits(run, i, &node)) {
    std::vector<NodeAddress> nodes = run.areas[i].lists.nodes;
    nodes.push_back(node);
    write_line_at_once(run, i, std::move(nodes));
    return;
  }
  AreaLists& lists = run.areas[i].lists;
  std::vector<NodeAddress>& nodes = lists.nodes;
  if (lists.normalized) {
    // The list is in its written form already: the node goes where writing
    // it and reading it back would put it.
    if (node.net >= 1) {
      auto at = nodes.end();
      if (run.settings.sortnodes && nodes.size() >= 2) at = std::upper_bound(nodes.begin() + 1, nodes.end(), node);
      nodes.insert(at, node);
    }
  } else {
    nodes.push_back(node);
  }
  settle_waiting_edit(run, i, node);
}

void remove_area_node(Run& run, std::size_t i, std::size_t index) {
  const NodeAddress node = lists_of(run, i).nodes.at(index);
  if (!edit_waits(run, i, nullptr)) {
    std::vector<NodeAddress> nodes = run.areas[i].lists.nodes;
    nodes[index] = NodeAddress{};
    write_line_at_once(run, i, std::move(nodes));
    return;
  }
  AreaLists& lists = run.areas[i].lists;
  if (lists.normalized) {
    // Entries after the feed stay in order; the removed feed's place goes
    // to the entry after it, as writing and reading back would have it.
    lists.nodes.erase(lists.nodes.begin() + static_cast<std::ptrdiff_t>(index));
  } else {
    lists.nodes[index] = NodeAddress{};
  }
  settle_waiting_edit(run, i, node);
}

bool listed_first(Run& run, std::size_t i, const NodeAddress& node) {
  // crashmail names its feed with '%', wherever the word stands.
  if (run.crashmail) return is_crashmail_feed(run, i, node);
  const AreaLists& lists = lists_of(run, i);
  if (lists.listing_apart) return !lists.listing.empty() && lists.listing.front() == packed_address(node);
  return !lists.nodes.empty() && lists.nodes.front() == node;
}

std::vector<std::size_t> lines_listing(Run& run, const NodeAddress& node) {
  if (!run.areas.has_listing_index()) {
    run.areas.start_listing_index();
    for (std::size_t i = 0; i < run.areas.size(); ++i) {
      if (!run.areas[i].describes_area()) continue;
      lists_of(run, i);
      index_listing(run, i);
    }
  }
  std::vector<std::size_t> lines;
  run.areas.for_each_line_listing(packed_address(node), [&](std::size_t i) { lines.push_back(i); });
  return lines;
}

void append_line_as_written(const Run& run, const AreaLine& area, std::string& to) {
  if (!area.lists.pending) {
    to += area.text;
    return;
  }
  to.append(area.text, 0, area.lists.cut);
  format_node_list(run.settings, to, area.lists.nodes);
}

void write_pending_edits(Run& run) {
  for (AreaLine& area : run.areas) {
    if (!area.lists.pending) continue;
    std::string line;
    append_line_as_written(run, area, line);
    area.text = std::move(line);
    area.lists.pending = false;
    area.lists.list_at = area.lists.nodes.empty() ? area.lists.cut : area.lists.cut + 1;
  }
}

}  // namespace tagmind
