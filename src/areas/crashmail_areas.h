// crashmail's configuration file (`crashmail_prefs`) as the run's area
// database: its requestable AREA blocks become the lines of the area table,
// the commands edit their node lists as they edit area lines, and the
// rewrite writes the changed lists back into the blocks' EXPORT lines.
#pragma once

#include <cstddef>
#include <vector>

#include "areas/area_table.h"
#include "areas/crashmail_prefs.h"
#include "core/run.h"

namespace tagmind {

// The nodes of a block's EXPORT lines, split by what Tagmind's node lists
// can hold: nodes (points included: a point is a link), with the block's
// feed (the '%' node) first and the rest in their order; apart, the nodes a
// node list cannot hold (numbers above 32767, net 0), which no command
// touches and every rewrite keeps.
struct ExportSplit {
  std::vector<NodeAddress> nodes;
  std::vector<CrashmailAddress> apart;
};
ExportSplit split_exports(const PrefsArea& area);

// The program crashmail_program names: a name without a directory as it is
// (looked up in PATH when it runs), else the file of that design path.
std::string crashmail_program_path(const Settings& settings);

// crashmail's busy file for the configuration: its path as the control file
// names it (a host path) with ".busy", as crashmail makes it when it is given
// the same name (SETTINGS or CMCONFIGFILE).
std::string crashmail_busy_file(const Settings& settings);

// Reads settings.crashmail_prefs into a new run.areas, which holds the
// configuration (AreaTable::crashmail): one table line for each AREA block a
// node may request (PrefsArea::requestable, with a tag that is one word), in
// file order, written as a line of system type C whose node list is the
// block's ExportSplit::nodes. What crashmail would refuse in the file is
// logged. First it takes crashmail's lock (run.crashmail_lock), waiting up
// to `locktimeout` while a crashmail run holds it: fatal, with the run's
// "another run" text and what to do, when it does not come free. Fatal when
// the file cannot be read.
void read_crashmail_areas(Run& run);

// The password entry that node's requests are checked against: its
// `password` line (find_password); with `crashmail_prefs` and no such line,
// the password of its AREAFIXINFO line, with access level 0, when that is
// not empty (an empty one would let any message that names the node in).
// nullptr when there is neither.
const PasswordEntry* request_password(const Run& run, const NodeAddress& node);

// At the start of a run that holds the run lock: removes crashmail's lock
// when a Tagmind run that has ended left it (a killed run), with a log line,
// so that crashmail is not stopped by it; a busy file of crashmail's is left
// alone.
void remove_stale_crashmail_lock(Run& run);

// The block of table line i; nullptr when the table holds the areas files.
const PrefsArea* crashmail_area(const AreaTable& areas, std::size_t i);

// Whether crashmail takes node as the feed of table line i's area: the
// node of a '%' word of its EXPORT lines.
bool is_crashmail_feed(const AreaTable& areas, std::size_t i, const NodeAddress& node);

// Whether crashmail's AreaFix would let node join table line i's area: by
// the groups of the node's AREAFIXINFO line and the area's GROUP
// (areafix_access). True for a node without an AREAFIXINFO line, and on
// the areas files.
bool crashmail_grants(const AreaTable& areas, std::size_t i, const NodeAddress& node);

// Whether node is written read-only ('!') when it joins table line i's
// area: DEFREADONLY, or the area is in one of its read-only groups. False
// on the areas files, and where the block's EXPORT lines name the node
// already (its word stays as it is: it left and came back in this run).
bool joins_read_only(const AreaTable& areas, std::size_t i, const NodeAddress& node);

// Why crashmail's rules refuse a change of table line i's node list.
enum class TosserRefusal {
  none,
  banned,        // the node is on the block's BANNED line: it may not subscribe
  mandatory,     // the block is MANDATORY: a node may not unsubscribe
  unconfigured,  // crashmail has no NODE line for the node where it would be written
};

// Who asks for the change: crashmail's BANNED and MANDATORY bind what the
// nodes ask for, not the SysOp's own commands.
enum class Asker { node, sysop };

// The refusal of subscribing (subscribe true) or unsubscribing node to or
// from table line i's area; none when the table holds the areas files.
TosserRefusal crashmail_refusal(const AreaTable& areas, std::size_t i, const NodeAddress& node, bool subscribe,
                                Asker asker);

// Hands the configuration file with the table's edits made to the run's
// commit, the previous version kept as ".Old": every table line whose node
// list changed becomes an update of its block's EXPORT lines (a subscribed
// node with its subscription_mode, '!' with DEFREADONLY or in one of its
// read-only groups; the other nodes keep their modifiers), and every area
// removed (a remote deletion)
// the removal of its block. A file the edits leave as it was is not
// replaced. A node the writer refuses (no NODE line) is logged. True when
// the file was handed to the commit.
bool rewrite_crashmail_prefs(Run& run);

}  // namespace tagmind
