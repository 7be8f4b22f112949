/*
 * Gathers the paths of the state files; a configured lock file is taken as written, while the
 * other paths go through state_file.
 */
#include "core/state_files.h"

namespace tagmind {

std::string run_lock_file(const Settings& settings) {
  return settings.lockfile.empty() ? state_file(settings, kRunLockFile) : settings.lockfile;
}

std::vector<std::string> state_files(const Settings& settings) {
  return {run_lock_file(settings), state_file(settings, kJournalFile), state_file(settings, kMsgidSerialFile),
          state_file(settings, kPausedLinksFile)};
}

}  // namespace tagmind
