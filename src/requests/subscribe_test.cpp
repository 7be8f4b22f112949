/*
 * Runs apply_area_command on an area table held in memory and checks four results of it: the reply
 * text, the edited area line, the run's marks and the log. The fixture builds a run in a temporary
 * directory, and its helpers add area lines and protect entries before command() parses a word and
 * applies it for one requesting node. Changes to other files, the rescan marks and the rescan
 * list, are only planned by a command, so those tests commit the run before they read the result.
 * The log is read back last, because reading it closes it.
 */
#include "requests/subscribe.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "areas/areas_file.h"
#include "core/tag_checksum.h"
#include "core/log.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

// The area lines carry this node in the short form 100/3, while the log lines give it with its
// zone, as 1:100/3.
const NodeAddress kRequester{1, 100, 3};

class SubscribeTest : public ::testing::Test {
 protected:
  // The log is opened here because log_lines reads tagmind.log from the same directory.
  void SetUp() override {
    test::set_up_netmail_system(run, dir, NodeAddress{1, 100, 5});
    ASSERT_TRUE(test::open_run_log(run, dir));
  }

  // The command word ("TAG" or "-TAG") of kRequester with its access level,
  // and its result text.
  std::string command(const std::string& word, int rescan_depth, std::int16_t access_level) {
    // std::get throws when the word parses to something other than an area command, so a mistyped
    // word in a test fails it instead of passing unnoticed.
    const AreaCommand area = std::get<AreaCommand>(parse_command_word(word));
    // The asker is the node itself, so protection and forwarding apply in these tests.
    return result_text(apply_area_command(run, area, ActingNode{kRequester, Asker::node, access_level}, rescan_depth));
  }

  // Appends an area line; tag empty for a line that describes no area.
  void area(const std::string& text, const std::string& tag = "") {
    // The checksum is stored beside the tag because find_area is given both. A line without a tag
    // gets 0.
    run.areas->push_back(AreaLine{text, tag, tag.empty() ? std::uint16_t{0} : tag_checksum(tag)});
  }
  void protect(const std::string& tag, std::int16_t level) {
    // The entry keeps the tag as spelled here. The table test protects "test" and expects the area
    // TEST to be refused, so letter case must not matter to the match.
    run.settings.protects.push_back(ProtectEntry{tag, tag_checksum(tag), level});
  }
  // The log so far, without the time stamps: "<mark> <text>" per line.
  std::vector<std::string> log_lines() {
    // Closing comes before reading, so a test calls this after its last command. The table test
    // opens a new log for the next case.
    close_log(run);
    std::vector<std::string> lines;
    for (const std::string& line : host::split_lines(test::read_file(dir / "tagmind.log"))) {
      // " TAGMIND " is nine characters long, so at + 9 is where the message begins. The mark is
      // the first character of the line, such as ':' for a result or '!' for an error.
      std::size_t at = line.find(" TAGMIND ");
      std::string text = line.substr(at + 9);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      lines.push_back(line.substr(0, 1) + " " + text);
    }
    return lines;
  }

  // Members are built in this order and destroyed in reverse: the time is fixed before the run
  // exists, and the run is gone before the directory that holds its log is.
  test::FixedClock clock{"2026-03-05 07:03:09"};
  test::TempDir dir;
  test::CapturedRun captured;
  tagmind::Run& run = captured.run;
};

// One run serves the whole table. A case gives the area line, the command and the expected reply,
// line and log entry; an empty line_after means that the line must stay as it was.
TEST_F(SubscribeTest, ResultTextsLogLinesAndLineEdits) {
  struct Case {
    const char* name;
    std::string line;
    std::string command;
    // The requester's access level. A level below the protect level is refused and an equal one is
    // let in: 4 against 5 gives "Protected", 5 against 5 gives "Added area."
    std::int16_t level;
    int protect_level;  // protect TEST at this level when not 0
    std::string result;
    std::string line_after;
    std::string log;
  } cases[] = {
      {"subscribe", "C:\\Echo\\Test TEST 100/9\n", "TEST", 0, 0, "Added area.", "C:\\Echo\\Test TEST 100/9 100/3\n",
       ": 1:100/3 added to TEST"},
      {"tag in another case; log carries it as passed", "C:\\Echo\\Test MyEcho 100/9\n", "MYECHO", 0, 0,
       "Added area.", "C:\\Echo\\Test MyEcho 100/9 100/3\n", ": 1:100/3 added to MYECHO"},
      {"empty node list", "C:\\Echo\\Test TEST\n", "TEST", 0, 0, "Added area.", "C:\\Echo\\Test TEST 100/3\n",
       ": 1:100/3 added to TEST"},
      {"already listed", "C:\\Echo\\Test TEST 100/9 100/3\n", "TEST", 0, 0, "Already active.", "",
       ": 1:100/3 already active in TEST"},
      {"already listed beats protection", "C:\\Echo\\Test TEST 100/9 100/3\n", "TEST", 1, 5, "Already active.", "",
       ": 1:100/3 already active in TEST"},
      {"protected above the level", "C:\\Echo\\Test TEST 100/9\n", "TEST", 4, 5, "Protected, cannot access.", "",
       ": 1:100/3 tried to access protected area TEST"},
      {"protected at the level", "C:\\Echo\\Test TEST 100/9\n", "TEST", 5, 5, "Added area.",
       "C:\\Echo\\Test TEST 100/9 100/3\n", ": 1:100/3 added to TEST"},
      {"unsubscribe", "C:\\Echo\\Test TEST 100/9 100/3 100/4\n", "-TEST", 0, 0, "Deleted.",
       "C:\\Echo\\Test TEST 100/9 100/4\n", ": 1:100/3 deleted from TEST"},
      {"unsubscribe from a protected area", "C:\\Echo\\Test TEST 100/9 100/3\n", "-test", -5, 5, "Deleted.",
       "C:\\Echo\\Test TEST 100/9\n", ": 1:100/3 deleted from test"},
      {"unsubscribe the feed", "C:\\Echo\\Test TEST 100/3 100/9\n", "-TEST", 0, 0, "Deleted.",
       "C:\\Echo\\Test TEST 100/9\n", ": 1:100/3 deleted from TEST"},
      {"listed twice: the later entry goes", "C:\\Echo\\Test TEST 100/3 100/9 100/3\n", "-TEST", 0, 0, "Deleted.",
       "C:\\Echo\\Test TEST 100/3 100/9\n", ": 1:100/3 deleted from TEST"},
      {"not listed", "C:\\Echo\\Test TEST 100/9\n", "-TEST", 0, 0, "Not active.", "",
       ": 1:100/3 not active in TEST"},
      {"unsubscribe from a tag not carried", "C:\\Echo\\Test TEST 100/9\n", "-OTHER", 0, 0, "Area not found.", "",
       ": 1:100/3 area OTHER not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The areas, protect entries, marks and log are all reset, since anything left from the case
    // before would count in this one. The log is closed before its file is removed, so the new one
    // holds this case's line alone.
    run.areas = make_owned<AreaTable>();
    run.settings.protects.clear();
    run.marks.area_changed = false;
    run.marks.changed_areas_count = 0;
    close_log(run);
    host::remove_file(dir / "tagmind.log");
    ASSERT_TRUE(test::open_run_log(run, dir));
    area("Areas header line\n");
    // MyEcho is stored in the spelling of its line while the command says MYECHO. The area must be
    // found all the same, and the log must show the command's spelling.
    area(c.line, c.line.find("MyEcho") != std::string::npos ? "MyEcho" : "TEST");
    if (c.protect_level != 0) protect("test", static_cast<std::int16_t>(c.protect_level));

    EXPECT_EQ(command(c.command, 0, c.level), c.result);
    bool changes = !c.line_after.empty();
    EXPECT_EQ(test::written_line(run, 1), changes ? c.line_after : c.line);
    EXPECT_EQ(run.marks.area_changed, changes);
    EXPECT_EQ(run.marks.changed_areas_count, changes ? 1 : 0);
    EXPECT_EQ(test::written_line(run, 0), "Areas header line\n");
    EXPECT_EQ(log_lines(), std::vector<std::string>{c.log});
  }
}

// Protection is tested before the forward lists are read. That run.forward.read is still false
// shows that the refusal came first, and so no uplink learns of the tag.
TEST_F(SubscribeTest, ProtectedTagThatIsNotCarriedIsNeverForwarded) {
  area("C:\\Echo\\Test TEST 100/9\n", "TEST");
  protect("secret", 10);
  EXPECT_EQ(command("SECRET", 0, 0), "Protected, cannot access.");
  EXPECT_FALSE(run.forward.read);
  EXPECT_EQ(run.messages.written, 0);
  EXPECT_EQ(log_lines(), std::vector<std::string>{": 1:100/3 tried to access protected area SECRET"});
}

// Without protection the same path goes on to forward_to_uplink, which reads the lists on first
// use. None is configured here, so the request ends as not found and no message is written.
TEST_F(SubscribeTest, TagOfferedByNoUplinkIsNotFound) {
  area("C:\\Echo\\Test TEST 100/9\n", "TEST");
  EXPECT_EQ(command("OTHER", 0, 0), "Area not found.");
  EXPECT_TRUE(run.forward.read);
  EXPECT_EQ(run.messages.written, 0);
  EXPECT_FALSE(run.marks.area_changed);
  EXPECT_EQ(log_lines(), std::vector<std::string>{": 1:100/3 area OTHER not found"});
}

TEST_F(SubscribeTest, TagOfferedByAnUplinkIsForwardedOncePerDay) {
  area("C:\\Echo\\Test TEST 100/9\n", "TEST");
  test::write_file(dir / "uplink.lst", "NEWECHO Some new echo\r\n");
  run.settings.forward_lists.push_back(ForwardList{NodeAddress{1, 100, 1}, dir / "uplink.lst", SystemType::Text,
                                                   "pw"});
  EXPECT_EQ(command("NEWECHO", 0, 0), "Request forwarded.");
  EXPECT_EQ(run.messages.written, 1);
  // The fixed clock keeps both requests on one date, so the second is answered from the first and
  // the count of written messages stays at 1.
  EXPECT_EQ(command("NEWECHO", 0, 0), "Request already forwarded today.");
  EXPECT_EQ(run.messages.written, 1);
  EXPECT_FALSE(run.marks.area_changed);
  EXPECT_EQ(test::written_line(run, 0), "C:\\Echo\\Test TEST 100/9\n");
}

// The 600 nodes make a line of 5415 characters. Adding and then removing 100/3 must give back the
// line exactly, with nothing cut off by a length limit.
TEST_F(SubscribeTest, SubscriptionToALineWithVeryManyNodesKeepsThemAll) {
  std::string line = "C:\\Echo\\Big BIG";
  for (int node = 1000; node < 1600; ++node) line += " 100/" + std::to_string(node);
  area(line + "\n", "BIG");
  EXPECT_EQ(command("BIG", 0, 0), "Added area.");
  EXPECT_EQ(test::written_line(run, 0), line + " 100/3\n");
  EXPECT_EQ(command("-BIG", 0, 0), "Deleted.");
  EXPECT_EQ(test::written_line(run, 0), line + "\n");
}

// A 1.msg with its high-water marks in both header fields and some text.
std::string first_message(std::int16_t reply_to, std::int16_t next_reply) {
  MessageHeader header;
  header.from_name = "Tosser";
  header.subject = "high water mark";
  header.reply_to = reply_to;
  header.next_reply = next_reply;
  header.attribute = 0x0101;
  // The length 7 is passed so that the closing NUL becomes part of the string; without it the
  // constructor would stop in front of that byte.
  return encode_header_bytes(header) + std::string("text\r\n\0", 7);
}

// The mark drops by the depth but not below 1: 25 less 10 gives 15, 9000 less 8192 gives 808, and
// 10 less 10 gives 1. Mode 1 uses the reply_to field, and the other modes tried, 2 and 7, use
// next_reply.
TEST_F(SubscribeTest, RescanLowersTheHighWaterMarkOfMessageOne) {
  struct Case {
    SystemType type;
    const char* line_format;  // %s is the message path
    int mode;
    int depth;
    std::int16_t mark;
    std::int16_t lowered;
  } cases[] = {
      {SystemType::C, "%s TEST 100/9\n", 1, 10, 25, 15},
      {SystemType::C, "%s\\ TEST 100/9\n", 1, 10, 10, 1},  // trailing backslash
      {SystemType::C, "%s TEST 100/9\n", 1, 32767, 25, 1},
      {SystemType::C, "%s TEST 100/9\n", 2, 10, 25, 15},
      {SystemType::C, "%s TEST 100/9\n", 7, 8192, 9000, 808},
      {SystemType::QM, "#%s TEST # 100/9\n", 1, 10, 25, 15},
      {SystemType::O, "99 %s TEST 100/9\n", 2, 4, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line_format) + " mode " + std::to_string(c.mode));
    run.areas = make_owned<AreaTable>();
    run.settings.systemtype = c.type;
    run.settings.high_water_mark_mode = c.mode;
    std::string echo = dir / "Echo/Test";
    // The other field holds a mark of its own that must stay as it is.
    std::string before = c.mode == 1 ? first_message(c.mark, 77) : first_message(77, c.mark);
    test::write_file(echo + "/1.msg", before);
    area(format(c.line_format, echo.c_str()), "TEST");
    EXPECT_EQ(command("TEST", c.depth, 0), "Added area and rescanned.");
    // The command only plans the write, so the file still has its old bytes here and changes with
    // the commit below.
    EXPECT_EQ(test::read_file(echo + "/1.msg"), before);  // until the commit
    ASSERT_TRUE(test::commit(run, dir));
    std::string expected = c.mode == 1 ? first_message(c.lowered, 77) : first_message(77, c.lowered);
    EXPECT_EQ(test::read_file(echo + "/1.msg"), expected);
  }
}

TEST_F(SubscribeTest, NoRescanWithoutAUsableMessageOneOrWithoutAnAdd) {
  std::string echo = dir / "Echo/Test";
  area(echo + " TEST 100/9\n", "TEST");
  // No 1.msg: the node is added, nothing is logged but the addition.
  EXPECT_EQ(command("TEST", 10, 0), "Added area.");
  // A 1.msg shorter than a header stays as it is.
  test::write_file(echo + "/1.msg", "short");
  // The node has to leave the area first, or the next command would answer "Already active." and
  // never reach the rescan.
  EXPECT_EQ(command("-TEST", 0, 0), "Deleted.");
  EXPECT_EQ(command("TEST", 10, 0), "Added area.");
  EXPECT_EQ(test::read_file(echo + "/1.msg"), "short");
  // Already active, unsubscribe and depth 0 never rescan.
  test::write_file(echo + "/1.msg", first_message(25, 25));
  // The node is still listed from the last addition, and a node found in the list is answered
  // before the code that rescans.
  EXPECT_EQ(command("TEST", 10, 0), "Already active.");
  EXPECT_EQ(command("-TEST", 10, 0), "Deleted.");
  EXPECT_EQ(command("TEST", 0, 0), "Added area.");
  EXPECT_EQ(test::read_file(echo + "/1.msg"), first_message(25, 25));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             ": 1:100/3 added to TEST", ": 1:100/3 deleted from TEST", ": 1:100/3 added to TEST",
                             ": 1:100/3 already active in TEST", ": 1:100/3 deleted from TEST",
                             ": 1:100/3 added to TEST"}));
}

// The first word of a board area's line is its board: "12" can be rescanned, while "p7" marks a
// passthrough area by its first letter.
TEST_F(SubscribeTest, BoardAreasAreRescannedThroughTheRescanList) {
  run.settings.systemtype = SystemType::Q;
  area("12 TEST 100/9\n", "TEST");
  area("p7 PASS 100/9\n", "PASS");
  // Without a rescan list there is no rescan.
  EXPECT_EQ(command("TEST", 10, 0), "Added area.");
  EXPECT_EQ(command("-TEST", 0, 0), "Deleted.");

  run.settings.quickbbsrescanlist = dir / "rescan.lst";
  test::write_file(dir / "rescan.lst", "FASTFWD A 1 3 OLD 100/1\r\n");
  // The tag is typed in lower case on purpose: the rescan list gets it as typed, while the area
  // line keeps TEST.
  EXPECT_EQ(command("test", 10, 0), "Added area and rescanned.");
  EXPECT_EQ(command("PASS", 10, 0), "Added area (passthrough, can't rescan).");
  ASSERT_TRUE(test::commit(run, dir));
  // The old entry stays in front, and PASS adds no line of its own.
  EXPECT_EQ(test::read_file(dir / "rescan.lst"), "FASTFWD A 1 3 OLD 100/1\r\nFASTFWD A 1 12 test 100/3\r\n");
  EXPECT_EQ(test::written_line(run, 0), "12 TEST 100/9 100/3\n");

  // A rescan list that cannot be opened: logged, the node is still added.
  run.settings.quickbbsrescanlist = dir / "missing/rescan.lst";
  // The node is taken out so that the next command adds it again and tries the rescan.
  EXPECT_EQ(command("-TEST", 0, 0), "Deleted.");
  EXPECT_EQ(command("TEST", 10, 0), "Added area.");
  // The console shows the message without its mark, while the log line below begins with "!".
  EXPECT_EQ(captured.console.str(), "Unable to open rescan file (No such file or directory)\n");
  EXPECT_EQ(log_lines().back(), "! Unable to open rescan file (No such file or directory)");
}

}  // namespace
}  // namespace tagmind
