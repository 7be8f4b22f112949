/*
 * Feeds small control files to read_control_file and compares the resulting Settings, console text
 * and log text with literal values. The fixture maps drive C: to a temporary directory, and its
 * read() writes a text there, parses it and turns a FatalStop into false. Repeated reads within a
 * test work on the same run, so settings and console output carry over until the test resets them;
 * the table-driven loops therefore assign a fresh Settings and restore the control file name
 * before each case. Log text is fetched by closing the log first. The last two tests call the path
 * and blank helpers directly, without the fixture.
 */
#include "config/control_file.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/ascii.h"
#include "platform/path_text.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

// Takes plain ints so that expected values stay short. The casts are needed because brace
// initialisation refuses to narrow an int variable to 16 bits. The point is not given and keeps
// its default.
NodeAddress addr(int zone, int net, int node) {
  return NodeAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                     static_cast<std::int16_t>(node)};
}

// A control file in a temporary directory that is drive C: of the design
// paths; the log file, when a test names one, lies there too.
class ControlFileTest : public ::testing::Test {
 protected:
  // Runs after the members are constructed, so dir.path() already names a real directory. The
  // drive table travels through the process environment, which is why TearDown has to remove it
  // again.
  void SetUp() override {
    ::setenv("TAGMIND_DRIVES", ("C:" + dir.path()).c_str(), 1);
    // The letter case differs from the "tagmind.ctl" that read() writes, so on a case-sensitive
    // host the file is found only if the drive lookup ignores case. Assigning a new Settings drops
    // this name, and tests that do so must set it again.
    c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
  }
  // GoogleTest calls this before the members are destroyed, so the log is closed while its
  // directory still exists. Removing the variable keeps the next test from seeing a drive that
  // points to a deleted directory.
  void TearDown() override {
    close_log(c.run);
    ::unsetenv("TAGMIND_DRIVES");
  }

  // Writes the control file (with CR LF line ends) and reads it; false when
  // the run was stopped.
  bool read(const std::string& text) {
    // A second call replaces the file but not the run: settings from an earlier read in the same
    // test are still there when the new text is parsed.
    test::write_file(dir / "tagmind.ctl", test::crlf(text));
    try {
      read_control_file(c.run);
    } catch (const FatalStop&) {
      // What was set before the stop stays in the settings, and tests look at it. An exception of
      // another type is not caught here and fails the test.
      return false;
    }
    return true;
  }
  // A working minimum: main address, netmail directory and a password.
  static std::string minimal() { return "address 1:100/5\nnetmail c:\\mail\npassword 100/1 secret\n"; }

  std::string console() const { return c.console.str(); }
  // Closing comes first so that buffered lines are in the file before it is read. Lines written
  // after this call would need the log to be opened again. TearDown closes the log once more, so
  // closing must be harmless when no log is open.
  std::string log_text() {
    close_log(c.run);
    // The log keeps the letter case of its first "logfile" name; any case finds it.
    std::optional<std::string> text = host::read_binary_file("C:\\tagmind.log");
    // A log that could not be read and a log without lines both give "", so an empty result alone
    // does not prove that a log file exists.
    return text.value_or("");
  }
  // The mark is the first character of the text passed to write_log: ":hello" is expected as ": 05
  // Mar 21:07:33 TAGMIND hello" with CR LF. The constant time stamp relies on the fixture's fixed
  // clock.
  static std::string log_line(char mark, const std::string& text) {
    return std::string(1, mark) + " 05 Mar 21:07:33 TAGMIND " + text + "\r\n";
  }

  // No test uses it by name, but log_line's literal time stamp depends on it. As the first member
  // it is constructed before the run and destroyed after it.
  test::FixedClock clock;
  test::TempDir dir;
  test::CapturedRun c;
  // Refers to the settings object inside c, so it must be declared after c. Assigning a new
  // Settings to that object changes its contents, not its place, and the reference stays valid.
  const Settings& s = c.run.settings;
};

// Reads one long file in mixed letter case and checks the values after its last line, so a later
// keyword that disturbed an earlier one would show up here. The longform keyword is left out
// because it overrides shortform and brings a warning.
TEST_F(ControlFileTest, ReadsEveryKeyword) {
  // The echo_list line holds a wildcard, echo*.lst, and is resolved by a directory search, so a
  // matching file must exist before the read.
  test::write_file(dir / "lists/ECHOES.LST", "x");
  ASSERT_TRUE(
      read("; Tagmind control file\n"
           "SysOp Joe Q. Public\n"
           "LogFile C:\\tagmind.log\n"
           "Address 2:250/17.3\n"
           "AKA 2:250/18\n"
           "aka 99:1/2\n"
           "PointNet 31999\n"
           "NetMail c:\\fido\\netmail\\\n"
           "ScanPath c:\\fido\\in.bound\n"
           "AreasFile c:\\fido\\areas.bbs\n"
           "areasfile D:\\OTHER\\Echo.Lst\n"
           "SystemType O\n"
           "NewAreasProcess\n"
           "NewAreasPath d:\\echo\n"
           "NewAreasNodes 250/1 2 3\n"
           "NewAreaNumber x7\n"
           "NewAreasCreate 250/1 2:251/9\n"
           "Alias AreaFix\n"
           "alias averyveryverylongaliasname\n"
           "Password 250/1 S3cr3t 5\n"
           "password 2:251/9 net_dev\n"
           "Protect FIDO.CHAT 9\n"
           "protect local\n"
           "Echo_List c:\\lists\\echo*.lst\n"
           "NoRescan\nNoQuery\nShowFeeds\nSaveProcessedMsgs\nKillSent\nShortForm\nSortNodes\nLogAllChanges\n"
           "AlertNode 250/99\n"
           "NotifyHeader c:\\Notify.Hdr\n"
           "NotifyExclude 250/1 250/2\n"
           "NotifyWithEchoList\n"
           "QuickBbsRescanList c:\\Rescan.Lst\n"
           "RemoteDeletionNotify\n"
           "RemoteDeletion 250/1 Uplink Pw\n"
           "Forward_Que c:\\fido\\tagmind.que\n"
           "Forward_List c:\\lists\\uplink.lst qu 250/1 AreaPw\n"
           "Debug\ndebug\n"
           "NoMsgId\n"
           "HelpFile c:\\fido\\help.txt\n"));
  EXPECT_EQ(s.sysop, "Joe Q. Public");
  // The names of the files Tagmind creates keep their letter case as written.
  EXPECT_EQ(s.logfile, "C:\\tagmind.log");
  // The main address is in slot 0 and the akas follow in the order of their lines. The point of
  // 2:250/17.3 is dropped.
  EXPECT_EQ(s.own_addresses, (std::vector<NodeAddress>{addr(2, 250, 17), addr(2, 250, 18), addr(99, 1, 2)}));
  EXPECT_EQ(s.pointnet, 31999);
  // The netmail directory comes first, then the scanpath entries. Both are capitalised and lose a
  // trailing backslash, while the areasfile names below keep the letter case of the line.
  EXPECT_EQ(s.scan_directories, (std::vector<std::string>{"C:\\Fido\\Netmail", "C:\\Fido\\In.Bound"}));
  ASSERT_EQ(s.areas_files.size(), 2u);
  EXPECT_EQ(s.areas_files[0], "c:\\fido\\areas.bbs");
  EXPECT_EQ(s.areas_files[1], "D:\\OTHER\\Echo.Lst");
  EXPECT_EQ(s.systemtype, SystemType::O);
  EXPECT_TRUE(s.newareasprocess);
  EXPECT_EQ(s.newareaspath, "D:\\Echo\\");
  // Kept as raw text with its line end instead of as parsed addresses, so the short forms "2 3"
  // are still short. The optional separates a missing line from an empty value.
  EXPECT_EQ(s.newareasnodes, std::optional<std::string>("250/1 2 3\n"));
  EXPECT_EQ(s.newareanumber, std::optional<std::string>("X7"));
  EXPECT_EQ(s.newareascreate, (std::vector<NodeAddress>{addr(2, 251, 9), addr(2, 250, 1)}));  // last first
  // The built-in name "tagmind" is first, before the names from the file. Names are lowered and
  // cut to 19 characters: "averyveryverylongaliasname" has 26 and ends after "longal".
  EXPECT_EQ(s.aliases, (std::vector<std::string>{"tagmind", "areafix", "averyveryverylongal"}));
  ASSERT_EQ(s.passwords.size(), 2u);
  EXPECT_EQ(s.passwords[0].address, addr(2, 250, 1));
  EXPECT_EQ(s.passwords[0].password, "s3cr3t");
  EXPECT_EQ(s.passwords[0].checksum, 0x3da9);
  // The level is the optional third field; the second password line leaves it out and gets 0.
  EXPECT_EQ(s.passwords[0].access_level, 5);
  EXPECT_EQ(s.passwords[1].address, addr(2, 251, 9));
  EXPECT_EQ(s.passwords[1].password, "net_dev");
  EXPECT_EQ(s.passwords[1].checksum, 0xf271);
  EXPECT_EQ(s.passwords[1].access_level, 0);
  ASSERT_EQ(s.protects.size(), 2u);
  EXPECT_EQ(s.protects[0].tag, "fido.chat");
  EXPECT_EQ(s.protects[0].checksum, 0x3998);
  EXPECT_EQ(s.protects[0].level, 9);
  EXPECT_EQ(s.protects[1].tag, "local");
  EXPECT_EQ(s.protects[1].level, 0);
  // The wildcard has been replaced by the file found, ECHOES.LST, whose name is lowered and then
  // capitalised like a path.
  EXPECT_EQ(s.echo_list, "C:\\Lists\\Echoes.Lst");
  EXPECT_TRUE(s.norescan && s.noquery && s.showfeeds && s.saveprocessedmsgs && s.shortform && s.sortnodes &&
              s.logallchanges && s.notifywithecholist && s.remotedeletionnotify);
  EXPECT_FALSE(s.longform);
  // Not a plain flag: the line stores the attribute bit itself, the value that the switch test
  // below calls kAttrKillSent.
  EXPECT_EQ(s.killsent, 0x0080);
  EXPECT_EQ(s.alertnode, addr(2, 250, 99));
  // This name is lowered, whereas quickbbsrescanlist below keeps its capital R. The two keywords
  // treat letter case differently.
  EXPECT_EQ(s.notifyheader, "c:\\notify.hdr");
  EXPECT_EQ(s.notifyexclude, (std::vector<NodeAddress>{addr(2, 250, 2), addr(2, 250, 1)}));
  EXPECT_EQ(s.quickbbsrescanlist, "c:\\Rescan.Lst");
  ASSERT_EQ(s.remote_deletions.size(), 1u);
  EXPECT_EQ(s.remote_deletions[0].address, addr(2, 250, 1));
  EXPECT_EQ(s.remote_deletions[0].name, "uplink");
  EXPECT_EQ(s.remote_deletions[0].password, "pw");
  EXPECT_EQ(s.forward_que, "c:\\fido\\tagmind.que");
  ASSERT_EQ(s.forward_lists.size(), 1u);
  EXPECT_EQ(s.forward_lists[0].file_name, "c:\\lists\\uplink.lst");
  EXPECT_EQ(s.forward_lists[0].type, SystemType::Q);
  EXPECT_EQ(s.forward_lists[0].uplink, addr(2, 250, 1));
  EXPECT_EQ(s.forward_lists[0].password, "areapw");
  // A count of the debug lines rather than a flag: two lines give 2.
  EXPECT_EQ(s.debug, 2);
  EXPECT_TRUE(s.nomsgid);
  EXPECT_EQ(s.helpfile, "c:\\fido\\help.txt");
  EXPECT_EQ(console(), "");
  EXPECT_EQ(log_text(), "");  // nothing to report
}

TEST_F(ControlFileTest, MissingControlFileStopsTheRun) {
  // The file is never created. The test calls read_control_file directly because read() would
  // write a file first and would also swallow the FatalStop that is expected here.
  c.run.settings.control_file_name = "C:\\Nowhere.Ctl";
  EXPECT_THROW(read_control_file(c.run), FatalStop);
  EXPECT_EQ(console(), "Can't find the control file 'C:\\Nowhere.Ctl' (No such file or directory).\n");
}

TEST_F(ControlFileTest, UnknownKeywordStopsAfterTheLinesBeforeIt) {
  EXPECT_FALSE(read("logfile c:\\tagmind.log\naddress 1:100/5\n\n; note\nnetmale c:\\mail\nnetmail c:\\mail\n"));
  EXPECT_EQ(s.main_address(), addr(1, 100, 5));
  EXPECT_TRUE(s.scan_directories.empty());
  EXPECT_EQ(console(), "Unknown control file command in line 5 of 'C:\\Tagmind.Ctl'\n");
  // The same message goes to both outputs, but only the log has the mark and the time stamp. It
  // can reach the log because the logfile line came earlier in the file.
  EXPECT_EQ(log_text(), log_line('!', "Unknown control file command in line 5 of 'C:\\Tagmind.Ctl'"));
}

// Covers the two ways to lack a zone: an `address` line must spell its zone out even when a main
// zone is known, and other keywords may use the short form only once the main zone is above 0.
// Text that is no address at all ends in the same stop.
TEST_F(ControlFileTest, MissingZonesStopTheRunWithTheLineAsRead) {
  struct Case {
    const char* text;
    int line;
    // It includes the line end only if that survived: a comment takes the line end with it but
    // leaves the blank before it, so "   AKA 100/7 ; comment" is held as "aka 100/7 ". The fixed
    // message then continues on the same console line.
    const char* held;  // the line as held: lower case, comment removed
  };
  const Case cases[] = {
      {"address 100/5\n", 1, "address 100/5\n"},
      {"address 1:100/5\naddress 100/5\n", 2, "address 100/5\n"},  // even after a zone was given
      {"; aka first\n\n   AKA 100/7 ; comment\naddress 1:100/5\n", 3, "aka 100/7 "},
      {"address 1:100/5\nAkaFoo 1:2/3\n", 2, "akafoo 1:2/3\n"},  // taken as `aka`: no address in "foo ..."
      {"password 100/1 secret\naddress 1:100/5\n", 1, "password 100/1 secret\n"},
      {"address 1:100/5\nforward_list up.lst c up pw\n", 2, "forward_list up.lst c up pw\n"},
      {"address 1:100/5\nalertnode", 2, "alertnode"},
  };
  for (const Case& k : cases) {
    // Without this reset the main zone of an earlier case would remain, and "password 100/1
    // secret" before `address` would be accepted as a short form.
    c.run.settings = Settings{};
    c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
    c.console.str("");
    EXPECT_FALSE(read(k.text)) << k.text;
    // The first part passes through write_log, whose '!' mark does not appear on the console. The
    // rest, from ">>>" on, is written straight to the console by report_zone_error.
    EXPECT_EQ(console(), format("invalid or missing zone on control file line %d\n", k.line) + ">>>" + k.held +
                             "This version supports zones. A zone number must appear on the 'address'\n"
                             "definition and as part of any net/node on any line that precedes 'address'.\n")
        << k.text;
  }
}

TEST_F(ControlFileTest, AddressesAndAkas) {
  // An aka before `address` takes slot 1; a later `address` replaces slot 0;
  // short forms take the main zone; a point is dropped.
  ASSERT_TRUE(read("aka 1:1/1\naddress 1:100/5\naddress 2:100/5.2\naka 100/7\nnetmail c:\\mail\n"));
  // The aka 100/7 gets zone 2, not 1, because the second address line has already replaced the
  // main address when the aka is read. The short form depends on line order.
  EXPECT_EQ(s.own_addresses, (std::vector<NodeAddress>{addr(2, 100, 5), addr(1, 1, 1), addr(2, 100, 7)}));
}

TEST_F(ControlFileTest, EveryAkaIsKept) {
  std::string text = minimal() + "logfile c:\\tagmind.log\n";
  for (int i = 1; i <= 40; ++i) text += "aka 1:100/" + std::to_string(i) + "\n";
  ASSERT_TRUE(read(text));
  // The main address plus 40 akas. The fifth aka, 1:100/5, equals the main address and is still
  // counted, so duplicates are not removed.
  ASSERT_EQ(s.own_addresses.size(), 41u);
  EXPECT_EQ(s.own_addresses[40], addr(1, 100, 40));
  EXPECT_EQ(console(), "");
  EXPECT_EQ(log_text(), "");
}

TEST_F(ControlFileTest, CommentsBlanksAndLetterCase) {
  // Both ';' and '%' start a comment, at the start of a line or within it, and no blank is needed
  // before them: "PassWord;comment" gives the password "password".
  ASSERT_TRUE(read("% comment\n"
                   "   ; indented comment\n"
                   "\t\n"
                   "\n"
                   "  SYSOP   Mary O'Brien   ; the comment leaves the blanks before it\n"
                   "  ADDRESS 1:100/5 % main\n"
                   "NETMAIL C:\\MAIL ; the netmail\n"
                   "password 100/1 PassWord;comment\n"));
  // The three blanks before the comment belong to the name, since cutting the comment does not
  // trim. The netmail path below, also followed by a blank and a comment, ends at its last letter.
  EXPECT_EQ(s.sysop, "Mary O'Brien   ");
  EXPECT_EQ(s.main_address(), addr(1, 100, 5));
  EXPECT_EQ(s.netmail(), "C:\\Mail");
  EXPECT_EQ(s.passwords.at(0).password, "password");
  EXPECT_EQ(s.passwords.at(0).access_level, 0);
}

TEST_F(ControlFileTest, SysopNameKeepsItsCaseAndLosesOnlyItsLineEnd) {
  // The three reads share one Settings on purpose: the last one shows that a line without a name
  // leaves the previous name in place. A tab separates the keyword from its value as well as a
  // blank does.
  ASSERT_TRUE(read(minimal() + "sysop\tJohn SMITH\n"));
  EXPECT_EQ(s.sysop, "John SMITH");
  ASSERT_TRUE(read(minimal() + "SysOp Jane Doe"));  // last line without line end
  EXPECT_EQ(s.sysop, "Jane Doe");
  ASSERT_TRUE(read(minimal() + "sysop  ; no name\n"));
  EXPECT_EQ(s.sysop, "Jane Doe");
  EXPECT_EQ(console(), "Warning: Missing or invalid value for 'sysop' in line 4 of 'C:\\Tagmind.Ctl', line ignored.\n");
}

TEST_F(ControlFileTest, PathsLoseTheirTrailingBackslash) {
  ASSERT_TRUE(read("address 1:100/5\nnetmail c:\\mail\\\nscanpath c:\\in\\\nnewareaspath d:\\echo\\\n"));
  EXPECT_EQ(s.scan_directories, (std::vector<std::string>{"C:\\Mail", "C:\\In"}));
  // The new areas path ends in exactly one backslash whether or not the line had one, while scan
  // directories are held without it. Code that joins file names has to know which kind it was
  // given.
  EXPECT_EQ(s.newareaspath, "D:\\Echo\\");
  ASSERT_TRUE(read("address 1:100/5\nnetmail c:\\mail\nnewareaspath d:\\echo\n"));
  EXPECT_EQ(s.netmail(), "C:\\Mail");
  EXPECT_EQ(s.newareaspath, "D:\\Echo\\");
}

TEST_F(ControlFileTest, PasswordFormats) {
  ASSERT_TRUE(read("address 1:100/5\nnetmail c:\\mail\nlogfile c:\\tagmind.log\n"
                   "password 100/1\n"
                   "password 100/2 secret\n"
                   "password 100/3 secret -2\n"
                   "password 100/4 secret high\n"));
  ASSERT_EQ(s.passwords.size(), 3u);
  EXPECT_EQ(s.passwords[0].address, addr(1, 100, 2));
  EXPECT_EQ(s.passwords[0].checksum, 0x9646);
  EXPECT_EQ(s.passwords[0].access_level, 0);
  // Negative levels are accepted. The word "high" in the next entry is not a number and gives 0
  // without a warning.
  EXPECT_EQ(s.passwords[1].access_level, -2);
  EXPECT_EQ(s.passwords[2].access_level, 0);
  EXPECT_EQ(log_text(), log_line('!', "Warning: Bad password format in line #4 of 'C:\\Tagmind.Ctl'."));
}

// Here each bare line inverts the present value instead of setting it. With -e given, one line
// turns the setting off and a second one turns it on again.
TEST_F(ControlFileTest, NewAreasProcessFlipsWhatTheCommandLineSet) {
  for (bool option_e : {false, true}) {
    for (int lines = 0; lines <= 2; ++lines) {
      c.run.settings = Settings{};
      c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
      c.run.settings.newareasprocess = option_e;
      std::string text = minimal();
      for (int i = 0; i < lines; ++i) text += "newareasprocess\n";
      ASSERT_TRUE(read(text));
      // The inequality acts as an exclusive or. With option_e true and one line it is true !=
      // true, so false is expected; with two lines it is true != false, so true.
      EXPECT_EQ(s.newareasprocess, option_e != (lines % 2 == 1)) << "-e " << option_e << ", lines " << lines;
    }
  }
}

// Each row runs for four keywords that store their state differently: a flag, an attribute bit, a
// flag that flips and a counter. The table states the on or off result they share for a single
// line.
TEST_F(ControlFileTest, SwitchWordsSayOnOrOff) {
  struct Case {
    const char* line;  // after the keyword; nullptr: no line
    bool option;       // -e, -k and -d before the control file
    bool on;
  };
  const Case cases[] = {
      {nullptr, false, false},
      {"", false, true},
      {" yes", false, true},
      {" On", false, true},
      {" TRUE", false, true},
      {" 1 ; a comment", false, true},
      {" no", false, false},
      {" OFF", false, false},
      {" false", false, false},
      {" 0", false, false},
      {" maybe", false, true},  // read as the keyword alone; CHECK warns
      // The option that sets the same stays: a line that says off sets nothing.
      {" no", true, true},
  };
  for (const std::string keyword : {"showfeeds", "killsent", "newareasprocess", "debug"}) {
    for (const Case& k : cases) {
      // The row with the option set has a meaning only for keywords that a command line option can
      // set.
      if (k.option && keyword == "showfeeds") continue;  // no option sets it
      c.run.settings = Settings{};
      c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
      if (k.option) {
        c.run.settings.newareasprocess = true;
        c.run.settings.killsent = kAttrKillSent;
        c.run.settings.debug = 1;
      }
      ASSERT_TRUE(read(minimal() + (k.line ? keyword + k.line + "\n" : "")));
      // Reduces the four kinds of storage to one bool. For killsent the whole value is compared
      // with the attribute, so an extra bit would fail the test.
      const bool on = keyword == "showfeeds"         ? s.showfeeds
                      : keyword == "killsent"        ? s.killsent == kAttrKillSent
                      : keyword == "newareasprocess" ? s.newareasprocess
                                                     : s.debug > 0;
      EXPECT_EQ(on, k.on) << keyword << (k.line ? k.line : " (no line)") << (k.option ? " with the option" : "");
    }
  }
  // The last line of an ordinary switch decides.
  ASSERT_TRUE(read(minimal() + "sortnodes\nsortnodes off\nnomsgid 0\nnomsgid\n"));
  // For these switches lines do not add up as they do for debug, nor flip as for newareasprocess:
  // "sortnodes" followed by "sortnodes off" ends off, and "nomsgid 0" followed by "nomsgid" ends
  // on.
  EXPECT_FALSE(s.sortnodes);
  EXPECT_TRUE(s.nomsgid);
}

TEST_F(ControlFileTest, StateFilesLieInTheStateDirectory) {
  // The order of preference is statedir, then the directory of the lockfile, then that of the
  // first areas file; a second areas file has no say. The directory keeps its letter case and its
  // kind of slash, and a separator already at its end is not doubled.
  const struct {
    const char* lines;
    const char* journal;
  } cases[] = {
      {"", "tagmind.jnl"},  // beside the default areas file Areas.Bbs
      {"areasfile /srv/fido/areas.bbs\nareasfile other.bbs\n", "/srv/fido/tagmind.jnl"},
      {"areasfile c:\\fido\\areas.bbs\n", "c:\\fido\\tagmind.jnl"},
      {"areasfile /srv/fido/areas.bbs\nlockfile /run/ftn/tagmind.lck\n", "/run/ftn/tagmind.jnl"},
      {"areasfile /srv/fido/areas.bbs\nlockfile /run/ftn/tagmind.lck\nStateDir /var/lib/Tagmind\n",
       "/var/lib/Tagmind/tagmind.jnl"},
      {"statedir /var/lib/tagmind/\n", "/var/lib/tagmind/tagmind.jnl"},
      {"statedir c:\\fido\\state\\\n", "c:\\fido\\state\\tagmind.jnl"},
  };
  for (const auto& k : cases) {
    c.run.settings = Settings{};
    c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
    ASSERT_TRUE(read(minimal() + k.lines));
    EXPECT_EQ(state_file(s, "tagmind.jnl"), k.journal) << k.lines;
  }
}

// The new area number has a default that depends on the system type: "P" for Q, "99" for O, and
// none for C and QM. A newareanumber line replaces it, using the first word in upper case, so "a1
// b2" gives "A1".
TEST_F(ControlFileTest, SystemTypesAndTheNewAreaNumber) {
  struct Case {
    const char* lines;
    SystemType type;
    std::optional<std::string> number;
  };
  // An unknown or missing type leaves the earlier one standing. "qm" is told apart from other
  // words in q, so "quick" is Q.
  const Case cases[] = {
      {"", SystemType::C, std::nullopt},
      {"systemtype qm\n", SystemType::QM, std::nullopt},
      {"systemtype quick\n", SystemType::Q, "P"},
      {"systemtype  Opus\n", SystemType::O, "99"},
      {"systemtype o\nsystemtype x\n", SystemType::O, "99"},  // x changes nothing
      {"systemtype q\nsystemtype\n", SystemType::Q, "P"},
      {"systemtype q\nnewareanumber a1 b2\n", SystemType::Q, "A1"},
      {"systemtype c\nnewareanumber 12\n", SystemType::C, "12"},
  };
  for (const Case& k : cases) {
    c.run.settings = Settings{};
    c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
    ASSERT_TRUE(read(minimal() + k.lines));
    EXPECT_EQ(s.systemtype, k.type) << k.lines;
    EXPECT_EQ(s.newareanumber, k.number) << k.lines;
  }
}

TEST_F(ControlFileTest, ForwardListTypes) {
  ASSERT_TRUE(read(minimal() + "logfile c:\\tagmind.log\n"
                   "forward_list a.lst text 1:100/1 pa\n"
                   "forward_list b.lst c 2:200/2 pb\n"
                   "forward_list c.lst opus 100/3 pc\n"
                   "forward_list d.lst qu 100/4 pd\n"
                   "forward_list e.lst q 100/5 pe\n"
                   "forward_list f.lst qm 100/6 pf\n"
                   "forward_list g.lst x 100/7 pg\n"
                   "forward_list h.lst c 100/8\n"));
  // One entry fewer than there are lines, because h.lst has no password and is dropped. Note the q
  // words: "qu" gives Q but a bare "q" gives QM, unlike the systemtype keyword, where "q" means Q.
  // An unknown type falls back to Text and the entry is kept.
  const std::vector<SystemType> types = {SystemType::Text, SystemType::C,  SystemType::O,   SystemType::Q,
                                         SystemType::QM,   SystemType::QM, SystemType::Text};
  ASSERT_EQ(s.forward_lists.size(), types.size());
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(s.forward_lists[i].type, types[i]) << i;
  EXPECT_EQ(s.forward_lists[1].uplink, addr(2, 200, 2));
  EXPECT_EQ(s.forward_lists[2].uplink, addr(1, 100, 3));
  EXPECT_EQ(s.forward_lists[6].file_name, "g.lst");
  EXPECT_EQ(s.forward_lists[6].password, "pg");
  EXPECT_EQ(log_text(), log_line('!', "Warning: Invalid system type in line 11, defauting to 'Text'") +
                            log_line('!', "Warning: Invalid format in line 12"));
}

// The optional fields after the password name the uplink's robot (as
// written, letter case kept) and whether it wants "+TAG".
TEST_F(ControlFileTest, ForwardListRobotFields) {
  ASSERT_TRUE(read(minimal() +
                   "logfile c:\\tagmind.log\n"
                   "forward_list a.lst text 1:100/1 pa\n"
                   "forward_list b.lst text 1:100/2 pb Robot AreaFix PLUS\n"
                   "forward_list c.lst text 1:100/3 pc plus\n"
                   "forward_list d.lst text 1:100/4 pd robot\n"
                   "forward_list e.lst text 1:100/5 pe robot " +
                   std::string(36, 'R') +
                   "\n"
                   "forward_list f.lst text 1:100/6 pf anything robot Fix\n"));
  // A "robot" without a name and a name of 36 characters both leave the default "Tagmind". An
  // unknown word is skipped on its own and reading goes on, so "anything robot Fix" still gives
  // "Fix". "plus" is accepted in either letter case and without a robot.
  const struct {
    const char* robot;
    bool plus;
  } expected[] = {{"Tagmind", false}, {"AreaFix", true},  {"Tagmind", true},
                  {"Tagmind", false}, {"Tagmind", false}, {"Fix", false}};
  // A bad optional field costs a warning, not the entry: the six lines give six uplinks.
  ASSERT_EQ(s.forward_lists.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(s.forward_lists[i].robot, expected[i].robot) << i;
    EXPECT_EQ(s.forward_lists[i].plus, expected[i].plus) << i;
  }
  EXPECT_EQ(s.forward_lists[1].password, "pb");
  EXPECT_EQ(log_text(), log_line('!', "Warning: Invalid forward list field 'robot' in line 8, ignored") +
                            log_line('!', "Warning: Robot name too long in line 9, ignored") +
                            log_line('!', "Warning: Invalid forward list field 'anything' in line 10, ignored"));
}

TEST_F(ControlFileTest, RemoteDeletionEntries) {
  ASSERT_TRUE(read(minimal() + "logfile c:\\tagmind.log\n"
                   "remotedeletion 100/1 Name\n"
                   "RemoteDeletion 2:200/1 Name PassWord extra\n"));
  // The line without a password is reported and dropped. On the other one the surplus word is
  // ignored without a message, and name and password are lowered.
  ASSERT_EQ(s.remote_deletions.size(), 1u);
  EXPECT_EQ(s.remote_deletions[0].address, addr(2, 200, 1));
  EXPECT_EQ(s.remote_deletions[0].name, "name");
  EXPECT_EQ(s.remote_deletions[0].password, "password");
  // The two keywords share a beginning, so this guards against a remotedeletion line being taken
  // for remotedeletionnotify.
  EXPECT_FALSE(s.remotedeletionnotify);
  EXPECT_EQ(log_text(), log_line('!', "Warning: Bad format in line #5 of 'C:\\Tagmind.Ctl'"));
}

TEST_F(ControlFileTest, NodeListKeywordsKeepEveryAddress) {
  // One line of 300 addresses, and a keyword given on two lines: every
  // address is kept, each line's last first, without a warning.
  std::string nodes;
  // Runs from 2:101/1 to 2:400/300. As each line is stored last first, the front of the table is
  // the address made for i = 300.
  for (int i = 1; i <= 300; ++i) nodes += " 2:" + std::to_string(100 + i) + "/" + std::to_string(i);
  std::string more;
  for (int i = 1; i <= 200; ++i) more += " " + std::to_string(i);
  ASSERT_TRUE(read(minimal() + "logfile c:\\tagmind.log\nnewareascreate" + nodes + "\nnotifyexclude 7 8\nnotifyexclude" +
                   more + "\n"));
  ASSERT_EQ(s.newareascreate.size(), 300u);
  EXPECT_EQ(s.newareascreate.front(), addr(2, 400, 300));
  EXPECT_EQ(s.newareascreate.back(), addr(2, 101, 1));
  // Two addresses from the first line and 200 from the second. The order is reversed within a line
  // but the lines stay in sequence: 8, 7, then 200 down to 1. Bare numbers take the main zone and
  // net, and the repeated 7 and 8 are kept.
  ASSERT_EQ(s.notifyexclude.size(), 202u);
  EXPECT_EQ(s.notifyexclude[0], addr(1, 100, 8));
  EXPECT_EQ(s.notifyexclude[2], addr(1, 100, 200));
  EXPECT_EQ(s.notifyexclude.back(), addr(1, 100, 1));
  EXPECT_EQ(log_text(), "");
}

// A hub's tables grow with it: none of them has a capacity.
TEST_F(ControlFileTest, TablesHaveNoCapacity) {
  // The members are plain function pointers, so the lambdas in the table must not capture. The
  // first builds line i, counted from 1, and the second reads the size of the table under test.
  struct Case {
    std::string (*line)(int i);
    int lines;
    std::size_t (*held)(const Settings&);
    std::size_t expected;
  };
  // An expected size above the line count includes what is there already: the netmail directory
  // (20 + 1), the built-in alias (30 + 1) and the password of the base text (2999 + 1). The
  // default areas file does not count, since a named one takes its place. Passwords start at node
  // 2 so as not to repeat 1:1/1.
  const Case cases[] = {
      {[](int i) { return "scanpath c:\\in" + std::to_string(i) + "\n"; }, 20,
       [](const Settings& st) { return st.scan_directories.size(); }, 21},
      {[](int i) { return "areasfile a" + std::to_string(i) + ".bbs\n"; }, 30,
       [](const Settings& st) { return st.areas_files.size(); }, 30},
      {[](int i) { return "alias name" + std::to_string(i) + "\n"; }, 30,
       [](const Settings& st) { return st.aliases.size(); }, 31},
      {[](int i) { return "password 1:1/" + std::to_string(i + 1) + " pw\n"; }, 2999,
       [](const Settings& st) { return st.passwords.size(); }, 3000},
      {[](int i) { return "protect tag" + std::to_string(i) + "\n"; }, 1000,
       [](const Settings& st) { return st.protects.size(); }, 1000},
      {[](int i) { return "remotedeletion 1:1/" + std::to_string(i) + " n p\n"; }, 30,
       [](const Settings& st) { return st.remote_deletions.size(); }, 30},
      {[](int i) { return "forward_list f" + std::to_string(i) + " c 1:1/1 p\n"; }, 30,
       [](const Settings& st) { return st.forward_lists.size(); }, 30},
  };
  for (const Case& k : cases) {
    c.run.settings = Settings{};
    c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
    c.console.str("");
    std::string text = "address 1:100/5\nnetmail c:\\mail\npassword 1:1/1 pw\n";
    for (int i = 1; i <= k.lines; ++i) text += k.line(i);
    ASSERT_TRUE(read(text));
    EXPECT_EQ(k.held(s), k.expected) << k.line(1);
    EXPECT_EQ(console(), "") << k.line(1);
  }
}

TEST_F(ControlFileTest, AreasFiles) {
  ASSERT_TRUE(read(minimal()));
  ASSERT_EQ(s.areas_files.size(), 1u);
  // The default name comes in only when neither the file nor the command line gives an areas file.
  EXPECT_EQ(s.areas_files[0], "Areas.Bbs");

  // With -a the areasfile lines are ignored without a message.
  c.run.settings = Settings{};
  c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
  c.run.settings.areas_files.push_back("C:\\Cmd.Bbs");
  // The name and the flag are set together, as a stand for the -a option; it is this state that
  // makes the reader pass over areasfile lines.
  c.run.settings.areas_files_from_command_line = true;
  ASSERT_TRUE(read(minimal() + "areasfile c:\\fido\\areas.bbs\n"));
  ASSERT_EQ(s.areas_files.size(), 1u);
  EXPECT_EQ(s.areas_files[0], "C:\\Cmd.Bbs");
  EXPECT_EQ(console(), "");

  // crashmail_prefs names the one area database, whatever areasfile, -a
  // and systemtype say; the name keeps its letter case.
  for (bool from_command_line : {false, true}) {
    c.run.settings = Settings{};
    c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
    if (from_command_line) c.run.settings.areas_files.push_back("C:\\Cmd.Bbs");
    c.run.settings.areas_files_from_command_line = from_command_line;
    ASSERT_TRUE(read(minimal() + "areasfile c:\\fido\\areas.bbs\nCrashmail_Prefs /etc/Crashmail.prefs\nsystemtype q\n"));
    EXPECT_EQ(s.crashmail_prefs, "/etc/Crashmail.prefs");
    EXPECT_EQ(s.areas_files, std::vector<std::string>{"/etc/Crashmail.prefs"});
    // The type is C although "systemtype q" comes after the Crashmail_Prefs line, so the order of
    // the lines does not matter.
    EXPECT_EQ(s.systemtype, SystemType::C);
  }
}

// These checks concern the file as a whole. A missing main address or netmail directory stops the
// run; missing passwords and a longform/shortform clash only warn. Each stopped case expects a
// single message: "address 1:100/5" alone reports the scan path and does not get as far as the
// password warning.
TEST_F(ControlFileTest, FinalChecks) {
  struct Case {
    const char* text;
    bool ok;
    const char* console;
  };
  // An aka does not stand in for the main address, and a scanpath does not stand in for the
  // netmail directory, though each goes into the same table as the entry that is missing.
  const Case cases[] = {
      {"netmail c:\\mail\n", false, "Error: No matrix address\n"},
      {"aka 1:100/7\nnetmail c:\\mail\n", false, "Error: No matrix address\n"},  // no main address either
      {"address 1:100/5\n", false, "Error: No scan path specified\n"},
      {"address 1:100/5\nscanpath c:\\in\n", false, "Error: No scan path specified\n"},  // no netmail directory
      {"address 1:100/5\nnetmail c:\\mail\n", true, "Warning: No user passwords specifed\n"},
      {"address 1:100/5\nnetmail c:\\mail\npassword 100/1 x\nshortform\nlongform\n", true,
       "Warning: Longform overrides shortform\n"},
      {"address 1:100/5\nnetmail\nnetmail c:\\mail\npassword 100/1 x\n", true,
       "Warning: Missing or invalid value for 'netmail' in line 2 of 'C:\\Tagmind.Ctl', line ignored.\n"},
  };
  for (const Case& k : cases) {
    c.run.settings = Settings{};
    c.run.settings.control_file_name = "C:\\Tagmind.Ctl";
    c.console.str("");
    EXPECT_EQ(read(k.text), k.ok) << k.text;
    EXPECT_EQ(console(), k.console) << k.text;
  }
}

// Trailing blanks count as no value, and so does a word where pointnet expects a number. The run
// goes on and each setting keeps its default.
TEST_F(ControlFileTest, KeywordsWithoutTheirValueAreReportedAndIgnored) {
  ASSERT_TRUE(read(minimal() +
                   "scanpath\nareasfile \nnewareaspath\nnewareasnodes   \nnewareanumber\nlogfile\nalias\n"
                   "protect\necho_list\nnotifyheader\nquickbbsrescanlist\nforward_que\npointnet x\n"
                   "newareascreate\nnotifyexclude\n"));
  EXPECT_EQ(s.scan_directories.size(), 1u);
  EXPECT_EQ(s.areas_files.size(), 1u);  // only the default
  EXPECT_EQ(s.newareaspath, "");
  EXPECT_FALSE(s.newareasnodes.has_value());
  EXPECT_FALSE(s.newareanumber.has_value());
  EXPECT_FALSE(c.run.log.is_open());
  EXPECT_EQ(s.aliases.size(), 1u);
  EXPECT_TRUE(s.protects.empty());
  EXPECT_EQ(s.echo_list, "");
  EXPECT_EQ(s.pointnet, 0);
  std::string expected;
  // Must list the keywords in the order of the text above, because the loop below pairs them with
  // rising line numbers.
  const char* keywords[] = {"scanpath",     "areasfile",          "newareaspath", "newareasnodes", "newareanumber",
                            "logfile",      "alias",              "protect",      "echo_list",     "notifyheader",
                            "quickbbsrescanlist", "forward_que",  "pointnet",     "newareascreate", "notifyexclude"};
  // The first line after the three from minimal().
  int line = 4;
  for (const char* k : keywords)
    expected += format("Warning: Missing or invalid value for '%s' in line %d of 'C:\\Tagmind.Ctl', line ignored.\n",
                       k, line++);
  EXPECT_EQ(console(), expected);
}

TEST_F(ControlFileTest, LogFileIsAppendedWithCrLfLines) {
  // The name differs in letter case from the one in the logfile line, so the existing file must be
  // found and extended rather than a second one created beside it.
  test::write_file(dir / "Tagmind.Log", "earlier\r\n");
  ASSERT_TRUE(read("address 1:100/5\nnetmail c:\\mail\nlogfile c:\\TAGMIND.LOG\n"));
  EXPECT_TRUE(c.run.log.is_open());
  write_log(c.run, ":hello");
  // The password warning comes from the checks at the end of the read, so it stands before the
  // line written by the test.
  EXPECT_EQ(log_text(), "earlier\r\n" + log_line('!', "Warning: No user passwords specifed") +
                            log_line(':', "hello"));
}

TEST_F(ControlFileTest, LogFileThatCannotBeOpenedLeavesTheRunWithoutLog) {
  ASSERT_TRUE(read(minimal() + "logfile c:\\no\\such\\dir\\tagmind.log\n"));
  // A log that cannot be opened is reported on the console but does not stop the run. The name is
  // cleared too, so the settings do not point to a log that is not in use.
  EXPECT_FALSE(c.run.log.is_open());
  EXPECT_EQ(s.logfile, "");
  EXPECT_EQ(console(), "Unable to open log file 'C:\\No\\Such\\Dir\\Tagmind.Log' (No such file or directory).\n");
}

TEST_F(ControlFileTest, EchoListIsResolvedThroughTheDirectorySearch) {
  test::write_file(dir / "Echo.Txt", "x");
  c.console.str("");
  ASSERT_TRUE(read(minimal() + "echo_list c:ech?.t*\n"));  // a drive without a backslash
  EXPECT_EQ(s.echo_list, "C:echo.Txt");  // only letters after "." and "\\" are raised
  ASSERT_TRUE(read(minimal() + "echo_list " + dir.path() + "/*.TXT\n"));  // a host path
  // The temporary directory differs from run to run, so only the last nine characters,
  // "/echo.Txt", are compared. The host path's slash does not raise the letter after it; the dot
  // does.
  EXPECT_EQ(s.echo_list.substr(s.echo_list.size() - 9), "/echo.Txt");
  ASSERT_TRUE(read(minimal() + "echo_list c:\\nothere\\*.txt\n"));  // no match: the setting stays
  EXPECT_EQ(s.echo_list.substr(s.echo_list.size() - 9), "/echo.Txt");
  // One message in total, so the two successful reads before it printed nothing. The pattern is
  // shown as written, not capitalised.
  EXPECT_EQ(console(), "Can't find a match for the 'Echo_list' file 'c:\\nothere\\*.txt'.\n");
}

// The whole text is lowered, then the first character and those after '.' or a backslash are
// raised. A forward slash does not raise the next letter: "/srv/Fido/x.msg" becomes
// "/srv/fido/x.Msg".
TEST(ControlFileHelpers, CapitalisePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"c:\\fido\\areas.bbs", "C:\\Fido\\Areas.Bbs"},
      {"C:\\FIDO\\AREAS.BBS", "C:\\Fido\\Areas.Bbs"},
      {"tagmind.ctl", "Tagmind.Ctl"},
      {"a..b\\\\c", "A..b\\\\c"},  // the character after a separator is not a separator itself
      {"\\fido", "\\Fido"},
      {"d:\\echo\\", "D:\\Echo\\"},
      {"/srv/Fido/x.msg", "/srv/fido/x.Msg"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    // The function changes its argument in place, so each literal is first copied into a string.
    std::string text = in;
    capitalise_path(text);
    EXPECT_EQ(text, out) << in;
  }
}

TEST(ControlFileHelpers, StripTrailingBackslashAndSkipBlanks) {
  // Two backslashes at the end, of which one is removed per call. An empty string is accepted and
  // stays empty.
  std::string a = "c:\\mail\\\\";
  strip_trailing_backslash(a);
  EXPECT_EQ(a, "c:\\mail\\");
  std::string b;
  strip_trailing_backslash(b);
  EXPECT_EQ(b, "");
  EXPECT_EQ(skip_blanks(" \t x y"), "x y");
  // Blanks here are spaces and tabs. A newline stops the skipping, which keeps a line end visible
  // to the caller.
  EXPECT_EQ(skip_blanks(" \n x"), "\n x");
  EXPECT_EQ(skip_blanks("  "), "");
}

}  // namespace
}  // namespace tagmind
