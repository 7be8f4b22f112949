// The area table: every line of every areas file in file order, with the
// tag of each line that describes an area, the range of lines of each areas
// file, the index that finds an area by its tag, and the index that finds
// the areas a node is listed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/address.h"

namespace tagmind {

// How the edits of an area line reach its text.
enum class LineWriting : std::uint8_t {
  unknown,     // not yet worked out (the line was never edited)
  at_rewrite,  // the list is written once, at the rewrite: it reads back as it was written
  at_once,     // each edit writes the line at once, and its lists are read back from the new text
};

// The node lists of an area line, read from its text on first use and kept
// up to date by the node-list functions (areas/node_list.h) as commands edit
// them. A run reads each line's list once and writes it once.
struct AreaLists {
  bool read = false;  // the fields below hold what the line says
  // The node list as the commands read it (parse_node_list).
  std::vector<NodeAddress> nodes;
  // A listing reads the words of the list on its own terms; where that
  // gives other addresses than nodes (a word that names no address, a
  // number with a sign), listing_apart is set and listing holds them, one
  // packed address per word (kNoAddress for a word that names none).
  bool listing_apart = false;
  std::vector<std::uint64_t> listing;
  std::size_t tag_at = 0;                 // where the line's layout puts the tag
  std::size_t tag_size = 0;               // and how long it is there
  std::size_t list_at = 0;                // where its node list starts
  std::optional<std::size_t> storage_at;  // its message storage field (none for system type Q)

  // Edits not yet on the text: the line is written from nodes at the
  // rewrite, keeping the text before cut.
  bool pending = false;
  std::size_t cut = 0;
  LineWriting writing = LineWriting::unknown;
  // nodes is in its written form: only entries with a net, and with
  // `sortnodes` in order after the feed.
  bool normalized = false;

  // Calls visit(packed address) for every address a listing reads on the
  // line, in list order.
  template <typename Visit>
  void for_each_listed(Visit visit) const {
    if (listing_apart) {
      for (std::uint64_t word : listing)
        if (word != kNoAddress) visit(word);
    } else {
      for (const NodeAddress& a : nodes) visit(packed_address(a));
    }
  }
};

// Packed node addresses and a number for each: a hash table with open
// addressing, since the listing index looks up every address of every list
// it reads.
class AddressNumbers {
 public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  void clear();
  // The number of address, or kNone.
  std::uint32_t find(std::uint64_t address) const {
    if (keys_.empty()) return kNone;
    for (std::size_t slot = slot_of(address);; slot = (slot + 1) & (keys_.size() - 1)) {
      if (keys_[slot] == address) return numbers_[slot];
      if (keys_[slot] == kEmpty) return kNone;
    }
  }
  // The number of address; when it has none yet, it gets next (and added says so).
  std::uint32_t insert(std::uint64_t address, std::uint32_t next, bool& added);

 private:
  // No packed address has all bits set.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::size_t slot_of(std::uint64_t address) const {
    return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void grow();
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> numbers_;
  std::size_t used_ = 0;
  int shift_ = 64;
};

// One line of the areas files.
struct AreaLine {
  AreaLine() = default;
  AreaLine(std::string line_text, std::string area_tag = {}, std::uint16_t tag_sum = 0)
      : text(std::move(line_text)), tag(std::move(area_tag)), checksum(tag_sum) {}

  // As read, tabs turned to spaces, closing "\n" kept. While lists.pending
  // is set, only its text before lists.cut is current.
  std::string text;
  std::string tag;             // empty for a line that describes no area
  std::uint16_t checksum = 0;  // tag_checksum of the tag (0 for no area, and for the few tags whose checksum is 0)
  AreaLists lists;

  // Whether the line describes an area: the tag tells, since a real tag's
  // checksum may be 0 too.
  bool describes_area() const { return !tag.empty(); }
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
  // A line whose tag is changed through these must be removed with
  // remove_area or given the tag it had: the tag index knows each line by
  // the tag it was given.
  AreaLine& operator[](std::size_t i) { return lines_[i]; }
  const AreaLine& operator[](std::size_t i) const { return lines_[i]; }
  AreaLine& at(std::size_t i) { return lines_.at(i); }
  const AreaLine& at(std::size_t i) const { return lines_.at(i); }
  const AreaLine& back() const { return lines_.back(); }
  std::vector<AreaLine>::iterator begin() { return lines_.begin(); }
  std::vector<AreaLine>::iterator end() { return lines_.end(); }
  std::vector<AreaLine>::const_iterator begin() const { return lines_.begin(); }
  std::vector<AreaLine>::const_iterator end() const { return lines_.end(); }

  // A table put together line by line (as the tests do) has no file ranges.
  void push_back(AreaLine line);
  void clear();

  // Takes the lines of every areas file and each file's range, and indexes
  // the tags. The table counts as read from the areas files from now on.
  void load(std::vector<AreaLine> lines, std::vector<AreasFileRange> files);
  // True once load() has run: only then are there files to write back.
  bool is_loaded() const { return loaded_; }
  const std::vector<AreasFileRange>& files() const { return files_; }

  // The first line with a tag whose checksum equals tag_checksum(tag) and
  // whose tag equals tag ignoring case.
  std::optional<std::size_t> find_area(std::string_view tag) const;
  std::optional<std::size_t> find_area(std::string_view tag, std::uint16_t checksum) const;

  // The area of line i is deleted: its line leaves the areas file at the
  // rewrite, and no later lookup or listing finds it.
  void remove_area(std::size_t i);

  // The listing index: for each packed address, the lines whose list a
  // listing reads it on (lines without an area may be among them). Built
  // by the node-list functions on first use and kept by them, with every
  // change of a line's lists, afterwards.
  bool has_listing_index() const { return listing_index_built_; }
  void start_listing_index();
  void add_to_listing_index(std::uint64_t address, std::size_t line);
  void remove_from_listing_index(std::uint64_t address, std::size_t line);
  // Calls visit(line) for every line the index names for address, in line
  // order.
  template <typename Visit>
  void for_each_line_listing(std::uint64_t address, Visit visit) const {
    const std::uint32_t number = listing_ids_.find(address);
    if (number == AddressNumbers::kNone) return;
    const std::vector<std::uint64_t>& bits = listing_bits_[number];
    for (std::size_t word = 0; word < bits.size(); ++word)
      for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1)
        visit(word * 64 + static_cast<std::size_t>(__builtin_ctzll(rest)));
  }

 private:
  void index_tag(std::size_t i);

  std::vector<AreaLine> lines_;
  std::vector<AreasFileRange> files_;
  bool loaded_ = false;
  // The tag index: lines chained by the checksum of their tag, each chain
  // in line order, so that find_area looks only at lines with the tag's
  // checksum and the first line of a tag wins. A line that loses its area
  // keeps its place in the chain: find_area checks every candidate.
  static constexpr std::uint32_t kNoLine = ~std::uint32_t{0};
  std::vector<std::uint32_t> chain_first_;  // by checksum: 65536 heads, or empty before the first line
  std::vector<std::uint32_t> chain_next_;   // by line
  // One bit per line for each address a listing reads: a node's areas are
  // found without looking at the others'.
  AddressNumbers listing_ids_;
  std::vector<std::vector<std::uint64_t>> listing_bits_;
  bool listing_index_built_ = false;
};

}  // namespace tagmind
