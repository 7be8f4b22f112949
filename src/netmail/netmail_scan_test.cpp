/*
 * Runs scan_netmail_directory over message files written into a temporary directory and checks
 * what it leaves behind. The fixture sets up two scan directories, two own addresses and two
 * aliases; a test changes the settings it needs, writes its files, then calls scan_all once.
 * Results arrive in three places: request lists and remote deletions in the fixture's scan, new
 * areas and marks in the Run, and refusals in the run log. The returned count covers accepted
 * items of all three kinds, so most tests check it beside the lists.
 */
#include "netmail/netmail_scan.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/fatal.h"
#include "core/log.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::write_file;

class NetmailScan : public ::testing::Test {
 protected:
  // Slot 0 is the netmail directory and slot 1 the plain scan directory; the order matters because
  // remote deletions are taken from slot 0 only. A fatal failure here keeps the test body from
  // running, so no test scans without an open log.
  void SetUp() override {
    test::make_dirs(dir / "netmail");
    test::make_dirs(dir / "scan");
    Settings& s = c.run.settings;
    s.own_addresses = {{1, 100, 5}, {2, 200, 5}};
    s.scan_directories = {dir / "netmail", dir / "scan"};
    s.aliases = {"tagmind", "areamgr"};
    ASSERT_TRUE(test::open_run_log(c.run, dir));
  }

  // A message from 1:100/7 to 1:100/5 unless the caller changes the header.
  static MessageHeader header(const std::string& to, const std::string& subject = "") {
    // The header carries no zone, so without an INTL line the destination gets the zone of the
    // main address: 100/5 becomes 1:100/5, an own address.
    MessageHeader h = test::header_between("Some Node", to, subject, {100, 7}, {100, 5});
    h.attribute = kAttrPrivate;
    return h;
  }
  void put(const std::string& where, const std::string& name, const MessageHeader& h,
           const std::string& text = "HELLO\r\n") {
    // The file is the header followed by the text. The default text is long enough to keep the
    // file above the size below which the scan passes it over.
    write_file(dir / (where + "/" + name), test::message_bytes(h, text));
  }
  int scan_all() {
    int found = 0;
    // scan_netmail_directory fills requests[i] and does not add slots, so there must be one list
    // per directory before the loop. Only these lists are reset; remote deletions and the new-area
    // table keep what they hold.
    scan.requests.assign(c.run.settings.scan_directories.size(), {});
    for (std::size_t i = 0; i < c.run.settings.scan_directories.size(); ++i)
      found += scan_netmail_directory(c.run, i, scan);
    return found;
  }
  // The message numbers of the requests found in directory slot i.
  std::vector<int> requests(std::size_t i) const {
    std::vector<int> numbers;
    for (const ScannedMessage& m : scan.requests[i]) numbers.push_back(m.number);
    return numbers;
  }
  std::string log_text() { return test::closed_run_log(c.run, dir); }

  test::FixedClock clock;
  test::TempDir dir;
  // Declared after dir, and so destroyed before it: the Run is gone by the time the temporary
  // directory is.
  test::CapturedRun c;
  ScanLists scan;
};

TEST_F(NetmailScan, RequestsAreFoundByAliasPrefixAndOwnAddress) {
  put("netmail", "2.msg", header("TAGMIND"));
  put("netmail", "3.MSG", header("Tagmind SysOp"));
  put("netmail", "4.msg", header("AreaMgr"));
  MessageHeader to_aka = header("tagmind");
  // The header alone would give 1:200/5, which is no own address. Only the zone 2 from INTL makes
  // the message one for this system.
  to_aka.dest_net = 200;  // 2:200/5 through INTL
  put("netmail", "5.msg", to_aka, "\x01INTL 2:200/5 1:100/7\r\nHELLO\r\n");
  MessageHeader elsewhere = header("Tagmind");
  elsewhere.dest_node = 6;
  put("netmail", "6.msg", elsewhere);
  MessageHeader received = header("Tagmind");
  // A request already marked Received counts as answered and must not be found again.
  received.attribute = kAttrPrivate | kAttrReceived;
  put("netmail", "7.msg", received);
  put("netmail", "8.msg", header("Joe User"));
  put("netmail", "9.msg", header("Tag Mind"));
  // Names that do not read back as their number are never entered: the
  // request would be opened as 11.msg, another message.
  put("netmail", "011.msg", header("Tagmind"));
  put("netmail", "11a.msg", header("Tagmind"));
  put("netmail", "x.msg", header("Tagmind"));

  EXPECT_EQ(scan_all(), 4);
  // 3.MSG is among them, so the extension matches in either case, and "Tagmind SysOp" shows that
  // an alias need only begin the to-name. "Tag Mind" fails because the blank breaks the prefix.
  EXPECT_EQ(requests(0), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_TRUE(scan.requests[1].empty());
  EXPECT_EQ(c.console.str(), "Searching messages in directory '" + (dir / "netmail") +
                                 "'...\nSearching messages in directory '" + (dir / "scan") + "'...\n");
}

TEST_F(NetmailScan, FilesOfAHeaderAndOneByteArePassedOver) {
  std::string bytes = test::message_bytes(header("Tagmind"), "A");
  // Pins the size at the limit: 191 bytes are passed over, while the 192 bytes of 3.msg are
  // enough.
  ASSERT_EQ(bytes.size(), 191u);
  write_file(dir / "netmail/2.msg", bytes);
  write_file(dir / "netmail/3.msg", bytes + "B");
  EXPECT_EQ(scan_all(), 1);
  EXPECT_EQ(requests(0), (std::vector<int>{3}));
}

TEST_F(NetmailScan, FiftyRequestsPerDirectory) {
  // Numbers 2 to 52 make 51 requests, one more than the directory's list takes.
  for (int n = 2; n <= 52; ++n) put("netmail", std::to_string(n) + ".msg", header("Tagmind"));
  for (int n = 2; n <= 4; ++n) put("scan", std::to_string(n) + ".msg", header("Tagmind"));
  EXPECT_EQ(scan_all(), 53);
  EXPECT_EQ(scan.requests[0].size(), 50u);
  // The request dropped is 52, so the files are taken in order of number. In text order the
  // fiftieth name would be 8.msg.
  EXPECT_EQ(requests(0).back(), 51);
  // The limit counts per directory: a full slot 0 takes nothing from slot 1, giving 50 + 3 = 53.
  EXPECT_EQ(requests(1), (std::vector<int>{2, 3, 4}));
  EXPECT_NE(log_text().find(": 05 Mar 21:07:33 TAGMIND Maximum request messages encountered (50)\r\n"),
            std::string::npos);
}

TEST_F(NetmailScan, RemoteDeletionsFromTheUplinkWithItsPassword) {
  // Two entries share uplink and name and differ in password, so a message must be tried against
  // the second after the first fails.
  c.run.settings.remote_deletions = {{{1, 100, 1}, "echomgr", "wrong"}, {{1, 100, 1}, "echomgr", "sesame"}};
  // The password is the first word of the subject, compared without regard to case; "please" is
  // ignored.
  MessageHeader h = header("EchoMgr", "SESAME please");
  h.orig_node = 1;
  put("netmail", "2.msg", h);
  put("scan", "2.msg", h);  // never a remote deletion outside the netmail directory
  MessageHeader bad = header("echomgr", "open");
  bad.orig_node = 1;
  put("netmail", "3.msg", bad);
  MessageHeader other = header("echomgr", "sesame");
  other.orig_node = 2;  // not the uplink
  put("netmail", "4.msg", other);

  EXPECT_EQ(scan_all(), 1);
  EXPECT_EQ(scan.remote_deletions, (std::vector<int>{2}));
  std::string log = log_text();
  // The first entry's password fails for 2.msg and both fail for 3.msg.
  std::size_t count = 0;
  // The increment moves past the start of the last match; without it find would return the same
  // place forever.
  for (std::size_t at = 0; (at = log.find("Password mismatch for 'RemoteDeletion'", at)) != std::string::npos; ++at)
    ++count;
  // One from 2.msg and two from 3.msg. 4.msg adds none, as its sender is checked before any
  // password, and neither does the copy in the scan directory.
  EXPECT_EQ(count, 3u);
}

TEST_F(NetmailScan, TenRemoteDeletionMessagesAtMost) {
  c.run.settings.remote_deletions = {{{1, 100, 1}, "echomgr", "sesame"}};
  MessageHeader h = header("echomgr", "sesame");
  h.orig_node = 1;
  // Numbers 2 to 12 make eleven valid messages, one above the limit.
  for (int n = 2; n <= 12; ++n) put("netmail", std::to_string(n) + ".msg", h);
  EXPECT_EQ(scan_all(), 10);
  EXPECT_EQ(scan.remote_deletions.size(), 10u);
  EXPECT_NE(log_text().find("Maximum 'RemoteDeletion' messages encountered (10)"), std::string::npos);
}

TEST_F(NetmailScan, AreaMessagesGiveOneNewAreaPerTag) {
  c.run.settings.newareasprocess = true;
  put("netmail", "2.msg", header("All"), "AREA:NEW.ECHO\r\nHello\r\n");
  put("netmail", "3.msg", header("All"), "area: new.echo\r\n");  // the same tag in other case
  MessageHeader from_other = header("All");
  from_other.orig_node = 9;
  // The literal is split because A is a hexadecimal digit: written in one piece, the escape would
  // read on as \x01A.
  put("scan", "2.msg", from_other, "\x01" "AREA:OTHER\r\n");
  put("scan", "3.msg", from_other, "\x01" "AREA: \r\nTEXT\r\n");  // no tag on the AREA line
  put("scan", "4.msg", from_other, "Hello\r\nAREA:LATE\r\n");    // not at the start

  EXPECT_EQ(scan_all(), 2);
  // The table belongs to the Run, so tags from both directories gather in it. The repeated tag of
  // 3.msg is neither stored again nor counted.
  ASSERT_EQ(c.run.new_areas.size(), 2u);
  EXPECT_EQ(c.run.new_areas[0].text, "NEW.ECHO");
  EXPECT_EQ(c.run.new_areas[0].sender, (NodeAddress{1, 100, 7}));
  EXPECT_EQ(c.run.new_areas[1].text, "OTHER");
  EXPECT_EQ(c.run.new_areas[1].sender, (NodeAddress{1, 100, 9}));
  EXPECT_NE(c.run.new_areas[1].checksum, 0);
  EXPECT_FALSE(c.run.marks.unauthorised_new_area);
}

TEST_F(NetmailScan, AreaMessagesAreIgnoredWithoutTheNewAreaSwitch) {
  put("netmail", "2.msg", header("All"), "AREA:NEW.ECHO\r\n");
  EXPECT_EQ(scan_all(), 0);
  EXPECT_TRUE(c.run.new_areas.empty());
}

TEST_F(NetmailScan, OnlyListedAddressesMayCreateAreas) {
  c.run.settings.newareasprocess = true;
  c.run.settings.newareascreate = {{1, 100, 9}};
  put("netmail", "2.msg", header("All"), "AREA:FROM.SEVEN\r\n");
  MessageHeader nine = header("All");
  nine.orig_node = 9;
  // Being refused for one sender does not end the scan: the message after it is still taken.
  put("netmail", "3.msg", nine, "AREA:FROM.NINE\r\n");
  EXPECT_EQ(scan_all(), 1);
  ASSERT_EQ(c.run.new_areas.size(), 1u);
  EXPECT_EQ(c.run.new_areas[0].text, "FROM.NINE");
  EXPECT_TRUE(c.run.marks.unauthorised_new_area);
}

TEST_F(NetmailScan, TagsTooLongForTheTableAreRefusedNotCut) {
  c.run.settings.newareasprocess = true;
  // 254 characters is the longest tag taken, so 255 is the first refused. A shortened tag would
  // name a different area.
  put("netmail", "2.msg", header("All"), "AREA:" + std::string(255, 'X') + "\r\n");
  put("netmail", "3.msg", header("All"), "AREA:" + std::string(254, 'Y') + "\r\n");
  EXPECT_EQ(scan_all(), 1);
  ASSERT_EQ(c.run.new_areas.size(), 1u);
  EXPECT_EQ(c.run.new_areas[0].text, std::string(254, 'Y'));
  EXPECT_NE(log_text().find(": 05 Mar 21:07:33 TAGMIND Area tag too long from 1:100/7, not processed\r\n"),
            std::string::npos);
}

TEST_F(NetmailScan, NewAreaTableHolds128Tags) {
  c.run.settings.newareasprocess = true;
  // Numbers 2 to 131 give 130 different tags, two more than the table holds.
  for (int n = 2; n <= 131; ++n) put("netmail", std::to_string(n) + ".msg", header("All"), "AREA:T" + std::to_string(n) + "\r\n");
  EXPECT_EQ(scan_all(), 128);
  EXPECT_EQ(c.run.new_areas.size(), 128u);
  EXPECT_NE(log_text().find("Maximum new areas encountered (128)"), std::string::npos);
}

TEST_F(NetmailScan, APointOfTheSystemIsJudgedByItsPointNetAddress) {
  // Point 3 of 1:100/5 with pointnet 999 counts as 1:999/3, which may create areas.
  c.run.settings.pointnet = 999;
  c.run.settings.newareasprocess = true;
  c.run.settings.newareascreate = {{1, 999, 3}};
  MessageHeader h = header("All");
  h.orig_node = 5;
  // FMPT is found although it follows the AREA line, since kludges are searched for in the whole
  // text.
  put("netmail", "2.msg", h, "AREA:PT.ECHO\r\n\x01" "FMPT 3\r\n");
  EXPECT_EQ(scan_all(), 1);
  ASSERT_EQ(c.run.new_areas.size(), 1u);
  EXPECT_EQ(c.run.new_areas[0].sender, (NodeAddress{1, 999, 3}));
}

TEST_F(NetmailScan, MissingDirectoryIsEmpty) {
  // Replaces both directories, so scan_all makes a single list. A directory that does not exist
  // yields no items and does not stop the run.
  c.run.settings.scan_directories = {dir / "nowhere"};
  EXPECT_EQ(scan_all(), 0);
}

}  // namespace
}  // namespace tagmind
