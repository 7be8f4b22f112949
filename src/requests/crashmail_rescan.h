// Rescans on crashmail's configuration (`crashmail_prefs`), made by
// crashmail itself: lowering the high-water mark of an area's 1.msg makes
// crashmail send nothing again, its RESCAN does. A command asks for the
// rescan (the reply says "rescan requested"); once the run's commit has
// made the node's subscription real and crashmail's lock is free again,
// crashmail is run once for each area and node:
//
//   <crashmail_program> SETTINGS <prefs> RESCAN <tag> RESCANNODE <node> [RESCANMAX <n>]
//
// by its argument vector, never through a shell. Its exit code and the
// count it reports are logged; a rescan that fails is reported to the
// SysOp, and the node's subscription stays.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "areas/crashmail_prefs.h"
#include "core/run.h"
#include "platform/program.h"
#include "reports/command_result.h"

namespace tagmind {

// Asks for crashmail's rescan of area for node (rescan_depth as the
// commands give it): passthrough for an area without a message base, which
// crashmail cannot rescan; otherwise the rescan joins the run's rescans
// (Run::crashmail_rescans: one per area and node; of two, the one that asks
// for more messages) and the result is requested.
RescanResult request_crashmail_rescan(std::vector<CrashmailRescan>& rescans, const PrefsArea& area,
                                      const NodeAddress& node, int rescan_depth);

// Takes back the rescans asked for node in area: it left the area again.
void drop_crashmail_rescans(std::vector<CrashmailRescan>& rescans, const PrefsArea& area, const NodeAddress& node);

// What crashmail made of one rescan, read from its exit code and output.
struct CrashmailRescanResult {
  bool done = false;
  // The messages crashmail says it rescanned ("Rescanned N messages"); it
  // says so only at LOGLEVEL 4 and above.
  std::optional<int> count;
  std::string reason;  // why it was not done, in crashmail's words where it gave them
  std::optional<int> exit_code;
};

// Reads the end of a crashmail RESCAN: done with its count when it says
// "Rescanned N messages"; failed when it did not start or end by itself,
// when it exits with other than 0, or when it says anything else than its
// progress lines ("Unknown area ...", "Unknown node ...", "Can't rescan
// ..., area is pass-through", "Failed to create JAM messagebase ...": it
// exits with 0 then too); done without a count otherwise (its LOGLEVEL
// hides the count).
CrashmailRescanResult read_crashmail_rescan(const ProgramRun& run);

// The arguments of crashmail's RESCAN (after the program name).
std::vector<std::string> crashmail_rescan_arguments(const Settings& settings, const CrashmailRescan& rescan);

// Makes the rescans of run.crashmail_rescans, one crashmail run each, after
// the commit and with crashmail's lock free (each waits up to `locktimeout`
// for it, and gives up a crashmail that waits longer). Logs each (and shows
// it on the console); the rescans that fail are written to the SysOp at
// `alertnode` as one netmail in run.transaction. True when that message was
// written: the caller commits it.
bool carry_out_crashmail_rescans(Run& run);

}  // namespace tagmind
