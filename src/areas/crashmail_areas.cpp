/*
 * Lets crashmail's configuration stand in for the areas files. Reading takes crashmail's busy-file
 * lock, parses the configuration and makes a type C area line for each block that can be
 * requested, while block_of_line remembers which block each line came from. The questions about
 * feeds, access and refusals go from a line index through that list to the block, and give a
 * neutral answer when the table came from plain areas files. At the end the node lists are
 * compared with the blocks' exports, and the differences go to the run's commit as a new text of
 * the configuration.
 */
#include "areas/crashmail_areas.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/tag_checksum.h"
#include "platform/busy_file_lock.h"
#include "platform/host.h"
#include "platform/signals.h"

namespace tagmind {
namespace {

// A tag that a table line can hold as its tag word.
bool is_one_word(std::string_view tag) {
  // A tag such as "MY ECHO" would give the line "P MY ECHO", in which MY alone reads as the tag.
  return !tag.empty() && tag.find_first_of(" \t\r\n") == std::string_view::npos;
}

// Whether a node list can hold the address as it is: the entries of a node
// list are nodes with a net of 1 or more.
std::optional<NodeAddress> listable(const CrashmailAddress& address) {
  std::optional<NodeAddress> node = node_address_of(address);
  // A net below 1 marks a removed entry in a node list, so such an address could not be told from
  // a removed one.
  if (!node || node->net < 1) return std::nullopt;
  return node;
}

// The entries of a node list that name a node (a removed entry is 0:0/0).
std::vector<NodeAddress> named_nodes(std::vector<NodeAddress> nodes) {
  std::erase_if(nodes, [](const NodeAddress& a) { return a.net < 1; });
  return nodes;
}

// Takes copies, because it sorts them: the order of the nodes does not count, but a node listed
// twice does differ from the same node listed once.
bool same_nodes(std::vector<NodeAddress> a, std::vector<NodeAddress> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace

// Splits the exports into nodes that a node list can hold and addresses that it can't, which the
// rewrite puts back later. For example, the words 1:1/1, %1:1/2 and %1:1/3 give the nodes 1:1/2,
// 1:1/1, 1:1/3: the first feed moves to the front and the second stays where it came.
ExportSplit split_exports(const PrefsArea& area) {
  ExportSplit split;
  bool feed_placed = false;
  for (const ExportNode& word : area.exports) {
    std::optional<NodeAddress> node = listable(word.address);
    if (!node) {
      split.apart.push_back(word.address);
    } else if (word.mode == ExportMode::feed && !feed_placed) {
      // The feed stays first, as in the areas files; of several '%' words
      // the first leads.
      split.nodes.insert(split.nodes.begin(), *node);
      feed_placed = true;
    } else {
      split.nodes.push_back(*node);
    }
  }
  return split;
}

// A name without a slash or backslash is passed on as it stands; one with a directory is turned
// into a path of the host.
std::string crashmail_program_path(const Settings& settings) {
  const std::string& name = settings.crashmail_program;
  return name.find_first_of("/\\") == std::string::npos ? name : host::host_path(name);
}

// Taking the lock and clearing a stale one both get the name here, so they can't come to look at
// different files.
std::string crashmail_busy_file(const Settings& settings) { return host::host_path(settings.crashmail_prefs) + ".busy"; }

namespace {

// Takes crashmail's lock for the run, or stops it.
void lock_crashmail_prefs(Run& run) {
  const std::string path = crashmail_busy_file(run.settings);
  const int timeout = run.settings.locktimeout;
  // What the busy file says: whose it is, and that it goes with the run.
  const std::string content = format("%sv%s, process %ld: crashmail waits while this file exists; Tagmind removes it "
                                     "when its run ends, or the next run when this process was killed.\n",
                                     std::string(kBusyFileMark).c_str(), kVersion, host::process_id());
  // Stays none if the lock is given up without the waiting callback having run; the file itself is
  // then asked below.
  BusyFileHolder holder = BusyFileHolder::none;
  // The first callback notes and shows who holds the lock, and the second lets a signal end the
  // wait. Acquiring the lock is the one case that returns; the others end in fatal_stop, which
  // throws, so no case runs into the next.
  switch (run.crashmail_lock.acquire(
      path, content, timeout,
      [&](BusyFileHolder found) {
        holder = found;
        // Shown at once, on a console and in a pipe alike, while the run waits.
        run.out() << format("Waiting for %s, which holds crashmail's lock '%s'...\n",
                            found == BusyFileHolder::other ? "crashmail" : "another Tagmind run", path.c_str())
                  << std::flush;
      },
      [] { return stop_signal() != 0; })) {
    case BusyFileLock::Result::acquired:
      return;
    case BusyFileLock::Result::timed_out:
      write_log(run, format("!Another run holds the lock '%s'; gave up after %d seconds, nothing was changed",
                            path.c_str(), timeout));
      // The holder may have changed during the wait, so both the one noted and the present one are
      // looked at. The advice to unlock is given for crashmail's own lock and not for that of
      // another Tagmind run, which goes away with that run.
      if (holder == BusyFileHolder::other || busy_file_holder(path) == BusyFileHolder::other)
        fatal_stop(run, format("!'%s' is crashmail's lock: a crashmail run is at work, or one ended without removing "
                               "it. Once no crashmail runs, 'crashmail SETTINGS %s UNLOCK' removes it.",
                               path.c_str(), host::host_path(run.settings.crashmail_prefs).c_str()));
      fatal_stop(run, format("!'%s' is held by another Tagmind run, which is still at work; run again later.",
                             path.c_str()));
    case BusyFileLock::Result::interrupted:
      fatal_stop(run, format("!Stopped by signal %d while waiting for the lock '%s'; nothing was changed",
                             stop_signal(), path.c_str()));
    case BusyFileLock::Result::cannot_create:
      fatal_stop(run, format("!Can't make crashmail's lock '%s' (%s); nothing was changed", path.c_str(),
                             run.crashmail_lock.failure().reason().c_str()));
  }
}

}  // namespace

// A password in the settings comes before one from crashmail's configuration. An entry found in
// the latter lives in the database of run.areas, so the pointer is good only while that table
// exists.
const PasswordEntry* request_password(const Run& run, const NodeAddress& node) {
  if (const PasswordEntry* entry = find_password(run.settings, node)) return entry;
  const CrashmailDatabase* database = run.areas ? run.areas->crashmail() : nullptr;
  if (database == nullptr) return nullptr;
  for (const PasswordEntry& entry : database->areafix_passwords)
    if (entry.address == node) return &entry;
  return nullptr;
}

void remove_stale_crashmail_lock(Run& run) {
  if (run.settings.crashmail_prefs.empty()) return;
  const std::string path = crashmail_busy_file(run.settings);
  // Removed only when a Tagmind run that has ended left it.
  if (remove_stale_busy_file(path))
    write_log(run, format(":Removed crashmail's lock '%s', left by a Tagmind run that ended without removing it",
                          path.c_str()));
}

void read_crashmail_areas(Run& run) {
  const std::string& name = run.settings.crashmail_prefs;
  const std::string shown = host::shown_path(name);
  // The lock comes before the reading and is kept in the run, so that it still holds when the
  // edits are committed. Taken later, it would let crashmail change the file between the two.
  lock_crashmail_prefs(run);
  std::optional<std::string> text;
  host::FileIdentity identity;
  CrashmailDatabase database;
  std::vector<AreaLine> lines;
  try {
    // Read as bytes: every byte the edits leave alone is written back as it was.
    host::Outcome failure;
    text = host::read_binary_file(name, &identity, &failure);
    if (!text)
      fatal_stop(run, format("!Open failed for areas file '%s'%s, exiting.\n", shown.c_str(), failure.because().c_str()));
    // The commit replaces the file only while it is still what was read here.
    run.transaction.expect_unchanged(name, identity);
    run.out() << "Reading '" << shown << "'...\n";
    database.prefs = read_crashmail_prefs(*text);
    for (std::size_t b = 0; b < database.prefs.areas.size(); ++b) {
      const PrefsArea& area = database.prefs.areas[b];
      if (!area.requestable() || !is_one_word(area.tag)) continue;
      // A line of system type C: the storage word (which no one reads: the
      // block says where its messages are), the tag and the node list.
      std::string line = "P " + area.tag;
      // The addresses set apart by split_exports are left out of the line; the rewrite fetches
      // them from the block again.
      format_node_list(run.settings, line, split_exports(area).nodes);
      lines.emplace_back(std::move(line), area.tag, tag_checksum(area.tag));
      // Must be added together with the line, since the two lists share their index.
      database.block_of_line.push_back(b);
    }
    for (const ConfiguredNode& node : database.prefs.nodes) {
      // A node is passed over when its password is missing or empty, when its address does not fit
      // a node list, or when the settings already give it a password.
      std::optional<NodeAddress> address = listable(node.address);
      if (!node.areafix || node.areafix->password.empty() || !address ||
          find_password(run.settings, *address) != nullptr)
        continue;
      PasswordEntry entry;
      entry.address = *address;
      entry.password = node.areafix->password;
      entry.checksum = tag_checksum(entry.password);
      entry.source = PasswordSource::areafixinfo;
      database.areafix_passwords.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    fatal_stop(run, "!Error: Unable to allocate memory for control file");
  }
  // These problems are logged as warnings and do not stop the run.
  for (const PrefsProblem& problem : database.prefs.problems)
    write_log(run, format("!Warning: '%s' line %zu: %s", shown.c_str(), problem.line_number, problem.text.c_str()));
  run.areas = make_owned<AreaTable>();
  run.areas->load(std::move(lines), std::move(database));
}

// Gives null when the table came from plain areas files, which the callers below take as their
// sign to answer neutrally. With crashmail's configuration, an index past the last line throws.
const PrefsArea* crashmail_area(const AreaTable& areas, std::size_t i) {
  const CrashmailDatabase* database = areas.crashmail();
  if (database == nullptr) return nullptr;
  return &database->prefs.areas.at(database->block_of_line.at(i));
}

// Every feed word of the block counts here, also a second one that split_exports did not move to
// the front.
bool is_crashmail_feed(const AreaTable& areas, std::size_t i, const NodeAddress& node) {
  const PrefsArea* area = crashmail_area(areas, i);
  if (area == nullptr) return false;
  const CrashmailAddress address = crashmail_address(node);
  return std::any_of(area->exports.begin(), area->exports.end(), [&](const ExportNode& word) {
    return word.mode == ExportMode::feed && same_crashmail_node(word.address, address);
  });
}

// Plain areas files set no limit of this kind, so the answer for them is yes. The database can be
// used without a check of its own because a block was found in it.
bool crashmail_grants(const AreaTable& areas, std::size_t i, const NodeAddress& node) {
  const PrefsArea* area = crashmail_area(areas, i);
  return area == nullptr ||
         areafix_access(areas.crashmail()->prefs, *area, crashmail_address(node)) != AreafixAccess::denied;
}

bool joins_read_only(const AreaTable& areas, std::size_t i, const NodeAddress& node) {
  const PrefsArea* area = crashmail_area(areas, i);
  if (area == nullptr) return false;
  const CrashmailAddress address = crashmail_address(node);
  // A node that is already among the exports is not joining, so the mode it would get as a new one
  // does not matter.
  if (std::any_of(area->exports.begin(), area->exports.end(),
                  [&](const ExportNode& word) { return same_crashmail_node(word.address, address); }))
    return false;
  return subscription_mode(areas.crashmail()->prefs, *area, address) == ExportMode::read_only;
}

// A mandatory area and a ban bind the node when it asks for itself, not another asker. The check
// that crashmail can export to the node holds for any asker, but only when subscribing. The ban is
// looked at first, so a banned node without a configuration is told of the ban.
TosserRefusal crashmail_refusal(const AreaTable& areas, std::size_t i, const NodeAddress& node, bool subscribe,
                                Asker asker) {
  const PrefsArea* area = crashmail_area(areas, i);
  if (area == nullptr) return TosserRefusal::none;
  const CrashmailAddress address = crashmail_address(node);
  if (!subscribe) return asker == Asker::node && area->mandatory ? TosserRefusal::mandatory : TosserRefusal::none;
  if (asker == Asker::node &&
      std::any_of(area->banned.begin(), area->banned.end(),
                  [&](const CrashmailAddress& banned) { return same_crashmail_node(banned, address); }))
    return TosserRefusal::banned;
  const CrashmailDatabase& database = *areas.crashmail();
  if (check_export(database.prefs, database.block_of_line.at(i), address) != ExportCheck::allowed)
    return TosserRefusal::unconfigured;
  return TosserRefusal::none;
}

// Works out which blocks have changed and hands the new text to the commit. False means that
// nothing was handed over, either because the table is not crashmail's or because the text would
// stay the same.
bool rewrite_crashmail_prefs(Run& run) {
  if (!run.areas || run.areas->crashmail() == nullptr) return false;
  AreaTable& areas = *run.areas;
  const CrashmailDatabase& database = *areas.crashmail();
  std::vector<AreaUpdate> updates;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::size_t block = database.block_of_line.at(i);
    const AreaLine& line = areas[i];
    if (line.tag.empty()) {
      // A remote deletion (remove_area leaves the line without its tag; a
      // checksum of 0 alone is a tag's too): the block goes, as crashmail's
      // AreaFix removes it.
      updates.push_back(AreaUpdate{block, AreaFate::remove, {}});
      continue;
    }
    if (areas.list_state(i) == ListState::unread) continue;  // a list never read was never edited
    // The list before the edits is worked out from the block in the same way as when the line was
    // made, so a difference can come only from an edit.
    const ExportSplit before = split_exports(database.prefs.areas[block]);
    const std::vector<NodeAddress> after = named_nodes(areas.lists(run.settings, i).nodes);
    // A block whose nodes are the same in another order is left alone.
    if (same_nodes(before.nodes, after)) continue;
    AreaUpdate update{block, AreaFate::keep, {}};
    for (const NodeAddress& node : after) update.nodes.push_back(crashmail_address(node));
    // The update carries the complete new list, so addresses that the node list could not hold
    // must be added again or they would be lost from the block.
    update.nodes.insert(update.nodes.end(), before.apart.begin(), before.apart.end());
    updates.push_back(std::move(update));
  }
  if (updates.empty() && !database.lines_edited) return false;
  const std::string& name = run.settings.crashmail_prefs;
  UpdatedPrefs updated = update_crashmail_prefs(database.prefs, updates);
  // A node that is refused is logged and left out, while the other changes still go through.
  for (const RefusedNode& refused : updated.refused)
    write_log(run,
              format("!%s has no NODE line in '%s', not added to %s", format_crashmail_address(refused.node).c_str(),
                     name.c_str(), database.prefs.areas.at(refused.area).tag.c_str()));
  // The text can come out unchanged in spite of an update, as when the one node added was refused.
  // Writing it would then replace the file and its backup for nothing.
  if (!database.lines_edited && updated.text == prefs_text(database.prefs)) return false;
  run.out() << "Rewriting '" << host::shown_path(name) << "'...\n\n";
  // The text is moved away here, so the comparison above has to come first. It was read as bytes
  // and already carries its own line ends.
  run.transaction.replace_file(name, std::move(updated.text), false, Transaction::Backup::old);
  return true;
}

}  // namespace tagmind
