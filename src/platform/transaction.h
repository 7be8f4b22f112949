// The changes of one run, held back until its commit and then made all at
// once, durable and exactly once.
//
// Until the commit nothing that other programs see changes. Messages are
// written to temporary names that no tosser picks up; a file replaced whole
// is written to a temporary name beside it when the run hands it over; every
// other change (a directory made, a request removed, a field written into a
// file, bytes appended to a file) waits in this object. The commit then
//   1. checks that every file the run read is still as it was read (nothing
//      is changed if one is not),
//   2. gives each new file the mode and owner of the file it replaces, and
//      makes the new files and the prepared messages durable (one syncfs for
//      each file system that holds them),
//   3. writes the journal, which names every change still to come (with the
//      bytes of every append), under a fresh name, syncs it, moves it to its
//      own name (never writing through a link there) and syncs its
//      directory: from here on the commit is certain,
//   4. makes the changes in the journal's order: each new file swapped into
//      place in one step (so that its name is never missing), right after
//      which the version swapped out is checked against the one the run read
//      and kept under the backup name, or, when another program changed it
//      meanwhile, kept as "<name>.conflict" and reported; directories made,
//      messages published under free numbers (by the rule the message layer
//      gives), fields written and synced, bytes appended and synced (checked
//      against what reached the file when done again), files removed; then
//      makes the changed directories durable and removes the journal.
// A run killed before step 3 leaves only temporary files, which the next run
// removes; one killed after it leaves the journal, from which the next run
// finishes the commit (every step can be done again without doing anything
// twice).
//
// Every file operation goes through the host layer, so that its crash seam
// can end a run at any of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace tagmind {

// How the commit publishes prepared messages: under the first number from
// the one the message was prepared with (never below lowest, never above
// highest) whose file name no entry of the directory has, in any letter case.
// The message layer gives the rule, so that the commit numbers as the message
// writers do.
struct MessageNumberRule {
  int lowest = 0;
  int highest = 0;
  std::string (*file_name)(int number) = nullptr;  // in lower case
};

// What became of a commit.
struct CommitReport {
  enum class Status {
    committed,       // every change was made (see failures for the ones that could not be)
    changed_meanwhile,  // a file changed since the run read it: nothing was changed
    cannot_create,   // a new file could not be created: nothing was changed
    write_failed,    // a new file could not be written whole (a full disk): nothing was changed
    not_durable,     // the new files or the journal could not be made durable: nothing was changed
  };
  Status status = Status::committed;
  std::string file;    // the file concerned (its name as the run gave it), when not committed
  host::Outcome failure;  // the system's reason, when a system call failed
  // Changes that could not be made once the commit was certain, one text
  // each with the system's reason ("Can't create directory '...' (...)");
  // the others were made.
  std::vector<std::string> failures;
  // Files replaced without their previous version kept under the backup
  // name (the names as the run gave them), with the system's reason.
  struct BackupNotKept {
    std::string file;
    host::Outcome failure;
  };
  std::vector<BackupNotKept> backups_not_kept;
  // Files that another program changed while the run worked, found when the
  // commit swapped the new version into place: the run's version stands (the
  // changes of its answered requests are in it), and the other one is kept
  // as other_version (empty when the other program had removed the file).
  struct Conflict {
    std::string file;           // as the run named it
    std::string other_version;  // beside the file: "<file>.conflict" (.2 and on when taken)
  };
  std::vector<Conflict> conflicts;
  int replaced = 0, published = 0, directories = 0, removed = 0;
};

// What the next run found of an earlier run.
struct RecoveryReport {
  bool finished_commit = false;  // a journal named a commit, which is finished now
  // A journal is there but cannot be read: the commit it names is still to
  // be finished, and no run may change anything before it is.
  bool journal_unreadable = false;
  int temporary_files_removed = 0;
  std::vector<std::string> failures;
  std::vector<CommitReport::Conflict> conflicts;  // host paths
};

// The name of a temporary file of this process beside the file at
// host_path: ".tagmind.<pid>.<its name>.tmp" in its directory, which no
// tosser takes for a message, and which Transaction::recover removes once
// the process has ended.
std::string temporary_file_beside(const std::string& host_path);

class Transaction {
 public:
  Transaction() = default;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();  // what was never committed is taken back

  // --- Messages.
  // Creates the file that becomes message number of directory (a design
  // path) at the commit, under a temporary name there; file is left open for
  // writing. False when it cannot be created.
  bool prepare_message(const std::string& directory, int number, host::File& file);
  // The prepared message is whole on disk: the commit publishes it. (One that
  // is never completed is removed by the commit.)
  void complete_message(const std::string& temporary);
  // A prepared message that did not reach the disk whole: its file is removed
  // and it is not published.
  void drop_message(const std::string& temporary);

  // --- Files that the run read: each must be as it was read (identity) when
  // the commit begins, or nothing is changed.
  void expect_unchanged(const std::string& path, const host::FileIdentity& identity);

  // --- Changes made at the commit (paths are design paths).
  enum class Backup { none, old };  // keep the previous version as ".Old"?
  // Replaces the file whole with contents (text: "\n" written as CR LF). A
  // symbolic link stays a link: the file it names gets the new contents; mode,
  // owner and group stay as they were.
  void replace_file(const std::string& path, std::string_view contents, bool text, Backup backup);
  // The same for contents too large to hold whole: opens the new file under
  // its temporary name for the caller to write into (file), and
  // finish_replacement closes it. A failure to create or write it is
  // reported by the commit, which then changes nothing.
  void prepare_replacement(const std::string& path, bool text, Backup backup, host::File& file);
  void finish_replacement(const std::string& path, host::File& file);
  // Replaces a file of Tagmind's own state (a text): the name itself is
  // replaced, never a file that a symbolic link there names; no backup.
  void replace_state_file(const std::string& path, std::string_view contents);
  void make_directory(const std::string& path);
  bool directory_planned(const std::string& path) const;
  void remove_file(const std::string& path);
  // Writes bytes at offset into an existing file (a header field, a header).
  void write_into(const std::string& path, std::int64_t offset, std::string bytes);
  // The bytes that write_into has planned for path at offset, if any.
  std::optional<std::string> planned_bytes(const std::string& path, std::int64_t offset) const;
  // Appends bytes to the file (created when missing).
  void append_to(const std::string& path, std::string bytes);

  bool empty() const;
  std::size_t prepared_messages() const { return messages_.size(); }

  // Makes every change, with the journal at journal (a host path) and the
  // messages published by numbering. With a status other than committed,
  // nothing was changed and everything prepared is removed.
  CommitReport commit(const std::string& journal, const MessageNumberRule& numbering);
  // Takes every change back: the prepared files are removed.
  void abort();

  // Finishes the commit that the journal (a host path) names, if there is
  // one, and removes the temporary files that runs which ended early left in
  // the directories given (host paths). Called before this process makes a
  // temporary file: one bearing its id is an earlier process's.
  static RecoveryReport recover(const std::string& journal, const std::vector<std::string>& directories,
                                const MessageNumberRule& numbering);

 private:
  // Drops every planned change (the files on disk are left to the caller).
  void forget_changes();
  // Plans the replacement of path; follow_link: a symbolic link there stays
  // and the file it names is replaced.
  void plan_replacement(const std::string& path, bool text, Backup backup, bool follow_link, host::File& file);
  struct Replacement {
    std::string name;       // as the run gave it
    std::string target;     // host path of the file that gets the contents (links followed)
    bool target_is_name = true;  // the target is the name itself (no link followed)
    std::string temporary;  // host path of the new contents until the commit
    std::string backup;     // host path of the previous version, or empty
    // cannot_create or write_failed when the new file is not whole, with the
    // system's reason.
    CommitReport::Status status = CommitReport::Status::committed;
    host::Outcome failure;
  };
  struct Message {
    std::string temporary;  // host path
    std::string directory;  // host path
    int number = 0;
    bool complete = false;
  };
  struct Expected {
    std::string name;
    std::string host;
    host::FileIdentity identity;
  };
  struct Write {
    std::string path;  // host path
    std::int64_t offset = 0;
    std::string bytes;
  };
  struct Append {
    std::string path;  // host path
    std::string bytes;
  };

  std::vector<Expected> expected_;
  std::vector<Replacement> replacements_;
  std::vector<Message> messages_;
  std::vector<std::string> directories_;  // host paths
  std::vector<std::string> removals_;     // host paths
  std::vector<Write> writes_;
  std::vector<Append> appends_;
};

}  // namespace tagmind
