// The settings record: everything the command line and the control file set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"

namespace tagmind {

// C, O, Q and QM: the layout of area lines; forward lists may also be Text.
enum class SystemType { C, O, Q, QM, Text };

// Where a node's request password is kept.
enum class PasswordSource {
  control_file,  // a `password` line
  areafixinfo,   // with `crashmail_prefs`: the node's AREAFIXINFO line in crashmail's configuration
};

struct PasswordEntry {
  NodeAddress address;         // with `crashmail_prefs` the point too; else the node the line names
  std::string password;        // as written in the control file (lower case); compared without case
  std::uint16_t checksum = 0;  // tag_checksum of the password
  std::int16_t access_level = 0;
  int line = 0;  // the line of the control file it was read from (from 1; 0: none)
  PasswordSource source = PasswordSource::control_file;
};

struct ProtectEntry {
  std::string tag;  // lower case
  std::uint16_t checksum = 0;
  std::int16_t level = 0;
};

struct RemoteDeletionEntry {
  NodeAddress address;
  std::string name;      // lower case
  std::string password;  // lower case
};

struct ForwardList {
  NodeAddress uplink;
  std::string file_name;  // as written
  SystemType type = SystemType::Text;
  std::string password;  // as written
  // The uplink's area manager: the to-name of the auto-request (as written,
  // letter case kept), and whether it wants "+TAG" rather than the bare tag.
  std::string robot = "Tagmind";
  bool plus = false;
};

// Everything the command line and the control file set. The driver fills it
// at start-up (options, then the control file); from then on it is only
// read. What a run mode does differently (the SysOp's ADD and DELETE are
// refused for no protection and forwarded to no uplink) its operations are
// told as an argument.
struct Settings {
  // Set by the command line before the control file is read.
  std::string control_file_name = "Tagmind.Ctl";
  bool areas_files_from_command_line = false;
  int high_water_mark_mode = 1;
  int debug = 0;
  bool newareasprocess = false;
  bool changes_as_message = false;    // -m
  bool rescan_on_manual_add = false;  // -r
  std::uint16_t killsent = 0;         // extra message attribute (0x0080)

  // The control file.
  std::string sysop = "SysOp";
  std::vector<NodeAddress> own_addresses;  // slot 0 the main address
  std::int16_t pointnet = 0;
  std::vector<std::string> scan_directories;  // slot 0 the netmail directory
  std::vector<std::string> areas_files;       // names; the area table keeps each file's lines
  SystemType systemtype = SystemType::C;
  std::string newareaspath;  // ends in "\\" when set
  std::optional<std::string> newareasnodes;
  std::optional<std::string> newareanumber;
  std::vector<NodeAddress> newareascreate;
  std::string logfile;
  std::vector<std::string> aliases;  // slot 0 "tagmind"
  std::vector<PasswordEntry> passwords;
  std::vector<ProtectEntry> protects;
  std::string echo_list;
  bool norescan = false;
  bool noquery = false;
  bool showfeeds = false;
  bool saveprocessedmsgs = false;
  bool shortform = false;
  bool longform = false;
  bool sortnodes = false;
  bool logallchanges = false;
  bool notifywithecholist = false;
  bool remotedeletionnotify = false;
  NodeAddress alertnode;  // set when its net is not 0
  std::string notifyheader;
  std::vector<NodeAddress> notifyexclude;
  std::string quickbbsrescanlist;
  std::vector<RemoteDeletionEntry> remote_deletions;
  std::string forward_que;
  std::vector<ForwardList> forward_lists;
  std::string lockfile;  // the run lock; empty: tagmind.lck among the state files (state_file)
  std::string statedir;  // the directory of the state files, as written; empty: see state_file
  int locktimeout = 60;  // seconds a run waits for another that holds the lock
  bool nomsgid = false;  // no MSGID kludge in the messages written
  std::string helpfile;  // the text that %HELP sends; unset: no help
  bool pwdchange = false;  // a node may change its password with %PWD
  // crashmail's configuration file as the area database in place of the
  // areas files (areas_files then names only it); empty: the areas files.
  std::string crashmail_prefs;
  // The crashmail program that makes the rescans on crashmail's
  // configuration: found in PATH when it names no directory.
  std::string crashmail_program = "crashmail";

  const NodeAddress& main_address() const {
    static const NodeAddress none;
    return own_addresses.empty() ? none : own_addresses[0];
  }
  const std::string& netmail() const {
    static const std::string none;
    return scan_directories.empty() ? none : scan_directories[0];
  }
};

// A file of Tagmind's own that every run on the same areas files shares (the
// run lock unless `lockfile` names one, the commit journal, the MSGID
// serial): name in the `statedir` directory when the control file sets one,
// else in the directory of the lock file when `lockfile` names one, else in
// the directory of the first areas file.
std::string state_file(const Settings& settings, std::string_view name);

// The help text installed with Tagmind (share/tagmind/Tagmind.Hlp under the
// install prefix the build was configured with): what %HELP sends when
// `helpfile` names none.
inline constexpr std::string_view kInstalledHelpFile = TAGMIND_HELP_FILE;

// The password entry of a node: the first entry whose address equals it;
// nullptr when the node has none.
const PasswordEntry* find_password(const Settings& settings, const NodeAddress& node);

// The protect entry of an area: the first entry with the tag's checksum and
// the tag itself (without regard to case); nullptr when the area is not
// protected. The first entry decides: no later one is looked at.
const ProtectEntry* find_protect(const Settings& settings, std::string_view tag);
const ProtectEntry* find_protect(const Settings& settings, std::string_view tag, std::uint16_t checksum);

// True when the area is protected above access_level: its protect entry
// (find_protect) asks for a higher level. An equal level passes.
bool is_protected_above(const Settings& settings, std::string_view tag, std::uint16_t checksum,
                        std::int16_t access_level);

}  // namespace tagmind
