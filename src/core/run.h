// The run-wide state. The driver owns one Run and hands it to every
// operation by reference; there are no globals, so a test can build a run in
// a few lines. Members are grouped by who may change them.
#pragma once

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/address.h"
#include "core/msgid.h"
#include "core/owned.h"
#include "core/paused_links.h"
#include "core/settings.h"
#include "platform/busy_file_lock.h"
#include "platform/host.h"
#include "platform/transaction.h"

namespace tagmind {

class AreaTable;  // areas/area_table.h

// The version number, from the build (CMakeLists.txt).
inline constexpr const char* kVersion = TAGMIND_VERSION;

// Run modes.
enum class RunMode { none = 0, ec = 1, find = 2, add = 3, del = 4, notify = 5, query = 6, check = 7 };

// The date record and time record: the last clock reading.
struct DateRecord {
  std::uint8_t day = 1, month = 1;
  std::uint16_t year = 1990;
  std::uint8_t weekday = 0;
};
struct TimeRecord {
  std::uint8_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// A que entry: an area requested from an uplink on behalf of a node.
struct QueEntry {
  NodeAddress requester;
  NodeAddress uplink;
  std::uint8_t month = 0, day = 0;
  std::uint16_t year = 0;
  std::optional<std::string> tag;  // absent once settled
  std::uint16_t checksum = 0;
};

// A new area found by the scan: first the tag, after create_new_areas the
// complete area line or an empty text.
struct NewAreaEntry {
  std::string text;
  NodeAddress sender;
  std::uint16_t checksum = 0;
};

inline constexpr std::size_t kMaxNewAreas = 128;

// The log file, opened by the control-file reader.
struct LogFile {
  host::File file;
  bool write_failure_reported = false;
  bool is_open() const { return file.is_open(); }
  // The time stamp of the lines of one second, "DD Mon HH:MM:SS TAGMIND ",
  // and the second it is for: a large run writes tens of thousands of lines.
  std::string stamp;
  long stamp_second = -1;
  std::string line;  // the line being written
};

// Message numbering: changed only by the message writers (OutgoingMessage,
// and addressing_kludges for the MSGID serials) and by the run modes that
// start it at the netmail directory's first free number.
struct MessageNumbering {
  int next = 1;        // the next message number
  int written = 0;     // message files created in this run
  MsgidSerial msgids;  // the MSGID serials of this run; saved at its commit
};

// A tag that a forward list offers.
struct OfferedTag {
  std::string tag;  // as written in the list file
  std::uint16_t checksum = 0;
};

// The forward lists as loaded: read_forward_lists fills them once per run,
// on the first subscription to a tag that is not carried.
struct ForwardOffers {
  bool read = false;
  std::vector<std::vector<OfferedTag>> offered;  // one list per forward_list entry, in its order
};

// With `crashmail_prefs`: a rescan that crashmail makes after the commit,
// by its own RESCAN of the area for the node.
struct CrashmailRescan {
  std::string tag;  // as crashmail's configuration writes it
  NodeAddress node;
  std::optional<int> max_messages;  // RESCANMAX; none: every message of the area
};

// The control file with the password changes of a run made.
struct ControlFileChanges {
  std::string text;
  std::vector<std::pair<int, std::string>> written;  // the passwords written, by line (from 1)
};

// The marks that finish_run reads; raised by the operations, never cleared.
struct RunMarks {
  bool area_changed = false;
  int changed_areas_count = 0;
  bool que_changed = false;
  bool unauthorised_new_area = false;
  bool finishing = false;  // finish_run is at work; a fatal stop inside it must not restart it
};

// What a run did, for the summary line an EC run ends with: raised by the
// operations that do it, never cleared.
struct RunTally {
  int requests_answered = 0;
  int subscriptions_added = 0;    // by area commands: requests, que arrivals, the SysOp's named areas
  int subscriptions_removed = 0;
  int areas_created = 0;
  int areas_deleted = 0;          // by remote deletions
};

struct Run {
  // Constant once start-up is over (the options, then the control file).
  Settings settings;
  RunMode mode = RunMode::none;
  std::string tear_line;  // "\r\n\r\n--- Tagmind v1.20\r\n"

  // Reporting: the console (standard output in the program, a string stream
  // in tests), the log file and the last clock reading.
  std::ostream* console = &std::cout;
  LogFile log;
  DateRecord date;
  TimeRecord time;

  // The area database (the areas files, or crashmail's configuration file):
  // made and read by read_areas_files, edited by the area commands, written
  // back by rewrite_areas_files. None before the areas files are read.
  Owned<AreaTable> areas;
  // The new-area table: filled by the scan, completed by create_new_areas,
  // appended to the last areas file by the rewrite.
  std::vector<NewAreaEntry> new_areas;

  MessageNumbering messages;

  // The links paused by %PAUSE on a system of areas files: read on first use
  // (paused_links), changed by %PAUSE, %RESUME and the commands of paused
  // links, saved through the transaction with every change.
  std::optional<PausedLinks> paused;

  // The control file as this run's password changes leave it: read on the
  // first change, handed to the commit with each.
  std::optional<ControlFileChanges> changed_control_file;

  // Forwarding and the que: the que table is read at the start of EC, grown by
  // request_from_uplink, settled by check_que_arrivals.
  ForwardOffers forward;
  std::vector<QueEntry> que;
  host::LineEnds que_line_ends = host::LineEnds::crlf;  // as the que file had them; written back so

  RunMarks marks;
  RunTally tally;

  // Every change the run makes to files others read (messages, areas files,
  // the que, answered requests, new directories, rescans), held back until
  // finish_run commits it at once; a run that stops before then changes
  // nothing.
  Transaction transaction;

  // With `crashmail_prefs`: crashmail's own lock on its configuration (its
  // busy file), taken before the file is read and held until the commit has
  // replaced it, so that no crashmail run uses the file while this run
  // changes it.
  BusyFileLock crashmail_lock;
  // With `crashmail_prefs`: the rescans the commands asked for, which
  // crashmail makes once the commit is done (one per area and node).
  std::vector<CrashmailRescan> crashmail_rescans;

  // Shorthands.
  const NodeAddress& main_address() const { return settings.main_address(); }
  std::ostream& out() { return *console; }
};

}  // namespace tagmind
