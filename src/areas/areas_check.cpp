#include "areas/areas_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "areas/areas_file.h"
#include "areas/crashmail_prefs.h"
#include "areas/node_list.h"
#include "config/node_address.h"
#include "core/format.h"
#include "core/tag_checksum.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

struct Place {
  std::string file;
  int line = 0;
};

// The nodes of an area line's node list.
std::vector<NodeAddress> listed_nodes(const Settings& settings, std::string_view line) {
  return parse_node_list(settings, line.substr(locate_node_list(line, settings.systemtype).nodes));
}

// A header line that a SysOp meant as an area line: it has a tag, and after
// the tag nothing but addresses, at least one.
bool looks_like_area_line(const Settings& settings, std::string_view line) {
  if (area_line_tag(line, settings.systemtype).empty()) return false;
  std::string_view nodes = line.substr(locate_node_list(line, settings.systemtype).nodes);
  if (nodes.find_first_not_of("0123456789:/. \t\r\n") != std::string_view::npos) return false;
  return !parse_node_list(settings, nodes).empty();
}

// Where a node is listed other than as the feed of an area.
struct Receiver {
  Place first;
  int lines = 0;
};

// With `crashmail_prefs`: what crashmail refuses in its configuration, the
// control-file lines that do not apply with it, and the nodes with a
// password that crashmail does not know.
void check_crashmail_prefs(const Settings& settings, const ControlFileReading& reading, Problems& problems) {
  const std::string& name = settings.crashmail_prefs;
  const std::string& control = settings.control_file_name;
  for (const ControlLine& line : reading.lines) {
    if (line.keyword == "areasfile" || line.keyword == "systemtype") {
      problems.push_back(Problem{control, line.number, Severity::warning,
                                 format("with crashmail_prefs the areas are the AREA blocks of '%s': `%s` does not "
                                        "apply",
                                        name.c_str(), std::string(line.keyword).c_str())});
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
  if (!text) return;  // check_control_paths names the control-file line and the reason
  const CrashmailPrefs prefs = read_crashmail_prefs(*text);
  for (const PrefsProblem& problem : prefs.problems)
    problems.push_back(Problem{name, static_cast<int>(problem.line_number), Severity::error,
                               problem.text + " (crashmail refuses the file)"});
  for (const PasswordEntry& entry : settings.passwords) {
    const CrashmailAddress address = crashmail_address(entry.address);
    if (std::none_of(prefs.nodes.begin(), prefs.nodes.end(),
                     [&](const ConfiguredNode& node) { return same_crashmail_node(node.address, address); }))
      problems.push_back(Problem{name, 0, Severity::warning,
                                 format("node %s has a password but no NODE line: its subscriptions are refused",
                                        address_text(entry.address).c_str())});
  }
}

}  // namespace

void check_hard_links(const std::string& file, Problems& problems) {
  const std::uint64_t names = host::hard_links(file);
  if (names < 2) return;
  problems.push_back(Problem{file, 0, Severity::warning,
                             format("the file has %llu names (hard links): a run writes the new text as a new file "
                                    "under this name, so the other names keep the old text; make the other names "
                                    "symbolic links to it (ln -s) instead",
                                    static_cast<unsigned long long>(names))});
}

void check_areas_files(const Settings& settings, const ControlFileReading& reading, Problems& problems) {
  for (const std::string& name : settings.areas_files) check_hard_links(name, problems);
  if (!settings.crashmail_prefs.empty()) {
    check_crashmail_prefs(settings, reading, problems);
    return;
  }
  std::map<std::pair<std::uint16_t, std::string>, Place> tags;  // checksum and upper-case tag
  std::map<NodeAddress, Receiver> receivers;
  std::set<NodeAddress> listed;  // every node on any area line, the feeds included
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
      const std::vector<NodeAddress> nodes = listed_nodes(settings, area.text);
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].net < 1) continue;
        listed.insert(nodes[k]);
        if (k == 0) continue;  // the feed sends the area; it need not ask for it
        Receiver& receiver = receivers[nodes[k]];
        if (receiver.lines++ == 0) receiver.first = place;
      }
    }
  }

  for (const auto& [node, receiver] : receivers) {
    if (find_password(settings, node) != nullptr || is_own_address(settings, node)) continue;
    const std::string more = receiver.lines > 1 ? format(" and %d more", receiver.lines - 1) : "";
    problems.push_back(Problem{receiver.first.file, receiver.first.line, Severity::warning,
                               format("node %s receives this area%s but has no password: it can never send requests",
                                      address_text(node).c_str(), more.c_str())});
  }
  if (!all_read) return;  // a node may well be listed in the file that could not be read
  for (const ControlLine& line : reading.lines) {
    if (line.keyword != "password") continue;
    std::optional<NodeAddress> node = read_config_address(settings, line.value, AddressKeyword::other);
    if (node && !listed.contains(*node))
      problems.push_back(
          Problem{settings.control_file_name, line.number, Severity::warning,
                  format("node %s has a password but no area line lists it", address_text(*node).c_str())});
  }
}

}  // namespace tagmind
