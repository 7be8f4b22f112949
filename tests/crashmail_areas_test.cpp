// Runs whose area database is crashmail's configuration (`crashmail_prefs`):
// the area table read from its AREA blocks, requests and the SysOp's
// commands under crashmail's rules, and the file written back with the
// least change (and accepted by the real crashmail where it is installed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/areas_file.h"
#include "areas/areas_rewrite.h"
#include "areas/crashmail_areas.h"
#include "areas/node_list.h"
#include "core/log.h"
#include "core/message_header.h"
#include "core/tag_checksum.h"
#include "lifecycle/remote_deletions.h"
#include "reports/listings.h"
#include "requests/subscribe.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::read_file;
using test::write_file;

// The configuration of these tests, with "DIR" for the test directory.
// 1:100/4 has no NODE line; FIDO.TEST has a point and its feed in front.
const std::string kPrefs =
    "; crashmail.prefs of 1:100/5\n"
    "LOGFILE \"DIR/crashmail.log\"\n"
    "AKA 1:100/5\n"
    "NODE 1:100/1 \"\" \"\"\n"
    "NODE 1:100/3 \"\" \"\"\n"
    "NODE 1:100/7 \"\" \"\"\n"
    "NODE 1:100/9 \"\" \"\"\n"
    "NODE 1:100/9.2 \"\" \"\"\n"
    "\n"
    "NETMAIL \"NETMAIL\" 1:100/5 MSG \"DIR/netmail\"\n"
    "AREA \"BAD\" 1:100/5 MSG \"DIR/bad\"\n"
    "\n"
    "AREA \"FIDO.TEST\" 1:100/5 MSG \"DIR/echo/test/\"\n"
    "  EXPORT %1:100/9 .2 1:100/7\n"
    "\n"
    "; read-only for new links\n"
    "AREA \"RO.AREA\" 1:100/5 JAM \"DIR/echo/ro\"\n"
    "  DEFREADONLY\n"
    "  EXPORT 1:100/7\n"
    "\n"
    "AREA \"BANNED.AREA\" 1:100/5\n"
    "  EXPORT 1:100/9\n"
    "  BANNED 1:100/3\n"
    "\n"
    "AREA \"MUST.AREA\" 1:100/5\n"
    "  EXPORT 1:100/7 %1:100/9 1:100/3\n"
    "  MANDATORY\n"
    "\n"
    "AREA \"NEW.AREA\" 1:100/5\n"
    "  EXPORT 1:100/9\n"
    "  UNCONFIRMED\n";

std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

// text with the first occurrence of from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A system at 1:100/5 in a directory of its own whose run has read kPrefs.
struct CrashmailSystem {
  explicit CrashmailSystem(RunMode mode = RunMode::ec, const std::string& more_areas = "") {
    test::set_up_netmail_system(run, dir, NodeAddress{1, 100, 5});
    prefs_path = dir / "crashmail.prefs";
    original = with_dir(kPrefs + more_areas, dir.path());
    write_file(prefs_path, original);
    run.settings.crashmail_prefs = prefs_path;
    run.settings.areas_files = {prefs_path};
    run.mode = mode;
    EXPECT_TRUE(test::open_run_log(run, dir));
    read_areas_files(run);
  }

  // Hands the file to the commit as the end of a run does (when an area
  // changed) and commits; true when the file was replaced.
  bool finish() {
    const bool rewritten = run.marks.area_changed && rewrite_areas_files(run);
    EXPECT_TRUE(test::commit(run, dir));
    return rewritten;
  }

  std::string command(const NodeAddress& node, const std::string& text, int rescan_depth = 0) {
    const AreaCommand area = std::get<AreaCommand>(parse_command_word(text));
    const ActingNode acting{node, run.mode == RunMode::ec ? Asker::node : Asker::sysop, 0};
    return result_text(apply_area_command(run, area, acting, rescan_depth));
  }

  std::string backup() const { return read_file(dir / "crashmail.old"); }
  bool has_backup() const { return test::exists(dir / "crashmail.old"); }

  // Expects the real crashmail to take the file as it is now.
  void expect_crashmail_accepts() const {
    const std::string crashmail = test::find_program("crashmail");
    if (crashmail.empty()) return;
    test::ProgramResult r = test::run_program(crashmail, {"SETTINGS", prefs_path}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.output << read_file(prefs_path);
  }

  test::TempDir dir;
  test::CapturedRun captured;
  Run& run = captured.run;
  std::string prefs_path;
  std::string original;
};

class CrashmailAreasTest : public ::testing::Test {
 protected:
  test::FixedClock clock{"2026-03-05 07:03:09"};
  CrashmailSystem tosser;
  tagmind::Run& run = tosser.run;
};

TEST_F(CrashmailAreasTest, TheRequestableBlocksAreTheAreasWithTheFeedFirst) {
  std::vector<std::string> tags;
  for (const AreaLine& line : *run.areas) tags.push_back(line.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"FIDO.TEST", "RO.AREA", "BANNED.AREA", "MUST.AREA"}));
  // The point 1:100/9.2 is a link of its own; the '%' node leads.
  EXPECT_EQ(run.areas->lists(run.settings, 0).nodes,
            (std::vector<NodeAddress>{{1, 100, 9}, {1, 100, 9, 2}, {1, 100, 7}}));
  EXPECT_EQ(run.areas->lists(run.settings, 3).nodes, (std::vector<NodeAddress>{{1, 100, 9}, {1, 100, 7}, {1, 100, 3}}));
  EXPECT_FALSE(run.areas->find_area("NEW.AREA"));
  EXPECT_FALSE(run.areas->find_area("NETMAIL"));
  EXPECT_FALSE(run.areas->find_area("BAD"));

  // A listing marks the '%' node as the feed, wherever it stands.
  run.settings.showfeeds = true;
  std::string text;
  EXPECT_EQ(list_active_areas(run, text, NodeAddress{1, 100, 9}, true), 3);
  EXPECT_EQ(text, "* FIDO.TEST\r\n  BANNED.AREA\r\n* MUST.AREA\r\n");
  // The point's areas are its own, not its boss's.
  text.clear();
  EXPECT_EQ(list_active_areas(run, text, NodeAddress{1, 100, 9, 2}, true), 1);
  EXPECT_EQ(text, "  FIDO.TEST\r\n");
}

TEST_F(CrashmailAreasTest, RequestsAndCommandsUnderCrashmailsRules) {
  struct Case {
    const char* name;
    RunMode mode;
    NodeAddress node;
    std::string command;
    std::string result;
    std::string before;  // the lines of the file that change ("" for none)
    std::string after;
    std::string log;     // a log line the command writes
  } cases[] = {
      {"subscription on a line that abbreviates", RunMode::ec, {1, 100, 3}, "FIDO.TEST", "Added area.",
       "  EXPORT %1:100/9 .2 1:100/7\n", "  EXPORT %1:100/9 .2 1:100/7 3\n", "1:100/3 added to FIDO.TEST"},
      {"unsubscription", RunMode::ec, {1, 100, 7}, "-FIDO.TEST", "Deleted.", "  EXPORT %1:100/9 .2 1:100/7\n",
       "  EXPORT %1:100/9 .2\n", "1:100/7 deleted from FIDO.TEST"},
      {"the feed leaves; the point it abbreviated stays, in full", RunMode::ec, {1, 100, 9}, "-FIDO.TEST",
       "Deleted.", "  EXPORT %1:100/9 .2 1:100/7\n", "  EXPORT 1:100/9.2 1:100/7\n",
       "1:100/9 deleted from FIDO.TEST"},
      {"DEFREADONLY: read-only", RunMode::ec, {1, 100, 3}, "RO.AREA", "Added area.", "  EXPORT 1:100/7\n",
       "  EXPORT 1:100/7 !1:100/3\n", "1:100/3 added to RO.AREA"},
      {"BANNED", RunMode::ec, {1, 100, 3}, "BANNED.AREA", "Protected, cannot access.", "", "",
       "1:100/3 tried to access protected area BANNED.AREA"},
      {"BANNED binds no SysOp", RunMode::add, {1, 100, 3}, "BANNED.AREA", "Added area.", "  EXPORT 1:100/9\n",
       "  EXPORT 1:100/9 1:100/3\n", "1:100/3 added to BANNED.AREA"},
      {"MANDATORY", RunMode::ec, {1, 100, 3}, "-MUST.AREA", "Mandatory area, cannot unsubscribe.", "", "",
       "1:100/3 tried to leave mandatory area MUST.AREA"},
      {"MANDATORY binds no SysOp", RunMode::del, {1, 100, 3}, "-MUST.AREA", "Deleted.",
       "  EXPORT 1:100/7 %1:100/9 1:100/3\n", "  EXPORT 1:100/7 %1:100/9\n", "1:100/3 deleted from MUST.AREA"},
      {"subscribing to a MANDATORY area", RunMode::ec, {1, 100, 1}, "MUST.AREA", "Added area.",
       "  EXPORT 1:100/7 %1:100/9 1:100/3\n", "  EXPORT 1:100/7 %1:100/9 1:100/3 1:100/1\n",
       "1:100/1 added to MUST.AREA"},
      {"no NODE line", RunMode::ec, {1, 100, 4}, "FIDO.TEST", "Not configured in the tosser, ask the SysOp.", "", "",
       "1:100/4 has no NODE line in crashmail's configuration, not added to FIDO.TEST"},
      {"UNCONFIRMED is no area", RunMode::ec, {1, 100, 3}, "NEW.AREA", "Area not found.", "", "",
       "1:100/3 area NEW.AREA not found"},
      {"NETMAIL is no area", RunMode::ec, {1, 100, 3}, "NETMAIL", "Area not found.", "", "",
       "1:100/3 area NETMAIL not found"},
      {"already active", RunMode::ec, {1, 100, 7}, "FIDO.TEST", "Already active.", "", "",
       "1:100/7 already active in FIDO.TEST"},
      // A point is a link of its own, written in full.
      {"a point subscribes", RunMode::ec, {1, 100, 9, 2}, "BANNED.AREA", "Added area.", "  EXPORT 1:100/9\n",
       "  EXPORT 1:100/9 1:100/9.2\n", "1:100/9.2 added to BANNED.AREA"},
      {"a point unsubscribes, its boss stays", RunMode::ec, {1, 100, 9, 2}, "-FIDO.TEST", "Deleted.",
       "  EXPORT %1:100/9 .2 1:100/7\n", "  EXPORT %1:100/9 1:100/7\n", "1:100/9.2 deleted from FIDO.TEST"},
      {"the SysOp adds a point", RunMode::add, {1, 100, 9, 2}, "MUST.AREA", "Added area.",
       "  EXPORT 1:100/7 %1:100/9 1:100/3\n", "  EXPORT 1:100/7 %1:100/9 1:100/3 1:100/9.2\n",
       "1:100/9.2 added to MUST.AREA"},
      {"a point without a NODE line", RunMode::ec, {1, 100, 7, 1}, "FIDO.TEST",
       "Not configured in the tosser, ask the SysOp.", "", "",
       "1:100/7.1 has no NODE line in crashmail's configuration, not added to FIDO.TEST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashmailSystem c_system(c.mode);
    EXPECT_EQ(c_system.command(c.node, c.command), c.result);
    const bool changed = !c.before.empty();
    EXPECT_EQ(c_system.finish(), changed);
    const std::string& text = c_system.original;
    EXPECT_EQ(read_file(c_system.prefs_path), changed ? replaced(text, c.before, c.after) : text);
    EXPECT_EQ(c_system.has_backup(), changed);
    const std::string log = test::closed_run_log(c_system.run, c_system.dir);
    EXPECT_NE(log.find(" TAGMIND " + c.log + "\r\n"), std::string::npos) << log;
    if (changed) c_system.expect_crashmail_accepts();
  }
}

TEST_F(CrashmailAreasTest, RescanByMessageBase) {
  // FIDO.TEST's MSG base has a 1.msg whose high-water mark is 50.
  test::make_dirs(tosser.dir / "echo/test");
  std::string header(kHeaderSize, '\0');
  header[184] = 50;
  write_file(tosser.dir / "echo/test/1.msg", header);
  EXPECT_EQ(tosser.command({1, 100, 3}, "FIDO.TEST", 10), "Added area and rescanned.");
  EXPECT_EQ(tosser.command({1, 100, 3}, "RO.AREA", 10), "Added area (JAM area, no rescan made).");
  EXPECT_EQ(tosser.command({1, 100, 1}, "MUST.AREA", 10), "Added area (passthrough, can't rescan).");
  EXPECT_TRUE(tosser.finish());
  EXPECT_EQ(read_file(tosser.dir / "echo/test/1.msg")[184], 40);
}

TEST_F(CrashmailAreasTest, AnEditUndoneAndAFileReadAloneAreLeftByteForByte) {
  EXPECT_EQ(tosser.command({1, 100, 3}, "FIDO.TEST"), "Added area.");
  EXPECT_EQ(tosser.command({1, 100, 3}, "-FIDO.TEST"), "Deleted.");
  EXPECT_EQ(tosser.command({1, 100, 7}, "-RO.AREA"), "Deleted.");
  EXPECT_EQ(tosser.command({1, 100, 7}, "RO.AREA"), "Added area.");
  EXPECT_TRUE(run.marks.area_changed);
  EXPECT_FALSE(tosser.finish());
  EXPECT_EQ(read_file(tosser.prefs_path), tosser.original);
  EXPECT_FALSE(tosser.has_backup());
}

TEST(CrashmailAreas, AnAreaWhoseTagChecksumIsZeroKeepsItsBlock) {
  // The tag checksum of ZERO.COKE is 0, which the table also takes for "no
  // area": the rewrite must not take the area for a deleted one.
  test::FixedClock clock;
  CrashmailSystem tosser(RunMode::ec, "AREA \"ZERO.COKE\" 1:100/5\n  EXPORT 1:100/9\n");
  ASSERT_EQ(tag_checksum("ZERO.COKE"), 0);
  EXPECT_EQ(tosser.command({1, 100, 3}, "FIDO.TEST"), "Added area.");
  EXPECT_TRUE(tosser.finish());
  EXPECT_EQ(read_file(tosser.prefs_path),
            replaced(tosser.original, "  EXPORT %1:100/9 .2 1:100/7\n", "  EXPORT %1:100/9 .2 1:100/7 3\n"));
}

TEST_F(CrashmailAreasTest, ARemoteDeletionRemovesTheBlock) {
  EXPECT_EQ(result_text(delete_remote_area(run, NodeAddress{1, 100, 9}, "RO.AREA")), "Deleted.");
  EXPECT_EQ(tosser.command({1, 100, 3}, "FIDO.TEST"), "Added area.");
  EXPECT_TRUE(tosser.finish());
  // The comment above the block is no line of it, and stays with the blank
  // line that parts it from the next block.
  std::string expected = replaced(tosser.original,
                                  "AREA \"RO.AREA\" 1:100/5 JAM \"" + tosser.dir.path() + "/echo/ro\"\n"
                                  "  DEFREADONLY\n"
                                  "  EXPORT 1:100/7\n",
                                  "");
  expected = replaced(expected, "  EXPORT %1:100/9 .2 1:100/7\n", "  EXPORT %1:100/9 .2 1:100/7 3\n");
  EXPECT_EQ(read_file(tosser.prefs_path), expected);
  EXPECT_EQ(tosser.backup(), tosser.original);
  tosser.expect_crashmail_accepts();
}

// The built program on a system whose control file names crashmail's
// configuration.
class CrashmailProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dirs(dir / "netmail");
    write_file(dir / "crashmail.prefs", with_dir(kPrefs, dir.path()));
    write_file(dir / "tagmind.ctl", test::crlf("address 1:100/5\n"
                                               "netmail netmail\n"
                                               "logfile tagmind.log\n"
                                               "crashmail_prefs crashmail.prefs\n"
                                               "areasfile areas.bbs\n"
                                               "systemtype q\n"
                                               "newareasprocess\n"
                                               "password 1:100/3 secret 0\n"
                                               "password 1:100/4 secret 0\n"));
  }
  test::TempDir dir;
};

TEST_F(CrashmailProgramTest, CheckReportsTheFileAndTheLinesThatDoNotApply) {
  write_file(dir / "crashmail.prefs", read_file(dir / "crashmail.prefs") + "  EXPORT 1:100/77\n");
  test::ProgramResult r = test::run_tagmind({"CHECK", "-ctagmind.ctl", "-aother.bbs"}, dir.path());
  EXPECT_EQ(r.exit_code, 3) << r.output;
  for (const char* line : {
           "tagmind.ctl: warning: with crashmail_prefs the areas are the AREA blocks of 'crashmail.prefs': the -a "
           "option does not apply\n",
           "tagmind.ctl:5: warning: with crashmail_prefs the areas are the AREA blocks of 'crashmail.prefs': "
           "`areasfile` does not apply\n",
           "tagmind.ctl:6: warning: with crashmail_prefs the areas are the AREA blocks of 'crashmail.prefs': "
           "`systemtype` does not apply\n",
           "tagmind.ctl:7: warning: with crashmail_prefs, echomail for an unknown tag is left to crashmail, which "
           "adds the area itself (AUTOADD on the sender's NODE line): `newareasprocess` does not apply\n",
           "crashmail.prefs: warning: node 1:100/4 has a password but no NODE line: its subscriptions are refused\n",
           "crashmail.prefs:32: error: Unconfigured node \"1:100/77\" (crashmail refuses the file)\n",
           "1 error, 5 warnings.\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n--- in ---\n" << r.output;
}

TEST_F(CrashmailProgramTest, TheSysopsAddOfANodeCrashmailDoesNotKnowChangesNothing) {
  const std::string before = read_file(dir / "crashmail.prefs");
  test::ProgramResult r = test::run_tagmind({"ADD", "100/4", "BANNED.AREA", "FIDO.TEST", "-ctagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("Node 1:100/4 has no NODE line in 'crashmail.prefs' above area BANNED.AREA: crashmail "
                          "would refuse its configuration. Add a NODE line for it first; nothing changed.\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(read_file(dir / "crashmail.prefs"), before);
  // ADD ... all stops alike; a configured node is added to every area.
  EXPECT_EQ(test::run_tagmind({"ADD", "100/4", "all", "-ctagmind.ctl"}, dir.path()).exit_code, 3);
  EXPECT_EQ(read_file(dir / "crashmail.prefs"), before);
  r = test::run_tagmind({"ADD", "100/1", "all", "-ctagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Areas changed: 4\n"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir / "crashmail.old"), before);
}

TEST_F(CrashmailProgramTest, EchomailForAnUnknownTagIsLeftToCrashmail) {
  // What a tosser puts in the netmail directory for a tag it does not know.
  MessageHeader header = test::header_between("Feed", "All", "Hello", {100, 9}, {100, 5});
  const std::string message = test::message_bytes(header, std::string("AREA:NEW.ECHO\r\nHello there\r\n") + '\0');
  write_file(dir / "netmail/1.msg", message);
  test::ProgramResult r = test::run_tagmind({"EC", "-ctagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("new EchoMail area"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir / "netmail/1.msg"), message);
  EXPECT_EQ(read_file(dir / "crashmail.prefs"), with_dir(kPrefs, dir.path()));
}

}  // namespace
}  // namespace tagmind
