// New areas from echomail, end to end: `tagmind EC` on a real tree with
// area messages for tags this system does not carry.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::list_dir;
using test::read_file;
using test::run_tagmind;
using test::TempDir;
using test::write_file;

// Drive D: is the temporary directory; new areas go to D:\Msgs\. Nodes
// 1:100/7 and 2:200/7 may create areas.
class NewAreasEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dirs(dir / "netmail");
    test::make_dirs(dir / "msgs");
  }
  // Writes the whole control file anew, so a second call replaces the settings of the first; extra
  // goes last, as complete lines.
  void control(const std::string& extra) {
    write_file(dir / "tagmind.ctl",
               "address 1:100/5\r\nnetmail d:\\netmail\r\nlogfile d:\\tagmind.log\r\n"
               "areasfile d:\\areas.bbs\r\nnewareasprocess\r\nnewareaspath d:\\msgs\r\n"
               "newareascreate 100/7 2:200/7\r\n" +
               extra);
  }
  // An echomail message addressed to this system from sender.
  void echomail(int n, const std::string& tag, int net = 100, int node = 7, const std::string& kludges = "") {
    MessageHeader h = test::header_between("Someone", "All", "Hello", {net, node}, {100, 5});
    // The header is given net and node but no zone, so a sender in another zone needs an INTL line
    // in kludges, which goes between the AREA line and the text. The final NUL is added as a char,
    // since one inside the literal would be lost when it is appended to the string.
    write_file(dir / ("netmail/" + std::to_string(n) + ".msg"),
               test::message_bytes(h, "AREA:" + tag + "\r\n" + kludges + "Hello there\r\n" + '\0'));
  }
  test::ProgramResult run() {
    // TAGMIND_DRIVES maps D: to the temporary directory, so d:\netmail in the control file means
    // dir / "netmail".
    return run_tagmind({"EC", "-cd:\\tagmind.ctl"}, dir.path(), {{"TAGMIND_DRIVES", "D:" + dir.path()}});
  }
  std::string log() { return test::read_log(dir); }

  TempDir dir;
};

TEST_F(NewAreasEndToEnd, EverySystemTypeCreatesTheAreaAndEndsWithTwo) {
  struct Case {
    const char* settings;
    const char* areas;
    const char* line;
    bool directory;
  } cases[] = {
      {"systemtype c\r\nnewareasnodes 100/1 100/7\r\n", "Header\r\nC:\\Echo\\Old OLD 100/9\r\n",
       "D:\\MSGS\\PASCAL-E PASCAL.ECHO 100/7 100/1\r\n", true},
      {"systemtype o\r\nlongform\r\nnewareasnodes 100/1\r\n", "99 C:\\Echo\\Old OLD 100/9\r\n",
       "99 D:\\MSGS\\PASCAL-E PASCAL.ECHO # 1:100/7 1:100/1\r\n", true},
      {"systemtype q\r\n", "Header\r\n12 OLD 100/9\r\n", "P PASCAL.ECHO 100/7\r\n", false},
      {"systemtype qm\r\nnewareasnodes 100/1 100/2\r\n", "Header\r\n#C:\\Echo\\Old OLD 100/9\r\n",
       "#D:\\MSGS\\PASCAL-E PASCAL.ECHO 100/7 100/1 100/2\r\n", true},
  };
  for (const Case& k : cases) {
    // The cases share one directory, so what the last one left has to go: an existing PASCAL-E
    // would count as a taken name, and an old log would already hold the lines looked for below.
    std::filesystem::remove_all(dir / "msgs");
    test::make_dirs(dir / "msgs");
    std::filesystem::remove(dir / "tagmind.log");
    control(k.settings);
    write_file(dir / "areas.bbs", k.areas);
    echomail(3, "PASCAL.ECHO");
    auto r = run();
    EXPECT_EQ(r.exit_code, 2) << r.output;
    // The old text must survive byte for byte, with the new line after it. PASCAL.ECHO becomes
    // PASCAL-E because the dot turns into a dash and the name is cut to eight characters. The
    // sender comes first among the nodes and is not repeated when newareasnodes names it too, as
    // in the first case.
    EXPECT_EQ(read_file(dir / "areas.bbs"), std::string(k.areas) + k.line) << k.settings;
    EXPECT_EQ(list_dir(dir / "msgs"), k.directory ? std::vector<std::string>{"PASCAL-E"} : std::vector<std::string>{});
    EXPECT_NE(log().find("* 05 Mar 21:07:33 TAGMIND Created new area 'PASCAL.ECHO' from 1:100/7\r\n"
                         "* 05 Mar 21:07:33 TAGMIND Added 1:100/7 to new area PASCAL.ECHO\r\n"),
              std::string::npos)
        << log();
    // The echomail itself is left for the tosser.
    EXPECT_TRUE(test::exists(dir / "netmail/3.msg"));
  }
}

TEST_F(NewAreasEndToEnd, SeveralAreasInOneRun) {
  control("newareasnodes 100/1 100/7\r\n");
  write_file(dir / "areas.bbs", "Header\r\nC:\\Echo\\Old OLD 100/9\r\n");
  // Takes the eight-letter name that ABCDEFGHIJ would get, in another case, so the run has to fall
  // back to ABCDEFG.
  test::make_dirs(dir / "msgs/abcdefgh");
  echomail(3, "ABCDEFGHIJ");                                                    // name taken: a shorter one
  echomail(4, "FROMAFAR", 200, 7, "\x01INTL 1:100/5 2:200/7\r");               // another zone
  echomail(5, "old");                                                           // carried already
  echomail(6, "\xC4RGER");                                                      // no usable name
  echomail(7, "abcdefghij", 100, 7);                                            // the same tag again
  auto r = run();
  EXPECT_EQ(r.exit_code, 2) << r.output;
  // Messages 5 and 7 add no line because tags are compared without regard to case. A node without
  // a zone takes the zone of the node before it, so FROMAFAR lists 2:200/7, then 1:100/1 to return
  // to zone 1, then plain 100/7.
  EXPECT_EQ(read_file(dir / "areas.bbs"),
            "Header\r\nC:\\Echo\\Old OLD 100/9\r\n"
            "D:\\MSGS\\ABCDEFG ABCDEFGHIJ 100/7 100/1\r\n"
            "D:\\MSGS\\FROMAFAR FROMAFAR 2:200/7 1:100/1 100/7\r\n");
  EXPECT_NE(r.output.find("Goofy looking name '\xC4RGER', not processing.\n"), std::string::npos) << r.output;
  EXPECT_EQ(list_dir(dir / "msgs"), (std::vector<std::string>{"ABCDEFG", "FROMAFAR", "abcdefgh"}));
}

TEST_F(NewAreasEndToEnd, AnUnauthorisedSenderCreatesNothing) {
  control("");
  write_file(dir / "areas.bbs", "Header\r\nC:\\Echo\\Old OLD 100/9\r\n");
  // Being listed on an existing area, as 100/9 is for OLD, gives no right to create one; the node
  // has to be in newareascreate.
  echomail(3, "PASCAL.ECHO", 100, 9);
  auto r = run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(dir / "areas.bbs"), "Header\r\nC:\\Echo\\Old OLD 100/9\r\n");
  EXPECT_TRUE(list_dir(dir / "msgs").empty());
  EXPECT_FALSE(test::exists(dir / "areas.old"));
  EXPECT_NE(log().find(": 05 Mar 21:07:33 TAGMIND Unauthorized address to create new area(s)\r\n"),
            std::string::npos)
      << log();
}

TEST_F(NewAreasEndToEnd, HostileTagsStayInsideTheNewAreasPath) {
  control("");
  write_file(dir / "areas.bbs", "Header\r\n");
  int n = 3;
  // Dots, slashes, backslashes, colons and 0x7F each become a dash, so ../../x turns into ------x.
  // The tag .. takes the name --, so the two 0x7F bytes, which would give the same name, are
  // shortened to a single dash.
  for (const char* tag : {"..", "../../x", "..\\..\\y", "/tmp/z", "C:\\w", "...", "\x7f\x7f"}) echomail(n++, tag);
  auto r = run();
  EXPECT_EQ(r.exit_code, 2) << r.output;
  // The only directories in the tree are the two we made and plain names
  // directly under msgs.
  std::vector<std::string> directories;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    if (e.is_directory()) directories.push_back(std::filesystem::relative(e.path(), dir.path()).string());
  std::sort(directories.begin(), directories.end());
  EXPECT_EQ(directories, (std::vector<std::string>{"msgs", "msgs/-", "msgs/--", "msgs/---", "msgs/------x", "msgs/------y",
                                                   "msgs/-tmp-z", "msgs/C--w", "netmail"}));
}

}  // namespace
}  // namespace tagmind
