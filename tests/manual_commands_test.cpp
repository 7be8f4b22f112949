// The command-line modes ADD, DELETE, FIND and QUERY end to end: console
// lines, the manual message, the rewritten areas file, the log and the exit
// code of the built program on a real temporary system.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::read_file;
using test::run_tagmind;
using test::TempDir;
using test::write_file;

const std::string kTear = test::tear_line_with_nul();
// The heading as messages hold it, with CRLF line ends; the console output does not show it. The
// dashes give the widths: 31 characters for the tag, two blanks, then the result.
const std::string kHeading =
    "AREA:                            STATUS:\r\n"
    "-------------------------------  -------------------------------\r\n";
// The starting state that the expected results are worked out from: 100/9 is in all three areas,
// 100/7 in ONE alone. The comment line names 100/7 as well, to show that such a line is neither
// counted nor changed.
const std::string kAreas =
    "Areas of the test system\r\n"
    "Echo\\One ONE 100/9 100/7\r\n"
    "Echo\\Two TWO 100/9\r\n"
    "; a comment 100/7\r\n"
    "Echo\\Three THREE 100/9\r\n";

// The header of a manual message to dest.
MessageHeader manual_header(const char* subject, std::int16_t net, std::int16_t node, std::uint16_t attribute = 0x0101) {
  // The sender's name joins the sysop and address lines of the control file. The header takes net
  // and node only, so a foreign zone shows up in the INTL line of the text instead. The default
  // attribute is that of a message without -k.
  return test::written_header("Joe Sysop on 1:100/5", "SysOp", subject, {100, 5}, {net, node}, attribute);
}

// The MSGID line of the n-th message (from 0) written on the test system,
// whatever run wrote it: each run goes on from the serial the last one kept.
std::string msgid(int n) { return test::msgid_line("1:100/5", test::kTestSerial + static_cast<std::uint32_t>(n)); }

// A 1.msg holding a tosser's high-water marks in both header fields.
std::string first_message(std::int16_t reply_to, std::int16_t next_reply) {
  MessageHeader h;
  h.from_name = "Tosser";
  h.reply_to = reply_to;
  h.next_reply = next_reply;
  // The length 11 counts eight characters, CR, LF and the NUL; without it the string would end
  // before the NUL.
  return encode_header_bytes(h) + std::string("old text\r\n\0", 11);
}

// A small system at 1:100/5 in a temporary directory of its own for each test. A test changes the
// control or areas file as needed, calls run and compares the console, the netmail directory, the
// areas file and the log.
class ManualCommands : public ::testing::Test {
 protected:
  // Some tests call this again between their cases to put the control and areas files back. It
  // does not remove messages, the log or a backup from earlier cases. The names on disk differ in
  // case from those in the control file, so each run also has to find existing files in any case.
  void SetUp() override {
    test::make_dirs(dir / "Netmail");
    write_control_file("");
    write_file(dir / "Areas.Bbs", kAreas);
  }
  // Writes the whole file anew with the extra lines at its end, so lines from an earlier call do
  // not add up. The password entry belongs to a node that the tests do not use, which leaves the
  // tested nodes without one unless extra adds it.
  void write_control_file(const std::string& extra) {
    write_file(dir / "Tagmind.Ctl",
               "sysop Joe Sysop\r\naddress 1:100/5\r\nnetmail netmail\r\nlogfile tagmind.log\r\nlogallchanges\r\n"
               "areasfile areas.bbs\r\npassword 1:100/99 pw 0\r\n" +
                   extra);
  }
  test::ProgramResult run(std::vector<std::string> args) {
    // The option is added last and with its value attached, so the command word stays first in
    // each test.
    args.push_back("-cTagmind.Ctl");
    return run_tagmind(args, dir.path());
  }
  // The console after the title, the "Reading" line and its blank line.
  static std::string work_lines(const std::string& output) {
    const std::string start = "Reading 'Areas.Bbs'...\n\n";
    std::size_t at = output.find(start);
    // When the expected start is missing, the whole output is returned, so that the failed
    // comparison shows what the program really printed.
    return at == std::string::npos ? output : output.substr(at + start.size());
  }
  std::string log() { return test::read_log(dir); }
  // The mark tells the kind of line: '*' for the begin and end of a run, ':' for what was done,
  // '!' for warnings. The tests expect the fixed time 05 Mar 21:07:33 in each line.
  static std::string log_line(char mark, const std::string& text) {
    return std::string(1, mark) + " 05 Mar 21:07:33 TAGMIND " + text + "\r\n";
  }
  std::vector<std::string> netmail() { return test::list_dir(dir / "Netmail"); }

  TempDir dir;
};

// One tag for each outcome: TWO is added, ONE already has the node, NOPE does not exist. Tags are
// matched in any case and reported in upper case, and only the real addition counts as a change.
TEST_F(ManualCommands, AddByNameWithMessage) {
  auto r = run({"ADD", "1:100/7", "two", "One", "nope", "-m"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  const std::string lines =
      "TWO ...........................  Added area.\n"
      "ONE ...........................  Already active.\n"
      "NOPE ..........................  Area not found.\n";
  // With -m the console and the message share the same result lines, with two blanks before the
  // result; they differ in the line ends and in the texts around them.
  EXPECT_EQ(work_lines(r.output), lines + "\nAreas changed: 1\nRewriting 'Areas.Bbs'...\n\n");
  // The first message in an empty netmail directory gets the number 2, not 1.
  EXPECT_EQ(netmail(), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(manual_header("Node changes", 100, 7),
                                msgid(0) + "                     Manual Additions/Deletions\r\n\r\n" + kHeading +
                                    test::crlf(lines) + "\r\nAreas changed: 1\r\n\r\n" + kTear));
  EXPECT_EQ(read_file(dir / "Areas.Bbs"),
            "Areas of the test system\r\n"
            "Echo\\One ONE 100/9 100/7\r\n"
            "Echo\\Two TWO 100/9 100/7\r\n"
            "; a comment 100/7\r\n"
            "Echo\\Three THREE 100/9\r\n");
  // The backup takes its case from the control file, which writes areas.bbs, and not from
  // Areas.Bbs on disk.
  EXPECT_EQ(read_file(dir / "areas.old"), kAreas);
  // The log has one line for each tag in the order of the arguments, also for those that changed
  // nothing. The rewriting is logged after them.
  EXPECT_EQ(log(), log_line('*', "Begin v1.20, command line") + log_line(':', "1:100/7 added to TWO") +
                       log_line(':', "1:100/7 already active in ONE") + log_line(':', "1:100/7 area NOPE not found") +
                       log_line(':', "Control file(s) rewritten") + log_line('*', "End"));
}

// The node is given as 100/7, 7 and 1:100/7, and all mean the same node: a missing zone or net is
// taken from the system's own address 1:100/5. The exit code is 1 only in the cases that change
// the areas file.
TEST_F(ManualCommands, ConsoleLinesWithoutMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string lines;
    int exit_code;
  } cases[] = {
      // Without a message an ADD line has one blank before the result.
      {{"ADD", "100/7", "-k", "three"},
       "THREE ......................... Added area.\n\nAreas changed: 1\nRewriting 'Areas.Bbs'...\n\n", 1},
      // DELETE: "-TAG" and the filler the tag alone would get.
      {{"DELETE", "7", "one"}, "-ONE ........................... Deleted.\n\nAreas changed: 1\nRewriting 'Areas.Bbs'...\n\n",
       1},
      {{"DELETE", "1:100/7", "two"}, "-TWO ........................... Not active.\n", 0},
      // A tag of 31 characters or more gets no filler.
      {{"ADD", "1:100/7", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234 Area not found.\n"
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 Area not found.\n",
       0},
  };
  for (const Case& c : cases) {
    // Restores the areas file, which the case before may have changed, so that each case can be
    // read on its own.
    SetUp();
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << r.output;
    EXPECT_EQ(work_lines(r.output), c.lines);
    EXPECT_EQ(netmail(), std::vector<std::string>{});
  }
}

// Naming no area is not the same as naming all of them: the program prints a usage line, ends with
// code 0 and, in spite of -m, writes no message.
TEST_F(ManualCommands, AddOrDeleteWithoutAreasChangesNothing) {
  for (const char* word : {"ADD", "DELETE"}) {
    auto r = run({word, "1:100/7", "-m"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(work_lines(r.output), std::string("Usage: tagmind ") + word + " <node> <echo(s)|all>, nothing changed.\n");
    EXPECT_EQ(netmail(), std::vector<std::string>{});
    EXPECT_FALSE(test::exists(dir / "areas.old"));
  }
}

// The word all is accepted in any case and also after an option. The results read "Added." and
// "Deleted.", unlike "Added area." for a named tag, and areas where nothing changes are not
// listed.
TEST_F(ManualCommands, AllFormAddsAndDeletesEverywhere) {
  auto r = run({"ADD", "1:100/8", "ALL"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(work_lines(r.output),
            "ONE ...........................  Added.\n"
            "TWO ...........................  Added.\n"
            "THREE .........................  Added.\n"
            "\nAreas changed: 3\nRewriting 'Areas.Bbs'...\n\n");

  r = run({"DELETE", "1:100/7", "-m", "All"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  // Here the minus sign counts as part of the tag, so the filler has 26 dots and the column keeps
  // its 31 characters, followed by two blanks. Deleting a tag by name gives 27 dots and one blank
  // instead.
  EXPECT_EQ(work_lines(r.output), "-ONE ..........................  Deleted.\n\nAreas changed: 1\nRewriting 'Areas.Bbs'...\n\n");
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(manual_header("Node changes", 100, 7),
                                msgid(0) + "                     Manual Additions/Deletions\r\n\r\n" + kHeading +
                                    "-ONE ..........................  Deleted.\r\n"
                                    "\r\nAreas changed: 1\r\n\r\n" +
                                    kTear));
  // The result of both runs together: 100/8 was appended to each area, then 100/7 was taken out of
  // ONE. The comment line still names 100/7.
  EXPECT_EQ(read_file(dir / "Areas.Bbs"),
            "Areas of the test system\r\n"
            "Echo\\One ONE 100/9 100/8\r\n"
            "Echo\\Two TWO 100/9 100/8\r\n"
            "; a comment 100/7\r\n"
            "Echo\\Three THREE 100/9 100/8\r\n");
  EXPECT_NE(log().find(log_line(':', "1:100/8 added to THREE") + log_line(':', "Control file(s) rewritten")),
            std::string::npos);
  EXPECT_NE(log().find(log_line(':', "1:100/7 deleted from ONE")), std::string::npos);
}

// 100/9 is in each area already. Without -m the run ends with code 0; with -m it ends with 1,
// because a message is written although no area changed. The count of 0 appears in the message and
// not on the console.
TEST_F(ManualCommands, AllFormForANodeInEveryAreaChangesNothing) {
  auto r = run({"ADD", "1:100/9", "all"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(work_lines(r.output), "");
  r = run({"ADD", "1:100/9", "all", "-m"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(work_lines(r.output), "");
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(manual_header("Node changes", 100, 9),
                                msgid(0) + "                     Manual Additions/Deletions\r\n\r\n" + kHeading +
                                    "\r\nAreas changed: 0\r\n\r\n" + kTear));
  EXPECT_EQ(read_file(dir / "Areas.Bbs"), kAreas);
  EXPECT_FALSE(test::exists(dir / "areas.old"));
}

TEST_F(ManualCommands, NodeInAnotherZoneGetsTheIntlLineAndKillSent) {
  auto r = run({"ADD", "2:200/1", "two", "-m", "-k"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  // The INTL line names the destination first and comes before the MSGID line; it ends in a CR
  // without LF. The attribute differs from the default by 0x0080, which -k adds.
  EXPECT_EQ(
      read_file(dir / "Netmail/2.msg"),
      test::message_bytes(
          manual_header("Node changes", 200, 1, 0x0181),
          "\x01INTL 2:200/1 1:100/5\r" + msgid(0) + "                     Manual Additions/Deletions\r\n\r\n" +
              kHeading + "TWO ...........................  Added area.\r\n" + "\r\nAreas changed: 1\r\n\r\n" + kTear));
  // An address in a foreign zone is written with its zone, while 100/9 in the system's own zone
  // stays without.
  EXPECT_NE(read_file(dir / "Areas.Bbs").find("Echo\\Two TWO 100/9 2:200/1\r\n"), std::string::npos);
}

// With 400 changes the text is spread over three messages of 174, 175 and 51 area lines. The first
// one thus holds one line less than the second, and the total of 400 stands only in the last.
TEST_F(ManualCommands, AllFormContinuesEvery175Changes) {
  std::string areas = "Header\r\n";
  for (int i = 0; i < 400; ++i) areas += "Echo\\A" + std::to_string(i) + " AREA" + std::to_string(i) + " 100/9\r\n";
  write_file(dir / "Areas.Bbs", areas);
  auto r = run({"ADD", "1:100/7", "all", "-m"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(netmail(), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  const std::string heading = "                     Manual Additions/Deletions\r\n\r\n" + kHeading;
  const std::string continued = "               Manual Additions/Deletions (continued)\r\n\r\n" + kHeading;
  int area = 0;
  // The counter area is captured by reference and runs on from call to call: the three calls give
  // areas 0 to 173, 174 to 348 and 349 to 399. They must therefore stay in this order, with one
  // call for each message.
  auto area_lines = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i, ++area) {
      std::string tag = "AREA" + std::to_string(area);
      // Pads the tag to 31 characters: AREA0 has five, so it gets 26 more, a blank and 25 dots.
      text += tag + std::string(" ...................................").substr(0, 31 - tag.size()) + "  Added.\r\n";
    }
    return text;
  };
  const MessageHeader header = manual_header("Node changes", 100, 7);
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(
                header, msgid(0) + heading + area_lines(174) + "\r\n(continued in next message...)\r\n" + kTear));
  EXPECT_EQ(read_file(dir / "Netmail/3.msg"),
            test::message_bytes(
                header, msgid(1) + continued + area_lines(175) + "\r\n(continued in next message...)\r\n" + kTear));
  EXPECT_EQ(
      read_file(dir / "Netmail/4.msg"),
      test::message_bytes(header, msgid(2) + continued + area_lines(51) + "\r\nAreas changed: 400\r\n\r\n" + kTear));
  // The console shows the changes as one list without the breaks between messages, so the total
  // follows directly after the last area.
  EXPECT_NE(r.output.find("AREA399 .......................  Added.\n\nAreas changed: 400\n"), std::string::npos);
}

// FIND reads the areas file and changes nothing, so the exit code depends on the message alone: 0
// without -m and 1 with it.
TEST_F(ManualCommands, FindListsTheAreasOfANode) {
  auto r = run({"FIND", "1:100/9"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::string console =
      "Net/node 1:100/9 is currently active for the following areas:\n\n"
      "  ONE\n  TWO\n  THREE\n\nTotal found: 3\n";
  EXPECT_EQ(work_lines(r.output), console);
  EXPECT_EQ(netmail(), std::vector<std::string>{});

  // With showfeeds the areas that the node feeds get a '*' in place of the first blank. The
  // explaining note is expected in the message but not on the console.
  write_control_file("showfeeds\r\n");
  r = run({"FIND", "1:100/9", "-m"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(work_lines(r.output),
            "Net/node 1:100/9 is currently active for the following areas:\n\n"
            "* ONE\n* TWO\n* THREE\n\nTotal found: 3\n");
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(manual_header("Node changes", 100, 9),
                                msgid(0) +
                                    "                  Active areas on 1:100/5\r\n\r\n"
                                    "* ONE\r\n* TWO\r\n* THREE\r\n"
                                    "\r\nTotal found: 3\r\n"
                                    "Note, a '*' indicates you're the feed on the echo.\r\n" +
                                    kTear));
  // Both runs left just their begin and end lines: FIND is not logged as a request of its own,
  // whereas QUERY is.
  EXPECT_EQ(log(), log_line('*', "Begin v1.20, command line") + log_line('*', "End") +
                       log_line('*', "Begin v1.20, command line") + log_line('*', "End"));

  // A node found in no area still gets its message, with a total of 0. It lies in zone 3, hence
  // the INTL line, and the serial goes on from the message of the run before.
  r = run({"FIND", "3:33/3", "-m"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(read_file(dir / "Netmail/3.msg"),
            test::message_bytes(manual_header("Node changes", 33, 3),
                                "\x01INTL 3:33/3 1:100/5\r" + msgid(1) +
                                    "                  Active areas on 1:100/5\r\n\r\n"
                                    "\r\nTotal found: 0\r\n"
                                    "Note, a '*' indicates you're the feed on the echo.\r\n" +
                                    kTear));
}

TEST_F(ManualCommands, QueryListsWhatTheNodeMayRequest) {
  // The node has access level 3 and THREE asks for 5, so THREE must be missing from the list and
  // from the total of 2.
  write_control_file("password 1:100/7 secret 3\r\nprotect three 5\r\n");
  // With a password entry its access level counts: THREE is hidden.
  auto r = run({"QUERY", "1:100/7"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(work_lines(r.output),
            "      Areas available to 1:100/7 on 1:100/5:\n\n\n"
            "* ONE\n  TWO\n"
            "\nTotal available: 2  Total active: 1\n"
            "Note: a '*' indicates 1:100/7 is already active for the echo.\n\n");
  EXPECT_EQ(netmail(), std::vector<std::string>{});
  EXPECT_EQ(log(), log_line('*', "Begin v1.20, command line") + log_line(':', "Query request for 1:100/7") +
                       log_line('*', "End"));

  // Without one every area is listed; -m makes it a message too.
  r = run({"QUERY", "1:100/8", "-m"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(work_lines(r.output),
            "      Areas available to 1:100/8 on 1:100/5:\n\n\n"
            "  ONE\n  TWO\n  THREE\n"
            "\nTotal available: 3  Total active: 0\n"
            "Note: a '*' indicates 1:100/8 is already active for the echo.\n\n");
  // The message differs from the console text in its note, which addresses the reader as "you",
  // and in leaving out the blank line at the end. Its subject is not the one the other modes use.
  EXPECT_EQ(read_file(dir / "Netmail/2.msg"),
            test::message_bytes(manual_header("Manual query request", 100, 8),
                                msgid(0) +
                                    "      Areas available to 1:100/8 on 1:100/5:\r\n\r\n\r\n"
                                    "  ONE\r\n  TWO\r\n  THREE\r\n"
                                    "\r\nTotal available: 3  Total active: 0\r\n"
                                    "Note: a '*' indicates you're already active for the echo.\r\n" +
                                    kTear));
}

TEST_F(ManualCommands, MessageThatCannotBeOpened) {
  // Removing the directory makes opening any message fail, while the areas file and the log can
  // still be written.
  std::filesystem::remove_all(dir / "Netmail");
  // ADD, DELETE and FIND go on without their message.
  auto r = run({"ADD", "1:100/7", "two", "-m"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  // After the failed opening the result line has a single blank, as in a run without -m. The exit
  // code is 1 because the area was still added.
  EXPECT_EQ(work_lines(r.output),
            "Warning: Can't open net mail message (No such file or directory)\n"
            "TWO ........................... Added area.\n"
            "\nAreas changed: 1\nRewriting 'Areas.Bbs'...\n\n");
  EXPECT_NE(log().find(log_line('!', "Warning: Can't open net mail message (No such file or directory)")),
            std::string::npos);
  // The query reply is a reply: without it the run stops.
  r = run({"QUERY", "1:100/7", "-m"});
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("Warning: Open failed for output message (No such file or directory)\n"), std::string::npos)
      << r.output;
}

// The option chooses which mark is moved back: -h1 the reply_to field, -h2 the next_reply field.
// The mark drops by 8192, so 9000 becomes 808 and 20000 becomes 11808. A mark of 100 would fall
// below zero and ends at 1 instead. The other field keeps its value.
TEST_F(ManualCommands, RescanOnManualAdd) {
  struct Case {
    const char* mode_option;
    std::int16_t reply_to_before, next_reply_before, reply_to_after, next_reply_after;
  } cases[] = {
      {"-h1", 9000, 20000, 808, 20000},
      {"-h2", 9000, 20000, 9000, 11808},
      {"-h1", 100, 20000, 1, 20000},
  };
  for (const Case& c : cases) {
    SetUp();
    // The areas file gives the path as Echo\Two, and the program must find it as Echo/Two.
    write_file(dir / "Echo/Two/1.msg", first_message(c.reply_to_before, c.next_reply_before));
    auto r = run({"ADD", "1:100/7", "TWO", "THREE", "-r", c.mode_option});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    // THREE has no 1.msg: added without rescan.
    EXPECT_EQ(work_lines(r.output),
              "TWO ........................... Added area and rescanned.\n"
              "THREE ......................... Added area.\n"
              "\nAreas changed: 2\nRewriting 'Areas.Bbs'...\n\n");
    // Comparing the whole file shows that only the chosen mark was changed and the old text was
    // kept.
    EXPECT_EQ(read_file(dir / "Echo/Two/1.msg"), first_message(c.reply_to_after, c.next_reply_after));
  }
}

// These areas have a board number where the others have a path, so there is no 1.msg to change;
// the rescan is asked for by a line in the list file. The P before 13 marks a passthrough area,
// which is added without a rescan.
TEST_F(ManualCommands, RescanListForBoardAreas) {
  write_control_file("systemtype q\r\nquickbbsrescanlist rescan.lst\r\n");
  write_file(dir / "Areas.Bbs", "Header\r\n12 TWO 100/9\r\nP13 PASS 100/9\r\n");
  auto r = run({"ADD", "1:100/7", "two", "pass", "-r"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(work_lines(r.output),
            "TWO ........................... Added area and rescanned.\n"
            "PASS .......................... Added area (passthrough, can't rescan).\n"
            "\nAreas changed: 2\nRewriting 'Areas.Bbs'...\n\n");
  // The line names the board number, the tag and the node, the latter without the system's own
  // zone. PASS has no line.
  EXPECT_EQ(read_file(dir / "rescan.lst"), "FASTFWD A 1 12 TWO 100/7\r\n");
  EXPECT_EQ(read_file(dir / "Areas.Bbs"), "Header\r\n12 TWO 100/9 100/7\r\nP13 PASS 100/9 100/7\r\n");
}

// A node argument that is no node-list address, or names no node, changes
// nothing: not the areas file, not the netmail directory.
TEST_F(ManualCommands, ArgumentsThatNameNoNodeAreRefused) {
  for (const char* command : {"ADD", "DELETE", "FIND", "QUERY"}) {
    // Each argument fails in its own way: no number at all, a node that is no number, a net
    // without a node, an address of zeros that names no node, and a number above 32767, the
    // largest std::int16_t.
    for (const char* node : {"foo", "1:2/x", "2:240", "0:0/0", "40000"}) {
      auto r = run({command, node, "ONE", "-m"});
      EXPECT_EQ(r.exit_code, 3) << command << " " << node << r.output;
      // The refusal has to be the very end of the output, without a line end after it.
      EXPECT_TRUE(r.output.ends_with(std::string("Invalid net/node number '") + node + "', try again."))
          << command << " " << node << r.output;
    }
  }
  EXPECT_EQ(read_file(dir / "Areas.Bbs"), kAreas);
  // Compared with SetUp, the runs added the lock and the log alone: no backup of the areas file,
  // and no tagmind.msgid, since no message took a serial.
  EXPECT_EQ(test::list_dir(dir.path()),
            (std::vector<std::string>{"Areas.Bbs", "Netmail", "Tagmind.Ctl", "tagmind.lck", "tagmind.log"}));
  EXPECT_TRUE(netmail().empty());
}

}  // namespace
}  // namespace tagmind
