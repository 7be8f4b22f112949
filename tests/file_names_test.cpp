// The files Tagmind creates take the letter case in which the control file
// or the command line writes their names, while existing files are still
// found in any case; and a message number above 32767 in the netmail
// directory never stops the answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::crlf;
using test::list_dir;
using test::read_file;
using test::run_tagmind;
using test::TempDir;
using test::write_file;

const std::string kQueHead = ";\r\n;  Format:  <requesting node> <requested from node> <areaname> <date>\r\n;\r\n";

// A request from 1:100/7 to Tagmind at 1:100/5 as a tosser stores it.
std::string request(const std::string& commands) {
  return test::message_bytes(test::request_header("Joe Node", "secret", {100, 7}, {100, 5}),
                             commands + std::string(1, '\0'));
}

TEST(FileNames, CreatedFilesKeepTheCaseAsWrittenAndExistingOnesAreFoundInAnyCase) {
  TempDir dir;
  for (const char* d : {"netmail", "logs", "spool"}) test::make_dirs(dir / d);
  // The control file writes the areas file in capitals; on disk it is in lower case.
  write_file(dir / "tagmind.ctl",
             "address 1:100/5\r\nnetmail NETMAIL\r\nlogfile logs/TagMind.log\r\nareasfile AREAS.BBS\r\n"
             "password 1:100/7 secret\r\nforward_que spool/pending.que\r\n"
             "forward_list uplink.lst text 1:100/9 areafix\r\n");
  write_file(dir / "areas.bbs", crlf("Areas\nEcho\\One ONE 100/9\n"));
  write_file(dir / "uplink.lst", crlf("WANTED An area of the uplink\n"));
  write_file(dir / "spool/pending.que", kQueHead);
  write_file(dir / "netmail/2.msg", request("ONE\r\nWANTED\r\n"));

  auto r = run_tagmind({"EC", "-c", "tagmind.ctl"}, dir.path());
  ASSERT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"AREAS.OLD", "areas.bbs", "logs", "netmail", "spool",
                                                            "tagmind.ctl", "tagmind.lck", "tagmind.msgid",
                                                            "uplink.lst"}));
  EXPECT_EQ(read_file(dir / "areas.bbs"), crlf("Areas\nEcho\\One ONE 100/9 100/7\n"));
  EXPECT_EQ(list_dir(dir / "logs"), std::vector<std::string>{"TagMind.log"});
  EXPECT_EQ(list_dir(dir / "spool"), (std::vector<std::string>{"pending.old", "pending.que"}));
  EXPECT_NE(read_file(dir / "spool/pending.que").find("1:100/7 1:100/9 WANTED "), std::string::npos);
  // Console texts name each file by the name it has on disk.
  EXPECT_NE(r.output.find("Reading 'areas.bbs'...\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Looking for areas in que file 'spool/pending.que'...\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Rewriting 'areas.bbs'...\n"), std::string::npos) << r.output;
}

TEST(FileNames, AnAreasFileFromTheCommandLineKeepsItsBackupInItsCase) {
  const struct {
    std::string name, backup;
  } cases[] = {{"areas.bbs", "areas.old"}, {"AREAS.BBS", "AREAS.OLD"}, {"Areas.Bbs", "Areas.Old"}};
  for (const auto& c : cases) {
    TempDir dir;
    test::make_dirs(dir / "netmail");
    write_file(dir / "tagmind.ctl", "address 1:100/5\r\nnetmail netmail\r\n");
    write_file(dir / c.name, crlf("Areas\nEcho\\One ONE 100/9\n"));
    auto r = run_tagmind({"ADD", "7", "ONE", "-c", "tagmind.ctl", "-a", c.name}, dir.path());
    ASSERT_EQ(r.exit_code, 1) << r.output;
    EXPECT_TRUE(test::exists(dir / c.backup)) << c.name;
    // the file, its backup, netmail, tagmind.ctl, the lock
    EXPECT_EQ(list_dir(dir.path()).size(), 5u) << c.name;
  }
}

TEST(MessageNumbers, AStrayNumberAbove32767NeverStopsTheAnswers) {
  struct Case {
    const char* what;
    std::vector<std::string> others;  // message files besides the request 2.msg
    std::string reply;                // the reply's file
  } cases[] = {
      {"a file numbered 40000 is passed over", {"40000.msg"}, "3.msg"},
      {"with 32767 taken, the first free number", {"3.msg", "32767.msg", "40000.msg"}, "4.msg"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::make_dirs(dir / "netmail");
    write_file(dir / "tagmind.ctl",
               "address 1:100/5\r\nnetmail netmail\r\nareasfile areas.bbs\r\npassword 1:100/7 secret\r\n");
    write_file(dir / "areas.bbs", crlf("Areas\nEcho\\One ONE 100/9\n"));
    write_file(dir / "netmail/2.msg", request("ONE\r\n"));
    std::vector<std::string> expected{c.reply};
    for (const std::string& other : c.others) {
      write_file(dir / ("netmail/" + other), "a message of other software");
      expected.push_back(other);
    }
    std::sort(expected.begin(), expected.end());
    auto r = run_tagmind({"EC", "-c", "tagmind.ctl"}, dir.path());
    EXPECT_EQ(r.exit_code, 1) << c.what << r.output;
    EXPECT_EQ(list_dir(dir / "netmail"), expected) << c.what;
    EXPECT_NE(read_file(dir / ("netmail/" + c.reply)).find("ONE ...........................  Added area."),
              std::string::npos)
        << c.what;
  }
}

}  // namespace
}  // namespace tagmind
