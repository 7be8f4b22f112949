#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

#include "app/run_commit.h"
#include "areas/area_table.h"
#include "areas/areas_file.h"
#include "areas/areas_rewrite.h"
#include "areas/crashmail_prefs.h"
#include "areas/node_list.h"
#include "config/control_file.h"
#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "core/run.h"
#include "core/tag_checksum.h"
#include "lifecycle/new_areas.h"
#include "lifecycle/remote_deletions.h"
#include "netmail/message_file.h"
#include "netmail/netmail_scan.h"
#include "platform/host.h"
#include "reports/listings.h"
#include "requests/forward.h"
#include "requests/que_file.h"
#include "requests/request_processing.h"

namespace tagmind::fuzz {
namespace {

namespace fs = std::filesystem;

// A property that must hold for every input; a failure escapes the harness
// as an exception, which libFuzzer reports as a crash and GoogleTest as a
// failed test.
void check(bool ok, const char* what) {
  if (!ok) throw std::logic_error(std::string("fuzz property violated: ") + what);
}

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};

std::ostream& null_console() {
  static NullBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

// The harnesses' own temporary directory, removed at exit. The name is
// never destroyed, so that the exit handler can still use it.
const std::string& workspace() {
  static const std::string* const path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tagmind-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    auto* made = new std::string(pattern);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(workspace(), ec);
    });
    return made;
  }();
  return *path;
}

// An empty directory under the workspace.
std::string fresh_directory(const std::string& name) {
  std::string dir = workspace() + "/" + name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the input after its first byte (which chooses the variant) to the
// file name in dir; returns the file's path.
std::string write_after_flags(const std::string& dir, const char* name, const std::uint8_t* data, std::size_t size) {
  std::string path = dir + "/" + name;
  write_bytes(path, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return path;
}

std::string as_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A run with the console silenced, the clock read and the tear line set.
void start_run(Run& run) {
  run.console = &null_console();
  run.tear_line = format("\r\n\r\n--- Tagmind v%s\r\n", kVersion);
  read_clock(run);
}

PasswordEntry password(NodeAddress address, const char* word, std::int16_t level) {
  return PasswordEntry{address, word, tag_checksum(word), level};
}

// The small system that request messages meet: main address 1:100/5 with an
// AKA in zone 2, point net 999, three password holders, a protected area,
// two forward lists (one to a robot that wants "+TAG"), a remote-deletion
// sender, new-area processing, an alert node for SysOp copies, an echo list
// for the L option and a help file for %HELP.
void system_settings(Run& run, const std::string& dir) {
  Settings& s = run.settings;
  s.own_addresses = {{1, 100, 5}, {2, 200, 5}};
  s.pointnet = 999;
  s.scan_directories = {dir + "/Netmail"};
  s.areas_files = {dir + "/Areas.Bbs"};
  s.systemtype = SystemType::C;
  s.newareasprocess = true;
  s.newareaspath = dir + "/Echo/";
  s.newareasnodes = "100/1 100/2\n";
  s.aliases = {"tagmind", "areafix"};
  s.passwords = {password({1, 100, 7}, "secret", 0), password({1, 100, 8}, "master", 10),
                 password({1, 999, 3}, "point", 0), password({2, 200, 9}, "far", 0)};
  s.protects = {ProtectEntry{"prot.echo", tag_checksum("prot.echo"), 5}};
  s.echo_list = dir + "/Echo.Lst";
  s.remote_deletions = {RemoteDeletionEntry{{1, 100, 1}, "areafix", "pass"}};
  s.forward_lists = {ForwardList{{1, 100, 1}, dir + "/Fwd.Lst", SystemType::Text, "uplinkpw"},
                     ForwardList{{2, 200, 1}, dir + "/Fwd2.Lst", SystemType::Text, "farpw", "AreaFix", true}};
  s.helpfile = dir + "/Help.Txt";
  s.alertnode = {1, 100, 9};
  s.showfeeds = true;
}

// The fixed files of that system, written once. The message storage of the
// areas lies in the workspace, with a 1.msg whose high-water mark a rescan
// lowers.
const std::string& system_directory() {
  static const std::string* const dir = [] {
    auto* d = new std::string(fresh_directory("system"));
    const std::string store = *d + "/Store/";
    std::string areas = "; Fuzz system areas\r\n";
    areas += store + "One ONE.ECHO 100/1 100/7 100/8\r\n";
    areas += store + "Two TWO.ECHO 100/2 100/8 2:200/3 999/3\r\n";
    areas += store + "Prot PROT.ECHO 100/1 100/7\r\n";
    areas += "; a comment\r\n";
    areas += store + "Big BIG.ECHO 100/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\r\n";
    write_bytes(*d + "/Areas.Bbs", areas);
    write_bytes(*d + "/Fwd.Lst", "FAR.ECHO Offered by the uplink\r\nOTHER.ECHO\r\n");
    write_bytes(*d + "/Echo.Lst", "ONE.ECHO TWO.ECHO BIG.ECHO\r\n");
    write_bytes(*d + "/Fwd2.Lst", "ZONE2.ECHO\r\n");
    write_bytes(*d + "/Help.Txt", "Send +TAG, -TAG or %LIST.\r\n");
    return d;
  }();
  return *dir;
}

// Clears what a request run leaves behind (messages, new area directories)
// and sets the areas' high-water marks again.
void reset_system(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir + "/Netmail", ec);
  fs::remove_all(dir + "/Echo", ec);
  fs::create_directories(dir + "/Netmail");
  fs::create_directories(dir + "/Echo");
  for (const char* area : {"One", "Two", "Prot", "Big"}) {
    std::string store = dir + "/Store/" + area;
    fs::create_directories(store);
    MessageHeader mark;
    mark.reply_to = 40;
    mark.next_reply = 40;
    write_bytes(store + "/1.msg", encode_header_bytes(mark));
  }
}

// Every message Tagmind wrote into the netmail directory (all but the input,
// 2.msg) opens with kludge lines among which stands exactly one MSGID, and
// no two messages share a serial.
void check_msgids(const std::string& dir) {
  std::set<std::string> serials;
  for (const auto& entry : fs::directory_iterator(dir + "/Netmail")) {
    if (entry.path().filename() == "2.msg") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string_view text = std::string_view(bytes).substr(std::min(bytes.size(), kHeaderSize));
    int msgids = 0;
    while (text.starts_with('\x01')) {
      std::size_t end = text.find('\r');
      std::string_view line = text.substr(0, end);
      if (line.starts_with("\x01MSGID: ")) {
        ++msgids;
        check(serials.insert(std::string(line.substr(line.rfind(' ') + 1))).second, "MSGID serials are unique");
      }
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
      if (text.starts_with('\n')) text.remove_prefix(1);
    }
    check(msgids == 1, "every message written carries one MSGID among its kludges");
  }
}

}  // namespace

// Puts the input as Netmail\2.msg into a fresh copy of the small system and
// runs work on it with the message numbering set and the areas files read.
template <typename Work>
void run_on_message(const std::string& dir, const std::string& input, Work work) {
  reset_system(dir);
  write_bytes(dir + "/Netmail/2.msg", input);
  Run run;
  start_run(run);
  system_settings(run, dir);
  try {
    run.messages.next = first_free_message_number(run.settings.netmail());
    read_areas_files(run);
    work(run);
  } catch (const FatalStop&) {
  }
}

int request_message(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = system_directory();
  std::string input = as_text(data, size);

  // The scan sorts the message; a remote deletion and new areas are carried
  // out as in an EC run.
  run_on_message(dir, input, [](Run& run) {
    ScanLists scan;
    scan_netmail_directory(run, 0, scan);
    if (!scan.remote_deletions.empty()) process_remote_deletions(run, scan.remote_deletions);
    if (!run.new_areas.empty()) create_new_areas(run);
  });

  // Whatever the scan made of it, request processing sees every input that
  // holds a header too.
  run_on_message(dir, input, [](Run& run) {
    ScannedMessage request;
    if (read_scanned_message(run.settings, 0, "2.msg", request) != host::ReadStatus::read ||
        request.file_size < kHeaderSize)
      return;
    process_requests(run, {{std::move(request)}});
  });
  check_msgids(dir);
  return 0;
}

int control_file(const std::uint8_t* data, std::size_t size) {
  std::string dir = fresh_directory("ctl");
  // The control file may name a log file anywhere; every "logfile" of the
  // input is spoilt (the line then names an unknown keyword) and the log
  // goes to the workspace instead.
  std::string text = as_text(data, size);
  for (std::size_t i = 0; i + 7 <= text.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < 7 && match; ++k)
      match = (text[i + k] | 0x20) == "logfile"[k];
    if (match) text[i + 6] = 'x';
  }
  write_bytes(dir + "/Tagmind.Ctl", "logfile " + dir + "/Fuzz.Log\n" + text);

  Run run;
  start_run(run);
  run.settings.control_file_name = dir + "/Tagmind.Ctl";
  try {
    read_control_file(run);
    const Settings& s = run.settings;
    check(!s.own_addresses.empty(), "own address table");
    check(!s.scan_directories.empty(), "scan directories");
    check(!s.areas_files.empty(), "areas files");
    check(!s.aliases.empty() && s.aliases[0] == "tagmind", "alias list");
    for (const std::string& alias : s.aliases) check(alias.size() <= 19, "alias length");
    for (const PasswordEntry& p : s.passwords) check(p.checksum == tag_checksum(p.password), "password checksum");
  } catch (const FatalStop&) {
  }
  close_log(run);
  return 0;
}

int areas_file(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t flags = data[0];
  std::string dir = fresh_directory("areas");
  std::string path = write_after_flags(dir, "Areas.Bbs", data, size);

  static const SystemType kTypes[] = {SystemType::C, SystemType::O, SystemType::Q, SystemType::QM};
  Run run;
  start_run(run);
  Settings& s = run.settings;
  s.own_addresses = {{1, 100, 5}};
  s.scan_directories = {dir};
  s.areas_files = {path};
  s.systemtype = kTypes[flags & 3];
  s.shortform = flags & 4;
  s.longform = flags & 8;
  s.sortnodes = flags & 16;
  try {
    read_areas_files(run);
  } catch (const FatalStop&) {
    return 0;
  }

  // Every tag is found, at its own line or an earlier line with the same
  // tag. Then nodes are added to and removed from area lines, one command
  // at a time: some lines are edited twice, and listings are made between
  // the edits.
  const NodeAddress nodes_to_edit[] = {{1, 100, 7}, {1, 100, 5}, {2, 200, 1}, {1, 100, -3}};
  AreaTable& areas = *run.areas;
  const std::vector<AreaLine> read = std::vector<AreaLine>(areas.begin(), areas.end());
  std::vector<bool> edited(areas.size(), false);
  std::size_t edits = 0;
  for (std::size_t i = 0; i < areas.size() && edits < 96; ++i) {
    const std::string tag = areas[i].tag;
    if (tag.empty()) continue;
    check(areas[i].checksum == tag_checksum(tag), "tag checksum");
    std::optional<std::size_t> found = areas.find_area(tag);
    check(found && *found <= i && tags_equal(areas[*found].tag, tag), "find_area finds every tag");
    const LineLists& lists = areas.lists(s, i);
    const std::size_t line_size = areas[i].text.size();
    check(lists.tag_at + lists.tag_size <= line_size && lists.list_at <= line_size &&
              (!lists.storage_at || *lists.storage_at <= line_size),
          "node list position inside the line");

    for (int round = 0; round < 1 + (i % 3 == 0 ? 1 : 0); ++round) {
      const NodeAddress& node = nodes_to_edit[(i + static_cast<std::size_t>(round) + flags / 32) % 4];
      const auto count = [&] {
        const std::vector<NodeAddress>& nodes = areas.lists(s, i).nodes;
        return std::count(nodes.begin(), nodes.end(), node);
      };
      const auto before = count();
      // A line whose list is not found where it is written (stray control
      // characters before it) reads back what its new text says, and so
      // does one that is given an address with a sign.
      const bool plain_node = node.net >= 1 && node.node >= 0 && node.zone >= 0;
      auto reads_back = [&] { return plain_node && areas.list_state(i) != ListState::at_once; };
      if (std::optional<std::size_t> index = find_node_in_list(areas.lists(s, i).nodes, node)) {
        areas.remove_node_from_list(s, i, *index);
        check(!reads_back() || count() == before - 1, "a removal takes one entry of the node off the list");
      } else {
        areas.add_node_to_list(s, i, node);
        check(!reads_back() || count() == 1, "an added node is on the list");
      }
      check(areas[i].tag == tag, "the tag stays with its line");
      edited[i] = true;
      ++edits;
    }
    if (i % 5 == 0) {
      std::string listing;
      list_active_areas(run, listing, nodes_to_edit[i % 4], true);
    }
  }

  // The rewrite writes the table back: a line never edited as it was read,
  // an edited line so that it reads back to the lists the table kept for it.
  run.marks.area_changed = true;
  rewrite_areas_files(run);
  if (!RunCommit(run.settings, dir + "/tagmind.jnl").commit(run)) return 0;
  Run back;
  start_run(back);
  back.settings = run.settings;
  try {
    read_areas_files(back);
  } catch (const FatalStop&) {
    check(false, "the rewritten areas file reads back");
  }
  AreaTable& back_areas = *back.areas;
  check(back_areas.size() == areas.size(), "the rewritten areas file keeps every line");
  for (std::size_t i = 0; i < back_areas.size(); ++i) {
    if (!edited[i]) {
      check(back_areas[i].text == read[i].text, "a line never edited keeps its bytes");
      continue;
    }
    const LineLists& kept = areas.lists(s, i);
    const LineLists& reread = back_areas.lists(s, i);
    check(kept.nodes == reread.nodes, "the node list kept with an edited line is the one it reads back to");
    check(kept.listing_apart() == reread.listing_apart() && kept.listing == reread.listing,
          "the listing's words kept with an edited line are the ones it reads back to");
    check(kept.tag_at == reread.tag_at, "the listing's tag kept with an edited line");
  }
  // The listing index, kept through the edits, names the lines that the
  // index of the table read back names, and the feeds are the same: on
  // every line that a listing looks at (an area, checksum not 0) whose tag
  // reads back as it was (a rewritten list can become the tag of a line
  // without one).
  for (const NodeAddress& node : nodes_to_edit) {
    const std::vector<std::size_t> edited_lines = areas.lines_listing(s, node);
    const std::vector<std::size_t> read_back_lines = back_areas.lines_listing(s, node);
    for (std::size_t i = 0; i < back_areas.size(); ++i) {
      if (areas[i].tag != back_areas[i].tag || back_areas[i].checksum == 0) continue;
      const bool in_edited = std::binary_search(edited_lines.begin(), edited_lines.end(), i);
      const bool in_read_back = std::binary_search(read_back_lines.begin(), read_back_lines.end(), i);
      check(in_edited == in_read_back, "the listing index after the edits names the lines read back");
      check(!in_edited || areas.listed_first(s, i, node) == back_areas.listed_first(s, i, node),
            "a feed after the edits is the feed read back");
    }
    std::string listing;
    list_active_areas(run, listing, node, true);
  }
  return 0;
}

int node_list(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Run run;
  start_run(run);
  run.settings.own_addresses = {{static_cast<std::int16_t>(flags & 3), 100, 5}};
  run.settings.shortform = flags & 4;
  run.settings.longform = flags & 8;

  // Every text written by format_node_list reads back to the same entries.
  const std::vector<NodeAddress> parsed = parse_node_list(run.settings, text);
  std::vector<NodeAddress> first;
  for (const NodeAddress& a : parsed)
    if (a.net >= 1) first.push_back(a);
  std::string formatted;
  format_node_list(run.settings, formatted, parsed);
  check(!formatted.empty() && formatted.back() == '\n', "a formatted list ends with a newline");
  std::vector<NodeAddress> second;
  for (const NodeAddress& a : parse_node_list(run.settings, formatted))
    if (a.net >= 1) second.push_back(a);
  check(first == second, "format_node_list reads back to the same addresses");

  // The same text as a control-file address, for each kind of keyword.
  std::string line = text.substr(0, text.find('\n'));
  for (AddressKeyword keyword : {AddressKeyword::address, AddressKeyword::other}) {
    try {
      parse_config_address(run, line, keyword, 1, line + "\n");
    } catch (const FatalStop&) {
    }
  }
  return 0;
}

int que_file(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t flags = data[0];
  std::string dir = fresh_directory("que");
  std::string path = write_after_flags(dir, "Que.Txt", data, size);

  auto setup = [&](Run& run) {
    start_run(run);
    run.settings.own_addresses = {{static_cast<std::int16_t>(1 + (flags & 3)), 100, 5}};
    run.settings.scan_directories = {dir};
    run.settings.forward_que = path;
  };
  Run run;
  setup(run);
  read_que_file(run);
  for (const QueEntry& e : run.que)
    check(e.tag && !e.tag->empty() && e.checksum == tag_checksum(*e.tag), "que entry tag and checksum");

  // What write_que_file writes reads back to the same entries.
  write_que_file(run);
  check(RunCommit(run.settings, dir + "/tagmind.jnl").commit(run), "write_que_file");
  Run again;
  setup(again);
  read_que_file(again);
  check(again.que.size() == run.que.size(), "que round trip: entry count");
  for (std::size_t i = 0; i < run.que.size(); ++i) {
    const QueEntry& a = run.que[i];
    const QueEntry& b = again.que[i];
    check(a.requester == b.requester && a.uplink == b.uplink && a.month == b.month && a.day == b.day &&
              a.year == b.year && a.tag == b.tag,
          "que round trip: entry");
  }
  return 0;
}

int forward_list(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t flags = data[0];
  std::string dir = fresh_directory("fwd");
  std::string path = write_after_flags(dir, "List.Txt", data, size);

  static const SystemType kTypes[] = {SystemType::C, SystemType::O, SystemType::Q, SystemType::QM,
                                      SystemType::Text};
  Run run;
  start_run(run);
  run.settings.own_addresses = {{1, 100, 5}};
  run.settings.scan_directories = {dir};
  run.settings.forward_lists = {ForwardList{{2, 200, 1}, path, kTypes[flags % 5], "uplinkpw"}};
  try {
    run.messages.next = 2;
    read_forward_lists(run);
    check(run.forward.read, "forward lists read flag");
    const std::vector<OfferedTag> offered = run.forward.offered.at(0);
    for (const OfferedTag& t : offered) check(t.checksum == tag_checksum(t.tag), "offered tag checksum");
    // The first offered tags are requested from the uplink: sent, or sent
    // today already.
    std::size_t asked = 0;
    for (const OfferedTag& t : offered) {
      if (t.tag.empty()) continue;
      if (++asked > 3) break;
      ForwardResult result = request_from_uplink(run, t.tag, NodeAddress{1, 100, 7});
      check(result != ForwardResult::not_forwarded, "an offered tag is forwarded");
    }
  } catch (const FatalStop&) {
  }
  return 0;
}

int crashmail_prefs(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t random = data[0] | 0x100u;  // the edits' choices, from the first byte
  auto next = [&random](std::uint32_t bound) {
    random = random * 1103515245u + 12345u;
    return (random >> 16) % bound;
  };
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const CrashmailPrefs prefs = read_crashmail_prefs(text);
  check(prefs_text(prefs) == text, "read and written without a change, the same bytes");
  check(update_crashmail_prefs(prefs, {}).text == text, "no update, no change");
  for (const PrefsArea& a : prefs.areas) {
    check(a.line <= a.last_line && a.last_line < prefs.lines.size(), "a block within the file");
    for (std::size_t line : a.export_lines) check(line > a.line && line <= a.last_line, "EXPORT lines in the block");
  }
  if (!prefs.problems.empty()) return 0;

  // Random edits of the first areas: nodes taken off, configured nodes
  // added, blocks removed. What the new text reads back to is worked out
  // here from the lists alone: of the nodes there, those wanted (each time
  // one is named, its first word not yet taken), in their order, then the
  // new ones with the area's modifier for subscriptions.
  std::vector<AreaUpdate> updates;
  std::vector<std::vector<ExportNode>> expected(prefs.areas.size());
  std::vector<bool> removed(prefs.areas.size(), false);
  for (std::size_t i = 0; i < prefs.areas.size(); ++i) {
    const PrefsArea& area = prefs.areas[i];
    expected[i] = area.exports;
    if (i >= 32 || next(4) == 0) continue;
    if (next(8) == 0) {
      updates.push_back({i, AreaFate::remove, {}});
      removed[i] = true;
      continue;
    }
    AreaUpdate update{i, AreaFate::keep, {}};
    for (const ExportNode& e : area.exports)
      if (next(3) != 0) update.nodes.push_back(e.address);
    for (std::uint32_t n = next(3); n > 0 && !prefs.nodes.empty(); --n)
      update.nodes.push_back(prefs.nodes[next(static_cast<std::uint32_t>(prefs.nodes.size()))].address);
    std::vector<bool> taken(area.exports.size(), false);
    std::vector<ExportNode> added;
    for (const CrashmailAddress& node : update.nodes) {
      std::size_t k = 0;
      while (k < area.exports.size() && (taken[k] || !same_crashmail_node(area.exports[k].address, node))) ++k;
      if (k < area.exports.size()) {
        taken[k] = true;
      } else if (check_export(prefs, i, node) == ExportCheck::allowed) {
        added.push_back({node, subscription_mode(prefs, area, node)});
      }
    }
    expected[i].clear();
    for (std::size_t k = 0; k < area.exports.size(); ++k)
      if (taken[k]) expected[i].push_back(area.exports[k]);
    expected[i].insert(expected[i].end(), added.begin(), added.end());
    updates.push_back(std::move(update));
  }
  const UpdatedPrefs updated = update_crashmail_prefs(prefs, updates);
  for (const RefusedNode& r : updated.refused)
    check(r.reason != ExportCheck::allowed && check_export(prefs, r.area, r.node) == r.reason, "refusals");
  const CrashmailPrefs again = read_crashmail_prefs(updated.text);
  check(again.problems.empty(), "an edited file is one that crashmail reads");
  std::size_t k = 0;
  for (std::size_t i = 0; i < prefs.areas.size(); ++i) {
    if (removed[i]) continue;
    check(k < again.areas.size() && again.areas[k].tag == prefs.areas[i].tag, "the areas kept, in their order");
    const std::vector<ExportNode>& nodes = again.areas[k].exports;
    check(nodes.size() == expected[i].size(), "an edited area has the nodes wanted");
    for (std::size_t n = 0; n < nodes.size(); ++n)
      check(nodes[n].mode == expected[i][n].mode && same_crashmail_node(nodes[n].address, expected[i][n].address),
            "an edited area has the nodes wanted, in their order, with their modifiers");
    ++k;
  }
  check(k == again.areas.size(), "only the areas removed are gone");
  return 0;
}

const std::vector<Target>& targets() {
  static const std::vector<Target> all = {
      {"request_message", request_message}, {"control_file", control_file}, {"areas_file", areas_file},
      {"node_list", node_list},             {"que_file", que_file},         {"forward_list", forward_list},
      {"crashmail_prefs", crashmail_prefs},
  };
  return all;
}

}  // namespace tagmind::fuzz
