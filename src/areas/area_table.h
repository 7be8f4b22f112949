// The area table: every line of every areas file in file order (or, with
// `crashmail_prefs`, one line for each AREA block a node may request), the
// range of lines of each areas file, the tag of each line that describes an
// area, and the node list of each area line. AreaTable is the one owner of
// the lines, the tag index, the listing index and the node-list edits that
// wait for the rewrite: callers read the lines as they were read, and change
// or read the node lists only through it (add a node, remove a node, remove
// an area, list, write out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "areas/crashmail_prefs.h"
#include "config/node_address.h"
#include "core/address.h"
#include "core/settings.h"
#include "platform/host.h"

namespace tagmind {

// One line of the areas files, as read.
struct AreaLine {
  AreaLine() = default;
  AreaLine(std::string line_text, std::string area_tag = {}, std::uint16_t tag_sum = 0)
      : text(std::move(line_text)), tag(std::move(area_tag)), checksum(tag_sum) {}

  // As read, tabs turned to spaces, closing "\n" kept; emptied when its area
  // is removed. An edit of the line's node list is written onto this text
  // at once only where the list would not read back otherwise; as a rule it
  // waits for the rewrite. AreaTable::append_line_as_written gives the line
  // with every edit.
  std::string text;
  std::string tag;             // empty for a line that describes no area
  std::uint16_t checksum = 0;  // tag_checksum of the tag (0 for no area, and for the few tags whose checksum is 0)

  // Whether the line describes an area: the tag tells, since a real tag's
  // checksum may be 0 too.
  bool describes_area() const { return !tag.empty(); }
};

// The lines [first, end) of the area table that one areas file holds.
struct AreasFileRange {
  std::size_t first = 0;
  std::size_t end = 0;
  host::LineEnds line_ends = host::LineEnds::crlf;  // as the file had them; the rewrite keeps them
};

// With `crashmail_prefs`: crashmail's configuration as read at the start of
// the run. Each line of the area table stands for one AREA block that a
// node may request; the table's node lists are edited as for the areas
// files, and the rewrite turns them into changes of the blocks.
struct CrashmailDatabase {
  CrashmailPrefs prefs;
  std::vector<std::size_t> block_of_line;  // for each table line, its index in prefs.areas
  // The request passwords of the nodes that have an AREAFIXINFO password
  // and no `password` line (access level 0), as read.
  std::vector<PasswordEntry> areafix_passwords;
  // Lines of prefs edited in place (the PASSIVE flag of a NODE line): the
  // file is written even when no EXPORT line changes.
  bool lines_edited = false;
};

// How a line's node list stands, and how an edit of it reaches the text.
enum class ListState : std::uint8_t {
  unread,   // nothing read from the text yet
  read,     // the lists are what the text says; at the next edit the table works out how it reaches the text
  at_once,  // the list is not found again where the rewrite would write it (stray control characters before
            // it): every edit writes the text at once, and the lists are read back from the new text
  waiting,  // edits wait for the rewrite: nodes is the list in its written form (only entries with a net, with
            // `sortnodes` in order after the feed), and the text is current only before cut
};

// What the table knows of one line's node list: read from the text on first
// use, kept up to date by the edits, so that a run reads each line's list
// once and writes it once.
struct LineLists {
  ListState state = ListState::unread;
  // The node list as the commands read it (parse_node_list).
  std::vector<NodeAddress> nodes;
  // A listing reads the words of the list on its own terms (listing_words).
  // Where that gives other addresses than nodes (a word that names no
  // address, a number with a sign), listing holds them, one packed address
  // per word; otherwise it is empty (a list without words names no node
  // either way).
  std::vector<std::uint64_t> listing;
  std::size_t tag_at = 0;                 // where the line's layout puts the tag
  std::size_t tag_size = 0;               // and how long it is there
  std::size_t list_at = 0;                // where its node list starts
  std::optional<std::size_t> storage_at;  // its message storage field (none for system type Q)
  std::size_t cut = 0;                    // waiting: the text before cut is kept, the list written after it

  bool listing_apart() const { return !listing.empty(); }
  // Calls visit(packed address) for every address a listing reads on the
  // line, in list order.
  template <typename Visit>
  void for_each_listed(Visit visit) const {
    if (listing_apart()) {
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

// The operations that read or write node-list text take the settings of the
// run (`systemtype` for the line layout, the main address, `sortnodes`,
// `shortform` and `longform`): the same settings throughout a run. A line
// number i is an index into the table; every operation but operator[]
// throws std::out_of_range for an index at or past size(). An edit that
// finds no memory throws std::bad_alloc.
class AreaTable {
 public:
  // --- Filling the table.

  // Takes the lines of every areas file and each file's range, and indexes
  // the tags. The table counts as read from the areas files from now on.
  void load(std::vector<AreaLine> lines, std::vector<AreasFileRange> files);
  // Takes the lines that stand for the blocks of crashmail's configuration,
  // as one range, and the configuration itself.
  void load(std::vector<AreaLine> lines, CrashmailDatabase database);
  // Appends a line: a table put together line by line (as the tests do)
  // has no file ranges and is not loaded.
  void push_back(AreaLine line);

  // True once load() has run: only then are there files to write back.
  bool is_loaded() const { return loaded_; }
  const std::vector<AreasFileRange>& files() const { return files_; }
  // crashmail's configuration when the lines stand for its blocks, else
  // nullptr.
  const CrashmailDatabase* crashmail() const { return crashmail_ ? &*crashmail_ : nullptr; }
  // Sets or clears the PASSIVE flag of node's NODE line in crashmail's
  // configuration; the rewrite then writes the file even when no EXPORT
  // line changed. no_node_line also when the table is not crashmail's.
  PassiveChange set_node_passive(const CrashmailAddress& node, bool passive);
  // Writes password into node's AREAFIXINFO line of crashmail's
  // configuration (set_areafix_password), which the rewrite then writes.
  AreafixPasswordChange set_areafix_password(const CrashmailAddress& node, std::string_view password);

  // --- The lines (AreaLine::text says what their text holds).

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const AreaLine& operator[](std::size_t i) const { return lines_[i]; }
  const AreaLine& at(std::size_t i) const { return lines_.at(i); }
  const AreaLine& back() const { return lines_.back(); }
  std::vector<AreaLine>::const_iterator begin() const { return lines_.begin(); }
  std::vector<AreaLine>::const_iterator end() const { return lines_.end(); }

  // The first line with a tag whose checksum equals tag_checksum(tag) and
  // whose tag equals tag ignoring case.
  std::optional<std::size_t> find_area(std::string_view tag) const;
  std::optional<std::size_t> find_area(std::string_view tag, std::uint16_t checksum) const;

  // --- Node lists.

  // The lists of line i (read from its text on first use): nodes is the
  // node list that the commands look a node up in (find_node_in_list).
  const LineLists& lists(const Settings& settings, std::size_t i) { return lists_of(settings, i); }
  // The state of line i's list as it stands, without reading it.
  ListState list_state(std::size_t i) const { return lists_.at(i).state; }
  // The tag of line i as its layout places it on the line (which a listing
  // shows).
  std::string_view tag_on_line(const Settings& settings, std::size_t i) {
    const LineLists& lists = lists_of(settings, i);
    return std::string_view(lines_[i].text).substr(lists.tag_at, lists.tag_size);
  }

  // Adds node at the end of the list of line i (in order after the feed
  // with `sortnodes`), or removes its entry number index (as
  // find_node_in_list gives it on lists().nodes). The list is written to
  // the line as a whole, in the configured form: at the rewrite, or at once
  // for a line whose list would not read back as written. The line's tag
  // does not change.
  void add_node_to_list(const Settings& settings, std::size_t i, const NodeAddress& node);
  void remove_node_from_list(const Settings& settings, std::size_t i, std::size_t index);

  // The area of line i is deleted: its line leaves the areas file at the
  // rewrite (its text is emptied), and no later lookup or listing finds it.
  void remove_area(std::size_t i);

  // --- Listing.

  // The lines whose lists a listing reads node on, in line order (lines
  // without an area among them). The first call reads every list of the
  // table; edits keep the answer up to date from then on.
  std::vector<std::size_t> lines_listing(const Settings& settings, const NodeAddress& node);
  // Whether a listing reads node as the first word of line i's list, where
  // the area's feed stands; with crashmail's configuration, whether node is
  // the block's '%' node.
  bool listed_first(const Settings& settings, std::size_t i, const NodeAddress& node);

  // --- Writing out.

  // Appends the text that line i is written with: its text, or for edits
  // not yet written the words before its list and the list written from
  // its nodes.
  void append_line_as_written(const Settings& settings, std::size_t i, std::string& to) const;

 private:
  // Line i's lists, read from its text on first use (read_list).
  LineLists& lists_of(const Settings& settings, std::size_t i) {
    LineLists& lists = lists_.at(i);
    if (lists.state == ListState::unread) read_list(settings, i);
    return lists;
  }
  void read_list(const Settings& settings, std::size_t i);
  void index_tag(std::size_t i);
  // The listing index learns, or forgets, every address line i's listing
  // reads.
  void index_listing(std::size_t i);
  void unindex_listing(std::size_t i);
  void add_to_listing_index(std::uint64_t address, std::size_t line);
  void remove_from_listing_index(std::uint64_t address, std::size_t line);
  // The steps of an edit (area_table.cpp).
  bool edit_waits(const Settings& settings, std::size_t i, const NodeAddress* added);
  void write_line_at_once(const Settings& settings, std::size_t i, std::vector<NodeAddress> nodes);
  void settle_waiting_edit(const Settings& settings, std::size_t i, const NodeAddress& edited, bool first);

  // Constant once loaded.
  std::vector<AreasFileRange> files_;
  bool loaded_ = false;
  std::optional<CrashmailDatabase> crashmail_;

  // The lines and, beside them, their lists. Only the text of a line whose
  // list is written at once changes, and a removed area's line.
  std::vector<AreaLine> lines_;
  std::vector<LineLists> lists_;

  // The tag index: lines chained by the checksum of their tag, each chain
  // in line order, so that find_area looks only at lines with the tag's
  // checksum and the first line of a tag wins. A line that loses its area
  // keeps its place in the chain: find_area checks every candidate.
  static constexpr std::uint32_t kNoLine = ~std::uint32_t{0};
  std::vector<std::uint32_t> chain_first_;  // by checksum: 65536 heads, or empty before the first line
  std::vector<std::uint32_t> chain_next_;   // by line

  // The listing index: for each packed address, one bit per line whose list
  // a listing reads it on (lines without an area may be among them), so
  // that a node's areas are found without looking at the others'. Built on
  // the first listing, kept by every edit afterwards.
  bool listing_index_built_ = false;
  AddressNumbers listing_ids_;
  std::vector<std::vector<std::uint64_t>> listing_bits_;
};

}  // namespace tagmind
