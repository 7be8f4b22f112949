// Tagmind's own files, which every run on the same areas files shares: the
// run lock, the commit's journal, the MSGID serial and the paused links. Their paths come from
// state_file (settings.h); they are opened only as they are, never through a
// symbolic link (host::File::open_state), so that whoever may write their
// directory cannot make a run read or write a file elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace tagmind {

inline constexpr std::string_view kRunLockFile = "tagmind.lck";
inline constexpr std::string_view kJournalFile = "tagmind.jnl";
inline constexpr std::string_view kMsgidSerialFile = "tagmind.msgid";
// The links %PAUSE has paused on a system of areas files (core/paused_links.h).
inline constexpr std::string_view kPausedLinksFile = "tagmind.paused";

// The run lock: the file `lockfile` names, else kRunLockFile (state_file).
std::string run_lock_file(const Settings& settings);

// Every state file of the system that settings describe, by its design path:
// the run lock first.
std::vector<std::string> state_files(const Settings& settings);

}  // namespace tagmind
