/*
 * Looks for configuration mistakes in the areas files, or in crashmail's configuration when
 * `crashmail_prefs` is set, and appends each as a Problem to the caller's list; no file is
 * changed. check_areas_files picks one of the two paths and does not mix them. The areas-file path
 * gathers tags, receivers and listed nodes over all files first, and only then compares them with
 * the passwords. The crashmail path parses the configuration once and hands the result to its
 * helpers. The control-file lines in `reading` serve mainly to give a finding its line number, 0
 * standing for a finding that belongs to no single line.
 */
#include "areas/areas_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "areas/areas_file.h"
#include "areas/crashmail_areas.h"
#include "areas/crashmail_prefs.h"
#include "areas/node_list.h"
#include "config/node_address.h"
#include "core/format.h"
#include "core/tag_checksum.h"
#include "platform/ascii.h"
#include "platform/busy_file_lock.h"
#include "platform/host.h"
#include "platform/program.h"

namespace tagmind {
namespace {

// Where something was first seen, kept so that a later finding can point back to it. Lines count
// from 1.
struct Place {
  std::string file;
  int line = 0;
};

// The nodes of an area line's node list.
std::vector<NodeAddress> listed_nodes(const Settings& settings, std::string_view line) {
  // The list is parsed from the offset where the system type's layout puts it, so the tag and the
  // fields before it are not taken for addresses. The order of the entries matters to
  // check_areas_files, which takes entry 0 as the area's feed.
  return parse_node_list(settings, line.substr(locate_node_list(line, settings.systemtype).nodes));
}

// A header line that a SysOp meant as an area line: it has a tag, and after
// the tag nothing but addresses, at least one.
bool looks_like_area_line(const Settings& settings, std::string_view line) {
  // The tag is tested first, so that a line without one is turned down before its node list is
  // looked for.
  if (area_line_tag(line, settings.systemtype).empty()) return false;
  std::string_view nodes = line.substr(locate_node_list(line, settings.systemtype).nodes);
  // One character outside digits, address punctuation and white space is enough to make the line
  // an ordinary header. A list part of "1:2/3 4" passes, while "1:2/3 main" does not.
  if (nodes.find_first_not_of("0123456789:/. \t\r\n") != std::string_view::npos) return false;
  // White space alone, or nothing at all, passes the character test above, so at least one address
  // must really be read.
  return !parse_node_list(settings, nodes).empty();
}

// Where a node is listed other than as the feed of an area.
struct Receiver {
  // The first area line that lists the node; the warning about a missing password is placed there.
  Place first;
  // Counted over all areas files, so that one warning per node can say how many more there are.
  int lines = 0;
};

// The to-names that Tagmind answers ("tagmind", always the first, and its
// `alias` names), with the control-file lines that name them (0 for the
// built-in name).
std::vector<std::pair<std::string, int>> robot_names(const Settings& settings, const ControlFileReading& reading) {
  std::vector<std::pair<std::string, int>> names;
  for (const std::string& alias : settings.aliases) {
    int line = 0;
    // The loop does not stop at a match, so the last `alias` line that fits gives the number. The
    // value need only begin with the alias, without regard to case. A name that no line gives
    // keeps 0.
    for (const ControlLine& l : reading.lines)
      if (l.keyword == "alias" && begins_with_ignoring_case(l.value, alias)) line = l.number;
    names.emplace_back(alias, line);
  }
  return names;
}

// An AREAFIXNAME that Tagmind answers too: crashmail takes a request to it
// as it tosses (to the whole to-name, without case), so Tagmind never sees
// it; Tagmind takes a to-name that begins with one of its names.
void check_robot_names(const Settings& settings, const ControlFileReading& reading, const CrashmailPrefs& prefs,
                       Problems& problems) {
  const std::vector<std::pair<std::string, int>> names = robot_names(settings, reading);
  // Each AREAFIXNAME is reported once at most: the break below leaves the inner loop at the first
  // name that fits. As the built-in name comes first, it is the one named when several fit.
  for (const AreafixName& robot : prefs.areafix_names) {
    for (const auto& [alias, line] : names) {
      // The test goes one way only. With the alias "areafix", an AREAFIXNAME "AreaFix Robot"
      // clashes, since Tagmind would take that to-name too; an AREAFIXNAME "Area" does not, being
      // shorter than the alias.
      if (!begins_with_ignoring_case(robot.name, alias)) continue;
      const std::string tagmind_line =
          line == 0 ? std::string("its own name, which it answers without an alias line")
                    : format("'%s' line %d: alias %s", settings.control_file_name.c_str(), line, alias.c_str());
      // The parsed configuration counts this line from 0 and a Problem counts from 1, hence the +
      // 1. The same holds for the AREAFIXINFO lines reported further down.
      problems.push_back(Problem{
          settings.crashmail_prefs, static_cast<int>(robot.line) + 1, Severity::error,
          format("AREAFIXNAME \"%s\" is a name Tagmind answers too (%s): crashmail's AreaFix answers requests to "
                 "it while it tosses them, and Tagmind never sees them. Remove this AREAFIXNAME line (crashmail then "
                 "tosses such requests into the netmail area, for Tagmind), or Tagmind's name",
                 robot.name.c_str(), tagmind_line.c_str())});
      break;
    }
  }
}

// The crashmail program that makes the rescans: a warning when it cannot be
// run.
void check_crashmail_program(const Settings& settings, const ControlFileReading& reading, Problems& problems) {
  const std::string& program = settings.crashmail_program;
  // The path that is tried comes from crashmail_program_path, while the message shows the program
  // as the settings name it. No reason returned means that there is nothing to report.
  const std::optional<std::string> reason = program_problem(crashmail_program_path(settings));
  if (!reason) return;
  // Stays 0 when no control-file line names the program; otherwise the last such line counts.
  int line = 0;
  for (const ControlLine& l : reading.lines)
    if (l.keyword == "crashmail_program") line = l.number;
  problems.push_back(Problem{settings.control_file_name, line, Severity::warning,
                             format("the crashmail program '%s' cannot be run (%s): the rescans that links ask for are "
                                    "not made; name it with crashmail_program",
                                    program.c_str(), reason->c_str())});
}

// crashmail's lock, when it is held now: a run waits for it.
void check_crashmail_lock(const Settings& settings, Problems& problems) {
  const std::string busy = crashmail_busy_file(settings);
  // A lock held by a Tagmind run gets no warning, just like no lock at all. The other two cases
  // differ in their remedy: a lock left by an ended Tagmind run is removed by the next run, while
  // one from another program may need removing by hand.
  switch (busy_file_holder(busy)) {
    case BusyFileHolder::none:
    case BusyFileHolder::tagmind:
      return;
    case BusyFileHolder::tagmind_ended:
      problems.push_back(Problem{settings.crashmail_prefs, 0, Severity::warning,
                                 format("crashmail's lock '%s' was left by a Tagmind run that ended without removing "
                                        "it: crashmail waits for it until the next Tagmind run removes it",
                                        busy.c_str())});
      return;
    case BusyFileHolder::other:
      problems.push_back(Problem{settings.crashmail_prefs, 0, Severity::warning,
                                 format("crashmail's lock '%s' is held: a crashmail run is at work, or one ended "
                                        "without removing it; runs wait for it. Once no crashmail runs, 'crashmail "
                                        "SETTINGS %s UNLOCK' removes it",
                                        busy.c_str(), host::host_path(settings.crashmail_prefs).c_str())});
      return;
  }
}

// With `crashmail_prefs`: what crashmail refuses in its configuration, the
// control-file lines that do not apply with it, and the nodes with a
// password that crashmail does not know.
void check_crashmail_prefs(const Settings& settings, const ControlFileReading& reading, Problems& problems) {
  const std::string& name = settings.crashmail_prefs;
  const std::string& control = settings.control_file_name;
  // These lines are reported from the control file alone, before the configuration is opened, so
  // the warnings appear even when that file cannot be read.
  for (const ControlLine& line : reading.lines) {
    if (line.keyword == "areasfile" || line.keyword == "systemtype") {
      problems.push_back(Problem{control, line.number, Severity::warning,
                                 format("with crashmail_prefs the areas are the AREA blocks of '%s': `%s` does not "
                                        "apply",
                                        name.c_str(), std::string(line.keyword).c_str())});
    } else if (line.keyword == "pointnet") {
      problems.push_back(Problem{control, line.number, Severity::warning,
                                 "with crashmail_prefs a point is a link of its own, known by its full address as "
                                 "crashmail knows it: `pointnet` does not apply"});
    } else if (line.keyword.starts_with("newarea")) {
      problems.push_back(Problem{control, line.number, Severity::warning,
                                 format("with crashmail_prefs, echomail for an unknown tag is left to crashmail, "
                                        "which adds the area itself (AUTOADD on the sender's NODE line): `%s` does "
                                        "not apply",
                                        std::string(line.keyword).c_str())});
    }
  }
  if (settings.areas_files_from_command_line)
    problems.push_back(Problem{control, 0, Severity::warning,
                               format("with crashmail_prefs the areas are the AREA blocks of '%s': the -a option "
                                      "does not apply",
                                      name.c_str())});
  std::optional<std::string> text = host::read_binary_file(name);
  // Every check below needs the parsed configuration or follows from it, so an unreadable file
  // ends the function here, the program and lock checks included.
  if (!text) return;  // check_control_paths names the control-file line and the reason
  const CrashmailPrefs prefs = read_crashmail_prefs(*text);
  // PrefsProblem already counts its lines from 1, so nothing is added here.
  for (const PrefsProblem& problem : prefs.problems)
    problems.push_back(Problem{name, static_cast<int>(problem.line_number), Severity::error,
                               problem.text + " (crashmail refuses the file)"});
  // The control file's passwords are held against the NODE lines. A node without a NODE line gets
  // the first warning; one with a NODE line gets the second only when both places give a password
  // and the two differ by more than case. An AREAFIXINFO line without a password is no conflict,
  // as the password line then supplies it.
  for (const PasswordEntry& entry : settings.passwords) {
    const ConfiguredNode* node = prefs.find_node(crashmail_address(entry.address));
    if (node == nullptr) {
      problems.push_back(Problem{name, 0, Severity::warning,
                                 format("node %s has a password but no NODE line: its subscriptions are refused",
                                        address_text(entry.address).c_str())});
    } else if (node->areafix && !node->areafix->password.empty() &&
               !equal_ignoring_case(node->areafix->password, entry.password)) {
      // The password itself is never shown.
      problems.push_back(Problem{control, entry.line, Severity::warning,
                                 format("node %s has another password in its AREAFIXINFO line ('%s' line %zu): "
                                        "this line counts for Tagmind; give both the same password",
                                        address_text(entry.address).c_str(), name.c_str(), node->areafix->line + 1)});
    }
  }
  // A password in either place is enough to keep this quiet, so both must be without one. This is
  // about the setup as a whole; the loop below names single nodes.
  if (settings.passwords.empty() &&
      std::none_of(prefs.nodes.begin(), prefs.nodes.end(), [](const ConfiguredNode& node) {
        return node.areafix && !node.areafix->password.empty();
      }))
    problems.push_back(Problem{control, 0, Severity::warning,
                               format("no node has a password, neither in a password line nor in an AREAFIXINFO line "
                                      "of '%s': Tagmind answers no request",
                                      name.c_str())});
  // Only nodes that have an AREAFIXINFO line with an empty password are looked at. A node without
  // such a line is passed over.
  for (const ConfiguredNode& node : prefs.nodes) {
    if (!node.areafix || !node.areafix->password.empty()) continue;
    // An address that has no NodeAddress form cannot be looked up among the control file's
    // passwords, so such a node counts as having none and is reported.
    const std::optional<NodeAddress> address = node_address_of(node.address);
    if (address && find_password(settings, *address) != nullptr) continue;
    problems.push_back(Problem{name, static_cast<int>(node.areafix->line) + 1, Severity::warning,
                               format("node %s has an AREAFIXINFO line without a password and no password line in "
                                      "'%s': Tagmind answers none of its requests; give it a password in either",
                                      format_crashmail_address(node.address).c_str(), control.c_str())});
  }
  check_robot_names(settings, reading, prefs, problems);
  check_crashmail_program(settings, reading, problems);
  check_crashmail_lock(settings, problems);
}

}  // namespace

// Reports a file that is known under more than one name, because replacing it under this name
// leaves the other names with the old text. Counts of 0 and 1 both pass without a word.
void check_hard_links(const std::string& file, Problems& problems) {
  const std::uint64_t names = host::hard_links(file);
  if (names < 2) return;
  problems.push_back(Problem{file, 0, Severity::warning,
                             format("the file has %llu names (hard links): a run writes the new text as a new file "
                                    "under this name, so the other names keep the old text; make the other names "
                                    "symbolic links to it (ln -s) instead",
                                    static_cast<unsigned long long>(names))});
}

// The hard-link check covers the areas files in both modes; what follows applies to one mode only.
// Problems are appended in the order found, and those already in the list stay.
void check_areas_files(const Settings& settings, const ControlFileReading& reading, Problems& problems) {
  for (const std::string& name : settings.areas_files) check_hard_links(name, problems);
  if (!settings.crashmail_prefs.empty()) {
    check_crashmail_prefs(settings, reading, problems);
    return;
  }
  // The key matches the way AreaTable::find_area compares tags, by checksum and by tag without
  // case, so a second entry under one key is a line that a lookup does not reach. The map spans
  // all files, so a tag repeated in another file is found too.
  std::map<std::pair<std::uint16_t, std::string>, Place> tags;  // checksum and upper-case tag
  std::map<NodeAddress, Receiver> receivers;
  std::set<NodeAddress> listed;  // every node on any area line, the feeds included
  // Turns false when an areas file cannot be read; the check for unlisted passwords at the end
  // depends on it.
  bool all_read = true;

  for (const std::string& name : settings.areas_files) {
    std::optional<std::string> text = host::read_text_file(name);
    if (!text) {  // check_control_paths names the control-file line and the reason
      all_read = false;
      continue;
    }
    const std::vector<AreaLine> lines = area_lines(*text, settings.systemtype);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const AreaLine& area = lines[i];
      const Place place{name, static_cast<int>(i) + 1};
      // Only the first line of each file is tested. It carries no tag when it was read as the
      // header, so the tag shown in the warning is worked out again from the text.
      if (i == 0 && area.tag.empty() && looks_like_area_line(settings, area.text)) {
        problems.push_back(Problem{
            name, 1, Severity::warning,
            format("the first line of an areas file is its header and is never read as an area, but this one looks "
                   "like the area line of %s: that area is hidden; put a header line above it",
                   std::string(area_line_tag(area.text, settings.systemtype)).c_str())});
      }
      if (area.tag.empty()) continue;
      auto [known, added] = tags.try_emplace({area.checksum, upper_cased(area.tag)}, place);
      if (!added) {
        problems.push_back(Problem{name, place.line, Severity::warning,
                                   format("area %s is listed again (first in %s, line %d); requests and commands only "
                                          "ever reach the first line",
                                          area.tag.c_str(), known->second.file.c_str(), known->second.line)});
      }
      // The nodes of a repeated area line are gathered as well, since the warning above does not
      // skip the rest of the line.
      const std::vector<NodeAddress> nodes = listed_nodes(settings, area.text);
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        // An entry without a net is left out of both collections, but k still counts it: if it
        // stands first, the entry after it is a receiver and not the feed.
        if (nodes[k].net < 1) continue;
        // This must come before the feed is skipped. A node that only feeds areas is then still
        // known as listed, and its password is not reported as unused.
        listed.insert(nodes[k]);
        if (k == 0) continue;  // the feed sends the area; it need not ask for it
        Receiver& receiver = receivers[nodes[k]];
        // The old count is tested, so the place is stored only at the first sighting while the
        // count goes on.
        if (receiver.lines++ == 0) receiver.first = place;
      }
    }
  }

  // This runs even when a file could not be read: a receiver found in the other files lacks its
  // password whatever that file holds. Own addresses are exempt, as they need no password here.
  for (const auto& [node, receiver] : receivers) {
    if (find_password(settings, node) != nullptr || is_own_address(settings, node)) continue;
    // The first place is named by the warning itself, so a count of 3 gives "and 2 more" and a
    // count of 1 adds nothing.
    const std::string more = receiver.lines > 1 ? format(" and %d more", receiver.lines - 1) : "";
    problems.push_back(Problem{receiver.first.file, receiver.first.line, Severity::warning,
                               format("node %s receives this area%s but has no password: it can never send requests",
                                      address_text(node).c_str(), more.c_str())});
  }
  if (!all_read) return;  // a node may well be listed in the file that could not be read
  for (const ControlLine& line : reading.lines) {
    if (line.keyword != "password") continue;
    // The line's value is read again into an address, so that it compares with the list entries. A
    // value that gives no address is passed over here.
    std::optional<NodeAddress> node = read_config_address(settings, line.value, AddressKeyword::other);
    if (node && !listed.contains(*node))
      problems.push_back(
          Problem{settings.control_file_name, line.number, Severity::warning,
                  format("node %s has a password but no area line lists it", address_text(*node).c_str())});
  }
}

}  // namespace tagmind
