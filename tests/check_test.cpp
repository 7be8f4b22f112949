// tagmind CHECK end to end: a clean system passes and is left as it was;
// each kind of problem is reported with its file and line and sets the exit
// code (1 for warnings, 3 for errors).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::run_tagmind;
using test::TempDir;
using test::write_file;

// A small clean system: lines 1 to 5 of the control file, then a case's own.
const std::string kControl =
    "address 1:100/5\r\nnetmail netmail\r\nlogfile tagmind.log\r\nareasfile areas.bbs\r\n"
    "password 1:100/7 secret\r\n";
const std::string kAreas = "Areas of the test system\r\nEcho\\One ONE 100/9 100/7\r\n";

// Every file and directory of a tree with its bytes, to tell that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    files[entry.path().string()] = entry.is_regular_file() ? test::read_file(entry.path().string()) : "/";
  return files;
}

TEST(Check, ACleanSystemPassesAndIsLeftAsItWas) {
  TempDir dir;
  test::make_dirs(dir / "netmail");
  write_file(dir / "tagmind.ctl", kControl);
  write_file(dir / "areas.bbs", kAreas);
  const auto before = snapshot(dir.path());
  auto r = run_tagmind({"CHECK", "-c", "tagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output,
            "Tagmind v1.20 - EchoMail area manager\n\n"
            "Checking 'tagmind.ctl' and the files it names...\n"
            "No problems found.\n");
  EXPECT_EQ(snapshot(dir.path()), before);  // no log, no backup, nothing
}

TEST(Check, TheSampleSystemIsClean) {
  TempDir dir;
  std::filesystem::copy(std::string(TAGMIND_SOURCE_DIR) + "/examples", dir.path(),
                        std::filesystem::copy_options::recursive);
  auto r = run_tagmind({"CHECK"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

TEST(Check, AMissingControlFileIsAnError) {
  TempDir dir;
  auto r = run_tagmind({"check", "-c", "nothere.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.output.find("Can't find the control file 'nothere.ctl' (No such file or directory).\n"), std::string::npos) << r.output;
}

TEST(Check, EveryProblemIsNamedWithItsFileAndLine) {
  struct Case {
    const char* what;
    std::string control;  // after kControl, from line 6 on
    std::string areas = kAreas;
    std::map<std::string, std::string> files = {};
    std::map<std::string, std::string> env = {};
    std::string report;   // the problem's line
    std::string summary;  // the last line
    int code;
  };
  const std::string one_error = "1 error, 0 warnings.\n";
  const std::string one_warning = "0 errors, 1 warning.\n";
  const Case cases[] = {
      {"an unknown keyword, named",
       "frobnicate 1\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: error: unknown keyword 'frobnicate'\n",
       one_error,
       3},
      {"a keyword that runs into its argument",
       "logfiles log/x\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: error: 'logfiles' is read as the keyword 'logfile' followed by 's ...': put a blank after "
       "the keyword, or correct its spelling\n",
       one_error,
       3},
      {"a switch given a word that says neither on nor off",
       "killsent maybe\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: warning: 'killsent' is a switch: yes, on, true or 1 turn it on, no, off, false or 0 leave it "
       "off; 'maybe' is neither, so the line acts as 'killsent' alone\n",
       one_warning,
       1},
      {"a missing zone",
       "alertnode 5\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: error: invalid or missing zone in '5': 'address' needs zone:net/node, and so does every "
       "address on the lines before it\n",
       one_error,
       3},
      {"a scan directory that does not exist",
       "scanpath inbound\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: error: scan directory 'inbound' does not exist\n",
       one_error,
       3},
      {"a scan directory that is a file",
       "scanpath areas.bbs\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: error: scan directory 'areas.bbs' is a file, not a directory\n",
       one_error,
       3},
      {"a que file in a missing directory",
       "forward_que spool/tagmind.que\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: error: the directory 'spool' of the que file 'spool/tagmind.que' does not exist, so the file "
       "cannot be created\n",
       one_error,
       3},
      {"a log file in a missing directory",
       "logfile log/tagmind.log\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: warning: the directory 'log' of the log file 'log/tagmind.log' does not exist, so the file "
       "cannot be created\n",
       one_warning,
       1},
      {"a drive entry without its colon",
       "",
       kAreas,
       {},
       {{"TAGMIND_DRIVES", "C/srv/fido"}},
       "TAGMIND_DRIVES: warning: the entry 'C/srv/fido' is not of the form X:HOSTPATH and maps no drive; paths on "
       "its drive go to the host root '/'\n",
       one_warning,
       1},
      {"an areas file that cannot be read",
       "areasfile nothere.bbs\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: error: areas file 'nothere.bbs' does not exist or is no file: a run stops here\n",
       one_error,
       3},
      {"a first line that looks like an area",
       "",
       "Echo\\Zero ZERO 100/9 100/7\r\nEchoOne ONE 100/9 100/7\r\n",
       {},
       {},
       "areas.bbs:1: warning: the first line of an areas file is its header and is never read as an area, but this "
       "one looks like the area line of ZERO: that area is hidden; put a header line above it\n",
       one_warning,
       1},
      {"a tag on two lines",
       "",
       kAreas + "Echo\\Again one 100/9 100/7\r\n",
       {},
       {},
       "areas.bbs:3: warning: area one is listed again (first in areas.bbs, line 2); requests and commands only "
       "ever reach the first line\n",
       one_warning,
       1},
      {"a node without a password",
       "",
       kAreas + "Echo\\Two TWO 100/9 100/8\r\nEcho\\Three THREE 100/9 100/8\r\n",
       {},
       {},
       "areas.bbs:3: warning: node 1:100/8 receives this area and 1 more but has no password: it can never send "
       "requests\n",
       one_warning,
       1},
      {"a password for a node that receives no area",
       "password 100/99 pw\r\n",
       kAreas,
       {},
       {},
       "tagmind.ctl:6: warning: node 1:100/99 has a password but no area line lists it\n",
       one_warning,
       1},
      {"a forward list that offers nothing",
       "forward_list uplink.lst c 1:100/9 pw\r\n",
       kAreas,
       {{"uplink.lst", "FIDO.GEN\r\n"}},
       {},
       "uplink.lst: warning: the forward list of 1:100/9 offers no area as a list of type C (types C and QM skip "
       "the first line)\n",
       one_warning,
       1},
      {"a que line that is no entry",
       "forward_que tagmind.que\r\n",
       kAreas,
       {{"tagmind.que", ";\r\n1:100/7 1:100/9 FIDO.GEN 12/15/2026\r\n1:100/7 FIDO.GEN\r\n"}},
       {},
       "tagmind.que:3: warning: not a que entry (requesting node, uplink, area, month/day/year): a run passes it "
       "over and drops it when it writes the que file\n",
       one_warning,
       1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::make_dirs(dir / "netmail");
    write_file(dir / "tagmind.ctl", kControl + c.control);
    write_file(dir / "areas.bbs", c.areas);
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
    auto r = run_tagmind({"CHECK", "-c", "tagmind.ctl"}, dir.path(), c.env);
    EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.report), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_TRUE(r.output.ends_with(c.summary)) << c.what << "\n" << r.output;
  }
}

// tagmind CHECK run as a user without privileges, who meets the file modes
// that a run meets: as root (whom no mode stops, and as whom the tests
// usually run) through setpriv as the user nobody, which then owns the
// tree; as any other user directly.
class CheckAsUser : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dirs(dir / "sys/netmail");
    test::make_dirs(dir / "sys/locked");
    write_file(dir / "sys/areas.bbs", kAreas);
    write_file(dir / "sys/locked/areas.bbs", "Other areas\r\nEcho\\Two TWO 100/9 100/7\r\n");
    write_file(dir / "sys/locked/tagmind.que", ";\r\n");
    write_file(dir / "sys/secret.bbs", kAreas);
    write_file(dir / "sys/secret.que", ";\r\n");
    ::chmod(dir.path().c_str(), 0755);
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      ASSERT_NE(nobody, nullptr);
      user_ = nobody->pw_uid;
      group_ = nobody->pw_gid;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "sys"))
        ASSERT_EQ(::chown(entry.path().c_str(), user_, group_), 0);
      ASSERT_EQ(::chown((dir / "sys").c_str(), user_, group_), 0);
      setpriv_ = test::find_program("setpriv");
      ASSERT_FALSE(setpriv_.empty()) << "setpriv (Debian: util-linux) is needed to drop root's privileges";
      // The build tree may lie where nobody cannot go (under /root): nobody
      // runs a copy.
      std::filesystem::copy_file(TAGMIND_BINARY, dir / "tagmind");
      ::chmod((dir / "tagmind").c_str(), 0755);
    }
  }
  void TearDown() override { ::chmod((dir / "sys/locked").c_str(), 0755); }

  // Takes away what nobody may do: write in sys/locked, read sys/secret.*.
  void lock() {
    for (const char* name : {"sys/locked/areas.bbs", "sys/locked/tagmind.que", "sys/locked"})
      ASSERT_EQ(::chown((dir / name).c_str(), ::geteuid(), ::getegid()), 0);
    ::chmod((dir / "sys/locked").c_str(), 0555);
    ::chmod((dir / "sys/secret.bbs").c_str(), 0);
    ::chmod((dir / "sys/secret.que").c_str(), 0);
  }

  test::ProgramResult check(const std::string& control) {
    write_file(dir / "sys/tagmind.ctl", control);
    return run({"CHECK", "-c", "tagmind.ctl"});
  }
  // The built tagmind run in sys as the user.
  test::ProgramResult run(const std::vector<std::string>& args) {
    if (user_ == ::geteuid()) return run_tagmind(args, dir / "sys");
    std::vector<std::string> command = {"--reuid=" + std::to_string(user_), "--regid=" + std::to_string(group_),
                                        "--clear-groups", dir / "tagmind"};
    command.insert(command.end(), args.begin(), args.end());
    return test::run_program(setpriv_, command, dir / "sys", {{"TAGMIND_CLOCK", test::kTestClock}});
  }

  TempDir dir;
  uid_t user_ = ::geteuid();
  gid_t group_ = ::getegid();
  std::string setpriv_;
};

TEST_F(CheckAsUser, EveryPathARunCannotUseIsNamedWithItsLine) {
  lock();
  auto r = check(kControl);
  EXPECT_EQ(r.exit_code, 0) << r.output;  // the tree itself serves
  const std::string denied = "(Permission denied)";
  const struct {
    const char* line;  // line 6 of the control file
    std::string report;
  } cases[] = {
      {"areasfile locked/areas.bbs",
       "error: the directory 'locked' of the areas file 'locked/areas.bbs' is not writable " + denied +
           ", so the file cannot be replaced: a run that changes an area stops, nothing changed"},
      {"areasfile secret.bbs", "error: areas file 'secret.bbs' cannot be read " + denied + ": a run stops here"},
      {"netmail locked", "error: netmail directory 'locked' is not writable " + denied +
                             ": a run cannot write its replies there and stops, nothing changed"},
      {"scanpath locked",
       "error: scan directory 'locked' is not writable " + denied +
           ": a run cannot remove the requests it answers there, and the next run answers them again"},
      {"newareaspath locked",
       "warning: directory for new areas 'locked' is not writable " + denied + ": a run creates no new area"},
      {"statedir locked",
       "error: state directory 'locked' is not writable " + denied +
           ": a run cannot keep its lock, journal and MSGID serial there and stops, nothing changed"},
      // The lock's directory is the state files' too: one problem.
      {"lockfile locked/tagmind.lck",
       "error: the directory 'locked' of the lock file 'locked/tagmind.lck' is not writable " + denied +
           ", so the file cannot be created: a run cannot take the run lock and stops, nothing changed"},
      {"logfile locked/tagmind.log",
       "warning: the directory 'locked' of the log file 'locked/tagmind.log' is not writable " + denied +
           ", so the file cannot be created: a run goes on without a log"},
      {"quickbbsrescanlist locked/rescan.lst",
       "warning: the directory 'locked' of the rescan list 'locked/rescan.lst' is not writable " + denied +
           ", so the file cannot be created: a run makes no rescan through it"},
      {"forward_que locked/tagmind.que",
       "error: the directory 'locked' of the que file 'locked/tagmind.que' is not writable " + denied +
           ", so the file cannot be replaced: a run that forwards a request stops, nothing changed"},
      {"forward_que secret.que", "error: que file 'secret.que' cannot be read " + denied +
                                     ": a run reads no entry from it and would write it back without them"},
  };
  for (const auto& c : cases) {
    r = check(kControl + c.line + "\r\n");
    const bool error = c.report.starts_with("error");
    EXPECT_EQ(r.exit_code, error ? 3 : 1) << c.line << "\n" << r.output;
    EXPECT_NE(r.output.find("tagmind.ctl:6: " + c.report + "\n"), std::string::npos) << c.line << "\n" << r.output;
    EXPECT_TRUE(r.output.ends_with(error ? "1 error, 0 warnings.\n" : "0 errors, 1 warning.\n")) << c.line << "\n"
                                                                                                 << r.output;
  }
}

// What CHECK says a run will meet, a run meets: its failure texts end the
// file's name with the system's reason.
TEST_F(CheckAsUser, ARunsFailureTextsSayWhy) {
  lock();
  const struct {
    const char* areasfile;
    std::string text;
  } cases[] = {
      {"secret.bbs", "Open failed for areas file 'secret.bbs' (Permission denied), exiting.\n"},
      {"areas.bbs/x", "Open failed for areas file 'Areas.Bbs/x' (Not a directory), exiting.\n"},
      {"locked/missing.bbs", "Open failed for areas file 'Locked/missing.Bbs' (No such file or directory), exiting.\n"},
  };
  for (const auto& c : cases) {
    write_file(dir / "sys/tagmind.ctl", "address 1:100/5\r\nnetmail netmail\r\nlockfile tagmind.lck\r\nareasfile " +
                                            std::string(c.areasfile) + "\r\n");
    auto r = run({"ADD", "7", "ONE", "-c", "tagmind.ctl"});
    EXPECT_EQ(r.exit_code, 3) << c.areasfile << "\n" << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.areasfile << "\n" << r.output;
  }
}

// Without `statedir` and `lockfile` the state files lie beside the first
// areas file: its line names the directory, once.
TEST_F(CheckAsUser, TheStateFilesDirectoryIsTheFirstAreasFilesByDefault) {
  lock();
  auto r = check(
      "address 1:100/5\r\nnetmail netmail\r\nareasfile locked/areas.bbs\r\nareasfile areas.bbs\r\n"
      "password 1:100/7 secret\r\n");
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("tagmind.ctl:3: error: the directory 'locked' of the areas file 'locked/areas.bbs' is not "
                          "writable (Permission denied), so the file cannot be replaced"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(r.output.ends_with("1 error, 0 warnings.\n")) << r.output;
  // With statedir the lock goes there, and only the areas file's line remains.
  r = check(
      "address 1:100/5\r\nnetmail netmail\r\nareasfile areas.bbs\r\nstatedir locked\r\n"
      "password 1:100/7 secret\r\n");
  EXPECT_NE(r.output.find("tagmind.ctl:4: error: state directory 'locked' is not writable"), std::string::npos)
      << r.output;
  EXPECT_TRUE(r.output.ends_with("1 error, 0 warnings.\n")) << r.output;
}

// The state files as a run opens them: a lock file left by root is not
// the user's to lock, and a symbolic link planted as any state file stops a
// run. CHECK says so at the line that puts the file there (here the areas
// file's, line 4), and the run stops as CHECK says.
TEST_F(CheckAsUser, AStateFileARunCannotOpenIsNamedWithItsLine) {
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string report;
    std::string run_text;
  } cases[] = {
      {"root's lock file",
       [&] {
         write_file(dir / "sys/tagmind.lck", "");
         ASSERT_EQ(::chown((dir / "sys/tagmind.lck").c_str(), 0, 0), 0);
         ::chmod((dir / "sys/tagmind.lck").c_str(), 0644);
       },
       "tagmind.ctl:4: error: lock file 'tagmind.lck' is not writable (Permission denied): a run cannot take the run "
       "lock and stops, nothing changed\n",
       "Can't open the lock file 'tagmind.lck' (Permission denied); nothing was changed"},
      {"a dangling link as the MSGID serial",
       [&] { std::filesystem::create_symlink(dir / "elsewhere", dir / "sys/tagmind.msgid"); },
       "tagmind.ctl:4: error: 'tagmind.msgid' is a symbolic link; a run opens Tagmind's own files only as they are "
       "and stops, nothing changed: remove the link\n",
       "'tagmind.msgid' is a symbolic link"},
      {"a link to a file as the journal",
       [&] { std::filesystem::create_symlink(dir / "sys/areas.bbs", dir / "sys/tagmind.jnl"); },
       "tagmind.ctl:4: error: 'tagmind.jnl' is a symbolic link", "'tagmind.jnl' is a symbolic link"},
  };
  for (const auto& c : cases) {
    // Root owns what root plants; the test user meets the lock's mode.
    if (::geteuid() != 0 && std::string(c.what) == "root's lock file") continue;
    c.plant();
    auto r = check(kControl);
    EXPECT_EQ(r.exit_code, 3) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.report), std::string::npos) << c.what << "\n" << r.output;
    r = run({"EC", "-c", "tagmind.ctl"});
    EXPECT_EQ(r.exit_code, 3) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.run_text), std::string::npos) << c.what << "\n" << r.output;
    for (const char* name : {"sys/tagmind.lck", "sys/tagmind.msgid", "sys/tagmind.jnl"})
      std::filesystem::remove(dir / name);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  EXPECT_EQ(test::read_file(dir / "sys/areas.bbs"), kAreas);
}

// A state file that is there but that the user cannot read stops a run
// before it changes anything: the paused links (saving the table without
// them would lose them) and a stopped run's journal (whose commit a new one
// would take the place of, answering its requests twice). CHECK says so
// first.
TEST_F(CheckAsUser, ARunStopsAtAStateFileItCannotRead) {
  if (::geteuid() != 0) return;  // only root can give the files to another user
  write_file(dir / "sys/tagmind.ctl", kControl);
  const struct {
    const char* file;
    const char* request;
    std::string text;
  } cases[] = {
      {"tagmind.paused", "%PAUSE\r",
       "Can't read the paused links 'tagmind.paused' (Permission denied); nothing was changed"},
      {"tagmind.jnl", "ONE\r", "Can't read the journal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string request = dir / "sys/netmail/2.msg";
    write_file(request, test::message_bytes(test::request_header("Joe Node", "secret", {100, 7}, {100, 5}),
                                            std::string(c.request) + std::string(1, '\0')));
    ASSERT_EQ(::chown(request.c_str(), user_, group_), 0);
    const std::string state = dir / (std::string("sys/") + c.file);
    write_file(state, "1:100/9 ONE\n");
    ASSERT_EQ(::chown(state.c_str(), 0, 0), 0);
    ::chmod(state.c_str(), 0600);
    auto r = check(kControl);
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(r.output.find("tagmind.ctl:4: error: '" + std::string(c.file) +
                            "' cannot be read (Permission denied): a run stops, nothing changed\n"),
              std::string::npos)
        << r.output;
    const auto before = snapshot(dir / "sys");
    r = run({"EC", "-c", "tagmind.ctl"});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    auto after = snapshot(dir / "sys");
    after.erase(dir / "sys/tagmind.log");
    after.erase(dir / "sys/tagmind.lck");
    auto expected = before;
    expected.erase(dir / "sys/tagmind.log");
    expected.erase(dir / "sys/tagmind.lck");
    EXPECT_EQ(after, expected);
    std::filesystem::remove(state);
  }
}

// An areas file or a que file with a second name (a hard link) keeps the old
// text under that name after a run, which replaces the file: a warning says
// so and how to set it up instead. A symbolic link is followed by a run and
// draws none.
TEST(Check, AFileARunReplacesWithAnotherHardLinkDrawsAWarning) {
  TempDir dir;
  test::make_dirs(dir / "netmail");
  test::make_dirs(dir / "mirror");
  write_file(dir / "tagmind.ctl", kControl + "forward_que tagmind.que\r\n");
  write_file(dir / "areas.bbs", kAreas);
  write_file(dir / "tagmind.que", ";\r\n");
  std::filesystem::create_hard_link(dir / "areas.bbs", dir / "mirror/areas.bbs");
  std::filesystem::create_hard_link(dir / "tagmind.que", dir / "mirror/tagmind.que");
  auto r = run_tagmind({"CHECK", "-c", "tagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  for (const char* file : {"areas.bbs", "tagmind.que"})
    EXPECT_NE(r.output.find(std::string(file) +
                            ": warning: the file has 2 names (hard links): a run writes the new text as a new file "
                            "under this name, so the other names keep the old text; make the other names symbolic "
                            "links to it (ln -s) instead\n"),
              std::string::npos)
        << r.output;
  EXPECT_TRUE(r.output.ends_with("0 errors, 2 warnings.\n")) << r.output;

  for (const char* file : {"areas.bbs", "tagmind.que"}) {
    std::filesystem::remove(dir / file);
    std::filesystem::create_symlink(std::string("mirror/") + file, dir / file);
  }
  r = run_tagmind({"CHECK", "-c", "tagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

TEST(Check, AByteOrderMarkIsReportedAndTheRestOfTheFileStillChecked) {
  TempDir dir;
  test::make_dirs(dir / "netmail");
  write_file(dir / "tagmind.ctl", "\xEF\xBB\xBF" + kControl + "frobnicate\r\n");
  write_file(dir / "areas.bbs", kAreas);
  auto r = run_tagmind({"CHECK", "-ctagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.output.find("tagmind.ctl:1: error: the file begins with a UTF-8 byte-order mark, which a run takes "
                          "for part of the first keyword: save the file without it\n"
                          "tagmind.ctl:6: error: unknown keyword 'frobnicate'\n"
                          "2 errors, 0 warnings.\n"),
            std::string::npos)
      << r.output;
  // A run stops at the mark, as designed.
  r = run_tagmind({"EC", "-ctagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 3);
}

}  // namespace
}  // namespace tagmind
