// Runs that lose nothing: an EC run killed at each of its file operations in
// turn, two runs started together, a request still being written, an areas
// file behind a link, the run lock, signals. The kills come from the host
// layer's crash seam (TAGMIND_CRASH_AT=N, TAGMIND_CRASH_WHEN=after); the
// operations to kill at are counted by a run with the host layer's trace
// (TAGMIND_TRACE).
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind::test {
namespace {

namespace fs = std::filesystem;

constexpr int kKilled = 128 + SIGKILL;

// Every regular file below root with its bytes, every directory (as
// "<name>/") and every symbolic link (as "-> <target>"), by path relative to
// root; the log and the lock file are left
// out, since every run adds to the one and keeps the other.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).string();
    if (relative == "Tagmind.Log" || relative == "tagmind.lck") continue;
    if (entry.is_symlink()) {
      files[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      files[relative + "/"] = "";
    } else {
      files[relative] = read_file(entry.path().string());
    }
  }
  return files;
}

std::string names(const std::map<std::string, std::string>& files) {
  std::string out;
  for (const auto& [name, bytes] : files) out += name + " ";
  return out;
}

std::string request_message(const std::string& from, NetNode orig, const std::string& to,
                            const std::string& subject, const std::string& text) {
  MessageHeader h = header_between(from, to, subject, orig, {100, 5});
  h.date = "05 Mar 26  21:00:00";
  h.attribute = kAttrPrivate;
  return message_bytes(h, text + std::string(1, '\0'));
}

const std::string kAreas =
    "; Areas of 1:100/5\r\n"
    "Echo\\One ONE.ECHO 100/1 100/8\r\n"
    "Echo\\Two TWO.ECHO 100/1 100/7 100/8\r\n"
    "Echo\\Arrived ARRIVED.ECHO 100/1\r\n"
    "Echo\\Gone GONE.ECHO 100/1 100/7\r\n";

const std::string kQue =
    ";\r\n;  Format:  <requesting node> <requested from node> <areaname> <date>\r\n;\r\n"
    "1:100/8 1:100/1 ARRIVED.ECHO 1/2/2026\r\n"
    "1:100/7 1:100/1 OLD.ECHO 1/2/2026\r\n";

// The first message of ONE.ECHO, where the tosser keeps its high-water mark.
std::string high_water_mark(int mark) {
  MessageHeader h;
  h.reply_to = static_cast<std::int16_t>(mark);
  return message_bytes(h, std::string(1, '\0'));
}

// A system whose EC run does a little of everything: a request that
// subscribes with a rescan (the high-water mark in Echo/One/1.msg written
// into), unsubscribes and forwards a tag to the uplink (a reply, its SysOp
// copy and an auto-request), a que entry whose area has arrived (a notice),
// an uplink's remote deletion (a reply) and echomail for a new tag (a new
// area with its directory).
struct System {
  System() {
    write_file(dir / "Tagmind.Ctl", crlf("address 1:100/5\n"
                                          "netmail Netmail\n"
                                          "areasfile Areas.Bbs\n"
                                          "logfile Tagmind.Log\n"
                                          "password 1:100/7 secret\n"
                                          "password 1:100/8 other\n"
                                          "alertnode 1:100/9\n"
                                          "forward_que Que.Txt\n"
                                          "forward_list Fwd.Lst text 1:100/1 uplinkpw\n"
                                          "remotedeletion 1:100/1 areafix kill\n"
                                          "newareasprocess\n"
                                          "newareaspath Echo\n"));
    write_file(dir / "Areas.Bbs", kAreas);
    write_file(dir / "Que.Txt", kQue);
    write_file(dir / "Fwd.Lst", "FAR.ECHO Offered by the uplink\r\n");
    write_file(dir / "Echo/One/1.msg", high_water_mark(20));
    write_file(dir / "Netmail/2.msg",
               request_message("Joe Node", {100, 7}, "Tagmind", "secret", "ONE.ECHO,R\r-TWO.ECHO\rFAR.ECHO\r"));
    write_file(dir / "Netmail/3.msg", request_message("Uplink", {100, 1}, "Areafix", "kill", "GONE.ECHO\r"));
    write_file(dir / "Netmail/4.msg", request_message("Uplink", {100, 1}, "All", "news", "AREA:NEW.ECHO\rHello\r"));
  }
  ProgramResult ec(const std::map<std::string, std::string>& env = {}) { return run_tagmind({"EC"}, dir.path(), env); }
  TempDir dir;
};

// What an uninterrupted run leaves behind.
const std::map<std::string, std::string>& uninterrupted() {
  static const std::map<std::string, std::string> after = [] {
    System s;
    ProgramResult r = s.ec();
    EXPECT_EQ(r.exit_code, 2) << r.output;
    return snapshot(s.dir.path());
  }();
  return after;
}

// Kills an EC run at its n-th file operation (before it, or after it), checks
// what the kill left, then lets the next run finish and checks that it ends
// where an uninterrupted run ends. False when the run had fewer operations
// (it ended by itself). Both runs get the environment given (the seams of the
// file system).
bool kill_and_recover(int n, bool after, const std::map<std::string, std::string>& file_system = {}) {
  SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " file operation " + std::to_string(n));
  const std::map<std::string, std::string>& final_state = uninterrupted();
  System s;
  const std::map<std::string, std::string> before = snapshot(s.dir.path());
  std::map<std::string, std::string> env = file_system;
  env["TAGMIND_CRASH_AT"] = std::to_string(n);
  env["TAGMIND_CRASH_WHEN"] = after ? "after" : "before";
  ProgramResult r = s.ec(env);
  if (r.exit_code != kKilled) {
    EXPECT_EQ(snapshot(s.dir.path()), final_state);  // the whole run took place
    return false;
  }

  // What a kill may leave: every shared file whole, old or new.
  const std::map<std::string, std::string> killed = snapshot(s.dir.path());
  for (const char* shared : {"Areas.Bbs", "Que.Txt"}) {
    if (!killed.count(shared)) {
      ADD_FAILURE() << shared << " is missing";
      return true;
    }
    EXPECT_TRUE(killed.at(shared) == before.at(shared) || killed.at(shared) == final_state.at(shared)) << shared;
  }
  // No request is gone whose changes are not on disk.
  if (!killed.count("Netmail/2.msg")) {
    EXPECT_EQ(killed.at("Areas.Bbs"), final_state.at("Areas.Bbs"));
    EXPECT_EQ(killed.at("Que.Txt"), final_state.at("Que.Txt"));
  }
  // A message a tosser can see is whole: one the finished run also wrote.
  for (const auto& [name, bytes] : killed) {
    if (!name.starts_with("Netmail/") || !name.ends_with(".msg") || before.count(name)) continue;
    if (!final_state.count(name)) {
      ADD_FAILURE() << name << " is no message of the finished run";
      continue;
    }
    EXPECT_EQ(bytes, final_state.at(name)) << name;
  }

  // The next run finishes what the killed one began, or does it all again,
  // and sends nothing twice.
  ProgramResult next = s.ec(file_system);
  EXPECT_NE(next.exit_code, 3) << next.output;
  EXPECT_EQ(snapshot(s.dir.path()), final_state) << names(snapshot(s.dir.path())) << "\n" << next.output;
  return true;
}

TEST(Transactions, AnUninterruptedRunDoesItAll) {
  const std::map<std::string, std::string>& after = uninterrupted();
  EXPECT_EQ(names(after),
            "Areas.Bbs Areas.Old Echo/ Echo/NEW-ECHO/ Echo/One/ Echo/One/1.msg Fwd.Lst Netmail/ Netmail/4.msg "
            "Netmail/5.msg Netmail/6.msg Netmail/7.msg Netmail/8.msg Netmail/9.msg Que.Old Que.Txt Tagmind.Ctl "
            "tagmind.msgid ");
  // The request and the order are gone, the echomail stays for the tosser.
  EXPECT_EQ(after.at("Areas.Old"), kAreas);
  EXPECT_EQ(after.at("Que.Old"), kQue);
  EXPECT_EQ(after.at("Echo/One/1.msg"), high_water_mark(1));  // rescanned: every message again
}

// The file operations of an uninterrupted run, counted by the host layer's
// trace.
const std::vector<TracedOperation>& operations_of_a_run() {
  static const std::vector<TracedOperation> operations = [] {
    System s;
    TempDir trace;
    ProgramResult r = s.ec({{"TAGMIND_TRACE", trace / "operations"}});
    EXPECT_EQ(r.exit_code, 2) << r.output;
    return read_trace(trace / "operations");
  }();
  return operations;
}

// The trace names every file operation of the run once, numbered as the
// crash seam counts them, the commit's own among them: the journal written
// and synced under a fresh name and moved to its own, each journal step's
// file (the high-water mark's 1.msg opened and written into), the files
// swapped into place and their old versions moved to the backup name, the
// messages published, the directories synced, the journal removed.
TEST(Transactions, TheCountingRunTracesEveryFileOperationOfTheCommit) {
  TempDirsInMemory ram;
  const std::vector<TracedOperation>& operations = operations_of_a_run();
  ASSERT_FALSE(operations.empty());
  for (std::size_t i = 0; i < operations.size(); ++i) ASSERT_EQ(operations[i].number, static_cast<int>(i) + 1);
  auto traced = [&](const std::string& kind, const std::string& path_end) {
    return std::any_of(operations.begin(), operations.end(), [&](const TracedOperation& op) {
      return op.kind == kind && op.path.ends_with(path_end);
    });
  };
  for (const char* kind : {"open", "write", "fsync", "close", "rename"})
    EXPECT_TRUE(traced(kind, ".tagmind.jnl.tmp")) << kind;
  EXPECT_TRUE(traced("unlink", "/tagmind.jnl"));
  for (const char* kind : {"open", "seek", "write", "close"}) EXPECT_TRUE(traced(kind, "/Echo/One/1.msg")) << kind;
  EXPECT_TRUE(traced("syncfs", ""));
  EXPECT_TRUE(traced("link", ".Areas.Bbs.tmp"));
  EXPECT_TRUE(traced("exchange", ".Areas.Bbs.tmp"));
  EXPECT_TRUE(traced("rename", ".Areas.Bbs.tmp"));
  EXPECT_TRUE(traced("rename_no_replace", ".tmp"));
  EXPECT_TRUE(traced("mkdir", "/Echo/NEW-ECHO"));
  EXPECT_TRUE(traced("unlink", "/Netmail/2.msg"));
  EXPECT_TRUE(traced("readdir", "/Netmail"));
  EXPECT_TRUE(traced("stat", ".tmp"));
}

// A kill at every one of those operations, before it and after it, lands
// (the run ends killed) and loses nothing; one past the last, the run ends
// by itself.
TEST(Transactions, AKillAtAnyFileOperationLosesNothing) {
  TempDirsInMemory ram;
  const int operations = static_cast<int>(operations_of_a_run().size());
  for (bool after : {false, true})
    for (int n = 1; n <= operations; ++n)
      EXPECT_TRUE(kill_and_recover(n, after)) << "the run had no file operation " << n;
  EXPECT_FALSE(kill_and_recover(operations + 1, false));
}

// On a file system that cannot swap two files in one step, the commit keeps
// the old version by a hard link before it moves the new one into place: a
// kill at any file operation of the commit loses nothing there either.
TEST(Transactions, AKillInTheCommitWithoutExchangeLosesNothing) {
  TempDirsInMemory ram;
  const std::map<std::string, std::string> without = {{"TAGMIND_WITHOUT_EXCHANGE", "1"}};
  System s;
  TempDir trace;
  std::map<std::string, std::string> env = without;
  env["TAGMIND_TRACE"] = trace / "operations";
  ASSERT_EQ(s.ec(env).exit_code, 2);
  EXPECT_EQ(snapshot(s.dir.path()), uninterrupted());
  const std::vector<TracedOperation> operations = read_trace(trace / "operations");
  auto commit = std::find_if(operations.begin(), operations.end(),
                             [](const TracedOperation& op) { return op.kind == "syncfs"; });
  ASSERT_NE(commit, operations.end());
  for (bool after : {false, true})
    for (int n = commit->number; n <= static_cast<int>(operations.size()); ++n)
      EXPECT_TRUE(kill_and_recover(n, after, without)) << "the run had no file operation " << n;
}

// The ends of the sweep: a kill before the commit leaves temporary files that
// the next run removes; a kill inside it leaves the journal, from which the
// next run finishes it.
TEST(Transactions, TheNextRunTellsWhatItFoundOfAKilledRun) {
  TempDirsInMemory ram;
  // The operation numbers of the run's first message created, and of the
  // first file moved into place, which comes right after the journal.
  const std::vector<TracedOperation>& operations = operations_of_a_run();
  auto first = [&](const std::string& kind, const std::string& path_end) {
    for (const TracedOperation& op : operations)
      if (op.kind == kind && op.path.ends_with(path_end)) return op.number;
    ADD_FAILURE() << "no " << kind << " of *" << path_end;
    return 0;
  };
  System early;
  ASSERT_EQ(early.ec({{"TAGMIND_CRASH_AT", std::to_string(first("open", ".tmp"))}, {"TAGMIND_CRASH_WHEN", "after"}})
                .exit_code,
            kKilled);
  bool temporary = false;
  for (const auto& [name, bytes] : snapshot(early.dir.path())) temporary |= name.find(".tagmind.") != std::string::npos;
  EXPECT_TRUE(temporary);
  early.ec();
  EXPECT_NE(read_file(early.dir / "Tagmind.Log").find("temporary file(s) of a run that ended before its changes"),
            std::string::npos);

  // The journal is written just before the first file is swapped into
  // place: kill there.
  System late;
  const int n = first("exchange", ".Areas.Bbs.tmp");
  ASSERT_EQ(late.ec({{"TAGMIND_CRASH_AT", std::to_string(n)}}).exit_code, kKilled);
  ASSERT_TRUE(exists(late.dir / "tagmind.jnl"));
  late.ec();
  EXPECT_FALSE(exists(late.dir / "tagmind.jnl"));
  EXPECT_NE(read_file(late.dir / "Tagmind.Log")
                .find("TAGMIND Finished the changes of a run that was stopped while making them\r\n"),
            std::string::npos);
  EXPECT_EQ(snapshot(late.dir.path()), uninterrupted());
}

// A system whose EC run answers one %PAUSE: node 1:100/7 leaves two node
// lists (not the one of the area it feeds), and tagmind.paused keeps them.
struct PauseSystem {
  PauseSystem() {
    write_file(dir / "Tagmind.Ctl", crlf("address 1:100/5\n"
                                          "netmail Netmail\n"
                                          "areasfile Areas.Bbs\n"
                                          "logfile Tagmind.Log\n"
                                          "password 1:100/7 secret\n"));
    write_file(dir / "Areas.Bbs", kPauseAreas);
    write_file(dir / "Netmail/2.msg", request_message("Joe Node", {100, 7}, "Tagmind", "secret", "%PAUSE\r"));
  }
  static constexpr const char* kPauseAreas =
      "; Areas of 1:100/5\r\n"
      "Echo\\One ONE.ECHO 100/1 100/7\r\n"
      "Echo\\Two TWO.ECHO 100/1 100/7 100/8\r\n"
      "Echo\\Feed FEED.ECHO 100/7 100/1\r\n";
  ProgramResult ec(const std::map<std::string, std::string>& env = {}) { return run_tagmind({"EC"}, dir.path(), env); }
  TempDir dir;
};

TEST(Transactions, AKillAtAnyFileOperationOfAPauseLosesNothing) {
  std::map<std::string, std::string> final_state;
  {
    PauseSystem s;
    ProgramResult r = s.ec();
    ASSERT_EQ(r.exit_code, 1) << r.output;
    final_state = snapshot(s.dir.path());
  }
  ASSERT_EQ(final_state.at("Areas.Bbs"), "; Areas of 1:100/5\r\nEcho\\One ONE.ECHO 100/1\r\n"
                                         "Echo\\Two TWO.ECHO 100/1 100/8\r\nEcho\\Feed FEED.ECHO 100/7 100/1\r\n");
  ASSERT_EQ(final_state.at("tagmind.paused"),
            "; Links paused by %PAUSE, each with the areas %RESUME gives back\r\n1:100/7 ONE.ECHO TWO.ECHO\r\n");
  ASSERT_FALSE(final_state.count("Netmail/2.msg"));

  int operations = 0;
  for (bool after : {false, true}) {
    int n = 1;
    for (; n < 200; ++n) {
      SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " file operation " + std::to_string(n));
      PauseSystem s;
      const std::map<std::string, std::string> before = snapshot(s.dir.path());
      ProgramResult r =
          s.ec({{"TAGMIND_CRASH_AT", std::to_string(n)}, {"TAGMIND_CRASH_WHEN", after ? "after" : "before"}});
      if (r.exit_code != kKilled) {
        EXPECT_EQ(snapshot(s.dir.path()), final_state);
        break;
      }
      // The node is out of the lists only where the areas it gets back are
      // kept: without a journal (whose commit the next run finishes) the
      // areas file and the state file are both old or both new.
      const std::map<std::string, std::string> killed = snapshot(s.dir.path());
      const bool areas_new = killed.at("Areas.Bbs") == final_state.at("Areas.Bbs");
      const bool paused_new = killed.count("tagmind.paused") && killed.at("tagmind.paused") == final_state.at("tagmind.paused");
      EXPECT_TRUE(areas_new || killed.at("Areas.Bbs") == before.at("Areas.Bbs"));
      EXPECT_TRUE(paused_new || !killed.count("tagmind.paused"));
      if (!killed.count("tagmind.jnl")) {
        EXPECT_EQ(areas_new, paused_new);
        EXPECT_EQ(killed.count("Netmail/2.msg") == 0, areas_new);  // the request goes with its changes
      }
      // The next run finishes what the killed one began, or does it all again.
      ProgramResult next = s.ec();
      EXPECT_NE(next.exit_code, 3) << next.output;
      EXPECT_EQ(snapshot(s.dir.path()), final_state) << names(snapshot(s.dir.path())) << "\n" << next.output;
    }
    EXPECT_LT(n, 200);
    if (!after) operations = n - 1;
  }
  EXPECT_GT(operations, 10);  // the sweep reached the commit and went past it
}

// The SysOp's editor saves the areas file while a run is at the swap of it
// (held there by the host layer's seam), by rename or in place, on a file
// system that can swap two files in one step and on one that cannot: the
// edit is never lost without a word. The run's version stands (the requests
// it answered stay answered), the edited one is kept as Areas.Bbs.conflict,
// the log says so (naming the files as they are on disk), the SysOp gets a netmail at `alertnode`, and the run ends
// with exit code 3.
TEST(Transactions, AnEditSavedWhileTheRunIsAtTheSwapIsKeptAndReported) {
  const std::string edited = kAreas + "Echo\\Mine MINE.ECHO 100/1\r\n";
  for (bool by_rename : {true, false}) {
    for (bool exchange : {true, false}) {
      SCOPED_TRACE(std::string(by_rename ? "saved by rename" : "saved in place") +
                   (exchange ? "" : ", without exchange"));
      System s;
      // Once the control file spells the name in another letter case: the
      // texts name the files as they are on disk.
      if (!by_rename && exchange) {
        std::string control = read_file(s.dir / "Tagmind.Ctl");
        control.replace(control.find("areasfile Areas.Bbs"), 19, "areasfile AREAS.BBS");
        write_file(s.dir / "Tagmind.Ctl", control);
      }
      TempDir seam;
      std::map<std::string, std::string> env = {{"TAGMIND_HOLD_AT_SWAP", seam / "release"}};
      if (!exchange) env["TAGMIND_WITHOUT_EXCHANGE"] = "1";
      RunningProgram run = start_tagmind({"EC"}, s.dir.path(), env);
      ASSERT_TRUE(run.wait_for_output("Holding at the swap of '" + s.dir / "Areas.Bbs'", std::chrono::seconds(30)))
          << run.output;
      if (by_rename) {
        write_file(s.dir / "Areas.Bbs.new", edited);
        fs::rename(s.dir / "Areas.Bbs.new", s.dir / "Areas.Bbs");
      } else {
        std::string path = s.dir / "Areas.Bbs";
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, edited.data(), edited.size()), static_cast<ssize_t>(edited.size()));
        ::close(fd);
      }
      write_file(seam / "release", "");
      ProgramResult r = run.finish();
      EXPECT_EQ(r.exit_code, 3) << r.output;

      const std::map<std::string, std::string> after = snapshot(s.dir.path());
      EXPECT_EQ(after.at("Areas.Bbs"), uninterrupted().at("Areas.Bbs"));
      EXPECT_EQ(after.at("Areas.Bbs.conflict"), edited);
      EXPECT_FALSE(after.count("Netmail/2.msg"));  // answered, and so it stays
      EXPECT_NE(read_file(s.dir / "Tagmind.Log")
                    .find("! 05 Mar 21:07:33 TAGMIND 'Areas.Bbs' was changed by another program while this run "
                          "replaced it; that version is kept as 'Areas.Bbs.conflict': merge its changes by hand\r\n"),
                std::string::npos)
          << read_file(s.dir / "Tagmind.Log");
      int alerts = 0;
      for (const auto& [name, bytes] : after) {
        if (!name.starts_with("Netmail/") || bytes.size() < kHeaderSize) continue;
        const MessageHeader h = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
        if (h.subject != "Files changed while Tagmind replaced them") continue;
        ++alerts;
        EXPECT_EQ(h.to_name, "SysOp");
        EXPECT_EQ(h.dest_node, 9);
        EXPECT_NE(bytes.find("   Areas.Bbs: the other version is Areas.Bbs.conflict\r\n"), std::string::npos);
      }
      EXPECT_EQ(alerts, 1);
    }
  }
}

// A symbolic link planted as any of Tagmind's own files (the run lock, the
// journal, the MSGID serial, the paused links), dangling or naming someone else's file, as
// whoever may write the directory could: the run stops at once, with a text
// that names the file and says it is a link, writes nothing through the
// link, and changes nothing.
TEST(Transactions, AStateFileThatIsASymbolicLinkStopsTheRunBeforeAnythingChanges) {
  for (const std::string state : {"tagmind.lck", "tagmind.jnl", "tagmind.msgid", "tagmind.paused"}) {
    for (bool dangling : {true, false}) {
      SCOPED_TRACE(state + (dangling ? ", dangling" : ", naming a file"));
      System s;
      TempDir elsewhere;
      const std::string target = elsewhere / "someone-elses";
      if (!dangling) write_file(target, "someone else's file\n");
      fs::create_symlink(target, s.dir / state);
      const std::map<std::string, std::string> before = snapshot(s.dir.path());
      ProgramResult r = s.ec();
      EXPECT_EQ(r.exit_code, 3) << r.output;
      const std::string text = "'" + state + "' is a symbolic link; Tagmind opens its own files only as they are, so "
                               "nothing was changed: remove the link and run again";
      EXPECT_NE(r.output.find(text + "\n"), std::string::npos) << r.output;
      EXPECT_NE(read_file(s.dir / "Tagmind.Log").find(text + "\r\n"), std::string::npos);
      EXPECT_EQ(snapshot(s.dir.path()), before);
      EXPECT_TRUE(fs::is_symlink(s.dir / state));
      EXPECT_EQ(fs::read_symlink(s.dir / state).string(), target);
      if (dangling) {
        EXPECT_FALSE(exists(target));
      } else {
        EXPECT_EQ(read_file(target), "someone else's file\n");
      }
    }
  }
}

// Two runs started together: the second waits for the first, and neither
// loses a change the other made.
TEST(Transactions, TwoRunsAtOnceLoseNoChange) {
  const std::vector<std::vector<std::string>> commands = {
      {"EC"}, {"ADD", "1:100/9", "ONE.ECHO"}, {"DELETE", "1:100/8", "TWO.ECHO"}};
  for (std::size_t a = 0; a < commands.size(); ++a) {
    for (std::size_t b = a; b < commands.size(); ++b) {
      std::vector<std::string> second = commands[b];
      if (a == b && second.size() > 1) second[1] = "1:100/2";  // the same command for another node
      SCOPED_TRACE(commands[a][0] + " with " + second[0]);
      // One after the other, in either order...
      std::vector<std::string> expected;
      for (bool swap : {false, true}) {
        System serial;
        ASSERT_NE(run_tagmind(swap ? second : commands[a], serial.dir.path()).exit_code, 3);
        ASSERT_NE(run_tagmind(swap ? commands[a] : second, serial.dir.path()).exit_code, 3);
        expected.push_back(read_file(serial.dir / "Areas.Bbs"));
      }
      // ...and both at once, several times over: the result is one of the two.
      for (int round = 0; round < 3; ++round) {
        System together;
        RunningProgram first = start_tagmind(commands[a], together.dir.path());
        RunningProgram other = start_tagmind(second, together.dir.path());
        ProgramResult r1 = first.finish();
        ProgramResult r2 = other.finish();
        EXPECT_NE(r1.exit_code, 3) << r1.output;
        EXPECT_NE(r2.exit_code, 3) << r2.output;
        const std::string areas = read_file(together.dir / "Areas.Bbs");
        EXPECT_TRUE(areas == expected[0] || areas == expected[1]) << areas;
      }
    }
  }
}

TEST(Transactions, ARequestStillBeingWrittenWaitsForTheNextRun) {
  System s;
  fs::remove(s.dir / "Netmail/3.msg");
  fs::remove(s.dir / "Netmail/4.msg");
  fs::remove(s.dir / "Que.Txt");
  const std::string whole = read_file(s.dir / "Netmail/2.msg");
  // The tosser has written the header and the first command, and still has
  // the file open.
  std::string path = s.dir / "Netmail/2.msg";
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const std::size_t part = kHeaderSize + 9;
  ASSERT_EQ(::write(fd, whole.data(), part), static_cast<ssize_t>(part));
  ProgramResult r = s.ec();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(s.dir / "Areas.Bbs"), kAreas);
  EXPECT_EQ(list_dir(s.dir / "Netmail"), std::vector<std::string>{"2.msg"});

  // Written to its end and closed: the next run answers every command.
  ASSERT_EQ(::write(fd, whole.data() + part, whole.size() - part), static_cast<ssize_t>(whole.size() - part));
  ::close(fd);
  r = s.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::string areas = read_file(s.dir / "Areas.Bbs");
  EXPECT_NE(areas.find("ONE.ECHO 100/1 100/8 100/7\r\n"), std::string::npos) << areas;
  EXPECT_NE(areas.find("TWO.ECHO 100/1 100/8\r\n"), std::string::npos) << areas;
  EXPECT_FALSE(exists(s.dir / "Netmail/2.msg"));
}

TEST(Transactions, ALinkedAreasFileStaysALinkAndKeepsItsModeAndOwner) {
  System s;
  make_dirs(s.dir / "data");
  fs::rename(s.dir / "Areas.Bbs", s.dir / "data/areas.real");
  fs::create_symlink("data/areas.real", s.dir / "Areas.Bbs");
  std::string real = s.dir / "data/areas.real";
  ::chmod(real.c_str(), 0640);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), 1234, 4321), 0);
  }

  ProgramResult r = s.ec();
  EXPECT_EQ(r.exit_code, 2) << r.output;
  EXPECT_TRUE(fs::is_symlink(s.dir / "Areas.Bbs"));
  EXPECT_EQ(read_file(real), uninterrupted().at("Areas.Bbs"));
  EXPECT_EQ(read_file(s.dir / "data/areas.old"), kAreas);  // the previous version beside the file it names
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
}

// Another run holds the lock: this one waits for it the time the control
// file allows, then ends having changed nothing. A lock whose holder died is
// no lock.
TEST(Transactions, TheRunLockIsWaitedForAndGivenUpOnInTime) {
  System s;
  write_file(s.dir / "Tagmind.Ctl", read_file(s.dir / "Tagmind.Ctl") + "locktimeout 1\r\n");
  const std::map<std::string, std::string> before = snapshot(s.dir.path());
  std::string lock = s.dir / "tagmind.lck";
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ProgramResult r = s.ec();
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("Waiting for another run, which holds the lock 'tagmind.lck'...\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Another run holds the lock 'tagmind.lck'; gave up after 1 seconds, nothing was changed"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(snapshot(s.dir.path()), before);
  ::close(fd);  // as the kernel does for a holder that dies
  EXPECT_EQ(s.ec().exit_code, 2);
}

TEST(Transactions, ASignalWhileWaitingEndsTheRunWithNothingChanged) {
  System s;
  const std::map<std::string, std::string> before = snapshot(s.dir.path());
  std::string lock = s.dir / "tagmind.lck";
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  RunningProgram run = start_tagmind({"EC"}, s.dir.path());
  // The signal comes once the run waits, however slowly it started.
  EXPECT_TRUE(run.wait_for_output("Waiting for another run", std::chrono::seconds(30)));
  ::kill(run.pid, SIGTERM);
  ProgramResult r = run.finish();
  ::close(fd);
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(read_file(s.dir / "Tagmind.Log").find("Stopped by signal 15 while waiting for the lock"),
            std::string::npos);
  EXPECT_EQ(snapshot(s.dir.path()), before);
}

TEST(Transactions, ALogThatCannotBeWrittenIsReportedOnce) {
  System s;
  ProgramResult r = s.ec({{"TAGMIND_FAIL_WRITES_AFTER", "0"}, {"TAGMIND_FAIL_WRITES_TO", "tagmind.log"}});
  EXPECT_EQ(r.exit_code, 2) << r.output;
  const std::string text = "Can't write the log file 'Tagmind.Log'; its lines are lost from here on.\n";
  std::size_t first = r.output.find(text);
  EXPECT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(text, first + 1), std::string::npos) << r.output;
  EXPECT_EQ(snapshot(s.dir.path()), uninterrupted());
}

}  // namespace
}  // namespace tagmind::test
