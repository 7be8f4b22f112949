/*
 * Runs remote deletion orders from message file to answer against a temporary netmail directory. A
 * test writes its orders as numbered message files, calls process(), which carries them out and
 * commits the transaction, and then compares the replies, the notices, the area table and the log
 * with the expected text. The run lives in the fixture, so its message counter, MSGID serials and
 * area table carry over from one process() call to the next within a test.
 */
#include "lifecycle/remote_deletions.h"

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "areas/areas_file.h"
#include "areas/node_list.h"
#include "core/tag_checksum.h"
#include "core/log.h"
#include "core/message_header.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::list_dir;
using test::read_file;

const std::string kTear = test::kTearLine;

// The MSGID line of the n-th message (from 0) that a run writes.
std::string msgid(int n) { return test::msgid_line("1:100/5", test::kTestSerial + static_cast<std::uint32_t>(n)); }

// The tag padded so that the result starts after 33 characters.
std::string result_line(const std::string& tag, const std::string& result) {
  // FOO gives 3 characters, a space and 27 dots, 31 in all, and the two spaces before the result
  // make 33. A tag of 31 characters or more gets no padding; without the test, 30 - tag.size()
  // would wrap around as an unsigned number.
  std::string line = tag;
  if (tag.size() < 31) line += " " + std::string(30 - tag.size(), '.');
  return line + "  " + result + "\r\n";
}

// Main address 1:100/5, netmail directory D:\Netmail on a temporary
// directory, two areas FOO and Bar, a log file.
class RemoteDeletionsTest : public ::testing::Test {
 protected:
  // Paths on D: resolve through this variable, which belongs to the whole process; TearDown
  // removes it so that no later test inherits a deleted directory.
  void SetUp() override {
    ::setenv("TAGMIND_DRIVES", ("D:" + dir.path()).c_str(), 1);
    test::make_dirs(dir / "Netmail");
    tagmind::Run& run = c.run;
    read_clock(run);
    run.tear_line = kTear;
    run.settings.own_addresses = {NodeAddress{1, 100, 5}};
    run.settings.scan_directories = {"D:\\Netmail"};
    run.settings.areas_files = {"D:\\Areas.Bbs"};
    // Numbering starts at this counter, so the reply to an order stored as 5.msg becomes 6.msg.
    run.messages.next = 6;
    // The untagged header line takes index 0, which puts FOO at index 1 and Bar at index 2.
    area("Header line\n", "");
    area("C:\\Echo\\Foo FOO 100/9 100/7 2:200/3\n", "FOO");
    area("C:\\Echo\\Bar Bar 100/9\n", "Bar");
    ASSERT_TRUE(test::open_run_log(run, dir));
  }
  void TearDown() override { ::unsetenv("TAGMIND_DRIVES"); }
  // process_remote_deletions, then the commit that publishes the replies and
  // notices and removes the orders.
  void process() {
    process_remote_deletions(c.run, orders);
    // Replies are only prepared and orders only marked for removal until this commit, so the
    // directory is checked after it.
    EXPECT_TRUE(test::commit(c.run, dir));
  }
  void area(const std::string& text, const std::string& tag) {
    c.run.areas->push_back(AreaLine{text, tag, tag.empty() ? std::uint16_t{0} : tag_checksum(tag)});
  }
  // Puts an order from 1:100/9 into the netmail directory as number n.
  void order(int n, const std::string& text) {
    // The header holds net and node but no zone, so without kludges the requester gets the main
    // zone and becomes 1:100/9.
    MessageHeader h = test::header_between("Uplink Sysop", "RemoteDel", "secret", {100, 9}, {100, 5});
    test::write_file(dir / ("Netmail/" + std::to_string(n) + ".msg"), test::message_bytes(h, text + '\0'));
    orders.push_back(n);
  }
  static MessageHeader written_header(const std::string& to, const std::string& subject, NodeAddress dest) {
    return test::written_header("Tagmind on 1:100/5", to, subject, {100, 5}, {dest.net, dest.node});
  }
  // The answer to an order, the serial-th message of the run.
  std::string reply(const std::string& results, int serial, NodeAddress to = {1, 100, 9},
                    const std::string& kludge = "") {
    // INTL, when expected, stands before the MSGID line because addressing_kludges writes it
    // first; the tear line and a zero byte close the text.
    return test::message_bytes(written_header("Uplink Sysop", "Remote Deletions", to),
                               kludge + msgid(serial) + results + kTear + std::string(1, '\0'));
  }
  std::string message(int n) { return read_file(dir / ("Netmail/" + std::to_string(n) + ".msg")); }
  std::string log_text() {
    // The log is closed before it is read, so tests call this after their last process().
    close_log(c.run);
    std::string out;
    for (const std::string& line : host::split_lines(host::read_text_file(dir / "tagmind.log").value_or("")))
      out += line.substr(0, 1) + line.substr(26);
    return out;
  }

  test::FixedClock clock;
  // Declared before the run, so the directory is destroyed after it.
  test::TempDir dir;
  test::CapturedRun c;
  std::vector<int> orders;  // the numbers the scan found
};

// The order is upper-cased before the lookup, yet BAR still finds the area stored as Bar. The word
// starting with --- ends the whole text, so QUX gets neither an answer nor a log line.
TEST_F(RemoteDeletionsTest, RemovesTheNamedAreasAndAnswersEveryWord) {
  order(5, "foo\r\nBAR baz\r\n\r\n--- Sender's tear line\r\nQUX\r\n");
  process();
  EXPECT_EQ(c.console.str(), "Processing remote deletions...\n");
  EXPECT_EQ(list_dir(dir / "Netmail"), std::vector<std::string>{"6.msg"});
  EXPECT_EQ(message(6), reply(result_line("FOO", "Deleted.") + result_line("BAR", "Deleted.") +
                                  result_line("BAZ", "Area not found."),
                              0));
  EXPECT_EQ((*c.run.areas)[0].text, "Header line\n");
  // Deletion empties an entry instead of erasing it, so the indices of the other areas stay valid.
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ((*c.run.areas)[i].text, "");
    EXPECT_EQ((*c.run.areas)[i].checksum, 0);
  }
  EXPECT_TRUE(c.run.marks.area_changed);
  EXPECT_EQ(c.run.messages.written, 1);
  EXPECT_EQ(log_text(),
            ":Remote 1:100/9 killed area FOO\n"
            ":Remote 1:100/9 killed area BAR\n"
            ":Remote 1:100/9 tried to kill nonexistant area BAZ\n");
}

TEST_F(RemoteDeletionsTest, NotifiesEveryNodeOfTheLineLastFirst) {
  c.run.settings.remotedeletionnotify = true;
  order(5, "FOO\r\n");
  process();
  // The reply takes its number first; the notices follow in reverse order.
  EXPECT_EQ(message(6), reply(result_line("FOO", "Deleted and notified."), 0));
  const std::string notice_text =
      "Please remove the following area from your EchoMail control file.\r\n"
      "It has been dropped from distribution on 1:100/5:\r\n\r\nFOO\r\n" +
      kTear + std::string(1, '\0');
  // Zone 2 differs from the main zone 1, so this notice carries an INTL line; the two notices
  // within zone 1 do not.
  EXPECT_EQ(message(7), test::message_bytes(written_header("SysOp", "Discontinued area", {2, 200, 3}),
                                            "\x01INTL 2:200/3 1:100/5\r" + msgid(1) + notice_text));
  EXPECT_EQ(message(8),
            test::message_bytes(written_header("SysOp", "Discontinued area", {1, 100, 7}), msgid(2) + notice_text));
  EXPECT_EQ(message(9),
            test::message_bytes(written_header("SysOp", "Discontinued area", {1, 100, 9}), msgid(3) + notice_text));
  EXPECT_EQ(c.run.messages.written, 4);
  EXPECT_EQ(log_text(),
            ":Remote 1:100/9 killed area FOO\n"
            ":Notified 2:200/3 of discontinued area FOO\n"
            ":Notified 1:100/7 of discontinued area FOO\n"
            ":Notified 1:100/9 of discontinued area FOO\n");
}

// The notices go to the nodes the area has when it is deleted: the requests
// of the same run that changed its list count.
TEST_F(RemoteDeletionsTest, NoticesGoToTheNodesTheRunLeftOnTheLine) {
  c.run.settings.remotedeletionnotify = true;
  AreaTable& areas = *c.run.areas;
  // The list 9, 7, 2:200/3 becomes 9, 2:200/3, 8, and the notices go through it backwards.
  areas.add_node_to_list(c.run.settings, 1, NodeAddress{1, 100, 8});
  areas.remove_node_from_list(c.run.settings, 1, *find_node_in_list(areas.lists(c.run.settings, 1).nodes, {1, 100, 7}));
  order(5, "FOO\r\n");
  process();
  EXPECT_EQ(log_text(),
            ":Remote 1:100/9 killed area FOO\n"
            ":Notified 1:100/8 of discontinued area FOO\n"
            ":Notified 2:200/3 of discontinued area FOO\n"
            ":Notified 1:100/9 of discontinued area FOO\n");
}

// The third case shows that a lower-case intl is read, that MSGID wins over it and that point 5 is
// dropped. In the fourth, a MSGID without a zone falls back to main zone 1, not to the INTL's zone
// 2.
TEST_F(RemoteDeletionsTest, RequesterFromIntlAndMsgid) {
  struct Case {
    std::string kludges;
    NodeAddress requester;
  } cases[] = {
      {"", {1, 100, 9}},
      {"\x01INTL 1:100/5 2:200/9\r", {2, 200, 9}},
      {"\x01intl 1:100/5 2:200/9\r\x01MSGID: 3:300/1.5@fidonet 1234abcd\r", {3, 300, 1}},
      {"\x01INTL 1:100/5 2:200/9\r\x01MSGID: 300/1 1234abcd\r", {1, 300, 1}},
  };
  int n = 5;
  int serial = 0;
  for (const Case& k : cases) {
    // An order already carried out has lost its file; left in the list, it would fail to open and
    // end the work before the new one.
    orders.clear();
    c.run.messages.next = n + 1;
    order(n, k.kludges + "NONE\r\n");
    process();
    const NodeAddress& r = k.requester;
    std::string intl = r.zone == 1 ? "" : format("\x01INTL %d:%d/%d 1:100/5\r", r.zone, r.net, r.node);
    EXPECT_EQ(message(n + 1), reply(result_line("NONE", "Area not found."), serial++, r, intl)) << n;
    n += 2;
  }
  EXPECT_EQ(log_text(),
            ":Remote 1:100/9 tried to kill nonexistant area NONE\n"
            ":Remote 2:200/9 tried to kill nonexistant area NONE\n"
            ":Remote 3:300/1 tried to kill nonexistant area NONE\n"
            ":Remote 1:300/1 tried to kill nonexistant area NONE\n");
}

TEST_F(RemoteDeletionsTest, ADeletedTagIsGoneForTheRestOfTheRun) {
  order(5, "bar Bar");
  order(7, "BAR");
  // Orders 5 and 7 are still on disk while the replies are created, so numbering starts above
  // both.
  c.run.messages.next = 8;
  process();
  EXPECT_EQ(message(8), reply(result_line("BAR", "Deleted.") + result_line("BAR", "Area not found."), 0));
  EXPECT_EQ(message(9), reply(result_line("BAR", "Area not found."), 1));
  EXPECT_FALSE(c.run.areas->find_area("Bar"));
}

// Byte 8D and the tab separate words like a space. The 1A byte is below 32 and ends the text, so
// THREE is not answered. The 31-character tag shows the unpadded result line.
TEST_F(RemoteDeletionsTest, WordsEndAtTearLineOrControlCharacter) {
  const std::string long_tag(31, 'L');
  order(5, "one\x8Dtwo\t" + long_tag + "\r\n\x1A three");
  process();
  EXPECT_EQ(message(6), reply(result_line("ONE", "Area not found.") + result_line("TWO", "Area not found.") + long_tag +
                                  "  Area not found.\r\n",
                              0));
}

TEST_F(RemoteDeletionsTest, NoExistingMessageIsOverwritten) {
  test::write_file(dir / "Netmail/6.msg", "someone else's message");
  c.run.settings.remotedeletionnotify = true;
  order(5, "BAR");
  process();
  EXPECT_EQ(message(6), "someone else's message");
  EXPECT_EQ(message(7), reply(result_line("BAR", "Deleted and notified."), 0));
  // The area's one node is in the main zone, so only the MSGID line stands between header and
  // text.
  EXPECT_EQ(message(8).substr(kHeaderSize + msgid(1).size(), 14), "Please remove ");
}

TEST_F(RemoteDeletionsTest, AnOrderThatCannotBeOpenedEndsTheWork) {
  // There is no 4.msg, and order() appends 5 behind it. The failed open returns instead of
  // skipping, so order 5 stays on disk for a later run and FOO is kept.
  orders = {4};
  order(5, "FOO");
  process();
  EXPECT_EQ(log_text(), "!Open failed for 'D:\\Netmail\\4.Msg' (No such file or directory)\n");
  EXPECT_EQ(list_dir(dir / "Netmail"), std::vector<std::string>{"5.msg"});
  EXPECT_EQ((*c.run.areas)[1].tag, "FOO");
  EXPECT_FALSE(c.run.marks.area_changed);
}

TEST_F(RemoteDeletionsTest, AnEmptyListDoesNothing) {
  process();
  order(5, "FOO");
  // Replaces the list that order() filled. A leading 0 counts as an empty list, so even the
  // console line is left out and order 5 stays untouched.
  orders = {0, 5};
  process();
  EXPECT_EQ(c.console.str(), "");
  EXPECT_EQ(list_dir(dir / "Netmail"), std::vector<std::string>{"5.msg"});
}

}  // namespace
}  // namespace tagmind
