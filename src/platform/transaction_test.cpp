#include "platform/transaction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/record_fields.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Message numbers as the message layer gives them: 2 to 32767, "<n>.msg".
const MessageNumberRule kNumbering{2, 32767, [](int number) { return std::to_string(number) + ".msg"; }};

// A file the run read, then changed by another program (the SysOp's editor
// saving it) before the commit: nothing at all is changed, and what was
// prepared is gone.
TEST(Transaction, AFileChangedSinceItWasReadStopsTheWholeCommit) {
  TempDir dir;
  write_file(dir / "Areas.Bbs", "as read\r\n");
  write_file(dir / "Netmail/2.msg", "the request");
  Transaction t;
  t.expect_unchanged(dir / "Areas.Bbs", host::file_identity(dir / "Areas.Bbs"));
  host::File message;
  ASSERT_TRUE(t.prepare_message(dir / "Netmail", 3, message));
  message.write("a reply");
  ASSERT_TRUE(message.close());
  t.complete_message(message.path());
  t.replace_file(dir / "Areas.Bbs", "as the run leaves it\n", true, Transaction::Backup::old);
  t.remove_file(dir / "Netmail/2.msg");

  write_file(dir / "Areas.Bbs", "as the SysOp saved it\r\n");
  CommitReport report = t.commit(dir / "tagmind.jnl", kNumbering);
  EXPECT_EQ(report.status, CommitReport::Status::changed_meanwhile);
  EXPECT_EQ(report.file, dir / "Areas.Bbs");
  EXPECT_EQ(read_file(dir / "Areas.Bbs"), "as the SysOp saved it\r\n");
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"Areas.Bbs", "Netmail"}));
  EXPECT_EQ(test::list_dir(dir / "Netmail"), std::vector<std::string>{"2.msg"});
}

// The new text of a file that is there is readable by the owner alone until
// the commit gives it the file's mode (crashmail's configuration and the
// control file hold passwords); a file that is new gets the usual mode.
TEST(Transaction, TheNewTextOfAFileIsNoMoreReadableThanTheFile) {
  const struct {
    const char* name;
    int mode;  // of the file as it is; 0: none there
    unsigned expected;
  } cases[] = {{"crashmail.prefs", 0600, 0600}, {"areas.bbs", 0644, 0644}, {"new.que", 0, 0644 & ~0022}};
  const mode_t mask = ::umask(0022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / c.name;
    if (c.mode != 0) {
      write_file(path, "password 1:2/3 secret\n");
      ::chmod(path.c_str(), static_cast<mode_t>(c.mode));
    }
    Transaction t;
    t.replace_file(path, "password 1:2/3 newer\n", false, Transaction::Backup::none);
    for (const std::string& name : test::list_dir(dir.path())) {
      if (name == c.name) continue;
      struct stat st;
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0077, c.mode != 0 ? 0u : 0044u) << name;  // the temporary file
    }
    ASSERT_EQ(t.commit(dir / "tagmind.jnl", kNumbering).status, CommitReport::Status::committed);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  ::umask(mask);
}

// Publication takes the prepared number unless a message of that number
// (in any letter case) has appeared meanwhile; 1 is never used.
TEST(Transaction, MessagesArePublishedUnderFreeNumbersOnly) {
  TempDir dir;
  test::make_dirs(dir / "Netmail");
  Transaction t;
  for (int number : {1, 5, 6}) {
    host::File message;
    ASSERT_TRUE(t.prepare_message(dir / "Netmail", number, message));
    message.write("message " + std::to_string(number));
    ASSERT_TRUE(message.close());
    t.complete_message(message.path());
  }
  host::File unfinished;  // a message never completed is never published
  ASSERT_TRUE(t.prepare_message(dir / "Netmail", 9, unfinished));
  unfinished.close();
  write_file(dir / "Netmail/5.MSG", "a tosser's");
  CommitReport report = t.commit(dir / "tagmind.jnl", kNumbering);
  ASSERT_EQ(report.status, CommitReport::Status::committed);
  EXPECT_EQ(report.published, 3);
  EXPECT_EQ(test::list_dir(dir / "Netmail"), (std::vector<std::string>{"2.msg", "5.MSG", "6.msg", "7.msg"}));
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"), "message 1");
  EXPECT_EQ(read_file(dir / "Netmail/5.MSG"), "a tosser's");
  EXPECT_EQ(read_file(dir / "Netmail/6.msg"), "message 5");
  EXPECT_EQ(read_file(dir / "Netmail/7.msg"), "message 6");
}

// The journal of a commit that was killed is carried out by the next run,
// step by step and without doing anything twice; a journal without its last
// line never took effect.
TEST(Transaction, RecoveryFinishesAWholeJournalOnlyAndRemovesWhatEndedRunsLeft) {
  TempDir dir;
  const std::string d = dir.path();
  write_file(dir / "Areas.Bbs", "old\r\n");
  write_file(dir / ".tagmind.999999.Areas.Bbs.tmp", "new\r\n");
  write_file(dir / "Rescan.Lst", "first line\r\nappended\r\n");  // appended already before the kill
  write_file(dir / "Request.Msg", "answered");
  write_file(dir / "tagmind.jnl", "TAGMIND-JOURNAL 1\n"
                                   "R " + d + "/Areas.Bbs " + d + "/.tagmind.999999.Areas.Bbs.tmp " + d + "/Areas.Old\n"
                                   "D " + d + "/NewArea\n"
                                   "A " + d + "/Rescan.Lst 12 617070656E6465640D0A\n"
                                   "X " + d + "/Request.Msg\n"
                                   "END\n");
  RecoveryReport report = Transaction::recover(dir / "tagmind.jnl", {d}, kNumbering);
  EXPECT_TRUE(report.finished_commit);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(read_file(dir / "Areas.Bbs"), "new\r\n");
  EXPECT_EQ(read_file(dir / "Areas.Old"), "old\r\n");
  EXPECT_EQ(read_file(dir / "Rescan.Lst"), "first line\r\nappended\r\n");
  EXPECT_EQ(test::list_dir(d), (std::vector<std::string>{"Areas.Bbs", "Areas.Old", "NewArea", "Rescan.Lst"}));

  // Cut short: nothing of it is done; the temporary files of the ended run
  // (process 999999 is no process) are removed.
  write_file(dir / ".tagmind.999999.Areas.Bbs.tmp", "newer\r\n");
  write_file(dir / "tagmind.jnl", "TAGMIND-JOURNAL 1\nR " + d + "/Areas.Bbs " + d + "/.tagmind.999999.Areas.Bbs.tmp -\n");
  report = Transaction::recover(dir / "tagmind.jnl", {d}, kNumbering);
  EXPECT_FALSE(report.finished_commit);
  EXPECT_EQ(report.temporary_files_removed, 1);
  EXPECT_EQ(read_file(dir / "Areas.Bbs"), "new\r\n");
  EXPECT_EQ(test::list_dir(d), (std::vector<std::string>{"Areas.Bbs", "Areas.Old", "NewArea", "Rescan.Lst"}));

  // A temporary file that bears this process's id was left by an earlier
  // process with the same id (a container's process 1): it goes too.
  write_file(dir / (".tagmind." + std::to_string(::getpid()) + ".Areas.Bbs.tmp"), "older\r\n");
  report = Transaction::recover(dir / "tagmind.jnl", {d}, kNumbering);
  EXPECT_EQ(report.temporary_files_removed, 1);
  EXPECT_EQ(test::list_dir(d), (std::vector<std::string>{"Areas.Bbs", "Areas.Old", "NewArea", "Rescan.Lst"}));
}

// A removal done again from the journal takes the file the run read only:
// a new file by that name (the tosser's next message of that number, written
// after the kill) stays, with a failure that says so.
TEST(Transaction, RecoveryRemovesOnlyTheFileTheRunRead) {
  TempDir dir;
  write_file(dir / "2.msg", "the request");
  const host::FileIdentity read = host::file_identity(dir / "2.msg");
  const std::string line = "X " + dir.path() + "/2.msg " + std::to_string(read.size) + ":" +
                           std::to_string(read.modified_ns) + "\n";
  write_file(dir / "tagmind.jnl", "TAGMIND-JOURNAL 1\n" + line + "END\n");
  RecoveryReport report = Transaction::recover(dir / "tagmind.jnl", {dir.path()}, kNumbering);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{});

  write_file(dir / "2.msg", "a new message, written after the kill");
  write_file(dir / "tagmind.jnl", "TAGMIND-JOURNAL 1\n" + line + "END\n");
  report = Transaction::recover(dir / "tagmind.jnl", {dir.path()}, kNumbering);
  EXPECT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(read_file(dir / "2.msg"), "a new message, written after the kill");
}

// An append that a power loss cut short (or whose blocks never got their
// data) is made whole by the next run; one that reached the file is not made
// twice; a file that another program shortened or appended to meanwhile
// (however short its lines) is left as it is, with a failure that says so.
TEST(Transaction, RecoveryMakesATornAppendWholeAndNeverAppendsTwice) {
  const std::string before = "FASTFWD A 1 9 OLD 100/3\r\n";
  const std::string lines = "FASTFWD A 1 4 PROBE 100/8\r\n";
  struct Case {
    const char* what;
    std::string on_disk;
    std::string after;
    bool failure;
  };
  const Case cases[] = {
      {"not appended", before, before + lines, false},
      {"appended whole", before + lines, before + lines, false},
      {"cut short", before + lines.substr(0, 12), before + lines, false},
      {"size there, data not", before + std::string(lines.size(), '\0'), before + lines, false},
      {"cut short, the rest of its block without data", before + lines.substr(0, 8) + std::string(6, '\0'),
       before + lines, false},
      {"a shorter line appended by another program", before + "MINE\r\n", before + "MINE\r\n", true},
      {"appended, then more by another program", before + lines + "X\r\n", before + lines + "X\r\n", false},
      {"shortened by another program", "FASTFWD", "FASTFWD", true},
      {"rewritten longer by another program", before + std::string(40, 'x'), before + std::string(40, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "Rescan.Lst", c.on_disk);
    write_file(dir / "tagmind.jnl", "TAGMIND-JOURNAL 1\nA " + dir.path() + "/Rescan.Lst " +
                                         std::to_string(before.size()) + " " + encode_bytes(lines) + "\nEND\n");
    RecoveryReport report = Transaction::recover(dir / "tagmind.jnl", {dir.path()}, kNumbering);
    EXPECT_TRUE(report.finished_commit);
    EXPECT_EQ(read_file(dir / "Rescan.Lst"), c.after);
    EXPECT_EQ(report.failures.size(), c.failure ? 1u : 0u);
  }
}

// The swap of a replaced file, finished by the next run from the journal
// wherever a kill left it: the version swapped out is kept as the backup when
// it is the file the run read (by its size and modification time), and set
// aside beside the file as "<name>.conflict" (".conflict.2" when that is
// taken) when another program changed it meanwhile.
TEST(Transaction, RecoveryFinishesTheSwapAndSetsAsideAVersionAnotherProgramWrote) {
  struct Case {
    const char* what;
    bool swapped;          // the kill came after the swap
    bool changed;          // another program saved the file before the swap
    bool conflict_exists;  // an earlier conflict copy is there
    bool saved_after_swap = false;  // another program saved the file between the kill and the recovery
  };
  const Case cases[] = {
      {"not swapped, as read", false, false, false},
      {"not swapped, changed meanwhile", false, true, false},
      {"not swapped, changed, an earlier conflict there", false, true, true},
      {"swapped, as read", true, false, false},
      {"swapped, changed meanwhile", true, true, false},
      {"swapped, then saved by another program", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string d = dir.path();
    const std::string temporary = d + "/.tagmind.999999.Areas.Bbs.tmp";
    write_file(dir / "Areas.Bbs", "as read\r\n");
    const host::FileIdentity read = host::file_identity(dir / "Areas.Bbs");
    if (c.changed) write_file(dir / "Areas.Bbs", "as another program saved it\r\n");
    if (c.conflict_exists) write_file(dir / "Areas.Bbs.conflict", "an earlier one\r\n");
    write_file(temporary, "new\r\n");
    if (c.swapped) {
      ASSERT_EQ(::link(temporary.c_str(), (d + "/.tagmind.999999.Areas.Bbs.new.tmp").c_str()), 0);
      ASSERT_EQ(::rename((d + "/Areas.Bbs").c_str(), (d + "/held").c_str()), 0);
      ASSERT_EQ(::rename(temporary.c_str(), (d + "/Areas.Bbs").c_str()), 0);
      ASSERT_EQ(::rename((d + "/held").c_str(), temporary.c_str()), 0);
    }
    if (c.saved_after_swap) {
      write_file(dir / "saved", "as another program saved it\r\n");
      ASSERT_EQ(::rename((d + "/saved").c_str(), (d + "/Areas.Bbs").c_str()), 0);
    }
    write_file(dir / "tagmind.jnl", "TAGMIND-JOURNAL 1\nR " + d + "/Areas.Bbs " + temporary + " " + d + "/Areas.Old " +
                                         std::to_string(read.size) + ":" + std::to_string(read.modified_ns) +
                                         "\nEND\n");
    RecoveryReport report = Transaction::recover(dir / "tagmind.jnl", {d}, kNumbering);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(read_file(dir / "Areas.Bbs"), "new\r\n");
    if (!c.changed && !c.saved_after_swap) {
      EXPECT_TRUE(report.conflicts.empty());
      EXPECT_EQ(read_file(dir / "Areas.Old"), "as read\r\n");
      EXPECT_EQ(test::list_dir(d), (std::vector<std::string>{"Areas.Bbs", "Areas.Old"}));
      continue;
    }
    const std::string kept = d + (c.conflict_exists ? "/Areas.Bbs.conflict.2" : "/Areas.Bbs.conflict");
    ASSERT_EQ(report.conflicts.size(), 1u);
    EXPECT_EQ(report.conflicts[0].file, d + "/Areas.Bbs");
    EXPECT_EQ(report.conflicts[0].other_version, kept);
    EXPECT_EQ(read_file(kept), "as another program saved it\r\n");
    // Saved after the swap, the version swapped out is still the one read.
    EXPECT_EQ(test::exists(dir / "Areas.Old"), c.saved_after_swap);
    EXPECT_EQ(test::list_dir(d).size(), c.conflict_exists || c.saved_after_swap ? 3u : 2u);
  }
}

// A link planted as the journal or a state file after the run's check at
// start: the commit writes its journal under a fresh name and moves it over
// the link, and replaces the state file's name itself; nothing is written
// through either link.
TEST(Transaction, AStateFileOrJournalLinkedMeanwhileIsReplacedNeverWrittenThrough) {
  TempDir dir;
  write_file(dir / "elsewhere/journal", "someone else's\n");
  write_file(dir / "elsewhere/serial", "someone else's\n");
  ASSERT_EQ(::symlink((dir / "elsewhere/journal").c_str(), (dir / "tagmind.jnl").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere/serial").c_str(), (dir / "tagmind.msgid").c_str()), 0);
  Transaction t;
  t.replace_state_file(dir / "tagmind.msgid", "42\n");
  ASSERT_EQ(t.commit(dir / "tagmind.jnl", kNumbering).status, CommitReport::Status::committed);
  EXPECT_EQ(read_file(dir / "tagmind.msgid"), "42\r\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "tagmind.msgid"));
  EXPECT_FALSE(test::exists(dir / "tagmind.jnl"));
  EXPECT_EQ(read_file(dir / "elsewhere/journal"), "someone else's\n");
  EXPECT_EQ(read_file(dir / "elsewhere/serial"), "someone else's\n");
}

}  // namespace
}  // namespace tagmind
