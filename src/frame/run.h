// The run-wide state: settings, tables, counters and marks. The driver owns
// one Run and hands it to every operation by reference; there are no globals,
// so a test can build a run in a few lines.
#pragma once

#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/node_address.h"
#include "config/settings.h"
#include "netmail/message_header.h"
#include "platform/host.h"

namespace tagmind {

inline constexpr const char* kVersion = "1.20";

// Run modes.
enum class RunMode { none = 0, ec = 1, find = 2, add = 3, del = 4, notify = 5, query = 6 };

// The date record and time record: the last clock reading.
struct DateRecord {
  std::uint8_t day = 1, month = 1;
  std::uint16_t year = 1990;
  std::uint8_t weekday = 0;
};
struct TimeRecord {
  std::uint8_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// A node address as one number, so that the listings compare a whole list
// word in one step.
constexpr std::uint64_t packed_address(const NodeAddress& a) {
  return (std::uint64_t{static_cast<std::uint16_t>(a.zone)} << 32) |
         (std::uint64_t{static_cast<std::uint16_t>(a.net)} << 16) | std::uint64_t{static_cast<std::uint16_t>(a.node)};
}
// A node-list word that names no address: equal to no packed address.
inline constexpr std::uint64_t kNoAddress = ~std::uint64_t{0};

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

inline constexpr std::size_t kMaxAreaLines = 2048;

// A que entry: an area requested from an uplink on behalf of a node.
struct QueEntry {
  NodeAddress requester;
  NodeAddress uplink;
  std::uint8_t month = 0, day = 0;
  std::uint16_t year = 0;
  std::optional<std::string> tag;  // absent once settled
  std::uint16_t checksum = 0;
};

inline constexpr std::size_t kMaxQueEntries = 255;

// A new area found by the scan: first the tag, after create_new_areas the
// complete area line or an empty text.
struct NewAreaEntry {
  std::string text;
  NodeAddress sender;
  std::uint16_t checksum = 0;
};

inline constexpr std::size_t kMaxRequestsPerDirectory = 50;
inline constexpr std::size_t kMaxRemoteDeletionMessages = 10;
inline constexpr std::size_t kMaxNewAreas = 128;

// The log file, opened by the control-file reader.
struct LogFile {
  host::File file;
  bool is_open() const { return file.is_open(); }
};

struct Run {
  Settings settings;
  RunMode mode = RunMode::none;

  // Console output (standard output in the program; a string stream in tests).
  std::ostream* console = &std::cout;
  LogFile log;
  DateRecord date;
  TimeRecord time;
  std::string tear_line;  // "\r\n\r\n--- Tagmind v1.20\r\n"

  // Area database.
  std::vector<AreaLine> areas;
  bool areas_read = false;
  // The tagged lines ordered by tag checksum, then line number, as
  // read_areas_files found them (covering the first area_index_lines lines),
  // so that find_area looks only at lines with the tag's checksum. A line
  // that loses its area keeps its entry: find_area checks every candidate.
  std::vector<std::pair<std::uint16_t, std::size_t>> area_index;
  std::size_t area_index_lines = 0;
  // The node table: the one table into which node lists are parsed.
  std::vector<NodeAddress> node_table;

  // Message numbering.
  int next_message_number = 1;
  int messages_written = 0;

  // Request being processed, and the reply to it.
  NodeAddress current_requester;
  std::int16_t requester_point = 0;
  std::string requester_name;
  MessageHeader request_header;
  MessageHeader reply_header;
  host::File reply_file;
  host::File sysop_copy;
  std::size_t request_directory = 0;  // scan directory slot where the request was found

  // Lists of the scan.
  std::vector<std::vector<int>> request_lists;  // one per scan directory
  std::vector<int> remote_deletion_list;
  std::vector<NewAreaEntry> new_areas;

  // Forwarding and the que.
  bool forward_lists_read = false;
  std::vector<QueEntry> que;

  // Marks read by finish_run.
  bool area_changed = false;
  int changed_areas_count = 0;
  bool que_changed = false;
  bool new_area_created = false;
  bool unauthorised_new_area = false;
  bool finishing = false;  // finish_run is at work; a fatal stop inside it must not restart it

  // Shorthands.
  const NodeAddress& main_address() const { return settings.main_address(); }
  std::ostream& out() { return *console; }
};

}  // namespace tagmind
