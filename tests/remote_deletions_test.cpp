// Remote deletions, end to end: `tagmind EC` on a real tree with
// RemoteDeletion orders from the configured uplink 1:100/9.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::list_dir;
using test::read_file;
using test::run_tagmind;
using test::TempDir;
using test::write_file;

const std::string kTear = test::kTearLine;
// The uplink 100/9 is on each area line, and 100/7 only on FOO and KEEP. Deleting FOO therefore
// leaves two nodes to notify. Bar's tag is in mixed case, yet its deletion is answered and logged
// as BAR.
const std::string kAreas =
    "Header\r\n"
    "C:\\Echo\\Foo FOO 100/9 100/7\r\n"
    "C:\\Echo\\Bar Bar 100/9\r\n"
    "C:\\Echo\\Keep KEEP 100/9 100/7\r\n";

// The dots shrink as the tag grows, so the result starts after 33 characters: FOO gives 3 + 1
// blank + 27 dots + 2 blanks. The tag may have at most 30 characters, because the subtraction is
// unsigned.
std::string result_line(const std::string& tag, const std::string& result) {
  return tag + " " + std::string(30 - tag.size(), '.') + "  " + result + "\r\n";
}

// The MSGID line of the n-th message (from 0) that the run writes.
std::string msgid(int n) { return test::msgid_line("1:100/5", test::kTestSerial + static_cast<std::uint32_t>(n)); }

MessageHeader written_header(const std::string& to, const std::string& subject, int net, int node) {
  return test::written_header("Tagmind on 1:100/5", to, subject, {100, 5}, {net, node});
}

class RemoteDeletionsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dirs(dir / "netmail");
    write_file(dir / "areas.bbs", kAreas);
  }
  // extra goes after the remotedeletion line as it stands, so each setting in it needs its own CR
  // LF.
  void control(const std::string& extra) {
    write_file(dir / "tagmind.ctl",
               test::kSmallSystemControl + std::string("remotedeletion 1:100/9 areafix Secret\r\n") + extra);
  }
  // The subject carries the password and the text holds one area tag per line. The closing NUL is
  // added as a char, since the string literal "\0" would append nothing.
  void order(int n, const std::string& subject, const std::string& text) {
    MessageHeader h = test::header_between("Uplink", "AreaFix", subject, {100, 9}, {100, 5});
    write_file(dir / ("netmail/" + std::to_string(n) + ".msg"), test::message_bytes(h, text + '\0'));
  }
  std::string message(int n) { return read_file(dir / ("netmail/" + std::to_string(n) + ".msg")); }
  std::string log() { return test::read_log(dir); }

  TempDir dir;
};

TEST_F(RemoteDeletionsEndToEnd, TheUplinkRemovesAreasAndIsAnswered) {
  control("");
  // The password differs in case from the configured one and must still match. The second foo
  // finds its area already gone, while the MSGID and tear lines must not be answered as tags.
  order(5, "SECRET", "\x01MSGID: 1:100/9 12345678\rfoo\r\nbar\r\nfoo\r\n--- GoldED\r\n");
  auto r = run_tagmind({"EC"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Processing remote deletions...\n"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir / "areas.bbs"), "Header\r\nC:\\Echo\\Keep KEEP 100/9 100/7\r\n");
  // The order 5.msg is removed once carried out, yet the reply still takes the next number, 6.
  EXPECT_EQ(list_dir(dir / "netmail"), std::vector<std::string>{"6.msg"});
  EXPECT_EQ(message(6), test::message_bytes(written_header("Uplink", "Remote Deletions", 100, 9),
                                            msgid(0) + result_line("FOO", "Deleted.") + result_line("BAR", "Deleted.") +
                                                result_line("FOO", "Area not found.") + kTear + '\0'));
  // Searching for the three lines as one string also checks that they are adjacent and in the
  // order of the request. The spelling "nonexistant" is the program's own and has to match byte
  // for byte.
  EXPECT_NE(log().find(": 05 Mar 21:07:33 TAGMIND Remote 1:100/9 killed area FOO\r\n"
                       ": 05 Mar 21:07:33 TAGMIND Remote 1:100/9 killed area BAR\r\n"
                       ": 05 Mar 21:07:33 TAGMIND Remote 1:100/9 tried to kill nonexistant area FOO\r\n"),
            std::string::npos)
      << log();
}

TEST_F(RemoteDeletionsEndToEnd, NodesAreNotifiedWhenAsked) {
  control("remotedeletionnotify\r\n");
  order(5, "secret", "FOO\r\n");
  auto r = run_tagmind({"EC"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(read_file(dir / "areas.bbs"),
            "Header\r\nC:\\Echo\\Bar Bar 100/9\r\nC:\\Echo\\Keep KEEP 100/9 100/7\r\n");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(list_dir(dir / "netmail"), (std::vector<std::string>{"6.msg", "7.msg", "8.msg"}));
  EXPECT_EQ(message(6), test::message_bytes(written_header("Uplink", "Remote Deletions", 100, 9),
                                            msgid(0) + result_line("FOO", "Deleted and notified.") + kTear + '\0'));
  const std::string notice =
      "Please remove the following area from your EchoMail control file.\r\n"
      "It has been dropped from distribution on 1:100/5:\r\n\r\nFOO\r\n" +
      kTear + '\0';
  // 100/7 is told before 100/9 although the area line names 100/9 first, and the uplink gets a
  // notice besides its reply. MSGID serials follow the order of writing: reply 0, then notices 1
  // and 2.
  EXPECT_EQ(message(7), test::message_bytes(written_header("SysOp", "Discontinued area", 100, 7), msgid(1) + notice));
  EXPECT_EQ(message(8), test::message_bytes(written_header("SysOp", "Discontinued area", 100, 9), msgid(2) + notice));
  EXPECT_NE(log().find(": 05 Mar 21:07:33 TAGMIND Notified 1:100/7 of discontinued area FOO\r\n"
                       ": 05 Mar 21:07:33 TAGMIND Notified 1:100/9 of discontinued area FOO\r\n"),
            std::string::npos)
      << log();
}

TEST_F(RemoteDeletionsEndToEnd, AWrongPasswordRemovesNothing) {
  control("");
  order(5, "guess", "FOO\r\n");
  auto r = run_tagmind({"EC"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(dir / "areas.bbs"), kAreas);
  // A refused order stays in the netmail directory and no reply is written; with nothing changed,
  // the exit code is 0.
  EXPECT_EQ(list_dir(dir / "netmail"), std::vector<std::string>{"5.msg"});
  EXPECT_NE(log().find(": 05 Mar 21:07:33 TAGMIND Password mismatch for 'RemoteDeletion'\r\n"), std::string::npos)
      << log();
  EXPECT_EQ(log().find("killed"), std::string::npos);
}

TEST_F(RemoteDeletionsEndToEnd, AReplyThatCannotBeWrittenFailsTheRun) {
  // No log file: the reply's header is the first thing written, and the
  // writes fail right after it, as on a full disk.
  write_file(dir / "tagmind.ctl",
             "address 1:100/5\r\nnetmail netmail\r\nareasfile areas.bbs\r\nremotedeletion 1:100/9 areafix Secret\r\n");
  order(5, "secret", "FOO\r\n");
  auto r = run_tagmind({"EC"}, dir.path(), {{"TAGMIND_FAIL_WRITES_AFTER", "200"}});
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("Write failed for output message "), std::string::npos) << r.output;
}

TEST_F(RemoteDeletionsEndToEnd, DeletionAndNewAreaInOneRunEndWithTwo) {
  control("newareasprocess\r\nnewareaspath msgs\r\n");
  test::make_dirs(dir / "msgs");
  // KEEP exists when the run starts, so 6.msg makes a new area only if the deletion is done first.
  // The new line then goes to the end of the file and lists only 100/7, the sender of the
  // echomail.
  order(5, "Secret", "KEEP\r\n");
  MessageHeader h = test::header_between("Someone", "All", "", {100, 7}, {100, 5});
  write_file(dir / "netmail/6.msg", test::message_bytes(h, std::string("AREA:KEEP\r\nhi\r\n") + '\0'));
  auto r = run_tagmind({"EC"}, dir.path());
  // The deletion alone would give 1; the new area raises the exit code to 2.
  EXPECT_EQ(r.exit_code, 2) << r.output;
  // The area deleted by the uplink is new again to the echomail that came for it.
  EXPECT_EQ(read_file(dir / "areas.bbs"),
            "Header\r\nC:\\Echo\\Foo FOO 100/9 100/7\r\nC:\\Echo\\Bar Bar 100/9\r\nMSGS\\KEEP KEEP 100/7\r\n");
  // The run's summary counts both, and the answer to the uplink.
  EXPECT_NE(r.output.find("Summary: 0 requests answered, 0 subscriptions added and 0 removed, 1 area created and 1 "
                          "deleted, 1 message written\n"),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace tagmind
