/*
 * Tests the que file from reading through to writing, and the settling of entries whose area has
 * arrived. One fixture builds a small system in a temporary directory; a second adds an areas
 * file, passwords and a protected area on top of it. The tests fill run.que from a file or by
 * hand, call the function under test, and compare the table as text lines and the files byte for
 * byte. Writing only hands the new que to the run's transaction, so tests that look at the disk
 * call test::commit first.
 */
#include "requests/que_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "areas/areas_file.h"
#include "config/control_file.h"
#include "core/log.h"
#include "core/tag_checksum.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::crlf;
using test::read_file;
using test::write_file;

// The casts are needed because braces refuse to narrow an int. The point is not given, so these
// addresses stand for nodes and not for points.
NodeAddress addr(int zone, int net, int node) {
  return NodeAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net), static_cast<std::int16_t>(node)};
}

// Builds an entry as parse_que_line would leave it. The parser upper-cases the tag before it takes
// the checksum, so callers give the tag in upper case.
QueEntry entry(NodeAddress requester, NodeAddress uplink, const std::string& tag, int month, int day, int year) {
  QueEntry e;
  e.requester = requester;
  e.uplink = uplink;
  e.month = static_cast<std::uint8_t>(month);
  e.day = static_cast<std::uint8_t>(day);
  e.year = static_cast<std::uint16_t>(year);
  e.tag = tag;
  e.checksum = tag_checksum(tag);
  return e;
}

// A settled entry has no tag and shows as <settled>. The requester's point is not shown, so a test
// about points has to compare the addresses themselves.
std::string describe(const QueEntry& e) {
  return format("%d:%d/%d %d:%d/%d %s %d/%d/%d", e.requester.zone, e.requester.net, e.requester.node, e.uplink.zone,
                e.uplink.net, e.uplink.node, e.tag.value_or("<settled>").c_str(), e.month, e.day, e.year);
}

// Comparing text lines makes a failed expectation print the entries in readable form.
std::vector<std::string> describe(const std::vector<QueEntry>& que) {
  std::vector<std::string> lines;
  for (const QueEntry& e : que) lines.push_back(describe(e));
  return lines;
}

// The comment block that write_que_file puts before the entries, with the CR LF line ends of a new
// file.
const std::string kHead = ";\r\n;  Format:  <requesting node> <requested from node> <areaname> <date>\r\n;\r\n";

// A system at 2:250/1 with an empty netmail directory (the first message
// written is 2.msg), a que file Que.Dat and the clock on 5 March 2026.
class QueFileTest : public ::testing::Test {
 protected:
  // The que file is only named here, not created; a test that needs one writes it. The main zone 2
  // set here is what entries in the short form get.
  void SetUp() override {
    test::set_up_netmail_system(c.run, dir, addr(2, 250, 1));
    c.run.settings.forward_que = dir / "Que.Dat";
    c.run.messages.next = 2;
    ASSERT_TRUE(test::open_run_log(c.run, dir));
  }

  std::string log_text() { return test::closed_run_log(c.run, dir); }

  test::FixedClock clock;
  test::TempDir dir;
  test::CapturedRun c;
};

TEST_F(QueFileTest, ReadsBothFormsAndPassesOverEverythingElse) {
  // Of all these lines only three are entries. "100/5 1:100/1 TAG" fails the short form at the ':'
  // after three numbers and the full form at the first '/'. "100/ 5" fails because no blank may
  // stand inside an address, and "12/15" without a year gives 9 of the 10 fields. Node 70000 is
  // above 32767 and month 300 above 255. The last line has no line end and is read all the same.
  write_file(dir / "Que.Dat",
             crlf(";\n;  Format:  <requesting node> <requested from node> <areaname> <date>\n;\n"
                  "\n   \t\n  % note\n"
                  "100/5 100/1 somearea 12/15/1990\n"
                  "\t1:100/5  1:100/1\tOther.Area 3/5/2026   \n"
                  // a full requester with a short uplink, and the other way round
                  "1:100/5 100/1 TAG 12/15/1990\n"
                  "100/5 1:100/1 TAG 12/15/1990\n"
                  // fields glued together, a missing year, numbers out of range
                  "100/5 100/1TAG 12/15/1990\n"
                  "100/ 5 100/1 TAG 12/15/1990\n"
                  "1:100/5 1:100/1 TAG 12/15\n"
                  "1:100/5 1:100/1 TAG\n"
                  "1:100/70000 1:100/1 TAG 12/15/1990\n"
                  "1:100/5 1:100/1 TAG 300/15/1990\n") +
                 "100/7 100/1 NOLINEEND 1/2/2026");
  read_que_file(c.run);
  // The short form takes zone 2 from the system's own address for both nodes, while the full form
  // keeps its zone 1. Tags come out in upper case.
  EXPECT_EQ(describe(c.run.que), (std::vector<std::string>{
                                     "2:100/5 2:100/1 SOMEAREA 12/15/1990",
                                     "1:100/5 1:100/1 OTHER.AREA 3/5/2026",
                                     "2:100/7 2:100/1 NOLINEEND 1/2/2026",
                                 }));
  EXPECT_EQ(c.run.que[0].checksum, tag_checksum("SOMEAREA"));
  // Reading alone must not mark the que as changed, even when lines were passed over.
  EXPECT_FALSE(c.run.marks.que_changed);
  EXPECT_EQ(c.console.str(), "");
}

// A point of crashmail's configuration is a link: its entry keeps its
// point; on the areas files such a line is one of neither form, as before.
TEST(QueLine, APointsEntryIsReadWherePointsAreLinks) {
  const std::string line = "1:100/5.3 1:100/1 TAG 12/15/1990\n";
  std::optional<QueEntry> entry = parse_que_line(line, 1, ListPoints::read);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->requester, (NodeAddress{1, 100, 5, 3}));
  EXPECT_EQ(entry->uplink, (NodeAddress{1, 100, 1}));
  EXPECT_EQ(*entry->tag, "TAG");
  // Without the third argument points are ignored, so the same line matches neither form.
  EXPECT_FALSE(parse_que_line(line, 1));
  // The number reader accepts a sign, so all 11 fields are taken here; it is the range check of
  // the point, 0 to 32767, that refuses -3.
  EXPECT_FALSE(parse_que_line("1:100/5.-3 1:100/1 TAG 12/15/1990\n", 1, ListPoints::read));
  // The form without a point is tried first and still matches when points are read; the point is
  // then 0.
  EXPECT_EQ(parse_que_line("1:100/5 1:100/1 TAG 12/15/1990\n", 1, ListPoints::read)->requester,
            (NodeAddress{1, 100, 5}));
}

TEST_F(QueFileTest, NoFileOrOnlyCommentsGiveAnEmptyTable) {
  // The entry left in the table shows that reading starts by clearing it, also when the file is
  // missing. A missing file is no error; only one that exists and cannot be read stops the run.
  c.run.que.push_back(entry(addr(1, 2, 3), addr(1, 2, 4), "STALE", 1, 1, 2026));
  read_que_file(c.run);
  EXPECT_TRUE(c.run.que.empty());
  write_file(dir / "Que.Dat", kHead);
  read_que_file(c.run);
  EXPECT_TRUE(c.run.que.empty());
  // The file now holds a good entry, so an empty table shows that it is not opened once the name
  // is unset.
  write_file(dir / "Que.Dat", "1:2/3 1:2/4 TAG 1/1/2026\r\n");
  c.run.settings.forward_que.clear();
  read_que_file(c.run);
  EXPECT_TRUE(c.run.que.empty());
  EXPECT_EQ(c.console.str(), "");
}

TEST_F(QueFileTest, LongLinesAreReadWhole) {
  // The tag must come back uncut, and the rest of its line must not turn up as an entry of its
  // own: exactly two entries are expected.
  std::string tag(3000, 'T');
  write_file(dir / "Que.Dat", "1:2/3 1:2/4 " + tag + " 1/2/2026\r\n1:2/5 1:2/4 NEXT 1/2/2026\r\n");
  read_que_file(c.run);
  ASSERT_EQ(c.run.que.size(), 2u);
  EXPECT_EQ(c.run.que[0].tag, tag);
  EXPECT_EQ(c.run.que[1].tag, "NEXT");
}

TEST_F(QueFileTest, WritesFullFormEntriesStillOpenAndKeepsTheOldFile) {
  write_file(dir / "Que.Dat", "previous contents\r\n");
  write_file(dir / "Que.Old", "older contents\r\n");
  c.run.que.push_back(entry(addr(2, 100, 5), addr(2, 100, 1), "SOMEAREA", 12, 15, 1990));
  c.run.que.push_back(entry(addr(2, 100, 6), addr(2, 100, 1), "SETTLED", 1, 2, 2026));
  // An entry without a tag is settled, and the writer leaves it out.
  c.run.que.back().tag.reset();
  // A negative zone is written with its sign, which the reader accepts again, and 32767 is the
  // highest net it takes.
  c.run.que.push_back(entry(addr(-1, 32767, 0), addr(1, 100, 1), "X", 3, 5, 2026));
  write_que_file(c.run);
  ASSERT_TRUE(test::commit(c.run, dir));
  EXPECT_EQ(read_file(dir / "Que.Dat"),
            kHead + "2:100/5 2:100/1 SOMEAREA 12/15/1990\r\n-1:32767/0 1:100/1 X 3/5/2026\r\n");
  // The backup now holds what the que held before this commit; the older backup is gone.
  EXPECT_EQ(read_file(dir / "Que.Old"), "previous contents\r\n");
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"Que.Dat", "Que.Old", "netmail", "tagmind.log"}));
  // Without a que file name nothing is written.
  c.run.settings.forward_que.clear();
  // With no name the writer returns before it hands anything to the transaction, which the commit
  // above has left empty.
  write_que_file(c.run);
  EXPECT_TRUE(c.run.transaction.empty());
}

TEST_F(QueFileTest, TheFirstWriteHasNoOldFileToKeep) {
  c.run.que.push_back(entry(addr(2, 100, 5), addr(2, 100, 1), "SOMEAREA", 12, 15, 1990));
  write_que_file(c.run);
  ASSERT_TRUE(test::commit(c.run, dir));
  EXPECT_EQ(read_file(dir / "Que.Dat"), kHead + "2:100/5 2:100/1 SOMEAREA 12/15/1990\r\n");
  EXPECT_FALSE(test::exists(dir / "Que.Old"));
}

TEST_F(QueFileTest, TheFileKeepsItsNameOnDisk) {
  // The setting says Que.Dat but the disk has que.dat. The new contents must go under the name on
  // disk, not into a second file beside it, while the backup is named Que.Old.
  write_file(dir / "que.dat", "previous contents\r\n");
  c.run.que.push_back(entry(addr(2, 100, 5), addr(2, 100, 1), "SOMEAREA", 12, 15, 1990));
  write_que_file(c.run);
  ASSERT_TRUE(test::commit(c.run, dir));
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"Que.Old", "netmail", "que.dat", "tagmind.log"}));
  EXPECT_EQ(read_file(dir / "que.dat"), kHead + "2:100/5 2:100/1 SOMEAREA 12/15/1990\r\n");
  EXPECT_EQ(read_file(dir / "Que.Old"), "previous contents\r\n");
}

TEST_F(QueFileTest, AQueFileThatCannotBeWrittenLeavesThePreviousOneInPlace) {
  write_file(dir / "Que.Dat", "previous contents\r\n");
  // The temporary file cannot be created: a directory holds its name.
  test::make_dirs(dir / (".tagmind." + std::to_string(::getpid()) + ".Que.Dat.tmp"));
  c.run.que.push_back(entry(addr(2, 100, 5), addr(2, 100, 1), "SOMEAREA", 12, 15, 1990));
  close_log(c.run);
  write_que_file(c.run);
  // The commit fails before it touches the que, so the previous file stays and no backup appears.
  EXPECT_FALSE(test::commit(c.run, dir));
  EXPECT_EQ(c.console.str(),
            "Can't open quefile (File exists)\nNothing was changed: the requests of this run wait for the next run\n");
  EXPECT_EQ(read_file(dir / "Que.Dat"), "previous contents\r\n");
  EXPECT_FALSE(test::exists(dir / "Que.Old"));
}

TEST_F(QueFileTest, AHandEditedFileBeyondTheTableSizeLosesNoEntry) {
  std::string text = kHead;
  // The lines are built exactly as the writer formats them, full form and CR LF, so that reading
  // and writing back must give the same bytes. With 300 entries the file is beyond the limit of
  // 255, which holds only for entries a run adds.
  for (int i = 1; i <= 300; ++i) text += "2:100/" + std::to_string(i) + " 2:100/1 AREA" + std::to_string(i) + " 3/5/2026\r\n";
  write_file(dir / "Que.Dat", text);
  read_que_file(c.run);
  ASSERT_EQ(c.run.que.size(), 300u);
  write_que_file(c.run);
  ASSERT_TRUE(test::commit(c.run, dir));
  EXPECT_EQ(read_file(dir / "Que.Dat"), text);
}

// Arrivals: the areas file carries SOMEAREA and PROTECTED; node 2:250/20 has
// a password of level 5, PROTECTED needs 10.
class QueArrivalTest : public QueFileTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, since it sets up the directory and the run that the rest
    // builds on. The settings must stand before read_areas_files, which loads the table that
    // arrivals are looked up in.
    QueFileTest::SetUp();
    write_file(dir / "Areas.Bbs", crlf("Areas of 2:250/1\nC:\\Echo\\Some SOMEAREA 2:250/9\n"
                                       "C:\\Echo\\Prot PROTECTED 2:250/9\n"));
    Settings& s = c.run.settings;
    s.areas_files = {dir / "Areas.Bbs"};
    s.passwords = {PasswordEntry{addr(2, 250, 20), "secret", tag_checksum("secret"), 5},
                   PasswordEntry{addr(1, 100, 20), "secret", tag_checksum("secret"), 5}};
    s.protects = {ProtectEntry{"protected", tag_checksum("protected"), 10}};
    read_areas_files(c.run);
    read_clock(c.run);
    // Drops what the setup printed, so that tests see only the output of the check.
    c.console.str("");
  }
  // The notice to a node, the serial-th message of the run; kludge is the
  // INTL line it begins with, if any.
  std::string notice(NodeAddress to, int serial, const std::string& text, const std::string& kludge = "") {
    // The header is given net and node only, so a requester in another zone needs the kludge to
    // show its zone. The serial counts from 0 and is added to kTestSerial for the message's MSGID
    // line.
    return test::message_bytes(
        test::written_header("Tagmind on 2:250/1", "SysOp", "Previously requested areas", {250, 1}, {to.net, to.node}),
        kludge + test::msgid_line("2:250/1", test::kTestSerial + static_cast<std::uint32_t>(serial)) + text +
            test::tear_line_with_nul());
  }
  static std::string status(const std::string& padded_tag, const std::string& result) {
    // The heading is spelled out here rather than taken from the code under test. The caller gives
    // the tag already filled up with dots.
    return "The following previously requested area is now available.\r\n\r\n"
           "AREA:                            STATUS:\r\n"
           "-------------------------------  -------------------------------\r\n" +
           padded_tag + "  " + result + "\r\n";
  }
};

TEST_F(QueArrivalTest, ArrivedAreasAreAnnouncedAndSubscribedAndTheRestWaits) {
  c.run.que.push_back(entry(addr(2, 250, 20), addr(2, 250, 9), "SOMEAREA", 3, 1, 2026));
  c.run.que.push_back(entry(addr(2, 250, 20), addr(2, 250, 9), "NOTYET", 3, 1, 2026));
  c.run.que.push_back(entry(addr(2, 250, 30), addr(2, 250, 9), "SOMEAREA", 3, 1, 2026));
  // The same node and area as the first entry: by now the node is subscribed, so the answer is
  // "Already active." and the entry is settled too.
  c.run.que.push_back(entry(addr(2, 250, 20), addr(2, 250, 9), "SOMEAREA", 3, 2, 2026));
  // Level 5 is below the 10 that PROTECTED needs. The refusal is reported to the node and settles
  // the entry like a success.
  c.run.que.push_back(entry(addr(2, 250, 20), addr(2, 250, 9), "PROTECTED", 3, 2, 2026));
  c.run.que.push_back(entry(addr(1, 100, 20), addr(2, 250, 9), "SOMEAREA", 3, 2, 2026));
  check_que_arrivals(c.run);
  ASSERT_TRUE(test::commit(c.run, dir));

  // The console shows the name in the capitalised form of the control file's texts.
  const std::string que_name = dir / "Que.Dat";  // as on disk
  EXPECT_EQ(c.console.str().substr(0, 44 + que_name.size()),
            "Looking for areas in que file '" + que_name + "'...\n");
  // Six entries give five messages, 2.msg to 6.msg, because NOTYET is not in the area table and
  // gets no notice.
  EXPECT_EQ(test::list_dir(dir / "netmail"),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg", "6.msg"}));
  EXPECT_EQ(read_file(dir / "netmail/2.msg"),
            notice(addr(2, 250, 20), 0, status("SOMEAREA ......................", "Added area.")));
  // The node without a password is told so and not subscribed.
  EXPECT_EQ(read_file(dir / "netmail/3.msg"),
            notice(addr(2, 250, 30), 1,
                   "One or more of the areas you previously requested are in.  However, \r\n"
                   "you no longer have an active password on this system!  You'd better\r\n"
                   "send a message to the SysOp.\r\n"));
  EXPECT_EQ(read_file(dir / "netmail/4.msg"),
            notice(addr(2, 250, 20), 2, status("SOMEAREA ......................", "Already active.")));
  EXPECT_EQ(read_file(dir / "netmail/5.msg"),
            notice(addr(2, 250, 20), 3, status("PROTECTED .....................", "Protected, cannot access.")));
  // A node in another zone gets the INTL line first.
  EXPECT_EQ(read_file(dir / "netmail/6.msg"),
            notice(addr(1, 100, 20), 4, status("SOMEAREA ......................", "Added area."),
                   "\x01INTL 1:100/20 2:250/1\r"));
  EXPECT_EQ(c.run.messages.written, 5);

  // Settled entries keep their place in the table and lose only their tag; they disappear when the
  // que is written.
  EXPECT_EQ(describe(c.run.que), (std::vector<std::string>{
                                     "2:250/20 2:250/9 <settled> 3/1/2026",
                                     "2:250/20 2:250/9 NOTYET 3/1/2026",
                                     "2:250/30 2:250/9 <settled> 3/1/2026",
                                     "2:250/20 2:250/9 <settled> 3/2/2026",
                                     "2:250/20 2:250/9 <settled> 3/2/2026",
                                     "1:100/20 2:250/9 <settled> 3/2/2026",
                                 }));
  EXPECT_TRUE(c.run.marks.que_changed);
  EXPECT_TRUE(c.run.marks.area_changed);
  // 2:250/30 has no password and is not subscribed.
  EXPECT_EQ(test::written_line(c.run, 1), "C:\\Echo\\Some SOMEAREA 250/9 250/20 1:100/20\n");
  EXPECT_NE(log_text().find("* 05 Mar 21:07:33 TAGMIND Area SOMEAREA is in for 2:250/30, user has no password!\r\n"),
            std::string::npos);
}

TEST_F(QueArrivalTest, ANoticeThatCannotBeCreatedEndsTheCheck) {
  c.run.que.push_back(entry(addr(2, 250, 20), addr(2, 250, 9), "NOTYET", 3, 1, 2026));
  c.run.que.push_back(entry(addr(2, 250, 20), addr(2, 250, 9), "SOMEAREA", 3, 1, 2026));
  c.run.que.push_back(entry(addr(2, 250, 30), addr(2, 250, 9), "SOMEAREA", 3, 1, 2026));
  // Messages cannot be created in a directory that does not exist.
  c.run.settings.scan_directories = {dir / "nowhere"};
  check_que_arrivals(c.run);
  EXPECT_EQ(describe(c.run.que), (std::vector<std::string>{
                                     "2:250/20 2:250/9 NOTYET 3/1/2026",
                                     "2:250/20 2:250/9 SOMEAREA 3/1/2026",
                                     "2:250/30 2:250/9 SOMEAREA 3/1/2026",
                                 }));
  EXPECT_FALSE(c.run.marks.que_changed);
  // The message is created before the area command runs, so a failure there leaves the node
  // unsubscribed and its entry open for the next run.
  EXPECT_FALSE(c.run.marks.area_changed);
  std::string log = log_text();
  EXPECT_NE(log.find("! 05 Mar 21:07:33 TAGMIND Open failed for '"), std::string::npos);
  // Two entries have arrived but only one failure is logged: the check ends at the first.
  EXPECT_EQ(log.find("Open failed", log.find("Open failed") + 1), std::string::npos) << log;
}

TEST_F(QueArrivalTest, WithoutAQueFileNoArrivalsAreLookedFor) {
  c.run.settings.forward_que.clear();
  c.run.que.push_back(entry(addr(2, 250, 20), addr(2, 250, 9), "SOMEAREA", 3, 1, 2026));
  check_que_arrivals(c.run);
  // Not even the heading line is printed, because the check returns before it when no que file is
  // set.
  EXPECT_EQ(c.console.str(), "");
  EXPECT_TRUE(c.run.que[0].tag);
  EXPECT_TRUE(test::list_dir(dir / "netmail").empty());
}

// A NUL byte ends the text of a line: a tag must never carry one, since the
// file written back would cut the tag there and change the entry.
TEST_F(QueFileTest, ALineEndsAtANulByte) {
  // The length of 35 must be given, or the string would end at its own NUL byte. Cut there, the
  // first line is "1:100/7 1:100/1 FAR", which has no date and so is no entry; the line after it
  // is read as usual.
  write_file(dir / "Que.Dat", std::string("1:100/7 1:100/1 FAR\0ECHO 3/5/2026\r\n", 35) +
                                  "1:100/8 1:100/1 NEAR 3/5/2026\r\n");
  read_que_file(c.run);
  EXPECT_EQ(describe(c.run.que), (std::vector<std::string>{"1:100/8 1:100/1 NEAR 3/5/2026"}));
}

}  // namespace
}  // namespace tagmind
