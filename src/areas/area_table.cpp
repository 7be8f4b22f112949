#include "areas/area_table.h"

#include <algorithm>

#include "areas/crashmail_areas.h"
#include "areas/node_list.h"
#include "config/node_address.h"
#include "core/tag_checksum.h"

namespace tagmind {
namespace {

std::vector<std::uint64_t> packed_addresses(const std::vector<NodeAddress>& nodes) {
  std::vector<std::uint64_t> packed;
  packed.reserve(nodes.size());
  for (const NodeAddress& a : nodes) packed.push_back(packed_address(a));
  return packed;
}

// Reads the lists of a line from its text; the state is left to the caller.
void read_lists(const Settings& settings, std::string_view text, ListPoints points, LineLists& lists) {
  const NodeListPosition position = locate_node_list(text, settings.systemtype);
  lists.tag_at = position.tag;
  lists.tag_size = word_at(text, position.tag).size();
  lists.list_at = position.nodes;
  lists.storage_at = position.storage;
  const std::string_view list = text.substr(std::min(position.nodes, text.size()));
  lists.listing.clear();
  if (!read_plain_list(settings, list, lists.nodes)) {
    lists.nodes = parse_node_list(settings, list, points);
    std::vector<std::uint64_t> words = listing_words(settings, list, points);
    if (words != packed_addresses(lists.nodes)) lists.listing = std::move(words);
  }
}

// The list after an edit, as writing it and reading it back gives it: with
// `sortnodes` in order after the feed, without the removed entries (0:0/0)
// and the entries without a net, which are never written.
void normalize(const Settings& settings, std::vector<NodeAddress>& nodes) {
  if (settings.sortnodes) sort_node_list(nodes);
  std::erase_if(nodes, [](const NodeAddress& a) { return a.net < 1; });
}

}  // namespace

// --- Filling the table.

void AreaTable::load(std::vector<AreaLine> lines, std::vector<AreasFileRange> files) {
  *this = AreaTable();
  lines_ = std::move(lines);
  lists_.assign(lines_.size(), LineLists());
  files_ = std::move(files);
  chain_first_.assign(65536, kNoLine);
  chain_next_.assign(lines_.size(), kNoLine);
  // From the last line to the first, each in front of its chain: every
  // chain comes out in line order.
  for (std::size_t i = lines_.size(); i-- > 0;) {
    const AreaLine& line = lines_[i];
    if (line.tag.empty()) continue;
    chain_next_[i] = chain_first_[line.checksum];
    chain_first_[line.checksum] = static_cast<std::uint32_t>(i);
  }
  loaded_ = true;
}

void AreaTable::load(std::vector<AreaLine> lines, CrashmailDatabase database) {
  const std::size_t count = lines.size();
  load(std::move(lines), {AreasFileRange{0, count}});
  crashmail_ = std::move(database);
}

void AreaTable::push_back(AreaLine line) {
  lines_.push_back(std::move(line));
  lists_.emplace_back();
  index_tag(lines_.size() - 1);
  if (listing_index_built_) {
    // A new line is read when a listing first asks for it: the index is
    // started again then.
    listing_ids_.clear();
    listing_bits_.clear();
    listing_index_built_ = false;
  }
}

void AreaTable::index_tag(std::size_t i) {
  if (chain_first_.empty()) chain_first_.assign(65536, kNoLine);
  chain_next_.resize(lines_.size(), kNoLine);
  const AreaLine& line = lines_[i];
  if (line.tag.empty()) return;
  // Appended at the end of its chain, which stays in line order.
  std::uint32_t* link = &chain_first_[line.checksum];
  while (*link != kNoLine) link = &chain_next_[*link];
  *link = static_cast<std::uint32_t>(i);
}

// --- Finding an area.

std::optional<std::size_t> AreaTable::find_area(std::string_view tag) const {
  return find_area(tag, tag_checksum(tag));
}

std::optional<std::size_t> AreaTable::find_area(std::string_view tag, std::uint16_t checksum) const {
  if (chain_first_.empty()) return std::nullopt;
  for (std::uint32_t i = chain_first_[checksum]; i != kNoLine; i = chain_next_[i]) {
    const AreaLine& area = lines_[i];
    if (area.checksum == checksum && !area.tag.empty() && tags_equal(area.tag, tag)) return i;
  }
  return std::nullopt;
}

// --- Node lists.

void AreaTable::read_list(const Settings& settings, std::size_t i) {
  LineLists& lists = lists_[i];
  read_lists(settings, lines_[i].text, link_points(settings), lists);
  lists.state = ListState::read;
}

// Prepares line i for an edit of its list, and tells whether the edit can
// wait for the rewrite: where a list written after the words before its cut
// is found right there again (list_found_where_written), and the edit adds
// no address with a sign, which would not read back as it was written. A
// waiting line whose edit must be written at once gets its waiting edits
// written first.
bool AreaTable::edit_waits(const Settings& settings, std::size_t i, const NodeAddress* added) {
  AreaLine& area = lines_.at(i);
  LineLists& lists = lists_of(settings, i);
  const bool reads_back = added == nullptr || (added->zone >= 0 && added->node >= 0);
  if (lists.state == ListState::read) {
    const NodeListPosition position{lists.storage_at, lists.tag_at, lists.list_at};
    if (!list_found_where_written(area.text, position, settings.systemtype)) {
      lists.state = ListState::at_once;
    } else if (reads_back) {
      lists.state = ListState::waiting;
      lists.cut = cut_point(area.text, lists.list_at);
      return true;
    }
    return false;
  }
  if (lists.state != ListState::waiting) return false;
  if (reads_back) return true;
  std::string line;
  append_line_as_written(settings, i, line);
  area.text = std::move(line);
  lists.list_at = lists.nodes.empty() ? lists.cut : lists.cut + 1;
  lists.state = ListState::read;
  return false;
}

// Writes the list of line i at once, as one edit: the text is cut before
// its list, the list (sorted with `sortnodes`) is written after it in the
// configured form, and the lists are those the new text reads back to. The
// line keeps its state (read or at_once).
void AreaTable::write_line_at_once(const Settings& settings, std::size_t i, std::vector<NodeAddress> nodes) {
  AreaLine& area = lines_.at(i);
  LineLists& lists = lists_[i];
  const ListState state = lists.state;
  unindex_listing(i);
  std::string line = area.text;
  const std::size_t cut = cut_point(line, lists.list_at);
  line.resize(cut);
  if (settings.sortnodes) sort_node_list(nodes);
  format_node_list(settings, line, nodes);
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
  const NodeListPosition found = locate_node_list(area.text, settings.systemtype);
  const bool found_where_written = written.empty() ? found.nodes >= cut : found.nodes == cut + 1;
  read_lists(settings, area.text, link_points(settings), lists);
  lists.state = state;
  if (found_where_written) {
    if (unsigned_numbers) {
      lists.nodes = std::move(written);
      lists.listing.clear();
    } else {
      lists.listing = packed_addresses(written);
      if (lists.listing == packed_addresses(lists.nodes)) lists.listing.clear();
    }
  }
  index_listing(i);
}

// After an edit that waits: the list is what writing and reading it back
// would give, and the listing reads the same addresses. The listing index
// follows: the first edit of a line (first) may change what a listing reads
// beyond the edited address (the words a listing read apart, the entries
// without a net); a later edit only that.
void AreaTable::settle_waiting_edit(const Settings& settings, std::size_t i, const NodeAddress& edited, bool first) {
  LineLists& lists = lists_.at(i);
  const bool indexed = listing_index_built_;
  if (first) {
    std::vector<std::uint64_t> dropped;  // addresses the normalized list may have lost
    const bool was_apart = lists.listing_apart();
    if (indexed && was_apart) {
      unindex_listing(i);
    } else if (indexed) {
      for (const NodeAddress& a : lists.nodes)
        if (a.net < 1) dropped.push_back(packed_address(a));
    }
    normalize(settings, lists.nodes);
    lists.listing.clear();
    if (was_apart) index_listing(i);
    for (std::uint64_t address : dropped)
      if (std::none_of(lists.nodes.begin(), lists.nodes.end(),
                       [&](const NodeAddress& a) { return packed_address(a) == address; }))
        remove_from_listing_index(address, i);
  }
  if (!indexed) return;
  if (find_node_in_list(lists.nodes, edited)) {
    add_to_listing_index(packed_address(edited), i);
  } else {
    remove_from_listing_index(packed_address(edited), i);
  }
}

void AreaTable::add_node_to_list(const Settings& settings, std::size_t i, const NodeAddress& node) {
  const bool was_waiting = lists_of(settings, i).state == ListState::waiting;
  if (!edit_waits(settings, i, &node)) {
    std::vector<NodeAddress> nodes = lists_[i].nodes;
    nodes.push_back(node);
    write_line_at_once(settings, i, std::move(nodes));
    return;
  }
  std::vector<NodeAddress>& nodes = lists_[i].nodes;
  if (was_waiting) {
    // The list is in its written form already: the node goes where writing
    // it and reading it back would put it.
    if (node.net >= 1) {
      auto at = nodes.end();
      if (settings.sortnodes && nodes.size() >= 2) at = std::upper_bound(nodes.begin() + 1, nodes.end(), node);
      nodes.insert(at, node);
    }
  } else {
    nodes.push_back(node);
  }
  settle_waiting_edit(settings, i, node, !was_waiting);
}

void AreaTable::remove_node_from_list(const Settings& settings, std::size_t i, std::size_t index) {
  const NodeAddress node = lists_of(settings, i).nodes.at(index);
  const bool was_waiting = lists_[i].state == ListState::waiting;
  if (!edit_waits(settings, i, nullptr)) {
    std::vector<NodeAddress> nodes = lists_[i].nodes;
    nodes[index] = NodeAddress{};
    write_line_at_once(settings, i, std::move(nodes));
    return;
  }
  LineLists& lists = lists_[i];
  if (was_waiting) {
    // Entries after the feed stay in order; the removed feed's place goes
    // to the entry after it, as writing and reading back would have it.
    lists.nodes.erase(lists.nodes.begin() + static_cast<std::ptrdiff_t>(index));
  } else {
    lists.nodes[index] = NodeAddress{};
  }
  settle_waiting_edit(settings, i, node, !was_waiting);
}

void AreaTable::remove_area(std::size_t i) {
  AreaLine& line = lines_.at(i);
  LineLists& lists = lists_[i];
  if (listing_index_built_ && lists.state != ListState::unread)
    lists.for_each_listed([&](std::uint64_t address) { remove_from_listing_index(address, i); });
  line = AreaLine();
  lists = LineLists();
}

// --- Listing.

void AreaTable::index_listing(std::size_t i) {
  if (!listing_index_built_) return;
  lists_[i].for_each_listed([&](std::uint64_t word) { add_to_listing_index(word, i); });
}

void AreaTable::unindex_listing(std::size_t i) {
  if (!listing_index_built_) return;
  lists_[i].for_each_listed([&](std::uint64_t word) { remove_from_listing_index(word, i); });
}

void AreaTable::add_to_listing_index(std::uint64_t address, std::size_t line) {
  bool added = false;
  const std::uint32_t number = listing_ids_.insert(address, static_cast<std::uint32_t>(listing_bits_.size()), added);
  if (added) listing_bits_.emplace_back();
  std::vector<std::uint64_t>& bits = listing_bits_[number];
  if (bits.size() <= line / 64) bits.resize(std::max(line / 64 + 1, (lines_.size() + 63) / 64));
  bits[line / 64] |= std::uint64_t{1} << (line % 64);
}

void AreaTable::remove_from_listing_index(std::uint64_t address, std::size_t line) {
  const std::uint32_t number = listing_ids_.find(address);
  if (number == AddressNumbers::kNone) return;
  std::vector<std::uint64_t>& bits = listing_bits_[number];
  if (line / 64 < bits.size()) bits[line / 64] &= ~(std::uint64_t{1} << (line % 64));
}

std::vector<std::size_t> AreaTable::lines_listing(const Settings& settings, const NodeAddress& node) {
  if (!listing_index_built_) {
    listing_ids_.clear();
    listing_bits_.clear();
    listing_index_built_ = true;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!lines_[i].describes_area()) continue;
      lists_of(settings, i);
      index_listing(i);
    }
  }
  std::vector<std::size_t> lines;
  const std::uint32_t number = listing_ids_.find(packed_address(node));
  if (number == AddressNumbers::kNone) return lines;
  const std::vector<std::uint64_t>& bits = listing_bits_[number];
  for (std::size_t word = 0; word < bits.size(); ++word)
    for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1)
      lines.push_back(word * 64 + static_cast<std::size_t>(__builtin_ctzll(rest)));
  return lines;
}

bool AreaTable::listed_first(const Settings& settings, std::size_t i, const NodeAddress& node) {
  // crashmail names its feed with '%', wherever the word stands.
  if (crashmail_) return is_crashmail_feed(*this, i, node);
  const LineLists& lists = lists_of(settings, i);
  if (lists.listing_apart()) return lists.listing.front() == packed_address(node);
  return !lists.nodes.empty() && lists.nodes.front() == node;
}

// --- Writing out.

void AreaTable::append_line_as_written(const Settings& settings, std::size_t i, std::string& to) const {
  const AreaLine& area = lines_.at(i);
  const LineLists& lists = lists_[i];
  if (lists.state != ListState::waiting) {
    to += area.text;
    return;
  }
  to.append(area.text, 0, lists.cut);
  format_node_list(settings, to, lists.nodes);
}

void AddressNumbers::clear() {
  keys_.clear();
  numbers_.clear();
  used_ = 0;
  shift_ = 64;
}

std::uint32_t AddressNumbers::insert(std::uint64_t address, std::uint32_t next, bool& added) {
  added = false;
  // At most half full, so that a probe ends soon.
  if (2 * (used_ + 1) > keys_.size()) grow();
  std::size_t slot = slot_of(address);
  for (; keys_[slot] != kEmpty; slot = (slot + 1) & (keys_.size() - 1))
    if (keys_[slot] == address) return numbers_[slot];
  keys_[slot] = address;
  numbers_[slot] = next;
  ++used_;
  added = true;
  return next;
}

void AddressNumbers::grow() {
  std::vector<std::uint64_t> keys = std::move(keys_);
  std::vector<std::uint32_t> numbers = std::move(numbers_);
  const std::size_t size = keys.empty() ? 1024 : 2 * keys.size();
  keys_.assign(size, kEmpty);
  numbers_.assign(size, kNone);
  shift_ = 64 - __builtin_ctzll(size);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == kEmpty) continue;
    std::size_t slot = slot_of(keys[k]);
    while (keys_[slot] != kEmpty) slot = (slot + 1) & (size - 1);
    keys_[slot] = keys[k];
    numbers_[slot] = numbers[k];
  }
}

AreafixPasswordChange AreaTable::set_areafix_password(const CrashmailAddress& node, std::string_view password) {
  if (!crashmail_) return AreafixPasswordChange::no_areafix_line;
  const AreafixPasswordChange change = tagmind::set_areafix_password(crashmail_->prefs, node, password);
  if (change != AreafixPasswordChange::changed) return change;
  crashmail_->lines_edited = true;
  // The rest of the run's requests are checked against the new password.
  for (PasswordEntry& entry : crashmail_->areafix_passwords) {
    if (crashmail_address(entry.address) != node) continue;
    entry.password = password;
    entry.checksum = tag_checksum(entry.password);
  }
  return change;
}

PassiveChange AreaTable::set_node_passive(const CrashmailAddress& node, bool passive) {
  if (!crashmail_) return PassiveChange::no_node_line;
  const PassiveChange change = tagmind::set_node_passive(crashmail_->prefs, node, passive);
  if (change == PassiveChange::changed) crashmail_->lines_edited = true;
  return change;
}

}  // namespace tagmind
