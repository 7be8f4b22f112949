/*
 * Checks how areas files on disk become the area table and how find_area looks tags up in it. Most
 * tests write files into a temporary directory, name them in the settings of a captured run, call
 * read_areas_files and compare the lines, tags, checksums, ranges or console text with what the
 * file should give. Table indexes count the lines of all files together, headers, comments and
 * blank lines included, and the expected numbers rest on that. The last test fills the table by
 * hand instead, to store checksums that reading a file would not produce.
 */
#include "areas/areas_file.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "config/control_file.h"
#include "core/fatal.h"
#include "core/tag_checksum.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::CapturedRun;
using test::TempDir;
using test::write_file;

// '[' (0x5B) and '{' (0x7B) differ by 0x20, just as 'A' and 'a' do, so a comparison that merely
// ignored that bit would take them for the same character.
TEST(TagsEqual, IgnoresAsciiLetterCaseOnly) {
  EXPECT_TRUE(tags_equal("MyEcho", "MYECHO"));
  EXPECT_TRUE(tags_equal("my.echo_1", "MY.ECHO_1"));
  EXPECT_FALSE(tags_equal("MYECHO", "MYECHO2"));
  EXPECT_FALSE(tags_equal("[", "{"));
}

// Fixture for tests that read one or two files into a single table. The settings must name the
// files before read_areas_files runs, and the order of the add_file calls decides the indexes.
class AreaTableTest : public ::testing::Test {
 protected:
  // Writes an areas file into the directory and names it in the settings.
  void add_file(const std::string& name, const std::string& bytes) {
    write_file(dir / name, bytes);
    c.run.settings.areas_files.push_back(dir / name);
  }
  tagmind::Run& run() { return c.run; }
  std::vector<std::string> tags() const {
    std::vector<std::string> result;
    for (const AreaLine& line : *c.run.areas) result.push_back(line.tag);
    return result;
  }

  // Declared before c, so that c is destroyed first, while the directory object still exists.
  TempDir dir;
  CapturedRun c;
};

// Types C, Q and QM take the second word as the tag and O the third, as in "99 C:\Echo\Test TEST".
// A leading '#' is passed over together with the spaces after it, so "  #  C:\Echo\Test   TEST"
// gives TEST and not the path.
TEST_F(AreaTableTest, FindsTheTagOfEachSystemTypesLayout) {
  struct Case {
    SystemType type;
    std::string line;
    std::string tag;  // empty: the line describes no area
  };
  const std::vector<Case> cases = {
      {SystemType::C, "C:\\Echo\\Test TEST 100/1 100/2\n", "TEST"},
      {SystemType::C, "C:\\Echo\\Test MyEcho\n", "MyEcho"},
      {SystemType::C, "C:\\Echo\\Test TEST", "TEST"},
      {SystemType::C, "#C:\\Echo\\Test TEST # 100/1\n", "TEST"},
      {SystemType::C, "  #  C:\\Echo\\Test   TEST\n", "TEST"},
      {SystemType::C, "\tC:\\Echo\\Test\tTEST\t100/1\n", "TEST"},
      {SystemType::C, "C:\\Echo\\Test\n", ""},
      {SystemType::C, "C:\\Echo\\Test", ""},
      {SystemType::C, "C:\\Echo\\Test   \n", ""},
      {SystemType::C, "; C:\\Echo\\Test TEST 100/1\n", ""},
      {SystemType::C, "   % C:\\Echo\\Test TEST\n", ""},
      {SystemType::C, "-C:\\Echo\\Test TEST\n", ""},
      {SystemType::C, "\n", ""},
      {SystemType::C, "    \n", ""},
      {SystemType::QM, "#C:\\Echo\\Test TEST 100/1\n", "TEST"},
      {SystemType::Q, "12 TEST 100/1\n", "TEST"},
      {SystemType::Q, "12\n", ""},
      {SystemType::O, "99 C:\\Echo\\Test TEST # 100/1\n", "TEST"},
      {SystemType::O, "99 C:\\Echo\\Test TEST\n", "TEST"},
      {SystemType::O, "99 C:\\Echo\\Test\n", ""},
      {SystemType::O, "99 C:\\Echo\\Test \n", ""},
  };
  // Each case gets a run of its own and writes the same file anew, so the table holds that case's
  // line and at most a header before it.
  for (const Case& k : cases) {
    CapturedRun r;
    r.run.settings.systemtype = k.type;
    // With system type O the first line is an area line too; the others
    // get a header line first.
    std::string header = k.type == SystemType::O ? "" : "Header line of the file\n";
    write_file(dir / "Areas.Bbs", header + k.line);
    r.run.settings.areas_files = {dir / "Areas.Bbs"};
    read_areas_files(r.run);
    ASSERT_FALSE(r.run.areas->empty()) << k.line;
    // The line under test is the last one: index 1 behind a header, or index 0 with system type O.
    const AreaLine& area = r.run.areas->back();
    std::string expected_text = k.line;
    for (char& ch : expected_text)
      if (ch == '\t') ch = ' ';
    EXPECT_EQ(area.text, expected_text);
    EXPECT_EQ(area.tag, k.tag) << k.line;
    // For a line without an area this is the checksum of the empty tag.
    EXPECT_EQ(area.checksum, tag_checksum(k.tag)) << k.line;
  }
}

// One.Bbs holds the line twice and Two.Bbs once, so indexes 0 and 2 are first lines and index 1 is
// not. The header rule thus has to start again with each file, not just with the table.
TEST_F(AreaTableTest, FirstLineOfEachFileIsAHeaderExceptWithSystemTypeO) {
  const std::vector<std::pair<SystemType, bool>> cases = {
      {SystemType::C, false}, {SystemType::QM, false}, {SystemType::Q, false}, {SystemType::O, true}};
  for (const auto& [type, first_is_area] : cases) {
    CapturedRun r;
    r.run.settings.systemtype = type;
    const std::string line = type == SystemType::O   ? "1 C:\\Echo\\First FIRST 100/1\n"
                             : type == SystemType::Q ? "1 FIRST 100/1\n"
                                                     : "C:\\Echo\\First FIRST 100/1\n";
    write_file(dir / "One.Bbs", line + line);
    write_file(dir / "Two.Bbs", line);
    r.run.settings.areas_files = {dir / "One.Bbs", dir / "Two.Bbs"};
    read_areas_files(r.run);
    ASSERT_EQ(r.run.areas->size(), 3u);
    const std::string header_tag = first_is_area ? "FIRST" : "";
    EXPECT_EQ((*r.run.areas)[0].tag, header_tag);
    EXPECT_EQ((*r.run.areas)[1].tag, "FIRST");
    EXPECT_EQ((*r.run.areas)[2].tag, header_tag);  // the second file's first line
    // A header is not searched for a tag, so its checksum keeps the starting value 0.
    EXPECT_EQ((*r.run.areas)[0].checksum, first_is_area ? tag_checksum("FIRST") : 0);
  }
}

// The ranges are half open: three lines of Areas.Bbs give 0 to 3, and five lines of More.Bbs, the
// blank one included, give 3 to 8.
TEST_F(AreaTableTest, FilesFollowOneAnotherInTheTableWithTheirRanges) {
  add_file("Areas.Bbs", "Header\r\nC:\\A A 100/1\r\n; comment\r\n");
  add_file("More.Bbs", "Header\nC:\\B\tB\t100/2\nC:\\C C\n\nC:\\D D");
  read_areas_files(run());
  ASSERT_EQ(run().areas->size(), 8u);
  EXPECT_EQ(run().areas->files()[0].first, 0u);
  EXPECT_EQ(run().areas->files()[0].end, 3u);
  EXPECT_EQ(run().areas->files()[1].first, 3u);
  EXPECT_EQ(run().areas->files()[1].end, 8u);
  // Headers, comments and blank lines keep their place with an empty tag. Without them the indexes
  // would no longer match the lines that a rewrite has to write back.
  EXPECT_EQ(tags(), (std::vector<std::string>{"", "A", "", "", "B", "C", "", "D"}));
  // CR LF reads as "\n"; tabs are spaces; a last line without newline stays so.
  EXPECT_EQ((*run().areas)[1].text, "C:\\A A 100/1\n");
  EXPECT_EQ((*run().areas)[2].text, "; comment\n");
  EXPECT_EQ((*run().areas)[4].text, "C:\\B B 100/2\n");
  EXPECT_EQ((*run().areas)[7].text, "C:\\D D");
  EXPECT_TRUE(run().areas->is_loaded());
  // Console texts name each file by the name it has on disk.
  EXPECT_EQ(c.console.str(), "Reading '" + dir / "Areas.Bbs" + "'...\nReading '" + dir / "More.Bbs" + "'...\n");
}

// The node list grows to at least 5000 characters. If the line were split, the table would have
// more than three lines and a piece of the list could be read as an area.
TEST_F(AreaTableTest, LongLinesAreReadWhole) {
  std::string nodes;
  for (int n = 1; nodes.size() < 5000; ++n) nodes += " 1:1000/" + std::to_string(n);
  add_file("Areas.Bbs", "Header\nC:\\Echo\\Long LONG" + nodes + "\nC:\\Echo\\Next NEXT\n");
  read_areas_files(run());
  ASSERT_EQ(run().areas->size(), 3u);
  EXPECT_EQ((*run().areas)[1].text, "C:\\Echo\\Long LONG" + nodes + "\n");
  EXPECT_EQ(tags(), (std::vector<std::string>{"", "LONG", "NEXT"}));
}

// The first file can be read, so the stop comes at the second one, after a "Reading" line is
// already on the console. That is why the message is searched for and not compared with the whole
// text.
TEST_F(AreaTableTest, AMissingAreasFileIsFatal) {
  add_file("Areas.Bbs", "Header\nC:\\A A\n");
  run().settings.areas_files.push_back(dir / "Missing.Bbs");
  EXPECT_THROW(read_areas_files(run()), FatalStop);
  EXPECT_NE(
      c.console.str().find("Open failed for areas file '" + capitalised_path(dir / "Missing.Bbs") +
                           "' (No such file or directory), exiting.\n"),
      std::string::npos)
      << c.console.str();
}

TEST_F(AreaTableTest, AnyNumberOfLinesInAnyNumberOfFiles) {
  std::string areas;
  for (int i = 0; i < 3000; ++i) areas += "C:\\A" + std::to_string(i) + " A" + std::to_string(i) + " 100/1\n";
  add_file("One.Bbs", "Header\n" + areas);
  add_file("Two.Bbs", "Header\nC:\\B B\n");
  read_areas_files(run());
  ASSERT_EQ(run().areas->size(), 3003u);
  EXPECT_EQ(run().areas->find_area("a2999"), 3000u);
  EXPECT_EQ(run().areas->find_area("b"), 3002u);
}

TEST_F(AreaTableTest, FindAreaIgnoresCaseAndReturnsTheFirstMatch) {
  add_file("Areas.Bbs", "C:\\Echo\\Head MYECHO\nC:\\Echo\\My MyEcho 100/1\nC:\\Echo\\Other OTHER\n"
                        "; C:\\Echo\\Old MYECHO\nC:\\Echo\\Again MYECHO 100/2\n");
  read_areas_files(run());
  EXPECT_EQ(run().areas->find_area("MYECHO"), 1u);
  EXPECT_EQ(run().areas->find_area("myecho"), 1u);
  EXPECT_EQ(run().areas->find_area("MyEcho"), 1u);
  EXPECT_EQ(run().areas->find_area("other"), 2u);
  EXPECT_EQ(run().areas->find_area("MYECH"), std::nullopt);
  EXPECT_EQ(run().areas->find_area(""), std::nullopt);  // lines without a tag never match

  // A line that loses its area (as a remote deletion leaves it) is passed
  // over, and the next line with the tag is found.
  run().areas->remove_area(1);
  EXPECT_EQ(run().areas->find_area("myecho"), 4u);
}

TEST_F(AreaTableTest, FindAreaTellsApartTagsWithTheSameChecksum) {
  ASSERT_EQ(tag_checksum("SECRET"), tag_checksum("BFDZ"));
  add_file("Areas.Bbs", "Header\nC:\\Echo\\S SECRET\nC:\\Echo\\B BFDZ\nC:\\Echo\\S2 secret\n");
  read_areas_files(run());
  EXPECT_EQ(run().areas->find_area("bfdz"), 2u);
  EXPECT_EQ(run().areas->find_area("Secret"), 1u);
  run().areas->remove_area(1);
  EXPECT_EQ(run().areas->find_area("SECRET"), 3u);
  EXPECT_EQ(run().areas->find_area("BFDZ"), 2u);
}

TEST(FindArea, ComparesTheChecksumBeforeTheText) {
  CapturedRun c;
  // 2049 lines; the tag text is only consulted where the checksum agrees, so
  // a line whose stored checksum is off is never found by its text, and a
  // line with the right checksum but another text is not taken either.
  for (int i = 0; i < 2046; ++i) {
    std::string tag = "AREA" + std::to_string(i);
    c.run.areas->push_back(AreaLine{"C:\\x " + tag + "\n", tag, tag_checksum(tag)});
  }
  // Flipping the lowest bit gives a checksum that is sure to differ from the right one. This line
  // has index 2046, and the decoy after it 2047.
  c.run.areas->push_back(AreaLine{"C:\\x WANTED\n", "WANTED", static_cast<std::uint16_t>(tag_checksum("WANTED") ^ 1)});
  c.run.areas->push_back(AreaLine{"C:\\x DECOY\n", "DECOY", tag_checksum("WANTED")});
  EXPECT_EQ(c.run.areas->find_area("WANTED"), std::nullopt);
  EXPECT_EQ(c.run.areas->find_area("area2045"), 2045u);
  // With both text and checksum right the line is found, at index 2048 behind the two that must
  // not match.
  c.run.areas->push_back(AreaLine{"C:\\x WANTED\n", "WANTED", tag_checksum("WANTED")});
  EXPECT_EQ(c.run.areas->find_area("wanted"), 2048u);
}

}  // namespace
}  // namespace tagmind
