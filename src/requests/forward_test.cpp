/*
 * Tests the reading of forward lists and the auto-requests to uplinks with real files in a
 * temporary directory, a captured console and a fixed clock. A test writes lists with add_list,
 * loads them with read_forward_lists and calls request_from_uplink, then checks the result, the
 * que, the log and the netmail, in places byte for byte. The lists must be loaded before a
 * request, because request_from_uplink looks just at what run.forward holds. messages() commits
 * the run before it lists the netmail directory, so it belongs after the requests.
 */
#include "requests/forward.h"

#include <gtest/gtest.h>

#include "areas/areas_file.h"
#include "core/tag_checksum.h"
#include "core/log.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::read_file;
using test::write_file;

// Takes int so that callers can pass plain literals; the values must fit 16 bits.
NodeAddress addr(int zone, int net, int node) {
  return NodeAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net), static_cast<std::int16_t>(node)};
}

// Keeps the order of the offers, so comparing the result checks the order as well.
std::vector<std::string> tags_of(const std::vector<OfferedTag>& offered) {
  std::vector<std::string> tags;
  for (const OfferedTag& t : offered) tags.push_back(t.tag);
  return tags;
}

// A system at 2:250/1 whose netmail directory is empty (so the first
// message it writes is 2.msg), with the clock fixed on 5 March 2026.
class ForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::set_up_netmail_system(c.run, dir, addr(2, 250, 1));
    c.run.messages.next = 2;
    // A fatal failure in SetUp keeps the test body from running without its log.
    ASSERT_TRUE(test::open_run_log(c.run, dir));
  }

  // Lists are searched in the order they are added, so the order of these calls decides which
  // uplink is asked.
  void add_list(const std::string& name, SystemType type, NodeAddress uplink, const std::string& password,
                const std::string& content) {
    write_file(dir / name, content);
    // The robot and the plus flag keep their defaults, which is why the expected requests go to
    // "Tagmind" and carry the tag without a "+".
    c.run.settings.forward_lists.push_back(ForwardList{uplink, dir / name, type, password});
  }
  std::string log_text() { return test::closed_run_log(c.run, dir); }
  // The messages of the netmail directory once the run's changes are made.
  std::vector<std::string> messages() {
    // EXPECT, not ASSERT: ASSERT returns without a value, which a function with a result does not
    // allow.
    EXPECT_TRUE(test::commit(c.run, dir));
    return test::list_dir(dir / "netmail");
  }
  // The bytes an auto-request to uplink carries, text after the header; it
  // is the first message of the run.
  std::string auto_request(const std::string& from, const std::string& subject, NodeAddress uplink,
                           const std::string& text) {
    // Sender and uplink are both in zone 2, so no INTL line is expected in front of the MSGID
    // line.
    return test::message_bytes(test::written_header(from, "Tagmind", subject, {250, 1}, {uplink.net, uplink.node}),
                               test::msgid_line("2:250/1", test::kTestSerial) + text + test::tear_line_with_nul());
  }

  // Members are built in this order, so the clock is fixed and the directory exists before the run
  // is made, and both outlast it.
  test::FixedClock clock;
  test::TempDir dir;
  test::CapturedRun c;
};

// The type alone decides the reading: the "Only" line is a skipped header in a C list but offers
// its path as a tag in a Text list. PATHONLY has no word after its path, so its tag comes out
// empty and is dropped. In the Q list a tab ends the skipped word, although it would not end a
// tag.
TEST_F(ForwardTest, EachListTypeOffersTheTagOfItsLayout) {
  struct Case {
    SystemType type;
    std::string content;
    std::vector<std::string> tags;
  } cases[] = {
      // The first line of C and QM lists is skipped whatever it holds.
      {SystemType::C,
       "C:\\Echo\\First FIRST 1:2/3\n#C:\\Echo\\Pass PASS 2:250/9\n# C:\\Echo\\Spaced SPACED\n"
       "; comment\n% comment\n- dash\n\n   \t\n  C:\\Echo\\Indented  INDENTED  1:2/3\nPATHONLY\n",
       {"PASS", "SPACED", "INDENTED"}},
      {SystemType::QM, "C:\\Echo\\First FIRST\nC:\\Echo\\Qm QMTAG 2:250/9\n", {"QMTAG"}},
      {SystemType::C, "C:\\Echo\\Only ONLYAREA 2:250/9\n", {}},
      {SystemType::Text, "C:\\Echo\\Only ONLYAREA 2:250/9\n", {"C:\\Echo\\Only"}},
      {SystemType::O, "b C:\\Echo\\O OTAG 1:2/3\nword path otag2\n", {"OTAG", "otag2"}},
      {SystemType::Q, "12 QTAG 1:2/3\n13\tQTAG2\n", {"QTAG", "QTAG2"}},
      // The tag runs to the first space; a tab does not end it. A last line
      // without its newline counts all the same.
      {SystemType::Text, "SOMEAREA Some description\nTAB\tAREA x\nLAST", {"SOMEAREA", "TAB\tAREA", "LAST"}},
      {SystemType::Text, "CRLF\r\nNEXT\r\n", {"CRLF", "NEXT"}},
  };
  for (const Case& k : cases) {
    // Leaves one list per case, so offered.at(0) belongs to the case at hand.
    c.run.settings.forward_lists.clear();
    add_list("list.txt", k.type, addr(2, 250, 9), "pw", k.content);
    // Set back so that the check below proves this call sets it; read_forward_lists does not look
    // at the flag itself.
    c.run.forward.read = false;
    read_forward_lists(c.run);
    EXPECT_TRUE(c.run.forward.read);
    EXPECT_EQ(tags_of(c.run.forward.offered.at(0)), k.tags) << k.content;
  }
  // The offers of the last case are still loaded. Its checksum covers the tag without the line
  // end.
  EXPECT_EQ(c.run.forward.offered.at(0).at(0).checksum, tag_checksum("CRLF"));
}

TEST_F(ForwardTest, ListsAreReadInOrderAndAMissingOneIsReportedAndPassedOver) {
  add_list("one.lst", SystemType::Text, addr(2, 250, 9), "pw", "ONE\n");
  // Added without add_list, so that no file is written for it.
  c.run.settings.forward_lists.push_back(ForwardList{addr(2, 250, 8), dir / "missing.lst", SystemType::Text, "pw"});
  // Lines are read whole, however long.
  std::string long_tag(5000, 'L');
  add_list("three.lst", SystemType::Text, addr(2, 250, 7), "pw", long_tag + " description\nTHREE\n");
  read_forward_lists(c.run);
  const std::string missing = dir / "missing.lst";
  // The console shows the warning without its "!" mark; the log has the mark and the time as well.
  EXPECT_EQ(c.console.str(), "Reading forward list file(s)...\nWarning: Can't find the list file '" + missing +
                                 "' (No such file or directory)\nFinishing Tagmind message processing...\n");
  EXPECT_EQ(log_text(), "! 05 Mar 21:07:33 TAGMIND Warning: Can't find the list file '" + missing +
                            "' (No such file or directory)\r\n");
  const auto& offered = c.run.forward.offered;
  // The missing list keeps an empty place. find_uplink pairs offered[k] with forward_lists[k], so
  // leaving it out would send requests for THREE to the wrong uplink.
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(tags_of(offered[0]), std::vector<std::string>{"ONE"});
  EXPECT_TRUE(offered[1].empty());
  EXPECT_EQ(tags_of(offered[2]), (std::vector<std::string>{long_tag, "THREE"}));
}

TEST_F(ForwardTest, WithoutListsNothingIsShown) {
  read_forward_lists(c.run);
  // Set even with no lists, so tags_offered_by_uplinks does not try to load them again.
  EXPECT_TRUE(c.run.forward.read);
  EXPECT_EQ(c.console.str(), "");
}

TEST_F(ForwardTest, TheFirstUplinkOfferingTheTagGetsTheAutoRequest) {
  add_list("a.lst", SystemType::Text, addr(2, 250, 7), "apass", "OTHER\n");
  add_list("b.lst", SystemType::Text, addr(2, 250, 8), "bpass", "somearea\n");
  add_list("c.lst", SystemType::Text, addr(2, 250, 9), "cpass", "SOMEAREA\n");
  read_forward_lists(c.run);
  // Uplink 8 wins although c.lst has the exact spelling: list order counts, letter case does not.
  // This also needs tag_checksum to give the same value for both spellings, since find_uplink
  // compares it first.
  EXPECT_EQ(request_from_uplink(c.run, "SOMEAREA", addr(2, 250, 20)), ForwardResult::forwarded);
  EXPECT_EQ(messages(), std::vector<std::string>{"2.msg"});
  // The message carries the tag as requested, not as the list writes it.
  EXPECT_EQ(read_file(dir / "netmail/2.msg"),
            auto_request("(Auto request) Tagmind on 2:250/1", "bpass", addr(2, 250, 8), "SOMEAREA\r\n"));
  EXPECT_EQ(c.run.messages.written, 1);
  ASSERT_EQ(c.run.que.size(), 1u);
  const QueEntry& e = c.run.que[0];
  EXPECT_EQ(e.requester, addr(2, 250, 20));
  EXPECT_EQ(e.uplink, addr(2, 250, 8));
  EXPECT_EQ(e.month, 3);
  EXPECT_EQ(e.day, 5);
  EXPECT_EQ(e.year, 2026);
  EXPECT_EQ(e.tag, "SOMEAREA");
  EXPECT_EQ(e.checksum, tag_checksum("SOMEAREA"));
  EXPECT_TRUE(c.run.marks.que_changed);
  EXPECT_EQ(log_text(), ": 05 Mar 21:07:33 TAGMIND Area SOMEAREA requested from 2:250/8 (as per 2:250/20)\r\n");
}

TEST_F(ForwardTest, AnUplinkInAnotherZoneGetsTheIntlLineAndLongTextsAreCut) {
  // Long numbers make the name too long: "(Auto request) Tagmind on 2:32000/32001" has 39
  // characters, against 33 for 2:250/1. Without the prefix 24 are left.
  c.run.settings.own_addresses = {addr(2, 32000, 32001)};
  const std::string password(80, 'p');
  add_list("a.lst", SystemType::Text, addr(1, 100, 2), password, "FAR\n");
  read_forward_lists(c.run);
  EXPECT_EQ(request_from_uplink(c.run, "FAR", addr(2, 250, 20)), ForwardResult::forwarded);
  ASSERT_TRUE(test::commit(c.run, dir));
  MessageHeader h = decode_header(reinterpret_cast<const std::uint8_t*>(read_file(dir / "netmail/2.msg").data()));
  // The name is shortened before the address, never inside it.
  EXPECT_EQ(h.from_name, "Tagmind on 2:32000/32001");
  // 80 characters are cut to 71, one less than the field size.
  EXPECT_EQ(h.subject, std::string(71, 'p'));
  // INTL names the destination first, then the origin. The closing NUL is added by itself because
  // a literal's own end is not part of the string.
  EXPECT_EQ(read_file(dir / "netmail/2.msg").substr(kHeaderSize),
            "\x01INTL 1:100/2 2:32000/32001\r" + test::msgid_line("2:32000/32001", test::kTestSerial) +
                "FAR\r\n\r\n\r\n--- Tagmind v1.20\r\n" + std::string(1, '\0'));
}

TEST_F(ForwardTest, OneRequestPerNodeTagAndDay) {
  add_list("a.lst", SystemType::Text, addr(2, 250, 8), "pw", "SOMEAREA\n");
  read_forward_lists(c.run);
  // Yesterday's request by the same node does not count.
  QueEntry yesterday;
  // Differs from today's request in the day alone, so the test shows that the date is compared.
  yesterday.requester = addr(2, 250, 20);
  yesterday.uplink = addr(2, 250, 99);
  yesterday.month = 3;
  yesterday.day = 4;
  yesterday.year = 2026;
  yesterday.tag = "SOMEAREA";
  c.run.que.push_back(yesterday);
  EXPECT_EQ(request_from_uplink(c.run, "SOMEAREA", addr(2, 250, 20)), ForwardResult::forwarded);
  // The same node again today, in any letter case: already forwarded.
  EXPECT_EQ(request_from_uplink(c.run, "somearea", addr(2, 250, 20)), ForwardResult::already_today);
  // Another node: a message of its own.
  EXPECT_EQ(request_from_uplink(c.run, "SOMEAREA", addr(1, 250, 20)), ForwardResult::forwarded);
  // Three calls but two messages: the repeated request wrote nothing. The other node differs from
  // the first in its zone alone, so the zone counts too.
  EXPECT_EQ(messages(), (std::vector<std::string>{"2.msg", "3.msg"}));
  ASSERT_EQ(c.run.que.size(), 3u);
  EXPECT_EQ(c.run.que[0].day, 4);
  EXPECT_EQ(c.run.que[2].requester, addr(1, 250, 20));
  // A settled entry of today no longer counts.
  c.run.que[1].tag.reset();
  // An entry without a tag is passed over in the search but stays in the table, so the new one
  // makes four.
  EXPECT_EQ(request_from_uplink(c.run, "SOMEAREA", addr(2, 250, 20)), ForwardResult::forwarded);
  EXPECT_EQ(c.run.que.size(), 4u);
}

TEST_F(ForwardTest, ATagNoListOffersIsNotForwarded) {
  add_list("a.lst", SystemType::Text, addr(2, 250, 8), "pw", "SOMEAREA\n");
  read_forward_lists(c.run);
  // One character too many, then one too few: the whole tag must match, not a part of it.
  EXPECT_EQ(request_from_uplink(c.run, "SOMEAREA2", addr(2, 250, 20)), ForwardResult::not_forwarded);
  EXPECT_EQ(request_from_uplink(c.run, "SOMEARE", addr(2, 250, 20)), ForwardResult::not_forwarded);
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(c.run.que.empty());
  EXPECT_FALSE(c.run.marks.que_changed);
}

TEST_F(ForwardTest, AMessageThatCannotBeCreatedIsNotAForward) {
  add_list("a.lst", SystemType::Text, addr(2, 250, 8), "pw", "SOMEAREA\n");
  read_forward_lists(c.run);
  // Changed after the lists are loaded, so that creating the message is the step that fails.
  c.run.settings.scan_directories = {dir / "nowhere"};
  EXPECT_EQ(request_from_uplink(c.run, "SOMEAREA", addr(2, 250, 20)), ForwardResult::not_forwarded);
  // The entry is added after the message is written, so a failed request does not keep the node
  // from asking again the same day.
  EXPECT_TRUE(c.run.que.empty());
  EXPECT_EQ(c.run.messages.written, 0);
  // Searches for the start alone, because the path and the system's reason follow it.
  EXPECT_NE(log_text().find("! 05 Mar 21:07:33 TAGMIND Open failed for '"), std::string::npos);
}

TEST_F(ForwardTest, ALongQueTableTakesTheNewEntryToo) {
  add_list("a.lst", SystemType::Text, addr(2, 250, 8), "pw", "SOMEAREA\n");
  read_forward_lists(c.run);
  QueEntry other;
  other.tag = "OTHER";
  // None of the 3000 entries has the wanted tag, so the search runs through them all before the
  // new entry goes to the end.
  c.run.que.assign(3000, other);
  EXPECT_EQ(request_from_uplink(c.run, "SOMEAREA", addr(2, 250, 20)), ForwardResult::forwarded);
  EXPECT_EQ(messages(), std::vector<std::string>{"2.msg"});
  ASSERT_EQ(c.run.que.size(), 3001u);
  EXPECT_EQ(c.run.que.back().tag, "SOMEAREA");
  EXPECT_TRUE(c.run.marks.que_changed);
}

}  // namespace
}  // namespace tagmind
