/*
 * Carries a run's prepared changes from run.transaction to disk and turns the result into log
 * lines, a RunChanges value and, where needed, a netmail to the SysOp. An earlier run's commit is
 * recovered first; conflicts found then wait in conflicts_ until the run is finished or abandoned.
 * Finishing puts the changed areas files, the que and the MSGID serial into the transaction before
 * the commit. The alert goes out afterwards in a second commit through the same function, so the
 * counters and flags kept in the object add up over both.
 */
#include "app/run_commit.h"

#include <algorithm>

#include "areas/areas_rewrite.h"
#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "netmail/message_file.h"
#include "netmail/message_numbers.h"
#include "platform/file_replacement.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "requests/que_file.h"

namespace tagmind {
namespace {

// The comparison is exact, so a name spelled otherwise than in the settings counts as an ordinary
// file and gets the general log text.
bool is_areas_file(const Settings& settings, const std::string& name) {
  for (const std::string& file : settings.areas_files)
    if (file == name) return true;
  return false;
}

// The log text of a new file that could not be written before the commit:
// the areas files and the que keep the texts they have always had, with the
// system's reason after the file name.
std::string not_written_text(const Settings& settings, const CommitReport& report) {
  const bool areas = is_areas_file(settings, report.file);
  // An unset que is ruled out first; otherwise a report without a file name would be taken for the
  // que.
  const bool que = !settings.forward_que.empty() && report.file == settings.forward_que;
  const std::string reason = report.failure.because();
  // Tested before the status because the que has one text for both kinds of failure.
  if (que) return "!Can't open quefile" + reason;
  if (report.status == CommitReport::Status::cannot_create)
    return areas ? format("!Open failed for '%s'%s, exiting.", report.file.c_str(), reason.c_str())
                 : format("!Can't create '%s'%s", report.file.c_str(), reason.c_str());
  return areas ? format("!Write failed for '%s'%s, exiting.", report.file.c_str(), reason.c_str())
               : format("!Can't write '%s'%s", report.file.c_str(), reason.c_str());
}

constexpr const char* kNothingChanged = "!Nothing was changed: the requests of this run wait for the next run";

}  // namespace

// Worked out once and then kept, so the recovery and the later commits of this object use the same
// journal even if the settings change in between.
const std::string& RunCommit::journal() {
  if (journal_.empty())
    journal_ = host::absolute_host_path(
        host::host_path(journal_given_.empty() ? state_file(settings_, kJournalFile) : journal_given_));
  return journal_;
}

// A directory can come up more than once, for instance when two areas files share it; duplicates
// are not removed here.
std::vector<std::string> RunCommit::temporary_file_directories() {
  std::vector<std::string> directories;
  for (const std::string& directory : settings_.scan_directories)
    if (!directory.empty()) directories.push_back(host::host_path(directory));
  // A copy, so that the que can be added without touching the settings.
  std::vector<std::string> files = settings_.areas_files;
  if (!settings_.forward_que.empty()) files.push_back(settings_.forward_que);
  for (const std::string& file : files)
    directories.push_back(host::host_directory(host::resolved_host_path(host::host_path(file))));
  directories.push_back(host::host_directory(host::resolved_host_path(journal())));
  return directories;
}

void RunCommit::recover(Run& run) {
  RecoveryReport recovery = Transaction::recover(journal(), temporary_file_directories(), message_number_rule());
  // What was finished and what failed is logged before the stop below, so the log holds it even
  // when this run goes no further.
  if (recovery.finished_commit) write_log(run, ":Finished the changes of a run that was stopped while making them");
  for (const std::string& failure : recovery.failures) write_log(run, "!" + failure);
  // The next commit would put its own journal in place of that one, and its
  // requests would be answered twice.
  if (recovery.journal_unreadable)
    fatal_stop(run, "!A stopped run's changes can't be finished, so this run changes nothing: let the user who runs "
                    "Tagmind read the journal, then run again");
  // This logs and stores the conflicts; the netmail about them is left to finish or abandon.
  note_conflicts(run, std::move(recovery.conflicts));
  if (recovery.temporary_files_removed > 0)
    write_log(run, format(":Removed %d temporary file(s) of a run that ended before its changes",
                          recovery.temporary_files_removed));
}

RunChanges RunCommit::finish(Run& run) {
  // The rewrite hands its files to the transaction, so its log line waits until the commit has
  // succeeded.
  const bool areas_rewritten = run.marks.area_changed && rewrite_areas_files(run);
  if (run.marks.que_changed) write_que_file(run);
  // The MSGID serials of this run must not come back in the next one.
  run.messages.msgids.save(run.transaction, state_file(settings_, kMsgidSerialFile));
  RunChanges changes = RunChanges::failed;
  if (commit(run)) {
    if (areas_rewritten) write_log(run, ":Control file(s) rewritten");
    // Messages written or files replaced (the areas files, the que, a state
    // file such as the paused links).
    const bool made = run.messages.written > 0 || files_replaced_ > 0;
    // Decided before the alert below, so the alert's own message doesn't turn a run without
    // changes into one that made some.
    changes = made ? RunChanges::made : RunChanges::none;
  }
  if (!conflicts_.empty()) {
    alert_sysop(run);
    // A failed commit stays failed even when the recovery left conflicts to report. Conflicted
    // also outranks incomplete: with one conflict and one failed change, made becomes conflicted
    // here and the test below leaves it so.
    if (changes != RunChanges::failed) changes = RunChanges::conflicted;
  }
  // A change the log names as not made ends the run as a failure, so that
  // the script that runs Tagmind sees it.
  if (changes_failed_ && (changes == RunChanges::made || changes == RunChanges::none))
    changes = RunChanges::incomplete;
  if (int signal_number = stop_signal())
    write_log(run, format("!Signal %d arrived while the changes were made; they were finished first", signal_number));
  return changes;
}

bool RunCommit::commit(Run& run) {
  const std::string& journal_path = journal();
  // What the run logged so far reaches the file before the commit begins.
  run.log.file.flush();
  const std::int64_t started = host::monotonic_ns();
  // Declared outside the inner block, so that the report outlives the hold on stop signals, which
  // ends as soon as the commit returns.
  CommitReport report;
  {
    StopSignalsHeld held;  // a commit once begun is finished
    report = run.transaction.commit(journal_path, message_number_rule());
  }
  if (run.settings.debug != 0)
    run.out() << format("Commit: %.1f ms (%d files replaced, %d messages published, %d removed)\n",
                        static_cast<double>(host::monotonic_ns() - started) / 1e6, report.replaced, report.published,
                        report.removed);
  switch (report.status) {
    case CommitReport::Status::committed:
      files_replaced_ += report.replaced;
      // A backup that wasn't kept is logged but doesn't set changes_failed_: the run's change
      // itself was made.
      for (const CommitReport::BackupNotKept& not_kept : report.backups_not_kept)
        write_log(run, format("!Can't rename %s '%s' to '%s'%s",
                              is_areas_file(settings_, not_kept.file) ? "areas file" : "file", not_kept.file.c_str(),
                              backup_name(not_kept.file).c_str(), not_kept.failure.because().c_str()));
      for (const std::string& failure : report.failures) write_log(run, "!" + failure);
      // Stays set for the life of the object, so a failure in the alert's commit also reaches the
      // result of finish.
      if (!report.failures.empty()) changes_failed_ = true;
      note_conflicts(run, std::move(report.conflicts));
      return true;
    case CommitReport::Status::changed_meanwhile:
      write_log(run, format("!'%s' was changed by another program while this run worked", report.file.c_str()));
      break;
    case CommitReport::Status::cannot_create:
    case CommitReport::Status::write_failed:
      write_log(run, not_written_text(settings_, report));
      break;
    case CommitReport::Status::not_durable:
      write_log(run, format("!Can't make the changes durable in '%s'%s", report.file.c_str(),
                            report.failure.because().c_str()));
      break;
  }
  // The cases that break out of the switch meet here; committed has already returned.
  write_log(run, kNothingChanged);
  return false;
}

void RunCommit::abandon(Run& run) {
  if (!run.transaction.empty()) {
    // Must come before the alert, which commits this same transaction: changes still in it would
    // be made along with the alert's message.
    run.transaction.abort();
    write_log(run, kNothingChanged);
  }
  alert_sysop(run);
}

void RunCommit::note_conflicts(Run& run, std::vector<CommitReport::Conflict> conflicts) {
  // Taken by reference, so the log line and the later netmail show the same rewritten names.
  for (CommitReport::Conflict& c : conflicts) {
    // Named as they are on disk, where the SysOp looks for them (the control
    // file may spell a name in another letter case).
    c.file = host::shown_path(c.file);
    // An empty name means the other program removed the file, and must stay empty for the tests
    // here and in alert_sysop.
    if (!c.other_version.empty()) c.other_version = host::shown_path(c.other_version);
    write_log(run, c.other_version.empty()
                       ? format("!'%s' was removed by another program while this run replaced it; this run's "
                                "version stands",
                                c.file.c_str())
                       : format("!'%s' was changed by another program while this run replaced it; that version is "
                                "kept as '%s': merge its changes by hand",
                                c.file.c_str(), c.other_version.c_str()));
    conflicts_.push_back(c);
  }
}

void RunCommit::alert_sysop(Run& run) {
  if (conflicts_.empty() || settings_.alertnode.net == 0) return;
  std::string text =
      "Tagmind replaced files that another program changed while the run worked.\r\n"
      "This run's version of each stands, with the changes of the requests it\r\n"
      "answered; the other program's version is kept beside it. Merge its\r\n"
      "changes by hand:\r\n\r\n";
  for (const CommitReport::Conflict& c : conflicts_)
    text += c.other_version.empty() ? format("   %s: the other program had removed it\r\n", c.file.c_str())
                                    : format("   %s: the other version is %s\r\n", c.file.c_str(),
                                             c.other_version.c_str());
  // Cleared once the text is built and before the commit below, which can note new conflicts; the
  // old ones would otherwise be reported again.
  conflicts_.clear();
  // Numbered above what the directory holds now, the tosser's mark included.
  run.messages.next = std::max(first_free_message_number(settings_.netmail()), run.messages.next);
  const MessageRoute route = route_to(settings_, settings_.alertnode);
  const MessageHeader header = write_message_header(run, tagmind_from_name(route.origin), settings_.sysop,
                                                    "Files changed while Tagmind replaced them", route);
  std::string path;
  host::Outcome failure;
  switch (write_netmail(run, header, route, text, OnWriteFailure::warn, &path, &failure)) {
    case NetmailResult::written:
      break;
    case NetmailResult::not_created:
      write_log(run, format("!Open failed for '%s'%s", path.c_str(), failure.because().c_str()));
      return;
    case NetmailResult::not_written:
      return;
  }
  // The alert can take a serial after finish saved it, and abandon saves none, so it is saved
  // here, ahead of the commit that writes it.
  run.messages.msgids.save(run.transaction, state_file(settings_, kMsgidSerialFile));
  commit(run);
}

}  // namespace tagmind
