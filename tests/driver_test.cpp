// The run driver end to end: usage texts, options, command words, the
// control file name and the exit codes.
#include <cstdio>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::run_tagmind;
using test::TempDir;
using test::write_file;

// Two tests search for this text to tell the extended help from the short usage, which begins with
// different words. The closing newline is part of the search, so anything appended to that line
// makes them fail.
const char* kLongUsageFirstLine = "Usage: tagmind <[EC] [FIND] [ADD] [DELETE] [NOTIFY] [QUERY]> [node] [echo(s)]\n";

// Exit code 3 is what the failing runs in these tests expect. Runs that finish without changing an
// areas file expect 0, and those that rewrite one expect 1.
TEST(Driver, WithoutArgumentsShowsTheShortUsageAndFails) {
  TempDir dir;
  auto r = run_tagmind({}, dir.path());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.output.find("Usage: tagmind <command> [options], or type \"tagmind ?\" for extended help.\n"),
            std::string::npos);
}

// These are bare words without a dash. "Hilfe" shows that only the first letter counts and that
// its case does not matter. Checking both the first line and the closing lines catches a help text
// that is cut short.
TEST(Driver, QuestionMarkAndAnyWordBeginningWithHShowTheLongUsage) {
  TempDir dir;
  for (const char* word : {"?", "h", "help", "Hilfe"}) {
    auto r = run_tagmind({word}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << word;
    EXPECT_NE(r.output.find(kLongUsageFirstLine), std::string::npos) << word;
    EXPECT_NE(r.output.find("       -r ................ Forces area rescan for manual add.\n\n"
                            "Please see the documentation for details.\n"),
              std::string::npos);
  }
}

// The directory holds no control file, so a help request has to be answered before one is looked
// for. It also has to win over a bad option: "EC -x" alone fails with 3, yet "EC -x --help" ends
// with 0.
TEST(Driver, HelpAndVersionAreAskedForAnywhereAndEndWithZero) {
  TempDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-?"}, {"/?"}, {"EC", "-x", "--help"}, {"ADD", "1:2/3", "TAG", "-?"}}) {
    auto r = run_tagmind(args, dir.path());
    EXPECT_EQ(r.exit_code, 0) << args.back();
    EXPECT_NE(r.output.find(kLongUsageFirstLine), std::string::npos) << args.back() << r.output;
  }
  // The second row names a control file that does not exist and still expects 0, so the version is
  // printed before that file is opened.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"EC", "--version", "-cnothere.ctl"}}) {
    auto r = run_tagmind(args, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    // Compared as a whole, not searched, so a banner or an extra line breaks the test.
    EXPECT_EQ(r.output, "Tagmind 1.20\n");  // that line only, for scripts
  }
}

// "E" and "FI" are too short to select a mode, although "EC" and "FIND" begin with them. In the
// ADD row the message has to name -QUUX, so -MYTAG before it must not be refused. Options are
// quoted back as typed, with their slash and letter case.
TEST(Driver, UnknownOptionsAndMissingFunctionsFail) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"EC", "-x"}, "Unknown command line argument '-x'\n"},
      {{"EC", "/"}, "Unknown command line argument '/'\n"},
      {{"ADD", "1:2/3", "-MYTAG", "-QUUX"}, "Unknown command line argument '-QUUX'\n"},
      // Options alone leave no command word.
      {{"-cTagmind.Ctl", "-e"}, "You must specify a function, type \"tagmind ?\" for help.\n"},
      {{"E"}, "You must specify a function, type \"tagmind ?\" for help.\n"},
      {{"FI"}, "You must specify a function, type \"tagmind ?\" for help.\n"},
      // An option that takes a file needs one.
      {{"EC", "-c"}, "Option '-c' needs a value: -c FILE or -cFILE.\n"},
      {{"FIND", "7", "/A"}, "Option '/A' needs a value: /A FILE or /AFILE.\n"},
  };
  // No control file exists here, so each text is seen only if the arguments are checked before
  // that file is opened.
  for (const Case& c : cases) {
    auto r = run_tagmind(c.args, dir.path());
    EXPECT_EQ(r.exit_code, 3) << c.args[0];
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  }
}

TEST(Driver, ControlFileNameComesFromOptionOrEnvironment) {
  TempDir dir;
  // Longer command words select their mode; the name from TAGMIND is capitalised.
  auto r = run_tagmind({"ECHO"}, dir.path(), {{"TAGMIND", "c:\\fido\\some.ctl"}});
  EXPECT_EQ(r.exit_code, 3);
  // Capitalising raises the first letter of each path part and the one after a dot:
  // c:\fido\some.ctl becomes C:\Fido\Some.Ctl.
  EXPECT_NE(r.output.find("Can't find the control file 'C:\\Fido\\Some.Ctl' (No such file or directory).\n"), std::string::npos) << r.output;
  // -c wins and is taken unchanged.
  r = run_tagmind({"DELETE", "-cmy.ctl"}, dir.path(), {{"TAGMIND", "c:\\fido\\some.ctl"}});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.output.find("Can't find the control file 'my.ctl' (No such file or directory).\n"), std::string::npos) << r.output;
  // With neither -c nor TAGMIND the built-in name is used. Getting as far as the control file also
  // shows that a lower-case command word is accepted.
  r = run_tagmind({"notify"}, dir.path());
  EXPECT_NE(r.output.find("Can't find the control file 'Tagmind.Ctl' (No such file or directory).\n"), std::string::npos) << r.output;
}

// A small system at 1:100/5 with one area, TEST, linked to 100/9 and 100/7. Node 100/8 is left
// unlinked so that a test can add it. GoogleTest builds a new fixture object for each test, so
// changes to these files do not carry over.
class DriverWithSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dirs(dir / "netmail");
    write_file(dir / "tagmind.ctl",
               "address 1:100/5\r\nnetmail netmail\r\nlogfile tagmind.log\r\nlogallchanges\r\n"
               "areasfile areas.bbs\r\npassword 1:100/7 secret\r\n");
    write_file(dir / "areas.bbs", "Header line\r\nC:\\Echo\\Test TEST 100/9 100/7\r\n");
  }
  // The log name passes through capitalise_path, so the file is Tagmind.Log.
  std::string log() { return test::read_log(dir); }
  TempDir dir;
};

TEST_F(DriverWithSystem, EcWithNothingToDoEndsWithZeroAndReadsNoAreasFile) {
  std::remove((dir / "areas.bbs").c_str());  // would be fatal if it were read
  auto r = run_tagmind({"EC", "ignored-word", "-ctagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("Reading"), std::string::npos);
  // The log is compared in full, time stamps included, which works only while the program runs
  // under a fixed clock.
  EXPECT_EQ(log(),
            "* 05 Mar 21:07:33 TAGMIND Begin v1.20\r\n"
            ": 05 Mar 21:07:33 TAGMIND No new messages to process\r\n"
            ": 05 Mar 21:07:33 TAGMIND Summary: 0 requests answered, 0 subscriptions added and 0 removed, 0 areas "
            "created and 0 deleted, 0 messages written\r\n"
            "* 05 Mar 21:07:33 TAGMIND End\r\n");
  // The console ends with the same summary.
  EXPECT_NE(r.output.find("Summary: 0 requests answered, 0 subscriptions added and 0 removed, 0 areas created and 0 "
                          "deleted, 0 messages written\n"),
            std::string::npos)
      << r.output;
}

// An areas file in a directory that does not exist: the run lock, which
// lies beside it, cannot be made there either, and the run says what is
// really wrong, with the text a run that reads the areas files stops with.
TEST_F(DriverWithSystem, AMissingAreasDirectoryIsReportedAsTheAreasFile) {
  // Replaces the fixture's control file; only the areasfile line differs.
  write_file(dir / "tagmind.ctl",
             "address 1:100/5\r\nnetmail netmail\r\nlogfile tagmind.log\r\nlogallchanges\r\n"
             "areasfile nowhere/areas.bbs\r\npassword 1:100/7 secret\r\n");
  // EC with nothing to do does not read the areas files, while ADD has to, so the two rows reach
  // the same message by different routes.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"EC", "-ctagmind.ctl"}, {"ADD", "-ctagmind.ctl", "7", "TEST"}}) {
    auto r = run_tagmind(args, dir.path());
    EXPECT_EQ(r.exit_code, 3) << args[0] << r.output;
    // A forward slash does not start a new part when capitalising, so "areas" stays lower case
    // while "Nowhere" and "Bbs" are raised.
    EXPECT_NE(r.output.find("Open failed for areas file 'Nowhere/areas.Bbs' (No such file or directory), exiting.\n"),
              std::string::npos)
        << args[0] << r.output;
    EXPECT_EQ(r.output.find("lock file"), std::string::npos) << args[0] << r.output;
  }
}

TEST_F(DriverWithSystem, CommandLineModesNeedAValidNode) {
  auto r = run_tagmind({"FIND", "-ctagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.output.find("You must specify a node number.\n"), std::string::npos) << r.output;
  r = run_tagmind({"FIND", "0:0/0", "-ctagmind.ctl"}, dir.path());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.output.find("Invalid net/node number '0:0/0', try again."), std::string::npos) << r.output;
  // The Begin line is expected although both runs failed, so the log is opened before the node is
  // checked.
  EXPECT_NE(log().find("* 05 Mar 21:07:33 TAGMIND Begin v1.20, command line\r\n"), std::string::npos);
}

TEST_F(DriverWithSystem, OptionValuesMayBeJoinedOrTheNextArgument) {
  write_file(dir / "other.bbs", "Header\r\nC:\\Echo\\Other OTHER 100/9 100/7\r\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"FIND", "7", "-c", "tagmind.ctl", "-a", "other.bbs"},
                                             {"FIND", "7", "-ctagmind.ctl", "-aother.bbs"},
                                             {"FIND", "7", "/C", "tagmind.ctl", "-A", "other.bbs", "-h", "2"}}) {
    auto r = run_tagmind(args, dir.path());
    EXPECT_EQ(r.exit_code, 0) << args[2] << r.output;
    // Node 7 is also linked to TEST in the configured areas.bbs. A total of 1 therefore proves
    // that -a replaces the configured file and does not add to it.
    EXPECT_NE(r.output.find("  OTHER\n\nTotal found: 1\n"), std::string::npos) << args[2] << r.output;
  }
}

TEST_F(DriverWithSystem, NodeArgumentFormsAreReadInTheMainZoneAndNet) {
  // 7 alone is node 7 of the main net; 100/7 and 1:100/7 name the same node.
  for (const char* node : {"1:100/7", "100/7", "7", "100/7.3"}) {
    auto r = run_tagmind({"FIND", node, "-ctagmind.ctl"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << node << r.output;
    EXPECT_NE(r.output.find("Net/node 1:100/7 is currently active for the following areas:\n\n"), std::string::npos)
        << node << r.output;
  }
}

TEST_F(DriverWithSystem, OptionsMayStandAnywhereAndTheOtherArgumentsKeepTheirOrder) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-c", "tagmind.ctl", "FIND", "7"}, {"FIND", "-c", "tagmind.ctl", "7"}, {"FIND", "7", "-ctagmind.ctl"}}) {
    auto r = run_tagmind(args, dir.path());
    EXPECT_EQ(r.exit_code, 0) << args[0] << r.output;
    EXPECT_NE(r.output.find("Net/node 1:100/7 is currently active for the following areas:\n\n"), std::string::npos)
        << args[0] << r.output;
  }
  // An option between the command word and the node takes neither's place.
  auto r = run_tagmind({"ADD", "-c", "tagmind.ctl", "100/8", "TEST"}, dir.path());
  // Exit code 1 marks a run that changed the areas file, not a failure.
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(test::read_file(dir / "areas.bbs"), "Header line\r\nC:\\Echo\\Test TEST 100/9 100/7 100/8\r\n");
  // Undoes the ADD above, so the order of the two runs matters. -k and -m take no value: if they
  // did, they would swallow 100/8 and TEST.
  r = run_tagmind({"-ctagmind.ctl", "DELETE", "-k", "100/8", "-m", "TEST"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(test::read_file(dir / "areas.bbs"), "Header line\r\nC:\\Echo\\Test TEST 100/9 100/7\r\n");
  // The ADD run had no -m, so a single message is expected after both runs.
  EXPECT_EQ(test::list_dir(dir / "netmail"), std::vector<std::string>{"2.msg"});  // -m: the changes as a message
}

// Areas files are found through the drive mapping and without regard to
// letter case, and plain relative and absolute Linux paths work as well.
TEST(DriverPaths, AreasFilesAreFoundByDriveLetterRelativeAndAbsolutePath) {
  TempDir dir;
  test::make_dirs(dir / "netmail");
  write_file(dir / "fido/areas.bbs", "Header\r\nC:\\Echo\\One ONE 100/9 100/7\r\n");
  write_file(dir / "other.bbs", "Header\r\nC:\\Echo\\Two TWO 100/7\r\n");
  write_file(dir / "abs.bbs", "Header\r\nC:\\Echo\\Three THREE 100/7\r\n");
  write_file(dir / "tagmind.ctl", "address 1:100/5\r\nnetmail netmail\r\nareasfile C:\\Fido\\Areas.Bbs\r\n"
                                  "areasfile other.bbs\r\nareasfile " + dir.path() + "/abs.bbs\r\n");
  // Drive C: is mapped to the test directory, so C:\Fido\Areas.Bbs leads to fido/areas.bbs there,
  // in spite of the different letter case.
  auto r = run_tagmind({"FIND", "100/7", "-ctagmind.ctl"}, dir.path(), {{"TAGMIND_DRIVES", "C:" + dir.path()}});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The areas are listed in the order of the areasfile lines; sorting by name would put THREE
  // before TWO.
  EXPECT_NE(r.output.find("  ONE\n  TWO\n  THREE\n\nTotal found: 3\n"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tagmind
