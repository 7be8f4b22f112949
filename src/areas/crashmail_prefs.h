// crashmail's configuration file (crashmail.prefs) as an area database: its
// AREA blocks with the nodes of their EXPORT lines, the NODE and AKA lines,
// and a writer that changes the EXPORT lines with the least change to the
// text.
//
// The reader follows crashmail 1.7's own reading of the file, so that what
// it finds is what the tosser finds:
// - A line is a keyword (any letter case) and its words, separated by
//   spaces or tabs; a word may be quoted ("...") and a backslash takes the
//   next character as it is. A line whose first word begins with ';' is a
//   comment; no comment may follow words on a line.
// - An area keyword (EXPORT, BANNED, MANDATORY, DEFREADONLY, UNCONFIRMED,
//   IGNOREDUPES, IGNORESEENBY, DESCRIPTION, GROUP, KEEPNUM, KEEPDAYS,
//   IMPORT) belongs to the last AREA, NETMAIL or LOCALAREA line above it,
//   however many other lines (a NODE line too) stand between them. So a
//   block runs from its AREA line to the next AREA, NETMAIL or LOCALAREA
//   line, and its last line is its last area-keyword line.
// - EXPORT words are "[!][@][%]address" (read-only, write-only, the feed;
//   the last one written counts) and may be abbreviated: each word fills in
//   what it leaves out from the previous word of the same line, with the
//   point reset to 0, and the first word of a line from 0:0/0.0. So
//   "EXPORT 2:2/2 1 .5 3/2 .22" names 2:2/2 2:2/1 2:2/1.5 2:3/2 2:3/2.22.
// - Every EXPORT and BANNED address must be a node of a NODE line above
//   it; crashmail refuses the whole file otherwise ("Unconfigured node").
//   A zone of 0 (an address written without one) matches any zone there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"

namespace tagmind {

// An address as crashmail holds it: zone:net/node.point, each 0..65535
// (larger numbers keep their low 16 bits, as in crashmail).
struct CrashmailAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  auto operator<=>(const CrashmailAddress&) const = default;
};

// "zone:net/node", and ".point" when the point is not 0.
std::string format_crashmail_address(const CrashmailAddress& address);

// Whether crashmail takes a and b for the same node: equal but for a zone
// of 0 on either side, which matches any zone.
bool same_crashmail_node(const CrashmailAddress& a, const CrashmailAddress& b);

// Conversions to and from the node addresses of Tagmind's node lists, points
// included. A number above 32767 has no node address.
CrashmailAddress crashmail_address(const NodeAddress& address);
std::optional<NodeAddress> node_address_of(const CrashmailAddress& address);

// What kind of block an AREA, NETMAIL or LOCALAREA line opens.
enum class AreaKind {
  echomail,          // AREA "<tag>" ...
  netmail,           // NETMAIL
  local,             // LOCALAREA
  bad,               // AREA "BAD": where crashmail puts what it cannot toss
  default_template,  // AREA "DEFAULT" or "DEFAULT_<groups>": the template of areas crashmail adds
};

// The message base of an area.
enum class Messagebase { pass_through, msg, jam };

// The modifier of an EXPORT word.
enum class ExportMode {
  normal,      // no modifier
  read_only,   // '!'
  write_only,  // '@'
  feed,        // '%': the node the area comes from
};

struct ExportNode {
  CrashmailAddress address;  // the address of the NODE line crashmail finds for the word
  ExportMode mode = ExportMode::normal;
  auto operator<=>(const ExportNode&) const = default;
};

// One line of the file: its bytes without the line end, and the line end as
// it was ("\n", "\r\n", or "" for a last line without one).
struct PrefsLine {
  std::string text;
  std::string end;
};

// An AREAFIXINFO line: what crashmail's AreaFix grants a node. Groups are
// letters, held in upper case (crashmail compares them without case).
struct AreafixInfo {
  std::string password;         // as written; crashmail compares it without case; may be empty
  std::string groups;           // the groups whose areas the node may join
  std::string readonly_groups;  // the groups whose areas it joins read-only ('!'), whatever groups says
  std::string add_groups;       // the groups of new areas crashmail subscribes it to itself
  std::size_t line = 0;         // index in CrashmailPrefs::lines
};

// A NODE line: a node crashmail exchanges mail with.
struct ConfiguredNode {
  CrashmailAddress address;
  std::size_t line = 0;  // index in CrashmailPrefs::lines
  // The node's AREAFIXINFO: the last such line below its NODE line (and
  // above the next NODE line), as crashmail reads them; none without one.
  std::optional<AreafixInfo> areafix;
};

// An AREAFIXNAME line: a to-name that crashmail's own AreaFix answers
// (compared with the whole to-name, without case).
struct AreafixName {
  std::string name;
  std::size_t line = 0;  // index in CrashmailPrefs::lines
};

// An AREA, NETMAIL or LOCALAREA block.
struct PrefsArea {
  std::string tag;  // as crashmail reads it: unquoted, at most 79 bytes
  AreaKind kind = AreaKind::echomail;
  CrashmailAddress aka;  // the AKA line that the area's address names
  Messagebase messagebase = Messagebase::pass_through;
  std::string path;  // of the message base; empty when passed through
  bool unconfirmed = false;
  bool mandatory = false;
  bool defreadonly = false;
  char group = '\0';                      // of its GROUP line, in upper case; '\0' without one
  std::vector<ExportNode> exports;        // the nodes of the EXPORT lines, in their order
  std::vector<CrashmailAddress> banned;   // the nodes of the BANNED lines
  std::size_t line = 0;                   // the AREA line (index in CrashmailPrefs::lines)
  std::size_t last_line = 0;              // the block's last area-keyword line (line when it has none)
  std::vector<std::size_t> export_lines;  // the block's EXPORT lines

  // Whether a node may ask for the area: an echomail area that crashmail
  // has confirmed (crashmail treats an UNCONFIRMED area as if it did not
  // exist).
  bool requestable() const { return kind == AreaKind::echomail && !unconfirmed; }
};

// A line that crashmail refuses (with crashmail's own text, such as
// `Unconfigured node "2:2/2"`), or that it would read otherwise than this
// reader does (a line too long for it, a NUL byte).
struct PrefsProblem {
  std::size_t line_number = 0;  // from 1
  std::string text;
};

// The most bytes, line end included, that crashmail reads as one line; it
// reads the rest of a longer line as a line of its own.
inline constexpr std::size_t kCrashmailLineBytes = 3999;

struct CrashmailPrefs {
  std::vector<PrefsLine> lines;
  std::vector<CrashmailAddress> akas;  // the AKA lines, in their order
  std::vector<ConfiguredNode> nodes;   // the NODE lines, in their order
  std::vector<AreafixName> areafix_names;  // the AREAFIXNAME lines, in their order
  std::vector<PrefsArea> areas;        // every AREA, NETMAIL and LOCALAREA block, in their order
  std::vector<PrefsProblem> problems;  // empty when crashmail reads the areas as described here

  // The first area with the tag, letter case ignored, as crashmail looks
  // areas up; nullopt when there is none.
  std::optional<std::size_t> find_area(std::string_view tag) const;
  // The first NODE line of the node; nullptr when there is none.
  const ConfiguredNode* find_node(const CrashmailAddress& node) const;
  ConfiguredNode* find_node(const CrashmailAddress& node);
};

// What crashmail's AreaFix lets a node do with an area.
enum class AreafixAccess {
  denied,     // the area's group is none of the node's groups (or it has no GROUP line)
  read_only,  // the area's group is one of the node's read-only groups: it joins with '!'
  full,
};

// The access crashmail's AreaFix gives node to area, by the groups of the
// node's AREAFIXINFO and the area's GROUP (a letter, without regard to
// case); full for a node without an AREAFIXINFO line, whose requests only
// Tagmind answers.
AreafixAccess areafix_access(const CrashmailPrefs& prefs, const PrefsArea& area, const CrashmailAddress& node);

// The modifier crashmail gives a node it subscribes to area: '!' in a
// DEFREADONLY area and in an area of one of the node's read-only groups.
ExportMode subscription_mode(const CrashmailPrefs& prefs, const PrefsArea& area, const CrashmailAddress& node);

// What set_areafix_password did.
enum class AreafixPasswordChange { changed, no_areafix_line };

// Writes password in place of the password of the node's AREAFIXINFO line
// in prefs.lines (quoted, with '"' and '\\' taken as they are by a
// backslash), every other byte kept.
AreafixPasswordChange set_areafix_password(CrashmailPrefs& prefs, const CrashmailAddress& node,
                                           std::string_view password);

// Reads the text of a configuration file. Never fails: what crashmail would
// refuse is listed in problems, and the rest read as far as it goes.
CrashmailPrefs read_crashmail_prefs(std::string_view text);

// The text of the lines, which is byte for byte the text that was read.
std::string prefs_text(const CrashmailPrefs& prefs);

// Result of check_export.
enum class ExportCheck {
  allowed,
  unconfigured_node,  // no NODE line above the EXPORT line names it: crashmail would refuse the file
  not_echomail_area,  // NETMAIL, LOCALAREA or BAD: crashmail takes no EXPORT line there
};

// Whether node may be written to the EXPORT lines of prefs.areas[area], at
// the place where update_crashmail_prefs writes a new node.
ExportCheck check_export(const CrashmailPrefs& prefs, std::size_t area, const CrashmailAddress& node);

// What a run does with an area.
enum class AreaFate { keep, remove };

// The change of one area: its nodes after the run, or its removal.
struct AreaUpdate {
  std::size_t area = 0;  // index in CrashmailPrefs::areas
  AreaFate fate = AreaFate::keep;
  std::vector<CrashmailAddress> nodes;  // with keep: the nodes it is exported to after the run
};

// A node of an update that was not written, and why.
struct RefusedNode {
  std::size_t area = 0;
  CrashmailAddress node;
  ExportCheck reason = ExportCheck::allowed;
};

// Result of update_crashmail_prefs.
struct UpdatedPrefs {
  std::string text;
  std::vector<RefusedNode> refused;
};

// crashmail's PASSIVE flag of a node: no echomail goes to it (the pause of
// %PAUSE). The flag is a word of the node's NODE line after its address,
// packer and packet password.
bool node_is_passive(const CrashmailPrefs& prefs, const CrashmailAddress& node);

// What set_node_passive did.
enum class PassiveChange {
  changed,       // the NODE line now says what was asked
  unchanged,     // it said so already
  no_node_line,  // crashmail has no NODE line for the node
};

// Writes the PASSIVE flag onto the node's NODE lines (passive), or takes it
// off them, in prefs.lines: the word is appended to the line, or removed
// with the blanks before it; every other byte stays.
PassiveChange set_node_passive(CrashmailPrefs& prefs, const CrashmailAddress& node, bool passive);

// The text of prefs with the updates made (the last update of an area
// counts), every other byte as it was. For an area kept, the nodes of its
// EXPORT lines and update.nodes are paired off (each time a node is named,
// with the first word of it not yet paired):
// - a word left unpaired is removed wherever it stands. The next word on its
//   line is written out in full when crashmail read it from the removed one
//   (an abbreviation), and an EXPORT line left without a word is removed
//   (crashmail reads an empty EXPORT line as well, but never writes one)
//   unless it takes the new nodes;
// - a node left unpaired in update.nodes is appended to the block's last
//   EXPORT line, with its subscription_mode; to a new EXPORT line
//   below it where the line would grow past what crashmail reads as one
//   line or ends in a word left open (an unclosed quote), and below the
//   block's last line where the block has no EXPORT line. On a line that
//   abbreviates, the shortest word that still reads back to the node; on a
//   line that writes addresses in full, the full address (with ".0" where
//   the line writes points so). The first word of a line, and a point, are
//   always written in full. A node for which check_export says other than allowed is not
//   written, and is listed in refused;
// - the other words, with their modifiers, stay as they are.
// A removed area loses its AREA line and its area-keyword lines, with the
// blank and comment lines among them, and the blank lines below it where a
// blank line (or the start of the file) stands above it; another line
// within it (a NODE line) stays. The block is deleted rather than commented
// out, as crashmail's own AreaFix deletes it (with AREAFIXREMOVE): blocks
// commented out would pile up in the file, each easy to take for a live
// area. A file with problems is changed as far as it is understood; words
// that crashmail would refuse stay as they are.
UpdatedPrefs update_crashmail_prefs(const CrashmailPrefs& prefs, const std::vector<AreaUpdate>& updates);

}  // namespace tagmind
