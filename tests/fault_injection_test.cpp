// Fault injection: a disk that fills up while the areas files, the que file
// or a reply are written, a request that cannot be read, and a netmail
// directory that is no directory. Every case ends with its log text and exit
// code, and changes nothing: the areas file, the que and the request stay as
// they were, and no temporary file is left behind.
//
// The faults come from the host layer's seams: TAGMIND_FAIL_WRITES_AFTER=N
// with TAGMIND_FAIL_WRITES_TO=TEXT (writes to files whose path contains TEXT
// fail once N bytes have gone to them), TAGMIND_FAIL_OPEN=TEXT and
// TAGMIND_FAIL_SYNC=TEXT (the first fsync of a path ending in TEXT fails).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind::test {
namespace {

const std::string kControl =
    "address 1:100/5\n"
    "netmail Netmail\n"
    "areasfile Areas.Bbs\n"
    "logfile Tagmind.Log\n"
    "password 1:100/7 secret\n"
    "forward_que Que.Txt\n"
    "forward_list Fwd.Lst text 1:100/1 uplinkpw\n";

const std::string kAreas =
    "; Areas of 1:100/5\r\n"
    "D:\\Echo\\One ONE.ECHO 100/1 100/8\r\n"
    "D:\\Echo\\Two TWO.ECHO 100/1 100/7 100/8\r\n";

const std::string kQue =
    ";\r\n;  Format:  <requesting node> <requested from node> <areaname> <date>\r\n;\r\n"
    "1:100/8 1:100/1 OLD.ECHO 1/2/2026\r\n";

const std::string kChangedAreas =
    "; Areas of 1:100/5\r\n"
    "D:\\Echo\\One ONE.ECHO 100/1 100/8 100/7\r\n"
    "D:\\Echo\\Two TWO.ECHO 100/1 100/8\r\n";

const std::string kChangedQue = kQue + "1:100/7 1:100/1 FAR.ECHO 3/5/2026\r\n";

// A tree in which one request subscribes ONE.ECHO, unsubscribes TWO.ECHO and
// has FAR.ECHO forwarded to the uplink: the run changes the areas file,
// writes a reply and an auto-request, and changes the que.
struct Tree {
  Tree() {
    write_file(dir / "Tagmind.Ctl", crlf(kControl));
    write_file(dir / "Areas.Bbs", kAreas);
    write_file(dir / "Que.Txt", kQue);
    write_file(dir / "Fwd.Lst", "FAR.ECHO Offered by the uplink\r\n");
    MessageHeader h = header_between("Joe Node", "Tagmind", "secret", {100, 7}, {100, 5});
    h.date = "05 Mar 26  21:00:00";
    h.attribute = kAttrPrivate;
    request = message_bytes(h, std::string("ONE.ECHO\r-TWO.ECHO\rFAR.ECHO\r\0", 29));
    write_file(dir / "Netmail/2.msg", request);
  }

  ProgramResult run_ec(const std::map<std::string, std::string>& env = {}) {
    return run_tagmind({"EC"}, dir.path(), env);
  }

  std::string log() { return read_file(dir / "Tagmind.Log"); }

  // A run that failed changed nothing: the areas file, the que and the
  // request are as they were, no message was published, no temporary file
  // is left.
  void expect_nothing_changed() {
    EXPECT_EQ(read_file(dir / "Areas.Bbs"), kAreas);
    EXPECT_FALSE(exists(dir / "Areas.Old"));
    EXPECT_EQ(read_file(dir / "Que.Txt"), kQue);
    EXPECT_EQ(list_dir(dir / "Netmail"), std::vector<std::string>{"2.msg"});
    EXPECT_EQ(read_file(dir / "Netmail/2.msg"), request);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Areas.Bbs", "Fwd.Lst", "Netmail", "Que.Txt",
                                                               "Tagmind.Ctl", "Tagmind.Log", "tagmind.lck"}));
  }

  TempDir dir;
  std::string request;
};

std::string log_line(char mark, const std::string& text) {
  return std::string(1, mark) + " 05 Mar 21:07:33 TAGMIND " + text + "\r\n";
}

TEST(FaultInjection, WithoutAFaultTheRunChangesAreasQueAndWritesMessages) {
  Tree t;
  ProgramResult r = t.run_ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(read_file(t.dir / "Areas.Bbs"), kChangedAreas);
  EXPECT_EQ(read_file(t.dir / "Areas.Old"), kAreas);
  EXPECT_EQ(read_file(t.dir / "Que.Txt"), kChangedQue);
  EXPECT_EQ(read_file(t.dir / "Que.Old"), kQue);
  EXPECT_EQ(list_dir(t.dir / "Netmail"), (std::vector<std::string>{"3.msg", "4.msg"}));
}

// The disk fills up at several points of the areas file: before its first
// byte, inside a line, and just before its end.
TEST(FaultInjection, AreasFileRewriteOnAFullDiskStopsAndKeepsTheFileWhole) {
  for (const char* budget : {"0", "25", "80"}) {
    SCOPED_TRACE(budget);
    Tree t;
    ProgramResult r = t.run_ec({{"TAGMIND_FAIL_WRITES_AFTER", budget}, {"TAGMIND_FAIL_WRITES_TO", "areas.bbs"}});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    std::string log = t.log();
    EXPECT_NE(log.find(log_line('!', "Write failed for 'Areas.Bbs' (No space left on device), exiting.")),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Control file(s) rewritten"), std::string::npos);
    EXPECT_TRUE(log.ends_with(log_line('*', "End"))) << log;
    // Nothing is changed: not the que, and the request is not deleted while
    // the reply that says "Added area." is not sent.
    t.expect_nothing_changed();
  }
}

TEST(FaultInjection, QueFileWriteOnAFullDiskKeepsThePreviousQue) {
  for (const char* budget : {"0", "40", "140"}) {
    SCOPED_TRACE(budget);
    Tree t;
    ProgramResult r = t.run_ec({{"TAGMIND_FAIL_WRITES_AFTER", budget}, {"TAGMIND_FAIL_WRITES_TO", "que.txt"}});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(r.output.find("Can't open quefile (No space left on device)\n"), std::string::npos) << r.output;
    EXPECT_NE(t.log().find(log_line('!', "Can't open quefile (No space left on device)")), std::string::npos);
    t.expect_nothing_changed();
  }
}

// The reply's header is cut short, or its text; either way the reply is not
// taken for written: the request stays to be answered by the next run, and
// nothing else changes either.
TEST(FaultInjection, ReplyOnAFullDiskStopsTheRunAndKeepsTheRequest) {
  for (const char* budget : {"100", "300"}) {
    SCOPED_TRACE(budget);
    Tree t;
    ProgramResult r = t.run_ec({{"TAGMIND_FAIL_WRITES_AFTER", budget}, {"TAGMIND_FAIL_WRITES_TO", "netmail/"}});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    std::string log = t.log();
    EXPECT_NE(log.find(log_line('!', "Write failed for output message Netmail/3.msg (No space left on device)")), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(log_line('*', "End"))) << log;
    t.expect_nothing_changed();
  }
}

// A reply cut short by a full disk must not stay behind for the tosser to
// send: 3.msg of 100 or 300 bytes is a broken message.
TEST(FaultInjection, AReplyCutShortIsRemoved) {
  for (const char* budget : {"100", "300"}) {
    SCOPED_TRACE(budget);
    Tree t;
    t.run_ec({{"TAGMIND_FAIL_WRITES_AFTER", budget}, {"TAGMIND_FAIL_WRITES_TO", "netmail/"}});
    const std::string end = "\r\n\r\n--- Tagmind v1.20\r\n" + std::string(1, '\0');
    for (const std::string& name : list_dir(t.dir / "Netmail")) {
      if (name == "2.msg") continue;
      std::string bytes = read_file(t.dir / ("Netmail/" + name));
      EXPECT_TRUE(bytes.size() > kHeaderSize && bytes.ends_with(end)) << name << ": " << bytes.size() << " bytes";
    }
  }
}

TEST(FaultInjection, AnUnreadableRequestStopsTheScanAndChangesNothing) {
  Tree t;
  ProgramResult r = t.run_ec({{"TAGMIND_FAIL_OPEN", "2.msg"}});
  EXPECT_EQ(r.exit_code, 3) << r.output;
  std::string log = t.log();
  EXPECT_NE(log.find(log_line('!', "Unable to open Netmail\\2.msg (Permission denied), exiting.")), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(log_line('*', "End"))) << log;
  EXPECT_EQ(read_file(t.dir / "Areas.Bbs"), kAreas);
  EXPECT_FALSE(exists(t.dir / "Areas.Old"));
  EXPECT_EQ(read_file(t.dir / "Que.Txt"), kQue);
  EXPECT_EQ(list_dir(t.dir / "Netmail"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(read_file(t.dir / "Netmail/2.msg"), t.request);
}

// A que file that is there but cannot be read would be written back without
// the entries nodes wait for: the run stops before anything changes.
TEST(FaultInjection, AnUnreadableQueFileStopsTheRunAndChangesNothing) {
  Tree t;
  ProgramResult r = t.run_ec({{"TAGMIND_FAIL_OPEN", "que.txt"}});
  EXPECT_EQ(r.exit_code, 3) << r.output;
  std::string log = t.log();
  // (The seam refuses the open as a file that may not be read.)
  EXPECT_NE(log.find(log_line('!', "Can't read quefile 'Que.Txt' (Permission denied), exiting.")), std::string::npos)
      << log;
  EXPECT_TRUE(log.ends_with(log_line('*', "End"))) << log;
  t.expect_nothing_changed();
}

// The journal is in place, but its directory cannot be made durable: the
// run changes nothing and takes the journal away again, so that the next
// run answers the request anew (rather than finishing a commit whose new
// files are gone, which would drop the request unanswered).
TEST(FaultInjection, AJournalThatCannotBeMadeDurableIsTakenAwayWithTheCommit) {
  Tree t;
  const std::string directory = std::filesystem::path(t.dir.path()).filename();
  ProgramResult r = t.run_ec({{"TAGMIND_FAIL_SYNC", directory}});
  EXPECT_EQ(r.exit_code, 3) << r.output;
  std::string log = t.log();
  EXPECT_NE(log.find("Can't make the changes durable in"), std::string::npos) << log;
  EXPECT_NE(log.find("(Input/output error)"), std::string::npos) << log;
  t.expect_nothing_changed();
  EXPECT_FALSE(exists(t.dir / "tagmind.jnl"));
  r = t.run_ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(read_file(t.dir / "Areas.Bbs"), kChangedAreas);
  EXPECT_EQ(read_file(t.dir / "Que.Txt"), kChangedQue);
  EXPECT_FALSE(exists(t.dir / "Netmail/2.msg"));
}

// A netmail path that names a file must not pass for an empty netmail
// directory (":No new messages to process" and exit code 0).
TEST(FaultInjection, ANetmailDirectoryThatIsNoDirectoryStopsTheRun) {
  Tree t;
  std::string netmail = t.dir / "Netmail";
  std::filesystem::remove_all(netmail);
  write_file(netmail, "not a directory");
  ProgramResult r = t.run_ec();
  EXPECT_EQ(r.exit_code, 3) << r.output;
  std::string log = t.log();
  EXPECT_NE(log.find(log_line('!', "Netmail directory 'Netmail' is not a directory, exiting.")), std::string::npos)
      << log;
  EXPECT_TRUE(log.ends_with(log_line('*', "End"))) << log;
  EXPECT_EQ(read_file(netmail), "not a directory");
  EXPECT_EQ(read_file(t.dir / "Areas.Bbs"), kAreas);
  EXPECT_EQ(read_file(t.dir / "Que.Txt"), kQue);
}

}  // namespace
}  // namespace tagmind::test
