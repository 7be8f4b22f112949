/*
 * Finds area lines by tag and keeps an index from listed addresses to lines. Tags go through
 * chains of line numbers, one chain per 16-bit checksum; each listed address gets a number that
 * selects a bit set with one bit per line. load and push_back maintain the chains, while the
 * listing index starts empty in start_listing_index and is filled address by address. Both
 * structures refer to lines by position, so a removed line is blanked and keeps its place.
 */
#include "core/area_table.h"

#include <algorithm>

#include "core/tag_checksum.h"

namespace tagmind {

void AreaTable::index_tag(std::size_t i) {
  if (chain_first_.empty()) chain_first_.assign(65536, kNoLine);
  // Resized before link is taken, since growing the vector later would leave link dangling.
  chain_next_.resize(lines_.size(), kNoLine);
  const AreaLine& line = lines_[i];
  if (line.tag.empty()) return;
  // Appended at the end of its chain, which stays in line order.
  std::uint32_t* link = &chain_first_[line.checksum];
  while (*link != kNoLine) link = &chain_next_[*link];
  *link = static_cast<std::uint32_t>(i);
}

void AreaTable::push_back(AreaLine line) {
  lines_.push_back(std::move(line));
  index_tag(lines_.size() - 1);
  if (listing_index_built_) {
    // A new line is read when a listing first asks for it: the index is
    // started again then.
    listing_ids_.clear();
    listing_bits_.clear();
    listing_index_built_ = false;
  }
}

void AreaTable::remove_area(std::size_t i) {
  AreaLine& line = lines_.at(i);
  // Must run before the line is blanked, while its list still tells which bit sets hold it.
  if (listing_index_built_ && line.lists.read)
    line.lists.for_each_listed([&](std::uint64_t address) { remove_from_listing_index(address, i); });
  line = AreaLine();
}

void AreaTable::clear() {
  lines_.clear();
  files_.clear();
  chain_first_.clear();
  chain_next_.clear();
  listing_ids_.clear();
  listing_bits_.clear();
  listing_index_built_ = false;
  loaded_ = false;
}

// Each line's checksum must already be set, as it picks the chain here.
void AreaTable::load(std::vector<AreaLine> lines, std::vector<AreasFileRange> files) {
  clear();
  lines_ = std::move(lines);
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

std::optional<std::size_t> AreaTable::find_area(std::string_view tag) const {
  return find_area(tag, tag_checksum(tag));
}

std::optional<std::size_t> AreaTable::find_area(std::string_view tag, std::uint16_t checksum) const {
  if (chain_first_.empty()) return std::nullopt;
  for (std::uint32_t i = chain_first_[checksum]; i != kNoLine; i = chain_next_[i]) {
    const AreaLine& area = lines_[i];
    // Different tags can share a checksum and blanked lines stay chained, so every candidate is
    // checked; of duplicate tags the earliest line wins.
    if (area.checksum == checksum && !area.tag.empty() && tags_equal(area.tag, tag)) return i;
  }
  return std::nullopt;
}

void AddressNumbers::clear() {
  keys_.clear();
  numbers_.clear();
  used_ = 0;
  shift_ = 64;
}

// Returns the number address already has, or stores next and sets added. address must differ from
// kEmpty, which marks free slots. With 1024 slots, 512 entries fit and the next call doubles the
// table (2 * 513 > 1024).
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
  // For 1024 slots this is 64 - 10 = 54; keys are placed anew because their slots depend on the
  // table size.
  shift_ = 64 - __builtin_ctzll(size);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == kEmpty) continue;
    std::size_t slot = slot_of(keys[k]);
    while (keys_[slot] != kEmpty) slot = (slot + 1) & (size - 1);
    keys_[slot] = keys[k];
    numbers_[slot] = numbers[k];
  }
}

void AreaTable::start_listing_index() {
  listing_ids_.clear();
  listing_bits_.clear();
  listing_index_built_ = true;
}

void AreaTable::add_to_listing_index(std::uint64_t address, std::size_t line) {
  bool added = false;
  const std::uint32_t number = listing_ids_.insert(address, static_cast<std::uint32_t>(listing_bits_.size()), added);
  if (added) listing_bits_.emplace_back();
  std::vector<std::uint64_t>& bits = listing_bits_[number];
  if (bits.size() <= line / 64) bits.resize(std::max(line / 64 + 1, (lines_.size() + 63) / 64));
  bits[line / 64] |= std::uint64_t{1} << (line % 64);
}

// Clears only the bit: the address keeps its number, which is a position in listing_bits_.
void AreaTable::remove_from_listing_index(std::uint64_t address, std::size_t line) {
  const std::uint32_t number = listing_ids_.find(address);
  if (number == AddressNumbers::kNone) return;
  std::vector<std::uint64_t>& bits = listing_bits_[number];
  if (line / 64 < bits.size()) bits[line / 64] &= ~(std::uint64_t{1} << (line % 64));
}

}  // namespace tagmind
