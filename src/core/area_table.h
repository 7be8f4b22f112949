// The area table: every line of every areas file in file order, with the
// tag of each line that describes an area, the range of lines of each areas
// file, and the index that finds an area by its tag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/address.h"

namespace tagmind {

// A 256-bit summary of a node list: the bit of every packed address on it is
// set, so a clear bit shows at once that an address is not on the list.
using ListFilter = std::array<std::uint64_t, 4>;
constexpr unsigned list_filter_bit(std::uint64_t packed) {
  return static_cast<unsigned>((packed * 0x9E3779B97F4A7C15u) >> 56);
}
constexpr bool may_be_listed(const ListFilter& filter, std::uint64_t packed) {
  const unsigned bit = list_filter_bit(packed);
  return (filter[bit >> 6] >> (bit & 63u) & 1u) != 0;
}

// One line of the areas files.
struct AreaLine {
  AreaLine() = default;
  AreaLine(std::string line_text, std::string area_tag = {}, std::uint16_t tag_sum = 0)
      : text(std::move(line_text)), tag(std::move(area_tag)), checksum(tag_sum) {}

  std::string text;            // as read, tabs turned to spaces, closing "\n" kept
  std::string tag;             // empty for a line that describes no area
  std::uint16_t checksum = 0;  // tag_checksum of the tag, 0 for no area
  // The node list as list_active_areas reads it, one packed address per
  // word (kNoAddress for a word that names no address), so that a run reads
  // each list once. Whoever changes text sets listed and nodes again or
  // clears listed_valid and nodes_valid (rewrite_area_line stores the list
  // it wrote).
  std::vector<std::uint64_t> listed;
  ListFilter listed_filter{};  // of listed
  std::size_t listed_tag = 0;  // where the line's layout puts the tag, found with listed
  bool listed_valid = false;
  // The node table that parse_node_list reads from the list on text, kept
  // by rewrite_area_line when the list it wrote reads back to the table it
  // wrote, so that a run of commands does not read the same list again.
  std::vector<NodeAddress> nodes;
  bool nodes_valid = false;

  // Sets listed_filter from listed.
  void filter_listed() {
    listed_filter = {};
    for (std::uint64_t packed : listed) {
      const unsigned bit = list_filter_bit(packed);
      listed_filter[bit >> 6] |= std::uint64_t{1} << (bit & 63u);
    }
  }
};

// The lines [first, end) of the area table that one areas file holds.
struct AreasFileRange {
  std::size_t first = 0;
  std::size_t end = 0;
};

class AreaTable {
 public:
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  AreaLine& operator[](std::size_t i) { return lines_[i]; }
  const AreaLine& operator[](std::size_t i) const { return lines_[i]; }
  AreaLine& at(std::size_t i) { return lines_.at(i); }
  const AreaLine& back() const { return lines_.back(); }
  const AreaLine& at(std::size_t i) const { return lines_.at(i); }
  std::vector<AreaLine>::iterator begin() { return lines_.begin(); }
  std::vector<AreaLine>::iterator end() { return lines_.end(); }
  std::vector<AreaLine>::const_iterator begin() const { return lines_.begin(); }
  std::vector<AreaLine>::const_iterator end() const { return lines_.end(); }

  // A table put together line by line (as the tests do) has no file ranges
  // and no index; find_area then looks at every line.
  void push_back(AreaLine line) { lines_.push_back(std::move(line)); }
  void clear();

  // Takes the lines of every areas file and each file's range, and indexes
  // the tags. The table counts as read from the areas files from now on.
  void load(std::vector<AreaLine> lines, std::vector<AreasFileRange> files);
  // True once load() has run: only then are there files to write back.
  bool is_loaded() const { return loaded_; }
  const std::vector<AreasFileRange>& files() const { return files_; }

  // The first line with a tag whose checksum equals tag_checksum(tag) and
  // whose tag equals tag ignoring case; the checksum is compared first.
  std::optional<std::size_t> find_area(std::string_view tag) const;

  // The area of line i is deleted: its line leaves the areas file at the
  // rewrite, and no later lookup finds it.
  void remove_area(std::size_t i) { lines_.at(i) = AreaLine(); }

 private:
  std::vector<AreaLine> lines_;
  std::vector<AreasFileRange> files_;
  bool loaded_ = false;
  // The tagged lines ordered by tag checksum, then line number, as load()
  // found them (covering the first index_lines_ lines), so that find_area
  // looks only at lines with the tag's checksum. A line that loses its area
  // keeps its entry: find_area checks every candidate.
  std::vector<std::pair<std::uint16_t, std::size_t>> index_;
  std::size_t index_lines_ = 0;
};

}  // namespace tagmind
