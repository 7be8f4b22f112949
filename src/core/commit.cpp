/*
 * Ends a run's prepared changes in one of two ways: commit_changes puts them in place,
 * abandon_changes aborts them. Both work on run.transaction. Its commit answers with a
 * CommitReport, whose status picks the log text and whose file name fills it in. The journal path
 * has to be set before the commit begins, and the log is flushed before it too.
 */
#include "core/commit.h"

#include "core/log.h"
#include "platform/file_replacement.h"
#include "platform/signals.h"

namespace tagmind {
namespace {

// The names must match exactly, case included: a name spelled otherwise than in the settings gets
// the texts of an ordinary file.
bool is_areas_file(const Run& run, const std::string& name) {
  for (const std::string& file : run.settings.areas_files)
    if (file == name) return true;
  return false;
}

// The log text of a new file that could not be written before the commit:
// the areas files and the que keep the texts they have always had.
std::string not_written_text(const Run& run, const CommitReport& report) {
  const bool areas = is_areas_file(run, report.file);
  // An empty setting names no que; without the first test a report with an empty file name would
  // match it.
  const bool que = !run.settings.forward_que.empty() && report.file == run.settings.forward_que;
  if (que) return "!Can't open quefile";
  if (report.status == CommitReport::Status::cannot_create)
    return areas ? format("!Open failed for '%s', exiting.", report.file.c_str())
                 : format("!Can't create '%s'", report.file.c_str());
  return areas ? format("!Write failed for '%s', exiting.", report.file.c_str())
               : format("!Can't write '%s'", report.file.c_str());
}

constexpr const char* kNothingChanged = "!Nothing was changed: the requests of this run wait for the next run";

}  // namespace

bool commit_changes(Run& run) {
  // A journal path set earlier is kept; only a transaction without one gets the default.
  if (run.transaction.journal().empty())
    run.transaction.set_journal(host::absolute_host_path(host::host_path(state_file(run.settings, "tagmind.jnl"))));
  // What the run logged so far reaches the file before the commit begins.
  run.log.file.flush();
  const std::int64_t started = host::monotonic_ns();
  CommitReport report;
  {
    // The inner block ends the hold as soon as the commit returns, so the reporting below runs
    // without it.
    StopSignalsHeld held;  // a commit once begun is finished
    report = run.transaction.commit();
  }
  // Nanoseconds divided by 1e6 give milliseconds: 2500000 ns prints as 2.5 ms.
  if (run.settings.debug != 0)
    run.out() << format("Commit: %.1f ms (%d files replaced, %d messages published, %d removed)\n",
                        static_cast<double>(host::monotonic_ns() - started) / 1e6, report.replaced, report.published,
                        report.removed);
  switch (report.status) {
    case CommitReport::Status::committed:
      // A backup that was not kept, or a failure listed in the report, is logged but does not undo
      // the commit: the result is still true.
      for (const std::string& name : report.backups_not_kept)
        write_log(run, format("!Can't rename %s '%s' to '%s'", is_areas_file(run, name) ? "areas file" : "file",
                              name.c_str(), backup_name(name).c_str()));
      for (const std::string& failure : report.failures) write_log(run, "!" + failure);
      return true;
    case CommitReport::Status::changed_meanwhile:
      write_log(run, format("!'%s' was changed by another program while this run worked", report.file.c_str()));
      break;
    case CommitReport::Status::cannot_create:
    case CommitReport::Status::write_failed:
      write_log(run, not_written_text(run, report));
      break;
    case CommitReport::Status::not_durable:
      write_log(run, format("!Can't make the changes durable in '%s'", report.file.c_str()));
      break;
  }
  // Every status but committed ends here, after the line that gives its reason.
  write_log(run, kNothingChanged);
  return false;
}

void abandon_changes(Run& run) {
  if (run.transaction.empty()) return;
  run.transaction.abort();
  write_log(run, kNothingChanged);
}

}  // namespace tagmind
