// What a command came to, as a value: the area commands of a request, of
// the que arrivals and of the SysOp, the % commands and the remote
// deletions all answer with one of these, and this module alone turns it
// into the result text of a reply line and into the command's log line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/run.h"

namespace tagmind {

// The answer to one command.
enum class CommandResult : std::uint8_t {
  // Area commands.
  added,            // "Added area": the node was added to the area's list
  already_active,   // "Already active": a subscription of a node the list holds
  not_active,       // "Not active": an unsubscription of a node the list does not hold
  deleted,          // "Deleted": the node was taken off the list (a remote deletion: the area was)
  area_not_found,   // "Area not found.": the tag is carried nowhere (and no uplink took it)
  protected_area,   // "Protected, cannot access.": above the node's access level, or crashmail's BANNED
  forwarded,        // "Request forwarded.": an uplink was asked for the tag
  forwarded_today,  // "Request already forwarded today."
  mandatory_area,   // "Mandatory area, cannot unsubscribe.": crashmail's MANDATORY
  not_configured,   // "Not configured in the tosser, ask the SysOp.": no NODE line in crashmail's configuration
  no_area_matches,  // "No area matches.": a pattern that changed nothing
  rescanned,        // "Rescanned.": "=TAG" or "%RESCAN TAG" for an area the node receives
  rescan_asked,     // "Rescan requested.": the same where crashmail makes the rescan after the run
  not_rescanned,    // "Not rescanned": the same where no rescan could be made (with the reason as its suffix)
  // The % commands.
  list_sent,                     // "List sent."
  areas_listed_below,            // "Your active areas are listed below."
  help_sent,                     // "Help sent."
  no_help,                       // "No help available."
  rescan_on,                     // "Rescan on."
  not_available,                 // "Not available on this system.": switched off by the SysOp
  unknown_command,               // "Unknown command."
  paused,                        // "Paused.": %PAUSE
  already_paused,                // "Already paused."
  resumed,                       // "Resumed.": %RESUME
  not_paused,                    // "Not paused."
  info_sent,                     // "Info sent."
  password_changed,              // "Password changed."
  password_changes_not_allowed,  // "Password changes are not allowed here."
  password_malformed,            // "Password not changed: 1 to 8 characters, no blanks or control characters."
  password_unusable,             // "Password not changed: no ';' or '%' (they begin a comment in the control file)."
  password_not_changed,          // "Password not changed; the SysOp has been told why."
  // Remote deletions.
  deleted_and_notified,  // "Deleted and notified."
};

// What the rescan of a subscription came to: a suffix of "Added area" (and
// of "Not rescanned").
enum class RescanResult : std::uint8_t {
  none,         // no rescan asked, or none possible (no 1.msg, no rescan list)
  rescanned,    // " and rescanned"
  requested,    // ", rescan requested": crashmail makes it once the run's changes are made
  passthrough,  // " (passthrough, can't rescan)"
  paused,       // " (paused)": the node gets no echomail until %RESUME
};

struct CommandOutcome {
  CommandResult result = CommandResult::area_not_found;
  RescanResult rescan = RescanResult::none;
  // The node was added read-only (crashmail's '!'): " (read-only)" follows
  // "Added area".
  bool read_only = false;
  // The node is paused: " (paused)" follows the result text.
  bool paused = false;
};

// The result text of a reply line: "Added area and rescanned.", "Deleted.",
// "Protected, cannot access.", "Added area (read-only), rescan requested.",
// ...
std::string result_text(CommandOutcome outcome);
inline std::string result_text(CommandResult result) { return result_text(CommandOutcome{result}); }

// Logs the line of an area command's result for node and tag (as the
// command named it): ":1:100/7 added to FIDO.TEST", ":1:100/7 area NOSUCH
// not found", ... Results without a log line of their own (a forwarded
// request logs its auto-request; the % commands) log nothing.
void log_area_result(Run& run, const NodeAddress& node, std::string_view tag, CommandResult result);

}  // namespace tagmind
