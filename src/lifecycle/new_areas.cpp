#include "lifecycle/new_areas.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/area_table.h"
#include "config/node_address.h"
#include "core/log.h"
#include "core/tag_checksum.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// The directory name is made from at most this many characters of the tag.
constexpr std::size_t kDirectoryNameLength = 8;

// Characters that a file system name may not hold; each becomes a hyphen.
bool becomes_hyphen(unsigned char c) {
  switch (c) {
    case ' ':
    case '"':
    case '*':
    case '+':
    case ',':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
    case 0x7F:
      return true;
    default:
      return false;
  }
}

struct DirectoryName {
  std::string name;  // as converted so far when not usable
  bool usable = false;
};

// Converts the first eight characters of the tag into a directory name,
// working from the last character to the first. A control byte or a byte of
// 0x80 and up makes the name unusable. A control byte further on in the tag
// makes it unusable too: the tag goes onto an area line, and a byte such as
// Ctrl-Z there would end the areas file for every later reader.
DirectoryName directory_name(std::string_view tag) {
  DirectoryName result;
  result.name = std::string(tag.substr(0, kDirectoryNameLength));
  for (std::size_t i = result.name.size(); i-- > 0;) {
    unsigned char c = static_cast<unsigned char>(result.name[i]);
    if (becomes_hyphen(c)) {
      result.name[i] = '-';
    } else if (c < 0x20 || c >= 0x80) {
      return result;
    }
  }
  for (std::size_t i = result.name.size(); i < tag.size(); ++i)
    if (static_cast<unsigned char>(tag[i]) < 0x20) return result;
  result.usable = true;
  return result;
}

// The last check before a directory is made from a name that came from
// outside: one plain component, so the directory can only land directly
// under `newareaspath`.
bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '/' || ch == '\\' || ch == ':' || c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// Creates the area's directory under `newareaspath`; while a directory of
// that name cannot be made (it exists already, for one), the name loses its
// last character. The directory itself is made by the commit, together with
// the area's line. Returns the full path in upper case, or nullopt when no
// name worked.
std::optional<std::string> make_area_directory(const Settings& settings, Transaction& transaction,
                                               std::string name) {
  const std::string& base = settings.newareaspath;
  // Without `newareaspath` there is no place for new directories: a bare
  // name would land in whatever directory the program was started in.
  if (base.empty() || !host::is_writable_directory(base)) return std::nullopt;
  while (!name.empty()) {
    const std::string path = base + name;
    if (is_plain_component(name) && !host::exists(path) && !transaction.directory_planned(path)) {
      transaction.make_directory(path);
      return upper_cased(path);
    }
    name.pop_back();
  }
  return std::nullopt;
}

// The start of the new area line, by system type.
std::string line_start(const Settings& settings, const std::string& path, const std::string& tag) {
  const std::string number = settings.newareanumber.value_or("");
  switch (settings.systemtype) {
    case SystemType::O:
      return number + " " + path + " " + tag + " #";
    case SystemType::Q:
      return number + " " + tag;
    case SystemType::QM:
      return "#" + path + " " + tag;
    case SystemType::C:
    case SystemType::Text:
      break;
  }
  return path + " " + tag;
}

// Appends the sender and the default nodes (the sender's own entry among
// them already emptied) to the line, ending it with "\n".
void append_node_list(const Settings& settings, std::string& line, const NodeAddress& sender,
                      const std::vector<NodeAddress>& defaults) {
  const NodeAddress& main = settings.main_address();
  if (sender.zone == main.zone) {
    line += settings.longform ? format(" %s", address_text(sender).c_str()) : format(" %d/%d", sender.net, sender.node);
    format_node_list(settings, line, defaults);
    return;
  }
  // A sender from another zone is formatted as the first entry of the list,
  // so that a default node of the main zone after it carries its zone again;
  // written without it, it would read back in the sender's zone.
  std::vector<NodeAddress> nodes{sender};
  nodes.insert(nodes.end(), defaults.begin(), defaults.end());
  format_node_list(settings, line, nodes);
}

// Turns one collected tag into an area line; false when the tag is dropped.
bool create_one_area(Run& run, NewAreaEntry& entry, const std::vector<NodeAddress>& default_nodes) {
  const std::string tag = entry.text;
  const NodeAddress sender = entry.sender;

  if (run.areas->find_area(tag)) return false;

  if (const ProtectEntry* protect = find_protect(run.settings, tag)) {
    const PasswordEntry* password = find_password(run.settings, sender);
    if (password != nullptr && password->access_level < protect->level) {
      std::string text = format(":%s tried to create protected area %s", address_text(sender).c_str(), tag.c_str());
      run.out() << text.substr(1) << "\n";
      write_log(run, text);
      return false;
    }
  }

  DirectoryName name = directory_name(tag);
  if (!name.usable) {
    run.out() << format("Goofy looking name '%s', not processing.\n", name.name.c_str());
    return false;
  }

  const bool makes_directory = run.settings.systemtype != SystemType::Q;
  std::string path;
  if (makes_directory) {
    std::optional<std::string> made = make_area_directory(run.settings, run.transaction, name.name);
    if (!made) {
      run.out() << format("Unable to create subdirectory for area '%s'.\n", tag.c_str());
      return false;
    }
    path = *made;
  }

  std::string line = line_start(run.settings, path, tag);
  std::vector<NodeAddress> defaults = default_nodes;
  auto own_entry = std::find(defaults.begin(), defaults.end(), sender);
  if (own_entry != defaults.end()) *own_entry = NodeAddress{};
  append_node_list(run.settings, line, sender, defaults);

  if (makes_directory) {
    run.out() << format("Creating new directory '%s' for area '%s' from %s.\n", path.c_str(), tag.c_str(),
                        address_text(sender).c_str());
  } else {
    run.out() << format("Creating new area '%s' from %s.\n", tag.c_str(), address_text(sender).c_str());
  }
  write_log(run, format("*Created new area '%s' from %s", tag.c_str(), address_text(sender).c_str()));
  write_log(run, format("*Added %s to new area %s", address_text(sender).c_str(), tag.c_str()));
  for (const NodeAddress& node : defaults)
    if (node.net != 0) write_log(run, format("*Added %s to new area %s", address_text(node).c_str(), tag.c_str()));

  ++run.tally.areas_created;
  entry.text = std::move(line);
  run.marks.area_changed = true;
  return true;
}

}  // namespace

void create_new_areas(Run& run) {
  if (run.new_areas.empty()) return;
  run.out() << "Processing new EchoMail area(s)...\n";

  std::vector<NodeAddress> default_nodes;
  if (run.settings.newareasnodes) default_nodes = parse_node_list(run.settings, *run.settings.newareasnodes);

  for (NewAreaEntry& entry : run.new_areas)
    if (!create_one_area(run, entry, default_nodes)) entry.text.clear();
}

}  // namespace tagmind
