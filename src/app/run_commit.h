// The commit of a run, in one place: the journal's path, the recovery of an
// earlier run's commit at the start, the files handed over at the end (the
// areas files, the que, the MSGID serial), the commit itself and what became
// of it turned into log lines. The file work is the Transaction's
// (run.transaction); the message numbering it publishes by comes from
// netmail/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "core/state_files.h"

namespace tagmind {

// What became of a run's changes at its end.
enum class RunChanges {
  none,        // committed; the run wrote no message and replaced no file
  made,        // committed; messages written or files replaced
  conflicted,  // committed, but another program changed a file meanwhile (logged, the SysOp alerted)
  incomplete,  // committed, but a change could not be made (logged)
  failed,      // nothing was changed (the reason is logged)
};

class RunCommit {
 public:
  // The commit of a run on the system that settings describe; the journal
  // is its state file kJournalFile, placed when it is first needed (once the
  // control file is read).
  explicit RunCommit(const Settings& settings) : settings_(settings) {}
  // The same with the journal at journal (a design path).
  RunCommit(const Settings& settings, std::string journal)
      : settings_(settings), journal_given_(std::move(journal)) {}
  RunCommit(const RunCommit&) = delete;
  RunCommit& operator=(const RunCommit&) = delete;

  // Under the run lock, before the run reads anything: finishes the commit
  // of a run that was stopped while making it, removes the temporary files
  // that runs which ended early left behind, and logs what it found.
  void recover(Run& run);

  // At the end of a run that went well: hands the files the run changed to
  // run.transaction (the areas files when the area-changed flag is set, the
  // que when the que-changed flag is set, the MSGID serial when a serial was
  // taken), commits every change and logs what could not be done. A file
  // that another program changed meanwhile (here or in the recovery) is
  // logged with where its other version is kept, and the SysOp alerted.
  RunChanges finish(Run& run);

  // Commits what run.transaction holds and logs what could not be done.
  // True when the changes were made; false when nothing was changed.
  bool commit(Run& run);

  // Takes back every change the run prepared, with a log line when there
  // were any: nothing that others can see changes. (The SysOp is still
  // alerted of a file the recovery found changed by another program.)
  void abandon(Run& run);

 private:
  // Logs the files that another program changed meanwhile, and keeps them
  // for the alert.
  void note_conflicts(Run& run, std::vector<CommitReport::Conflict> conflicts);
  // Tells the SysOp of those files by netmail to `alertnode`, when it is set:
  // a message of its own, committed at once (after the changes it tells of).
  void alert_sysop(Run& run);
  // The journal's host path, worked out on first use.
  const std::string& journal();
  // The host directories where the temporary files of a run that ended
  // early can be: the message directories and the directories of the files
  // a commit replaces.
  std::vector<std::string> temporary_file_directories();

  const Settings& settings_;
  std::string journal_given_;  // a design path; empty for the state file
  std::string journal_;        // the host path, once worked out
  std::vector<CommitReport::Conflict> conflicts_;  // noted, for the alert
  int files_replaced_ = 0;                          // by the commits made so far
  bool changes_failed_ = false;                     // a commit could not make one of its changes
};

}  // namespace tagmind
