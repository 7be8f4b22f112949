/*
 * Drives Reply through its life and compares the files it leaves byte by byte. A test first sets
 * the run and the requester, because open() reads both to choose addresses, kludge lines and
 * directories; then it calls open(), fills the text, and ends with close() or goes on with
 * next_part(). The files are read after test::commit. Reply and SysOp copy draw on one message
 * number counter and one series of MSGID serials, so the order in which they are created fixes the
 * expected names and serials.
 */
#include "reports/reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "netmail/message_file.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::CapturedRun;
using test::TempDir;

// Stands at the end of each part: close() adds the tear line and one NUL after the text, and
// next_part() does so after the continuation line.
const std::string kTear = test::tear_line_with_nul();

// The MSGID line of the n-th message (from 0) that the test writes from origin.
std::string msgid(int n, const std::string& origin = "1:100/200") {
  // The serial counts replies and copies together: with a copy, the first reply has 0, its copy 1
  // and the reply of the next part 2. The line ends in CR LF because Reply starts its messages
  // with KludgeEnd::crlf.
  return test::msgid_line(origin, test::kTestSerial + static_cast<std::uint32_t>(n), "\r\n");
}

// A tree with a netmail directory and one scanpath directory; main address
// 1:100/200, the clock at 5 March 2026 21:07:33.
class ReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dirs(dir / "Netmail");
    test::make_dirs(dir / "Scan");
    // Qualified because testing::Test has a private member function Run that would be found first.
    tagmind::Run& run = c.run;
    run.settings.own_addresses = {NodeAddress{1, 100, 200}, NodeAddress{2, 50, 60}};
    // The first directory is the netmail one, where replies go; requester.directory is an index
    // into this list and picks the directory of the SysOp copy.
    run.settings.scan_directories = {dir / "Netmail", dir / "Scan"};
    run.settings.areas_files = {dir / "areas.bbs"};
    run.tear_line = test::kTearLine;
    // The date in a message header is made from these two records and not from the fixed clock, so
    // a test that wants another date has to change them.
    run.date = DateRecord{5, 3, 2026, 4};
    run.time = TimeRecord{21, 7, 33, 0};
    requester.name = "Jan de Vries";
    requester.address = NodeAddress{1, 300, 5};
    run.messages.next = 2;
  }

  // Writes a reply text into the open reply (and its copy) and ends them, as
  // request processing does.
  void finish_both(const std::string& text) {
    // Set after open(), which writes the header and kludge lines straight to the files. The text
    // is kept apart from them until close() adds it to the reply and to the copy, if there is one.
    reply.text = text;
    reply.close();
    EXPECT_TRUE(test::commit(c.run, dir));
  }

  // Fits only messages that go out from the main address, as the sender's name and the origin are
  // fixed. Attribute 0x0101 is private and local; with the kill-sent flag it becomes 0x0181.
  MessageHeader expected_header(const std::string& to, const std::string& subject, std::int16_t net, std::int16_t node,
                                std::uint16_t attribute = 0x0101) {
    return test::written_header("Tagmind on 1:100/200", to, subject, {100, 200}, {net, node}, attribute);
  }

  test::FixedClock clock;
  TempDir dir;
  CapturedRun c;
  Requester requester;
  // Declared after the run and the requester, since it keeps references to both. For the same
  // reason a test can still change either one until it calls open().
  Reply reply{c.run, requester};
};

TEST_F(ReplyTest, NodeInTheMainZoneGetsOneFileWithItsMsgidAlone) {
  reply.open();
  EXPECT_FALSE(reply.has_copy());
  finish_both("Body\r\n");
  EXPECT_EQ(c.run.messages.written, 1);
  EXPECT_EQ(test::list_dir(dir / "Netmail"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(
      test::read_file(dir / "Netmail/2.msg"),
      test::message_bytes(expected_header("Jan de Vries", "Re: Node change requests", 300, 5), msgid(0) + "Body\r\n") +
          kTear);
}

// Where a reply goes, from which own address, and which kludge lines open
// its text. The system is 1:100/200 with the AKA 2:50/60.
TEST_F(ReplyTest, AddressingAndKludges) {
  const NodeAddress main{1, 100, 200};
  const NodeAddress aka{2, 50, 60};
  // In the row "own point in pointnet", net 9999 equals pointnet and the point is not 0, so the
  // reply is addressed to our own 1:100/200 and TOPT 3 names the point. In "other's point,
  // pointnet set", net 300 differs from 9999 and the address stays 1:300/5. An INTL line is
  // missing only where both ends lie in zone 1, the main zone; a reply within zone 2 has one.
  const struct {
    const char* what;
    NodeAddress requester;
    std::int16_t point;
    std::int16_t pointnet;
    std::optional<NodeAddress> addressed_to;
    NodeAddress origin;
    std::int16_t dest_net, dest_node;
    std::string kludges;  // before the MSGID line
  } cases[] = {
      {"main zone", {1, 300, 5}, 0, 0, {}, main, 300, 5, ""},
      {"AKA's zone: from the AKA", {2, 300, 5}, 0, 0, {}, aka, 300, 5, "\x01INTL 2:300/5 2:50/60\r\n"},
      {"AKA's zone, sent to main", {2, 300, 5}, 0, 0, main, main, 300, 5, "\x01INTL 2:300/5 1:100/200\r\n"},
      {"main zone, sent to the AKA", {1, 300, 5}, 0, 0, aka, aka, 300, 5, "\x01INTL 1:300/5 2:50/60\r\n"},
      {"zone without own address", {3, 300, 5}, 0, 0, {}, main, 300, 5, "\x01INTL 3:300/5 1:100/200\r\n"},
      {"own point in pointnet", {1, 9999, 3}, 3, 9999, main, main, 100, 200, "\x01TOPT 3\r\n"},
      {"other's point", {1, 300, 5}, 7, 0, {}, main, 300, 5, "\x01TOPT 7\r\n"},
      {"other's point, pointnet set", {1, 300, 5}, 7, 9999, {}, main, 300, 5, "\x01TOPT 7\r\n"},
      {"TOPT before INTL", {3, 300, 5}, 7, 0, {}, main, 300, 5, "\x01TOPT 7\r\n\x01INTL 3:300/5 1:100/200\r\n"},
      {"point of the AKA", {2, 9999, 3}, 3, 9999, aka, aka, 50, 60, "\x01TOPT 3\r\n\x01INTL 2:50/60 2:50/60\r\n"},
  };
  for (const auto& k : cases) {
    // Each case gets its own directory and run, so every reply is number 2 with the first serial,
    // whatever the cases before it did.
    TempDir tree;
    CapturedRun r;
    r.run.settings = c.run.settings;
    r.run.settings.scan_directories = {tree.path()};
    r.run.settings.pointnet = k.pointnet;
    r.run.tear_line = c.run.tear_line;
    r.run.date = c.run.date;
    r.run.time = c.run.time;
    Requester sender;
    sender.name = "Jan de Vries";
    sender.address = k.requester;
    sender.point = k.point;
    sender.addressed_to = k.addressed_to;
    r.run.messages.next = 2;

    Reply part(r.run, sender);
    part.open();
    // Closed without any text, so the file holds only the header, the kludge lines and the tear
    // line with its NUL.
    part.close();
    ASSERT_TRUE(test::commit(r.run, tree));
    const std::string origin = format_address(k.origin);
    MessageHeader header = test::written_header("Tagmind on " + origin, "Jan de Vries", "Re: Node change requests",
                                                {k.origin.net, k.origin.node}, {k.dest_net, k.dest_node});
    EXPECT_EQ(test::read_file(tree / "2.msg"), test::message_bytes(header, k.kludges + msgid(0, origin)) + kTear)
        << k.what;
  }
}

TEST_F(ReplyTest, SysOpCopyFollowsWithItsPreamble) {
  tagmind::Run& run = c.run;
  run.settings.alertnode = NodeAddress{1, 100, 1};
  requester.address = NodeAddress{2, 300, 5};
  requester.point = 7;
  run.settings.killsent = kAttrKillSent;
  // Without this the reply would go out from 2:50/60, the own address in the requester's zone.
  requester.addressed_to = NodeAddress{1, 100, 200};

  reply.open();
  EXPECT_EQ(reply.header().to_name, "SysOp");  // left holding the copy's values
  finish_both("Body\r\n");
  EXPECT_EQ(run.messages.written, 2);
  // The reply is created before its copy and so has the lower number.
  EXPECT_EQ(test::list_dir(dir / "Netmail"), (std::vector<std::string>{"2.msg", "3.msg"}));

  EXPECT_EQ(test::read_file(dir / "Netmail/2.msg"),
            test::message_bytes(expected_header("Jan de Vries", "Re: Node change requests", 300, 5, 0x0181),
                                "\x01TOPT 7\r\n\x01INTL 2:300/5 1:100/200\r\n" + msgid(0) + "Body\r\n") +
                kTear);
  // The copy: no TOPT, no INTL for an alertnode in the main zone; the
  // preamble names the requester in its own zone.
  EXPECT_EQ(test::read_file(dir / "Netmail/3.msg"),
            test::message_bytes(expected_header("SysOp", "Node change requests on 1:100/200", 100, 1, 0x0181),
                                msgid(1) + "\r\n   * Original to Jan de Vries at 2:300/5.\r\n"
                                           "   * Forwarded to 1:100/1 by Tagmind on 1:100/200.\r\n\r\n\r\nBody\r\n") +
                kTear);
}

TEST_F(ReplyTest, SysOpCopyInAnotherZoneCarriesIntl) {
  c.run.settings.alertnode = NodeAddress{3, 30, 4};
  reply.open();
  // Even with an empty text both files get their tear line. Only the copy carries INTL, as the
  // requester is in the main zone and the alertnode is not.
  finish_both("");
  EXPECT_EQ(test::read_file(dir / "Netmail/3.msg"),
            test::message_bytes(expected_header("SysOp", "Node change requests on 1:100/200", 30, 4),
                                "\x01INTL 3:30/4 1:100/200\r\n" + msgid(1) +
                                    "\r\n   * Original to Jan de Vries at 1:300/5.\r\n"
                                    "   * Forwarded to 3:30/4 by Tagmind on 1:100/200.\r\n\r\n\r\n") +
                kTear);
}

TEST_F(ReplyTest, CopyOfARequestFromAScanpathGoesIntoThatDirectory) {
  // The scan directory holds number 3 already: the copy moves on to 4 and
  // the old file stays as it was.
  test::write_file(dir / "Scan/3.MSG", "someone else's");
  c.run.settings.alertnode = NodeAddress{1, 100, 1};
  // The reply still goes to the netmail directory as number 2. The copy starts its search at 3,
  // finds that taken in Scan, though with an upper-case extension, and gets 4, which leaves 5 as
  // the next number for all directories.
  requester.directory = 1;

  reply.open();
  finish_both("Body\r\n");
  EXPECT_EQ(test::list_dir(dir / "Netmail"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(test::list_dir(dir / "Scan"), (std::vector<std::string>{"3.MSG", "4.msg"}));
  EXPECT_EQ(test::read_file(dir / "Scan/3.MSG"), "someone else's");
  MessageHeader h;
  std::string text;
  ASSERT_EQ(read_message(dir / "Scan/4.msg", h, text), host::ReadStatus::read);
  EXPECT_EQ(h.to_name, "SysOp");
  EXPECT_EQ(c.run.messages.next, 5);
}

TEST_F(ReplyTest, ReplyGoesOnWhenTheCopyCannotBeCreated) {
  c.run.settings.alertnode = NodeAddress{1, 100, 1};
  // Only the copy's directory is missing, so the reply itself is created as usual.
  c.run.settings.scan_directories[1] = dir / "Gone";
  requester.directory = 1;

  reply.open();
  EXPECT_FALSE(reply.has_copy());
  EXPECT_EQ(c.console.str(), "Warning: Open failed for output message (No such file or directory)\n");
  // The header takes the copy's values only once the copy has been created, so after a failure it
  // still holds those of the reply.
  EXPECT_EQ(reply.header().to_name, "Jan de Vries");
  EXPECT_EQ(c.run.messages.written, 1);
  finish_both("Body\r\n");
  EXPECT_EQ(
      test::read_file(dir / "Netmail/2.msg"),
      test::message_bytes(expected_header("Jan de Vries", "Re: Node change requests", 300, 5), msgid(0) + "Body\r\n") +
          kTear);
}

TEST_F(ReplyTest, ReplyThatCannotBeCreatedStopsTheRun) {
  // Unlike a failed copy, a failed reply ends the run: open() calls fatal_stop, and nothing is
  // counted as written.
  c.run.settings.scan_directories[0] = dir / "Gone";
  EXPECT_THROW(reply.open(), FatalStop);
  EXPECT_EQ(c.console.str(), "Warning: Open failed for output message (No such file or directory)\n");
  EXPECT_EQ(c.run.messages.written, 0);
}

// A part that fills up ends with the continuation line (reply and copy
// alike), and the next pair opens with fresh numbers.
TEST_F(ReplyTest, NextPartEndsThePartAndOpensTheNext) {
  tagmind::Run& run = c.run;
  run.settings.alertnode = NodeAddress{1, 100, 1};
  reply.open();
  // A copy of the header, because header() returns a reference to the one that next_part() fills
  // anew.
  MessageHeader copy_header = reply.header();  // holds the copy's values now
  reply.text = "+ECHO  ...........  Added area\r\n";
  run.date = DateRecord{5, 3, 2026, 4};
  run.time = TimeRecord{21, 8, 0, 0};  // a log line read the clock meanwhile
  // Called with the text not yet flushed: next_part() must put it into the old part, ahead of the
  // continuation line, before it opens the new one.
  reply.next_part();

  EXPECT_EQ(reply.text, "(...continued from previous message)\r\n\r\n");
  EXPECT_TRUE(reply.has_copy());
  // Numbers 2 and 3 went to the first pair, 4 and 5 to the second. All four count as written from
  // the moment they are created, before the second pair is closed.
  EXPECT_EQ(run.messages.next, 6);
  EXPECT_EQ(run.messages.written, 4);
  reply.close();
  ASSERT_TRUE(test::commit(run, dir));

  const std::string part_end =
      "+ECHO  ...........  Added area\r\n"
      "\r\n(continued in next message...)\r\n"
      "\r\n\r\n--- Tagmind v1.20\r\n" +
      std::string(1, '\0');
  std::string first = test::read_file(dir / "Netmail/2.msg");
  std::string copy = test::read_file(dir / "Netmail/3.msg");
  // Stops the test here if the file is shorter than the message header, as substr would throw on a
  // start beyond the end.
  ASSERT_GE(first.size(), 190u);
  EXPECT_EQ(first.substr(190), msgid(0) + part_end);
  // Compared from the end, because the copy has its preamble between the MSGID line and the text
  // that it shares with the reply.
  EXPECT_EQ(copy.substr(copy.size() - part_end.size()), part_end);
  EXPECT_NE(copy.find("   * Original to Jan de Vries at 1:300/5."), std::string::npos);

  // The next part: same subject, new date, its own copy.
  MessageHeader next;
  std::string next_text;
  ASSERT_EQ(read_message(dir / "Netmail/4.msg", next, next_text), host::ReadStatus::read);
  EXPECT_EQ(next.subject, "Re: Node change requests");
  // The first part left the header with the copy's addressee; open() fills it again for each part,
  // so the next reply goes to the requester.
  EXPECT_EQ(next.to_name, "Jan de Vries");
  EXPECT_EQ(next.date, "05 Mar 26 21:08:00");
  EXPECT_EQ(next_text, msgid(2) + "(...continued from previous message)\r\n\r\n" + std::string(test::kTearLine));
  ASSERT_EQ(read_message(dir / "Netmail/5.msg", next, next_text), host::ReadStatus::read);
  EXPECT_EQ(next.subject, "Node change requests on 1:100/200");
  EXPECT_EQ(next.to_name, "SysOp");
  EXPECT_EQ(copy_header.to_name, "SysOp");
}

TEST_F(ReplyTest, AFailedReplyWriteStopsTheRun) {
  reply.open();
  {
    // Set up only after open(), so that the failure meets the part being closed and not its
    // creation. next_part() then stops before it opens another part.
    test::FaultSeam full_disk("TAGMIND_FAIL_WRITES_AFTER", "0");
    reply.text = "x\r\n";
    EXPECT_THROW(reply.next_part(), FatalStop);
  }
  EXPECT_NE(c.console.str().find("Write failed for output message"), std::string::npos);
  EXPECT_FALSE(test::exists(dir / "Netmail/2.msg"));  // no reply part is left cut short
}

}  // namespace
}  // namespace tagmind
