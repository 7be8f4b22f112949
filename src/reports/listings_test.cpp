/*
 * Checks the two listings against exact text: the list of areas a node receives, and the query
 * listing of areas it may request. Each test fills run.areas by hand, calls the listing function
 * and compares the gathered text, the console stream or the message file. Console lines end in LF,
 * the text and the messages in CR LF. A message file is compared only after test::commit, while
 * the counters in run.messages need no commit.
 */
#include "reports/listings.h"

#include <gtest/gtest.h>

#include "areas/areas_file.h"
#include "core/tag_checksum.h"
#include "core/fatal.h"
#include "core/log.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

class ListingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::set_up_netmail_system(run, dir, NodeAddress{1, 100, 5});
  }

  // A line added without a tag gets checksum 0 and is never listed: the tests use this for header
  // lines and for the area line commented out with ';'.
  void area(const std::string& text, const std::string& tag = "") {
    run.areas->push_back(AreaLine{text, tag, tag.empty() ? std::uint16_t{0} : tag_checksum(tag)});
  }
  // The header a caller fills before a query listing of node.
  void reply_header_for(const NodeAddress& node) {
    reply_header = test::header_between("Tagmind on 1:100/5", "Some Sysop", "Query request on 1:100/5", {100, 5},
                                            {node.net, node.node});
    reply_header.date = "05 Mar 26 07:03:09";  // the clock of this fixture
    reply_header.attribute = 0x0101;
    // The addressee comes first, then the origin; the listing's title names them in the same
    // order.
    route = MessageRoute{node, NodeAddress{1, 100, 5}};
  }
  MessageHeader reply_header;
  MessageRoute route;
  // The first MSGID serial under this fixture's clock.
  static constexpr std::uint32_t kSerial = 0x69a92aad;

  test::FixedClock clock{"2026-03-05 07:03:09"};
  test::TempDir dir;
  test::CapturedRun captured;
  // The qualifier is needed because testing::Test has a private member function called Run, which
  // would hide the type here. The member stands after captured because it refers to a part of it,
  // and members are initialised in the order they are declared.
  tagmind::Run& run = captured.run;
};

TEST_F(ListingsTest, ActiveAreasOfANode) {
  area("Header line 100/50\n");
  area("C:\\E\\A AAA 100/50 100/1\n", "AAA");
  area("C:\\E\\B BBB 100/1 100/50 50\n", "BBB");        // listed twice: counted once
  area("C:\\E\\C CCC 100/500 1:101/50\n", "CCC");       // the text filter lets it through
  area("C:\\E\\D DDD 2:300 50\n", "DDD");               // 2:300 alone is node 2 of the current net
  area("C:\\E\\E EEE 2:300/7 50\n", "EEE");             // 50 is 2:300/50 here
  area("; C:\\E\\F FFF 100/50\n");
  area("C:\\E\\G GGG 100/1\n", "GGG");

  // The text starts out filled to show that the listing is appended to it and does not replace it.
  std::string text = "before\r\n";
  EXPECT_EQ(list_active_areas(run, text, NodeAddress{1, 100, 50}, true), 3);
  EXPECT_EQ(text, "before\r\n  AAA\r\n  BBB\r\n  DDD\r\n");
  EXPECT_EQ(captured.console.str(), "");

  // The mark goes to the node that stands first on the line: 100/50 opens the list of AAA, but
  // follows 100/1 on BBB and 2:300 on DDD.
  run.settings.showfeeds = true;
  text.clear();
  EXPECT_EQ(list_active_areas(run, text, NodeAddress{1, 100, 50}, true), 3);
  EXPECT_EQ(text, "* AAA\r\n  BBB\r\n  DDD\r\n");

  // 1:100/5 is not 1:100/50 or 1:100/500.
  text.clear();
  EXPECT_EQ(list_active_areas(run, text, NodeAddress{1, 100, 5}, true), 0);
  EXPECT_EQ(text, "");
  // No clear is needed before this call, as the listing for 1:100/5 left the text empty.
  EXPECT_EQ(list_active_areas(run, text, NodeAddress{2, 300, 50}, true), 1);
  EXPECT_EQ(text, "  EEE\r\n");
}

TEST_F(ListingsTest, ConsoleListingShowsSignedChecksumsInDebugMode) {
  area("C:\\E\\A AAA 100/1 100/50\n", "AAA");
  area("C:\\E\\B BBB 100/50\n", "BBB");  // checksum 34064, shown as -31472
  run.settings.showfeeds = true;
  std::string text;
  EXPECT_EQ(list_active_areas(run, text, NodeAddress{1, 100, 50}, false), 2);
  EXPECT_EQ(captured.console.str(), "  AAA\n* BBB\n");
  EXPECT_EQ(text, "  AAA\r\n* BBB\r\n");

  captured.console.str("");
  run.settings.debug = 1;
  text.clear();
  list_active_areas(run, text, NodeAddress{1, 100, 50}, false);
  // The checksum is shown as a signed 16-bit number, so 34064 becomes 34064 - 65536 = -31472. It
  // fills six columns from the left and is followed by a space, which is why 29856 has one blank
  // more before its line. Only the console gets it.
  EXPECT_EQ(captured.console.str(), "29856    AAA\n-31472 * BBB\n");
  EXPECT_EQ(text, "  AAA\r\n* BBB\r\n");
}

class QueryTest : public ListingsTest {
 protected:
  void SetUp() override {
    ListingsTest::SetUp();
    area("Header line\n");
    area("C:\\E\\A AAA 100/1 100/50\n", "AAA");
    area("C:\\E\\L LOCAL 100/1\n", "LOCAL");
    area("C:\\E\\S SECRET 100/1\n", "SECRET");
    area("C:\\E\\T TOPSECRET 100/1 100/50\n", "TOPSECRET");
    // Both tags are protected at level 5, so level 4 hides SECRET and level 5 shows it. TOPSECRET
    // is listed at level 4 all the same, because 100/50 already receives it. The entries are in
    // lower case to show that case does not matter in the match.
    for (const char* tag : {"secret", "topsecret"})
      run.settings.protects.push_back(ProtectEntry{tag, tag_checksum(tag), 5});
    run.messages.next = 7;
  }
};

TEST_F(QueryTest, ConsoleOnlyListingUsesNoMessageNumber) {
  reply_header_for(NodeAddress{1, 100, 50});
  // With level 4 the areas available are AAA, LOCAL and TOPSECRET, and the node receives the first
  // and the last: 3 and 2 in the totals.
  query_request(run, reply_header, route, 4, QueryOutput::console);
  EXPECT_EQ(captured.console.str(),
            "      Areas available to 1:100/50 on 1:100/5:\n\n\n"
            "* AAA\n"
            "  LOCAL\n"
            "* TOPSECRET\n"
            "\nTotal available: 3  Total active: 2\n"
            "Note: a '*' indicates 1:100/50 is already active for the echo.\n\n");
  EXPECT_EQ(run.messages.next, 7);
  EXPECT_EQ(run.messages.written, 0);
  EXPECT_EQ(test::list_dir(dir / "netmail"), std::vector<std::string>{});
}

TEST_F(QueryTest, MessageListingIsWrittenWithTheReplyHeader) {
  reply_header_for(NodeAddress{1, 100, 50});
  query_request(run, reply_header, route, 5, QueryOutput::message_and_console);
  ASSERT_TRUE(test::commit(run, dir));
  EXPECT_EQ(run.messages.next, 8);
  EXPECT_EQ(run.messages.written, 1);
  EXPECT_EQ(
      test::read_file(dir / "netmail/7.msg"),
      test::message_bytes(reply_header, test::msgid_line("1:100/5", kSerial) +
                                            std::string("      Areas available to 1:100/50 on 1:100/5:\r\n\r\n\r\n"
                                                        "* AAA\r\n"
                                                        "  LOCAL\r\n"
                                                        "  SECRET\r\n"
                                                        "* TOPSECRET\r\n"
                                                        "\r\nTotal available: 4  Total active: 2\r\n"
                                                        "Note: a '*' indicates you're already active for the echo.\r\n"
                                                        "\r\n\r\n--- Tagmind v1.20\r\n") +
                                            std::string(1, '\0')));
  EXPECT_NE(captured.console.str().find("  SECRET\n* TOPSECRET\n\nTotal available: 4  Total active: 2\n"),
            std::string::npos);

  // A message only: nothing on the console.
  captured.console.str("");
  // The second message differs from the first in its MSGID line alone: the clock stands still, yet
  // the serial goes up by one so that no two messages share an identifier. The expected bytes are
  // therefore the first file with that line exchanged.
  query_request(run, reply_header, route, 5, QueryOutput::message);
  ASSERT_TRUE(test::commit(run, dir));
  EXPECT_EQ(captured.console.str(), "");
  std::string first = test::read_file(dir / "netmail/7.msg");
  EXPECT_EQ(test::read_file(dir / "netmail/8.msg"),
            first.replace(first.find(test::msgid_line("1:100/5", kSerial)), test::msgid_line("1:100/5", kSerial).size(),
                          test::msgid_line("1:100/5", kSerial + 1)));
}

TEST_F(QueryTest, NodeInAnotherZoneGetsTheIntlLine) {
  reply_header_for(NodeAddress{2, 200, 1});
  // Taken by value, since the table that holds the line is replaced next and a reference into it
  // would dangle.
  AreaLine header_line = (*run.areas)[0];
  run.areas = make_owned<AreaTable>();  // no areas at all
  run.areas->push_back(header_line);
  query_request(run, reply_header, route, 0, QueryOutput::message);
  ASSERT_TRUE(test::commit(run, dir));
  EXPECT_EQ(test::read_file(dir / "netmail/7.msg"),
            test::message_bytes(reply_header,
                                std::string("\x01INTL 2:200/1 1:100/5\r") + test::msgid_line("1:100/5", kSerial) +
                                    std::string("      Areas available to 2:200/1 on 1:100/5:\r\n\r\n\r\n"
                                                "\r\nTotal available: 0  Total active: 0\r\n"
                                                "Note: a '*' indicates you're already active for the echo.\r\n"
                                                "\r\n\r\n--- Tagmind v1.20\r\n") +
                                    std::string(1, '\0')));
}

TEST_F(QueryTest, MessageThatCannotBeCreatedStopsTheRun) {
  reply_header_for(NodeAddress{1, 100, 50});
  // The netmail directory is taken from this list, so a path that does not exist makes creating
  // the message fail.
  run.settings.scan_directories = {dir / "missing/netmail"};
  EXPECT_THROW(query_request(run, reply_header, route, 0, QueryOutput::message), FatalStop);
  EXPECT_EQ(captured.console.str(), "Warning: Open failed for output message (No such file or directory)\n");
}

}  // namespace
}  // namespace tagmind
