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
#include "reports/notify.h"
#include "requests/area_patterns.h"
#include "requests/crashmail_rescan.h"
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
    // crashmail would wait for its lock for ever.
    ASSERT_FALSE(test::exists(prefs_path + ".busy"));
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
      {"DEFREADONLY: read-only", RunMode::ec, {1, 100, 3}, "RO.AREA", "Added area (read-only).", "  EXPORT 1:100/7\n",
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

// crashmail sends nothing again for a lowered high-water mark: its own
// RESCAN makes the rescans, after the commit (tests/crashmail_interop_test
// runs it). A command asks for it, once per area and node.
TEST_F(CrashmailAreasTest, RescansAreAskedOfCrashmail) {
  test::make_dirs(tosser.dir / "echo/test");
  std::string header(kHeaderSize, '\0');
  header[184] = 50;
  write_file(tosser.dir / "echo/test/1.msg", header);
  EXPECT_EQ(tosser.command({1, 100, 3}, "FIDO.TEST", 10), "Added area, rescan requested.");
  EXPECT_EQ(tosser.command({1, 100, 3}, "RO.AREA", kRescanEverything), "Added area (read-only), rescan requested.");
  EXPECT_EQ(tosser.command({1, 100, 1}, "MUST.AREA", 10), "Added area (passthrough, can't rescan).");
  // Of two rescans of one area for one node, the one that asks for more.
  EXPECT_EQ(tosser.command({1, 100, 3}, "=FIDO.TEST", 4), "Rescan requested.");
  // A node that leaves the area again gets no rescan of it.
  EXPECT_EQ(tosser.command({1, 100, 7}, "=RO.AREA", 10), "Rescan requested.");
  EXPECT_EQ(tosser.command({1, 100, 7}, "-RO.AREA"), "Deleted.");
  ASSERT_EQ(run.crashmail_rescans.size(), 2u);
  EXPECT_EQ(run.crashmail_rescans[0].tag, "FIDO.TEST");
  EXPECT_EQ(run.crashmail_rescans[0].node, (NodeAddress{1, 100, 3}));
  EXPECT_EQ(run.crashmail_rescans[0].max_messages, 9);  // ",R=9" asks for depth 10
  EXPECT_EQ(run.crashmail_rescans[1].tag, "RO.AREA");
  EXPECT_EQ(run.crashmail_rescans[1].max_messages, std::nullopt);
  EXPECT_EQ(crashmail_rescan_arguments(run.settings, run.crashmail_rescans[0]),
            (std::vector<std::string>{"SETTINGS", tosser.prefs_path, "RESCAN", "FIDO.TEST", "RESCANNODE", "1:100/3",
                                      "RESCANMAX", "9"}));
  EXPECT_TRUE(tosser.finish());
  EXPECT_EQ(read_file(tosser.dir / "echo/test/1.msg"), header);  // the mark is crashmail's
}

// crashmail's groups: a node with an AREAFIXINFO line may join the areas of
// its groups, those of its read-only groups with '!', no other (an area
// without a GROUP line neither); Tagmind's protect levels still apply on
// top, and the SysOp's ADD is bound by neither.
TEST(CrashmailAreas, TheGroupsOfANodeDecideWhatItMayJoin) {
  test::FixedClock clock;
  const std::string groups =
      "NODE 1:100/8 \"\" \"\"\n"
      "AREAFIXINFO \"eight\" \"AD\" \"b\" \"\"\n"
      "AREA \"GA.AREA\" 1:100/5\n  EXPORT 1:100/9\n  GROUP A\n"
      "AREA \"GB.AREA\" 1:100/5\n  EXPORT 1:100/9\n  GROUP B\n"
      "AREA \"GC.AREA\" 1:100/5\n  EXPORT 1:100/9\n  GROUP C\n"
      "AREA \"GD.AREA\" 1:100/5\n  EXPORT 1:100/9\n  GROUP D\n";
  const NodeAddress eight{1, 100, 8};
  {
    CrashmailSystem tosser(RunMode::ec, groups);
    tosser.run.settings.protects.push_back(ProtectEntry{"gd.area", tag_checksum("gd.area"), 5});
    EXPECT_EQ(tosser.command(eight, "GA.AREA"), "Added area.");
    EXPECT_EQ(tosser.command(eight, "GB.AREA"), "Added area (read-only).");
    EXPECT_EQ(tosser.command(eight, "GC.AREA"), "Protected, cannot access.");
    EXPECT_EQ(tosser.command(eight, "FIDO.TEST"), "Protected, cannot access.");  // no GROUP line
    EXPECT_EQ(tosser.command(eight, "GD.AREA"), "Protected, cannot access.");    // its group, but level 5
    EXPECT_EQ(tosser.command({1, 100, 7}, "GC.AREA"), "Added area.");            // no AREAFIXINFO line
    // The areas it may request: its groups' (and the protect levels).
    std::string listing = unlinked_areas_text(tosser.run, MessageRoute{eight, NodeAddress{1, 100, 5}}, 0);
    EXPECT_NE(listing.find("\r\n\r\n\r\nTotal unlinked: 0\r\n"), std::string::npos) << listing;
    EXPECT_EQ(tosser.command(eight, "-GA.AREA"), "Deleted.");
    listing = unlinked_areas_text(tosser.run, MessageRoute{eight, NodeAddress{1, 100, 5}}, 0);
    EXPECT_NE(listing.find("\r\n\r\n\r\n  GA.AREA\r\n\r\nTotal unlinked: 1\r\n"), std::string::npos) << listing;
    EXPECT_TRUE(tosser.finish());
    const std::string text = read_file(tosser.prefs_path);
    EXPECT_NE(text.find("\"GB.AREA\" 1:100/5\n  EXPORT 1:100/9 !1:100/8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"GC.AREA\" 1:100/5\n  EXPORT 1:100/9 1:100/7\n"), std::string::npos) << text;
    tosser.expect_crashmail_accepts();
    // A request is answered with the AREAFIXINFO password, at access level 0.
    const PasswordEntry* entry = request_password(tosser.run, eight);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->password, "eight");
    EXPECT_EQ(entry->access_level, 0);
    EXPECT_EQ(entry->source, PasswordSource::areafixinfo);
  }
  {
    // A pattern joins the areas of the node's groups only.
    CrashmailSystem tosser(RunMode::ec, groups);
    const AreaCommand pattern = std::get<AreaCommand>(parse_command_word("G?.AREA"));
    std::vector<std::string> joined;
    for (const PatternResult& r : apply_area_pattern(tosser.run, pattern, ActingNode{eight, Asker::node, 0}, 0))
      joined.push_back(r.word + " " + result_text(r.outcome));
    EXPECT_EQ(joined, (std::vector<std::string>{"GA.AREA Added area.", "GB.AREA Added area (read-only).",
                                                "GD.AREA Added area."}));
  }
  {
    // The SysOp's ADD is not bound by groups; a read-only group still
    // writes '!'.
    CrashmailSystem tosser(RunMode::add, groups);
    EXPECT_EQ(tosser.command(eight, "GC.AREA"), "Added area.");
    EXPECT_EQ(tosser.command(eight, "GB.AREA"), "Added area (read-only).");
    // A password line of the control file wins over the AREAFIXINFO one.
    tosser.run.settings.passwords.push_back(PasswordEntry{eight, "mine", tag_checksum("mine"), 3});
    EXPECT_EQ(request_password(tosser.run, eight)->password, "mine");
  }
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

// NOTIFY writes to every link of crashmail's configuration, a point too: to
// its boss, with a TOPT line, listing the point's own areas.
TEST(CrashmailAreas, NotifyWritesToAPointAsALink) {
  test::FixedClock clock;
  CrashmailSystem tosser(RunMode::notify);
  notify_all_nodes(tosser.run);
  EXPECT_TRUE(test::commit(tosser.run, tosser.dir));
  std::vector<std::string> to_point;
  for (const std::string& name : test::list_dir(tosser.dir / "netmail")) {
    const std::string message = read_file(tosser.dir / ("netmail/" + name));
    if (message.find("\x01TOPT 2\r") != std::string::npos) to_point.push_back(message);
  }
  ASSERT_EQ(to_point.size(), 1u);
  const MessageHeader header = decode_header(reinterpret_cast<const std::uint8_t*>(to_point[0].data()));
  EXPECT_EQ(header.dest_net, 100);
  EXPECT_EQ(header.dest_node, 9);
  EXPECT_NE(to_point[0].find("FIDO.TEST"), std::string::npos);
  EXPECT_EQ(to_point[0].find("MUST.AREA"), std::string::npos);  // its boss's, not its own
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

TEST_F(CrashmailProgramTest, CheckReportsPasswordsTheProgramAndTheLock) {
  // 1:100/3 has a password line and another AREAFIXINFO password; 1:100/7
  // an AREAFIXINFO line without a password and no password line.
  std::string prefs = with_dir(kPrefs, dir.path());
  prefs = replaced(prefs, "NODE 1:100/3 \"\" \"\"\n", "NODE 1:100/3 \"\" \"\"\nAREAFIXINFO \"Other\" \"A\" \"\" \"\"\n");
  prefs = replaced(prefs, "NODE 1:100/7 \"\" \"\"\n", "NODE 1:100/7 \"\" \"\"\nAREAFIXINFO \"\" \"A\" \"\" \"\"\n");
  write_file(dir / "crashmail.prefs", prefs);
  write_file(dir / "tagmind.ctl", test::crlf("address 1:100/5\n"
                                             "netmail netmail\n"
                                             "crashmail_prefs crashmail.prefs\n"
                                             "password 1:100/3 secret 0\n"
                                             "crashmail_program /usr/lib/no-such/crashmail\n"
                                             "pointnet 999\n"));
  // crashmail's lock, left by a Tagmind run that ended.
  write_file(dir / "crashmail.prefs.busy", "Tagmind v1.20, process 99999999: ...\n");
  test::ProgramResult r = test::run_tagmind({"CHECK", "-ctagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  for (const char* line : {
           "tagmind.ctl:4: warning: node 1:100/3 has another password in its AREAFIXINFO line ('crashmail.prefs' line "
           "6): this line counts for Tagmind; give both the same password\n",
           "crashmail.prefs:8: warning: node 1:100/7 has an AREAFIXINFO line without a password and no password line "
           "in 'tagmind.ctl': Tagmind answers none of its requests; give it a password in either\n",
           "tagmind.ctl:5: warning: the crashmail program '/usr/lib/no-such/crashmail' cannot be run (No such file or "
           "directory): the rescans that links ask for are not made; name it with crashmail_program\n",
           "tagmind.ctl:6: warning: with crashmail_prefs a point is a link of its own, known by its full address as "
           "crashmail knows it: `pointnet` does not apply\n",
           "crashmail.prefs: warning: crashmail's lock 'crashmail.prefs.busy' was left by a Tagmind run that ended "
           "without removing it: crashmail waits for it until the next Tagmind run removes it\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n--- in ---\n" << r.output;
  EXPECT_EQ(r.output.find("Secret"), std::string::npos);  // no password is shown
  EXPECT_EQ(r.output.find("Other"), std::string::npos);
  EXPECT_TRUE(test::exists(dir / "crashmail.prefs.busy"));  // CHECK changes nothing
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
