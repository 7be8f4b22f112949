// NOTIFY end to end: one status message per listed node, in the order the
// nodes are first met, on a real temporary system.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::read_file;
using test::run_tagmind;
using test::TempDir;
using test::write_file;

const std::string kTear = test::tear_line_with_nul();
const std::string kDefaultHeader = "Please check the following list against your EchoMail control file.\r\n\r\n";

// The default attribute is that of a plain status message; killsent adds 0x0080 and an attached
// file adds 0x0010, which gives the 0x0181 and 0x0111 expected below.
MessageHeader notify_header(std::int16_t net, std::int16_t node, const std::string& subject = "Listed areas",
                            std::uint16_t attribute = 0x0101) {
  return test::written_header("Joe Sysop on 1:100/5", "SysOp", subject, {100, 5}, {net, node}, attribute);
}

// The text of the serial-th message (from 0) of the run, after any INTL line.
std::string status_text(int serial, const std::string& top, const std::string& areas, int count,
                        bool feed_note = false) {
  // The serial counts the messages written in the run, not the file numbers: the first message,
  // 2.msg, has serial 0. An INTL line stands before the MSGID line, so the caller has to put it in
  // front of this text.
  return test::msgid_line("1:100/5", test::kTestSerial + static_cast<std::uint32_t>(serial)) + top +
         "\r\n                  Active areas on 1:100/5\r\n\r\n" + areas + "\r\nTotal found: " + std::to_string(count) +
         "\r\n" + (feed_note ? "Note, a '*' indicates you're the feed on the echo.\r\n" : "") + kTear;
}

class Notify : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dirs(dir / "Netmail");
    write_control_file("");
    // Some nodes here must get no message: 100/77 stands on the first line, which is a header, and
    // 100/66 on a line commented out with a semicolon. The same goes for 100/99, which has a
    // password in the control file but is on no area line.
    write_file(dir / "Areas.Bbs",
               "Header line 100/77\r\n"
               "Echo\\T1 TEST1 100/1 100/2\r\n"
               "; Echo\\T9 TEST9 100/66\r\n"
               "Echo\\T2 TEST2 100/3 100/1\r\n");
  }
  void write_control_file(const std::string& extra) {
    write_file(dir / "Tagmind.Ctl",
               "sysop Joe Sysop\r\n" + std::string(test::kSmallSystemControl) + "password 1:100/99 pw 0\r\n" + extra);
  }
  test::ProgramResult run() { return run_tagmind({"NOTIFY", "-cTagmind.Ctl"}, dir.path()); }
  std::vector<std::string> netmail() { return test::list_dir(dir / "Netmail"); }
  // A log that was never made reads as empty, so a check for an empty log holds in either case.
  std::string log() { return test::exists(dir / "tagmind.log") ? read_file(dir / "tagmind.log") : ""; }
  TempDir dir;
};

// TEST1 gives 100/2 and then 100/1; TEST2 adds just 100/3, as 100/1 has been met already.
// Numbering starts at 2 even in an empty netmail directory.
TEST_F(Notify, EveryNodeGetsOneMessageInCollectionOrder) {
  auto r = run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  // A line's nodes are taken from its last to its first.
  EXPECT_NE(r.output.find("Reading 'Areas.Bbs'...\n\n"
                          "Creating list for node 1:100/2 as 'Netmail\\2.Msg'\n"
                          "Creating list for node 1:100/1 as 'Netmail\\3.Msg'\n"
                          "Creating list for node 1:100/3 as 'Netmail\\4.Msg'\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(netmail(), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(notify_header(100, 2), status_text(0, kDefaultHeader, "  TEST1\r\n", 1)));
  EXPECT_EQ(read_file(dir / "Netmail/3.msg"),
            test::message_bytes(notify_header(100, 1), status_text(1, kDefaultHeader, "  TEST1\r\n  TEST2\r\n", 2)));
  EXPECT_EQ(read_file(dir / "Netmail/4.msg"),
            test::message_bytes(notify_header(100, 3), status_text(2, kDefaultHeader, "  TEST2\r\n", 1)));
  // Without logallchanges the log is closed before NOTIFY begins.
  EXPECT_EQ(log(), "");
  EXPECT_EQ(read_file(dir / "Areas.Bbs").find("100/1 100/2\r\n") != std::string::npos, true);
  EXPECT_FALSE(test::exists(dir / "Areas.Old"));
}

TEST_F(Notify, ExcludedNodesUseNoMessageNumber) {
  write_control_file("notifyexclude 100/2 3:33/3\r\nlogallchanges\r\nshowfeeds\r\nkillsent\r\n");
  write_file(dir / "Netmail/1.msg", std::string(190, '\0'));
  auto r = run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(netmail(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
  // The star marks an area whose line has the node first: 100/1 leads TEST1 but comes second for
  // TEST2. The excluded 100/2 uses up no serial either, so 100/1 gets serial 0.
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(notify_header(100, 1, "Listed areas", 0x0181),
                                status_text(0, kDefaultHeader, "* TEST1\r\n  TEST2\r\n", 2, true)));
  EXPECT_EQ(read_file(dir / "Netmail/3.msg"),
            test::message_bytes(notify_header(100, 3, "Listed areas", 0x0181),
                                status_text(1, kDefaultHeader, "* TEST2\r\n", 1, true)));
  EXPECT_EQ(log(), "* 05 Mar 21:07:33 TAGMIND Begin v1.20, command line NOTIFY\r\n"
                   "* 05 Mar 21:07:33 TAGMIND End\r\n");
}

TEST_F(Notify, HeaderFileEndsAtCtrlZ) {
  write_control_file("notifyheader hdr.txt\r\n");
  // The byte 0x1A ends the text, as in DOS text files: neither it nor what follows may reach the
  // message. What comes before it replaces the default text entirely.
  write_file(dir / "hdr.txt", "Hello from the hub.\r\n\x1aleft out\r\n");
  write_file(dir / "Areas.Bbs", "Header\r\nEcho\\T1 TEST1 100/1\r\n");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(notify_header(100, 1), status_text(0, "Hello from the hub.\r\n", "  TEST1\r\n", 1)));
}

TEST_F(Notify, MissingHeaderFileGivesTheDefaultText) {
  // logallchanges keeps the log open during NOTIFY, so the failure can be looked for there as well
  // as in the program's output. The run still ends with 1, as it does when the header file is
  // found.
  write_control_file("notifyheader nothere.txt\r\nlogallchanges\r\n");
  write_file(dir / "Areas.Bbs", "Header\r\nEcho\\T1 TEST1 100/1\r\n");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Open failed for header file 'nothere.txt'\n"), std::string::npos) << r.output;
  EXPECT_NE(log().find("! 05 Mar 21:07:33 TAGMIND Open failed for header file 'nothere.txt'\r\n"),
            std::string::npos);
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(notify_header(100, 1), status_text(0, kDefaultHeader, "  TEST1\r\n", 1)));
}

TEST_F(Notify, NodeInAnotherZoneGetsTheIntlLine) {
  write_file(dir / "Areas.Bbs", "Header\r\nEcho\\T1 TEST1 2:200/1\r\n");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  // The INTL line gives the destination first and then the origin, and ends with a lone CR.
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(notify_header(200, 1),
                                "\x01INTL 2:200/1 1:100/5\r" + status_text(0, kDefaultHeader, "  TEST1\r\n", 1)));
}

TEST_F(Notify, EchoListTravelsAsAttachment) {
  write_file(dir / "Echo.Lst", "TEST1 first\r\n");
  write_control_file("echo_list echo.lst\r\nnotifywithecholist\r\n");
  write_file(dir / "Areas.Bbs", "Header\r\nEcho\\T1 TEST1 100/1\r\n");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::string bytes = read_file(dir / "Netmail/2.msg");
  // decode_header gets a bare pointer with no length, so a file shorter than a header has to stop
  // the test here.
  ASSERT_GE(bytes.size(), kHeaderSize);
  MessageHeader header = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  EXPECT_EQ(header.attribute, 0x0111);
  // The subject has the name as it is spelled on disk, not as echo_list spells it; a path in front
  // of it would pass too.
  EXPECT_NE(header.subject.find("Echo.Lst"), std::string::npos) << header.subject;
  EXPECT_EQ(bytes.substr(kHeaderSize), status_text(0, kDefaultHeader, "  TEST1\r\n", 1));
}

TEST_F(Notify, MarkBeforeTheNodeListIsNoNode) {
  // System type C: the '#' word stays before the node list and names no node.
  write_file(dir / "Areas.Bbs", "Header\r\nEcho\\T1 TEST1 # 100/1 100/2\r\n#Echo\\T2 TEST2 100/3\r\n");
  auto r = run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  // The messages go to 100/2, 100/1 and 100/3 in that order. A # at the start of a line does not
  // hide its nodes, as a semicolon does.
  EXPECT_EQ(netmail(), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(read_file(dir / "Netmail/3.msg"),
            test::message_bytes(notify_header(100, 1), status_text(1, kDefaultHeader, "  TEST1\r\n", 1)));
  EXPECT_NE(r.output.find("Creating list for node 1:100/3 as 'Netmail\\4.Msg'\n"), std::string::npos) << r.output;
}

TEST_F(Notify, EveryNodeIsNotified) {
  std::string areas = "Header\r\n";
  int node = 1;
  // Thirty lines of ten nodes, none repeated, make 300 nodes; line n, counted from 0, holds nodes
  // 10n+1 to 10n+10.
  for (int line = 0; line < 30; ++line) {
    areas += "Echo\\A" + std::to_string(line) + " AREA" + std::to_string(line);
    for (int i = 0; i < 10; ++i) areas += " 100/" + std::to_string(node++);
    areas += "\r\n";
  }
  write_file(dir / "Areas.Bbs", areas);
  auto r = run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output.find("Maximum nodes"), std::string::npos);
  ASSERT_EQ(netmail().size(), 300u);
  // Each line's nodes from its last: the 26th line's last node is the 251st notified.
  EXPECT_NE(r.output.find("Creating list for node 1:100/260 as 'Netmail\\252.Msg'\n"), std::string::npos) << r.output;
  // The 26th line holds 251 to 260. Node 251 is taken last of them, as the 260th in the run, and
  // gets 261 because the numbers start at 2.
  EXPECT_NE(r.output.find("Creating list for node 1:100/251 as 'Netmail\\261.Msg'\n"), std::string::npos);
}

}  // namespace
}  // namespace tagmind
