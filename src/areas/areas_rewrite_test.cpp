/*
 * Checks what reaches the disk when the area table is written back to the areas files. A test
 * writes its files under a temporary drive C:, reads them into the table, edits the table or the
 * list of new areas, and then calls rewrite(), which prepares the new files and commits them. The
 * results are the bytes of the files, their ".Old" backups, the directory listing, the console
 * text and the log. Without the reading step the table counts as not loaded and nothing is
 * rewritten, which the last test relies on.
 */
#include "areas/areas_rewrite.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "areas/areas_file.h"
#include "core/tag_checksum.h"
#include "core/fatal.h"
#include "platform/file_replacement.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::CapturedRun;
using test::crlf;
using test::list_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

// Areas files under drive C:, which maps to a temporary directory.
class AreasRewriteTest : public ::testing::Test {
 protected:
  // The drive must be mapped before the log is opened, because the log is named by its C: path.
  void SetUp() override {
    ::setenv("TAGMIND_DRIVES", ("C:" + dir.path()).c_str(), 1);
    test::make_dirs(dir / "Fido");
    c.run.settings.own_addresses = {NodeAddress{1, 100, 5}};
    ASSERT_TRUE(c.run.log.file.open("C:\\Fido\\Tagmind.Log", host::File::Mode::create, true));
  }
  // The variable belongs to the whole process and would otherwise still name this test's directory
  // in later tests.
  void TearDown() override { ::unsetenv("TAGMIND_DRIVES"); }

  // Writes an areas file (bytes as given) and names it in the settings.
  void add_file(const std::string& name, const std::string& bytes) {
    // The bytes go to the real path, while the settings get the drive path, so reading and
    // rewriting both have to go through the mapping.
    write_file(dir / ("Fido/" + name), bytes);
    c.run.settings.areas_files.push_back("C:\\Fido\\" + name);
  }
  // The console is emptied after reading, so that later comparisons see the texts of the rewrite
  // and the commit alone.
  void read_them() {
    read_areas_files(c.run);
    c.console.str("");
  }
  std::string file(const std::string& name) { return read_file(dir / ("Fido/" + name)); }
  // Closes the log before reading it back, so it is called after everything that should appear in
  // the log.
  std::string log() {
    c.run.log.file.close();
    return read_file(dir / "Fido/Tagmind.Log");
  }
  void add_new_area(const std::string& text) { c.run.new_areas.push_back(NewAreaEntry{text, {}, 0}); }
  // The rewrite and the commit that makes it; true when the files were
  // replaced.
  bool rewrite() {
    // The result here is dropped: handing the files over is not yet replacing them, and the tests
    // ask whether the commit did so.
    rewrite_areas_files(c.run);
    return test::commit(c.run, dir);
  }

  TempDir dir;
  CapturedRun c;
};

TEST_F(AreasRewriteTest, WritesEveryFileFromTheTableAndKeepsThePreviousOne) {
  const std::string first = "Areas of this system\r\nC:\\Echo\\A\tA\t100/1\r\n; C:\\Echo\\Gone GONE\r\nC:\\Echo\\B B\r\n";
  const std::string second = "Header\r\nC:\\Echo\\C C 100/2\r\nC:\\Echo\\D D 100/3\r\n";
  add_file("Areas.Bbs", first);
  add_file("More.Bbs", second);
  write_file(dir / "Fido/Areas.Old", "an older version\r\n");
  read_them();
  // An edited line, a removed line and the areas created in this run.
  c.run.areas->add_node_to_list(c.run.settings, 3, NodeAddress{1, 100, 7});
  c.run.areas->remove_area(5);
  add_new_area("C:\\Echo\\New1 NEW1 100/4\n");
  // An entry without text must add nothing, not even an empty line between the two new areas.
  add_new_area("");
  add_new_area("C:\\Echo\\New2 NEW2 100/4\n");

  ASSERT_TRUE(rewrite());

  EXPECT_EQ(file("Areas.Bbs"), crlf("Areas of this system\nC:\\Echo\\A A 100/1\n; C:\\Echo\\Gone GONE\n"
                                    "C:\\Echo\\B B 100/7\n"));
  EXPECT_EQ(file("More.Bbs"), crlf("Header\nC:\\Echo\\D D 100/3\nC:\\Echo\\New1 NEW1 100/4\n"
                                   "C:\\Echo\\New2 NEW2 100/4\n"));
  // The backup has the bytes as they were, tabs included, while the new file has spaces where the
  // tabs stood.
  EXPECT_EQ(file("Areas.Old"), first);
  EXPECT_EQ(file("More.Old"), second);
  // The full listing also shows that no temporary file is left behind.
  EXPECT_EQ(list_dir(dir / "Fido"),
            (std::vector<std::string>{"Areas.Bbs", "Areas.Old", "More.Bbs", "More.Old", "Tagmind.Log"}));
  EXPECT_EQ(c.console.str(), "Rewriting 'C:\\Fido\\Areas.Bbs'...\nRewriting 'C:\\Fido\\More.Bbs'...\n\n");
  std::string logged = log();
  EXPECT_EQ(logged.find('!'), std::string::npos) << logged;
}

TEST_F(AreasRewriteTest, ALastLineWithoutNewlineStaysSoUnlessNewAreasFollow) {
  add_file("Areas.Bbs", "Header\r\nC:\\Echo\\A A 100/1");
  read_them();
  ASSERT_TRUE(rewrite());
  EXPECT_EQ(file("Areas.Bbs"), "Header\r\nC:\\Echo\\A A 100/1");

  // The commit replaces a file only while it is still what was read, so the file just written is
  // read again before the second rewrite. This time a newline has to be put before the new area,
  // or both areas would share one line.
  read_them();
  add_new_area("C:\\Echo\\New NEW 100/4\n");
  ASSERT_TRUE(rewrite());
  EXPECT_EQ(file("Areas.Bbs"), crlf("Header\nC:\\Echo\\A A 100/1\nC:\\Echo\\New NEW 100/4\n"));
  EXPECT_EQ(file("Areas.Old"), "Header\r\nC:\\Echo\\A A 100/1");
}

// The disk has areas.bbs and the settings say Areas.Bbs: the new file keeps the spelling on disk,
// while the backup takes its name from the settings.
TEST_F(AreasRewriteTest, TheFileKeepsItsNameOnDisk) {
  write_file(dir / "Fido/areas.bbs", "Header\r\nC:\\Echo\\A A\r\n");
  c.run.settings.areas_files.push_back("C:\\FIDO\\Areas.Bbs");
  read_them();
  c.run.areas->add_node_to_list(c.run.settings, 1, NodeAddress{1, 100, 1});
  ASSERT_TRUE(rewrite());
  EXPECT_EQ(list_dir(dir / "Fido"), (std::vector<std::string>{"Areas.Old", "Tagmind.Log", "areas.bbs"}));
  EXPECT_EQ(file("areas.bbs"), crlf("Header\nC:\\Echo\\A A 100/1\n"));
}

TEST_F(AreasRewriteTest, ARenameFailureIsLoggedAndTheFileIsReplacedWithoutBackup) {
  add_file("Areas.Bbs", "Header\r\nC:\\Echo\\A A\r\n");
  // A file inside Areas.Old makes that name a directory, and a file can't be renamed over a
  // directory.
  write_file(dir / "Fido/Areas.Old/keep", "a directory in the way");
  read_them();
  c.run.areas->add_node_to_list(c.run.settings, 1, NodeAddress{1, 100, 1});
  ASSERT_TRUE(rewrite());
  EXPECT_EQ(file("Areas.Bbs"), crlf("Header\nC:\\Echo\\A A 100/1\n"));
  EXPECT_EQ(c.console.str(), "Rewriting 'C:\\Fido\\Areas.Bbs'...\n\n"
                             "Can't rename areas file 'C:\\Fido\\Areas.Bbs' to 'C:\\Fido\\Areas.Old' (Is a directory)\n");
  std::string logged = log();
  EXPECT_NE(logged.find("TAGMIND Can't rename areas file 'C:\\Fido\\Areas.Bbs' to 'C:\\Fido\\Areas.Old' "
                        "(Is a directory)\r\n"),
            std::string::npos)
      << logged;
}

TEST_F(AreasRewriteTest, AFailedWriteLeavesEveryFileAsItWas) {
  const std::string first = "Header\r\nC:\\Echo\\A A 100/1\r\n";
  const std::string second = "Header\r\nC:\\Echo\\B B 100/2\r\nC:\\Echo\\C C 100/3\r\n";
  add_file("Areas.Bbs", first);
  add_file("More.Bbs", second);
  write_file(dir / "Fido/More.Old", "the backup of an earlier run\r\n");
  read_them();
  c.run.areas->add_node_to_list(c.run.settings, 1, NodeAddress{1, 100, 9});
  c.run.areas->remove_node_from_list(c.run.settings, 4, 0);
  add_new_area("C:\\Echo\\New NEW 100/4\n");
  c.run.marks.area_changed = true;
  // The disk fills up during the second file: the first one could be
  // written in full, but no file is replaced unless all of them can be.
  const std::string first_new = crlf("Header\nC:\\Echo\\A A 100/1 100/9\n");
  c.run.log.file.close();
  {
    // The limit lets the whole new first file through and 10 bytes more, so the failure falls
    // within the second file.
    test::FaultSeam full_disk("TAGMIND_FAIL_WRITES_AFTER", std::to_string(first_new.size() + 10));
    EXPECT_FALSE(rewrite());  // and so finish_run ends with exit code 3
  }
  EXPECT_EQ(file("Areas.Bbs"), first);
  EXPECT_EQ(file("More.Bbs"), second);
  EXPECT_EQ(file("More.Old"), "the backup of an earlier run\r\n");
  EXPECT_EQ(list_dir(dir / "Fido"), (std::vector<std::string>{"Areas.Bbs", "More.Bbs", "More.Old", "Tagmind.Log"}));
  // The failure is reported after both "Rewriting" lines and the blank line, so it comes out at
  // the commit and not while the files are being prepared.
  EXPECT_NE(c.console.str().find("Rewriting 'C:\\Fido\\More.Bbs'...\n\n"
                                 "Write failed for 'C:\\Fido\\More.Bbs' (No space left on device), exiting.\n"),
            std::string::npos)
      << c.console.str();
}

// The new file is made under a temporary name in the same directory, with the process number in
// it. A directory of that name makes the creation fail before the old file is touched, so there is
// no backup either.
TEST_F(AreasRewriteTest, AFileThatCannotBeCreatedIsFatalAndNothingIsReportedAsRewritten) {
  add_file("Areas.Bbs", "Header\r\nC:\\Echo\\A A\r\n");
  // In the way of the new file:
  test::make_dirs(dir / ("Fido/.tagmind." + std::to_string(::getpid()) + ".Areas.Bbs.tmp"));
  read_them();
  c.run.areas->add_node_to_list(c.run.settings, 1, NodeAddress{1, 100, 1});
  EXPECT_FALSE(rewrite());
  EXPECT_EQ(file("Areas.Bbs"), "Header\r\nC:\\Echo\\A A\r\n");
  EXPECT_FALSE(test::exists(dir / "Fido/Areas.Old"));
  EXPECT_EQ(c.console.str(), "Rewriting 'C:\\Fido\\Areas.Bbs'...\n\n"
                             "Open failed for 'C:\\Fido\\Areas.Bbs' (File exists), exiting.\n"
                             "Nothing was changed: the requests of this run wait for the next run\n");
  std::string logged = log();
  EXPECT_NE(logged.find("TAGMIND Open failed for 'C:\\Fido\\Areas.Bbs' (File exists), exiting.\r\n"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("Control file(s) rewritten"), std::string::npos) << logged;
}

// There is no read_them() here, so the table is not loaded. Even the waiting new area must not be
// written, since a rewrite from an empty table would leave the file with that one line.
TEST_F(AreasRewriteTest, FilesThatWereNeverReadAreLeftAlone) {
  add_file("Areas.Bbs", "Header\r\nC:\\Echo\\A A 100/1\r\n");
  add_new_area("C:\\Echo\\New NEW 100/4\n");
  rewrite();
  EXPECT_EQ(file("Areas.Bbs"), "Header\r\nC:\\Echo\\A A 100/1\r\n");
  EXPECT_FALSE(test::exists(dir / "Fido/Areas.Old"));
}

}  // namespace
}  // namespace tagmind
