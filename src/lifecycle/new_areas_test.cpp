/*
 * Runs create_new_areas on a temporary directory mapped as drive D: and compares area lines,
 * directories, console text and log with exact expectations. A test sets up the run through
 * fresh() and the settings, queues tags with add(), and calls create_areas(), which also commits,
 * because directories are only planned until then. Results are read back by index: the area line
 * replaces the tag in the same entry, and an empty text marks a dropped tag. Reading the log
 * closes it, so that step comes after the last create_areas() of a case.
 */
#include "lifecycle/new_areas.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "areas/areas_file.h"
#include "core/tag_checksum.h"
#include "core/log.h"
#include "platform/ascii.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::list_dir;

// A run with drive D: mapped to a temporary directory, the new areas going
// to D:\Msgs\, main address 1:100/5 and a log file.
class NewAreasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TAGMIND_DRIVES", ("D:" + dir.path()).c_str(), 1);
    fresh();
  }
  // A new run on an empty D:\Msgs\ and an empty log.
  void fresh() {
    // The previous case's run is replaced before its files are removed, so settings, queued tags
    // and counters start afresh too.
    cr = std::make_unique<test::CapturedRun>();
    // Directories left by an earlier case would change the next result: with Pascal-E still there,
    // the same tag would get the shorter name Pascal-.
    std::filesystem::remove_all(dir / "Msgs");
    std::filesystem::remove(dir / "tagmind.log");
    test::make_dirs(dir / "Msgs");
    Settings& s = cr->run.settings;
    // Zone 1 is the main zone here, so in short form a sender 1:100/7 is written as 100/7 while
    // 2:200/7 keeps its zone.
    s.own_addresses = {NodeAddress{1, 100, 5}};
    // The closing backslash is needed because the directory name is appended to this path as it
    // stands.
    s.newareaspath = "D:\\Msgs\\";
    ASSERT_TRUE(test::open_run_log(cr->run, dir));
  }
  // The environment belongs to the whole process, so the mapping is taken out again before another
  // test can see it.
  void TearDown() override {
    ::unsetenv("TAGMIND_DRIVES");
  }
  void add(const std::string& tag, NodeAddress sender = {1, 100, 7}) {
    cr->run.new_areas.push_back(NewAreaEntry{tag, sender, tag_checksum(tag)});
  }
  // Text, tag and checksum are stored separately and not derived from each other. An empty tag
  // gets checksum 0, which stands for a line that describes no area.
  void add_area_line(const std::string& text, const std::string& tag) {
    cr->run.areas->push_back(AreaLine{text, tag, tag_checksum(tag)});
  }
  // The log lines with their mark but without date, time and program name.
  std::string log_text() {
    close_log(cr->run);
    std::string out;
    // Keeps character 0, the mark, and skips the 25 after it. A line shorter than 26 characters
    // would make substr throw. The split lines keep their "\n", so none is added here.
    for (const std::string& line : host::split_lines(host::read_text_file(dir / "tagmind.log").value_or("")))
      out += line.substr(0, 1) + line.substr(26);
    return out;
  }
  std::string console() const { return cr->console.str(); }
  // create_new_areas, then the commit that makes the new directories.
  void create_areas() {
    create_new_areas(cr->run);
    EXPECT_TRUE(test::commit(cr->run, dir));
  }
  const std::string& line(std::size_t i) const { return cr->run.new_areas[i].text; }

  // Members are destroyed in reverse order, so the run goes before the directory that holds its
  // log; keep cr declared after dir.
  test::FixedClock clock;
  test::TempDir dir;
  std::unique_ptr<test::CapturedRun> cr;
};

TEST_F(NewAreasTest, EachSystemTypeWritesItsOwnLineAndMakesTheDirectory) {
  struct Case {
    SystemType type;
    // With nullptr the setting stays unset, and the line begins with the path or with '#'.
    const char* number;
    const char* line;
    bool directory;
  } cases[] = {
      {SystemType::C, nullptr, "D:\\MSGS\\PASCAL-E Pascal.Echo 100/7 100/1 2:200/3\n", true},
      {SystemType::O, "99", "99 D:\\MSGS\\PASCAL-E Pascal.Echo # 100/7 100/1 2:200/3\n", true},
      {SystemType::Q, "P", "P Pascal.Echo 100/7 100/1 2:200/3\n", false},
      {SystemType::QM, nullptr, "#D:\\MSGS\\PASCAL-E Pascal.Echo 100/7 100/1 2:200/3\n", true},
  };
  for (const Case& k : cases) {
    fresh();
    cr->run.settings.systemtype = k.type;
    if (k.number) cr->run.settings.newareanumber = k.number;
    cr->run.settings.newareasnodes = "100/1 2:200/3\n";
    add("Pascal.Echo");
    create_areas();
    EXPECT_EQ(line(0), k.line);
    EXPECT_TRUE(cr->run.tally.areas_created > 0);
    EXPECT_TRUE(cr->run.marks.area_changed);
    if (k.directory) {
      // The directory keeps the letter case of the tag, while the path on the area line is in
      // upper case: "Pascal.E" becomes Pascal-E on disk and PASCAL-E in the line.
      EXPECT_EQ(list_dir(dir / "Msgs"), std::vector<std::string>{"Pascal-E"});
      EXPECT_EQ(console(),
                "Processing new EchoMail area(s)...\n"
                "Creating new directory 'D:\\MSGS\\PASCAL-E' for area 'Pascal.Echo' from 1:100/7.\n");
    } else {
      EXPECT_TRUE(list_dir(dir / "Msgs").empty());
      EXPECT_EQ(console(),
                "Processing new EchoMail area(s)...\n"
                "Creating new area 'Pascal.Echo' from 1:100/7.\n");
    }
    // The log names areas and nodes but no directory, so one expectation serves all four system
    // types.
    EXPECT_EQ(log_text(),
              "*Created new area 'Pascal.Echo' from 1:100/7\n"
              "*Added 1:100/7 to new area Pascal.Echo\n"
              "*Added 1:100/1 to new area Pascal.Echo\n"
              "*Added 2:200/3 to new area Pascal.Echo\n");
  }
}

TEST_F(NewAreasTest, SenderComesFirstAndIsNotListedTwice) {
  cr->run.settings.newareasnodes = "100/1 100/2\n";
  add("FIRST", {1, 100, 2});
  add("SECOND", {1, 100, 3});
  // This sender is the first default node, so the emptied entry stands at the head of the list; it
  // must leave neither a gap nor an extra space in the line.
  add("THIRD", {1, 100, 1});
  create_areas();
  EXPECT_EQ(line(0), "D:\\MSGS\\FIRST FIRST 100/2 100/1\n");
  // The default node taken out for the sender is back for the next area.
  EXPECT_EQ(line(1), "D:\\MSGS\\SECOND SECOND 100/3 100/1 100/2\n");
  EXPECT_EQ(line(2), "D:\\MSGS\\THIRD THIRD 100/1 100/2\n");
  std::string log = log_text();
  // The match runs on into the next area's line to show that the emptied default node, whose net
  // is 0, gets no "Added" line of its own.
  EXPECT_NE(log.find("*Created new area 'FIRST' from 1:100/2\n"
                     "*Added 1:100/2 to new area FIRST\n"
                     "*Added 1:100/1 to new area FIRST\n"
                     "*Created new area 'SECOND'"),
            std::string::npos)
      << log;
}

TEST_F(NewAreasTest, AddressFormsOfTheSender) {
  struct Case {
    bool longform;
    // With nullopt there are no default nodes. In "100/1 2" the bare 2 takes zone and net from the
    // entry before it and so means 1:100/2.
    std::optional<std::string> defaults;
    NodeAddress sender;
    const char* line;
  } cases[] = {
      {false, std::nullopt, {1, 100, 7}, "D:\\MSGS\\TAG TAG 100/7\n"},
      {true, std::nullopt, {1, 100, 7}, "D:\\MSGS\\TAG TAG 1:100/7\n"},
      {true, "100/1 2\n", {1, 100, 7}, "D:\\MSGS\\TAG TAG 1:100/7 1:100/1 1:100/2\n"},
      {false, std::nullopt, {2, 200, 7}, "D:\\MSGS\\TAG TAG 2:200/7\n"},
      // A default node of the main zone after a sender from another zone
      // carries its zone, so that it does not read back in the sender's zone.
      {false, "100/1 2:300/4\n", {2, 200, 7}, "D:\\MSGS\\TAG TAG 2:200/7 1:100/1 2:300/4\n"},
      {false, "2:200/7 1:100/1\n", {2, 200, 7}, "D:\\MSGS\\TAG TAG 2:200/7 1:100/1\n"},
  };
  for (const Case& k : cases) {
    fresh();
    cr->run.settings.longform = k.longform;
    cr->run.settings.newareasnodes = k.defaults;
    add("TAG", k.sender);
    create_areas();
    EXPECT_EQ(line(0), k.line);
  }
}

TEST_F(NewAreasTest, DirectoryNameRule) {
  struct Case {
    // A literal such as "\x01" "ABC" is split because a hex escape takes in every hex digit that
    // follows, and A, B and C are hex digits.
    std::string tag;
    const char* directory;  // nullptr: refused
    std::string console;
  } cases[] = {
      {"A+B.ECHO", "A-B-ECHO", ""},
      {"ABCDEFGHIJKL", "ABCDEFGH", ""},
      {"x\"*,/:;<", "x-------", ""},
      {"=>?[\\]|\x7f", "--------", ""},
      {"ZYXWVUTS\xC4", "ZYXWVUTS", ""},
      // The name is shown as converted up to the offending character.
      {"A.B\x80.C", nullptr, "Goofy looking name 'A.B\x80-C', not processing.\n"},
      {"\x01" "ABC", nullptr, "Goofy looking name '\x01" "ABC', not processing.\n"},
      // A control byte anywhere would reach the areas file.
      {"ABCDEFGH\x1a" "X", nullptr, "Goofy looking name 'ABCDEFGH', not processing.\n"},
  };
  // All tags share one run, so the expected directory names must differ from each other; a
  // repeated name would be shortened and no longer match the table.
  for (const Case& k : cases) add(k.tag);
  create_areas();
  std::string expected_console = "Processing new EchoMail area(s)...\n";
  std::vector<std::string> made;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    if (k.directory) {
      std::string path = upper_cased("D:\\MSGS\\" + std::string(k.directory));
      EXPECT_EQ(line(i), path + " " + k.tag + " 100/7\n") << i;
      made.push_back(k.directory);
      expected_console += "Creating new directory '" + path + "' for area '" + k.tag + "' from 1:100/7.\n";
    } else {
      EXPECT_EQ(line(i), "") << i;
      expected_console += k.console;
    }
  }
  // list_dir gives names in sorted order, whereas made was filled in table order.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(list_dir(dir / "Msgs"), made);
  EXPECT_EQ(console(), expected_console);
}

// The name check comes before the system type is looked at, so it also holds for Q, which makes no
// directory. Only the first eight characters may not hold a byte of 0x80 and up: 0xC4 in first
// place is refused, in ninth place it passes.
TEST_F(NewAreasTest, GoofyNamesAreRefusedAlsoWithoutDirectories) {
  cr->run.settings.systemtype = SystemType::Q;
  cr->run.settings.newareanumber = "P";
  add("\xC4ON");
  add("ABCDEFGH\xC4");
  create_areas();
  EXPECT_EQ(line(0), "");
  EXPECT_EQ(line(1), "P ABCDEFGH\xC4 100/7\n");
  EXPECT_EQ(console(),
            "Processing new EchoMail area(s)...\n"
            "Goofy looking name '\xC4ON', not processing.\n"
            "Creating new area 'ABCDEFGH\xC4' from 1:100/7.\n");
}

TEST_F(NewAreasTest, NoDirectoryIsEverMadeOutsideTheNewAreasPath) {
  const std::string tags[] = {"..",          "../../etc", "..\\..\\x", "/etc/x", "\\\\host\\x",
                              "C:\\Windows", "C:",        ".",        "...",    "a/../../b"};
  for (const std::string& tag : tags) add(tag);
  create_areas();
  // Anything made beside Msgs would show up here. The separators, dots and colons turn into
  // hyphens instead: ".." becomes "--" and "C:" becomes "C-".
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Msgs", "tagmind.log"}));
  for (const std::string& name : list_dir(dir / "Msgs")) {
    EXPECT_EQ(name.find_first_of("./\\:"), std::string::npos) << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / ("Msgs/" + name))) << name;
    EXPECT_TRUE(list_dir(dir / ("Msgs/" + name)).empty());
  }
  // Without this check the test would also pass if every tag were refused.
  EXPECT_TRUE(cr->run.tally.areas_created > 0);
}

// The tag is cut to ABCDEFGH, which is taken, then ABCDEFG, taken as well, and ends at ABCDEF.
// Only the directory name shrinks; the tag on the line stays whole.
TEST_F(NewAreasTest, ExistingDirectoryLeadsToAShorterName) {
  test::make_dirs(dir / "Msgs/abcdefgh");  // another letter case is the same name
  test::make_dirs(dir / "Msgs/ABCDEFG");
  add("ABCDEFGHIJ");
  create_areas();
  EXPECT_EQ(line(0), "D:\\MSGS\\ABCDEF ABCDEFGHIJ 100/7\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Msgs/ABCDEF"));
}

TEST_F(NewAreasTest, NoDirectoryMeansNoArea) {
  struct Case {
    std::string newareaspath;
    std::vector<std::string> existing;
  } cases[] = {
      {"D:\\Msgs\\", {"Msgs/AB", "Msgs/A"}},
      {"D:\\Missing\\", {}},
      // Without a path for new areas a directory would land wherever the
      // program was started.
      {"", {}},
  };
  for (const Case& k : cases) {
    fresh();
    // Must follow fresh(), which empties Msgs. With AB and A both taken, the name is shortened
    // until nothing is left and the area is dropped.
    for (const std::string& d : k.existing) test::make_dirs(dir / d);
    cr->run.settings.newareaspath = k.newareaspath;
    add("AB");
    create_areas();
    EXPECT_EQ(line(0), "");
    EXPECT_FALSE(cr->run.tally.areas_created > 0);
    EXPECT_EQ(console(), "Processing new EchoMail area(s)...\nUnable to create subdirectory for area 'AB'.\n");
  }
}

TEST_F(NewAreasTest, CarriedAndProtectedTags) {
  add_area_line("Header line\n", "");
  add_area_line("C:\\Echo\\Known Known 100/9\n", "Known");
  Settings& s = cr->run.settings;
  // All three need level 5. Level 4 is refused, level 5 is enough, and a sender without a password
  // entry is not checked at all. The entries are in lower case and the queued tags in upper case,
  // so the lookup must ignore case.
  for (const char* tag : {"low", "equal", "nopass"})
    s.protects.push_back(ProtectEntry{tag, tag_checksum(tag), 5});
  s.passwords.push_back(PasswordEntry{{1, 100, 7}, "pw", tag_checksum("pw"), 4});
  s.passwords.push_back(PasswordEntry{{1, 100, 8}, "pw", tag_checksum("pw"), 5});
  add("KNOWN");
  add("LOW", {1, 100, 7});
  add("EQUAL", {1, 100, 8});
  add("NOPASS", {1, 100, 9});
  create_areas();
  EXPECT_EQ(line(0), "");
  EXPECT_EQ(line(1), "");
  EXPECT_EQ(line(2), "D:\\MSGS\\EQUAL EQUAL 100/8\n");
  EXPECT_EQ(line(3), "D:\\MSGS\\NOPASS NOPASS 100/9\n");
  EXPECT_EQ(list_dir(dir / "Msgs"), (std::vector<std::string>{"EQUAL", "NOPASS"}));
  EXPECT_EQ(console(),
            "Processing new EchoMail area(s)...\n"
            "1:100/7 tried to create protected area LOW\n"
            "Creating new directory 'D:\\MSGS\\EQUAL' for area 'EQUAL' from 1:100/8.\n"
            "Creating new directory 'D:\\MSGS\\NOPASS' for area 'NOPASS' from 1:100/9.\n");
  // The refusal line takes 44 characters with its "\n"; the two after it begin the "Created" line
  // for EQUAL. So the carried tag KNOWN logs nothing, and LOW logs just one line.
  EXPECT_EQ(log_text().substr(0, 46), ":1:100/7 tried to create protected area LOW\n*C");
}

TEST_F(NewAreasTest, NothingToDoLeavesEverythingAlone) {
  // With no tag queued the function returns before its heading, hence the empty console; below, a
  // queued but carried tag brings out the heading and nothing else.
  create_areas();
  EXPECT_EQ(console(), "");
  EXPECT_FALSE(cr->run.marks.area_changed);
  add_area_line("C:\\Echo\\Known KNOWN 100/9\n", "KNOWN");
  add("known");
  create_areas();
  EXPECT_EQ(line(0), "");
  EXPECT_EQ(console(), "Processing new EchoMail area(s)...\n");
  EXPECT_FALSE(cr->run.marks.area_changed);
  EXPECT_FALSE(cr->run.tally.areas_created > 0);
}

}  // namespace
}  // namespace tagmind
