/*
 * Runs the host layer and the DOS-style directory search against files in temporary directories,
 * comparing results with the bytes and names on disk. The path tests share a fixture that maps
 * drive C to its temporary directory, so expected host paths start with dir.path(); most others
 * pass host paths straight in, since a path without a drive prefix needs no mapping. Settings made
 * through the environment last for one test or one block, because all tests of a process share it.
 */
#include "platform/host.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/find_file.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::TempDir;
using test::write_file;

class HostPathTest : public ::testing::Test {
 protected:
  // The directory is a member and so exists before its path goes into the variable. The second
  // entry has a lower-case letter and a directory that need not exist: D:\x must still give
  // /nowhere/x.
  void SetUp() override { ::setenv("TAGMIND_DRIVES", ("C:" + dir.path() + ";d:/nowhere").c_str(), 1); }
  void TearDown() override { ::unsetenv("TAGMIND_DRIVES"); }
  TempDir dir;
};

TEST_F(HostPathTest, DriveLettersMapThroughTheEnvironmentAndBothSeparatorsWork) {
  EXPECT_EQ(host::host_path("C:\\Fido\\Areas.Bbs"), dir.path() + "/Fido/Areas.Bbs");
  EXPECT_EQ(host::host_path("c:/Fido/Areas.Bbs"), dir.path() + "/Fido/Areas.Bbs");
  EXPECT_EQ(host::host_path("D:\\x"), "/nowhere/x");
  EXPECT_EQ(host::host_path("E:\\x\\y"), "/x/y");  // an unlisted drive maps to the root
  // Without a drive, a leading separator means the host root and a bare name stays relative.
  EXPECT_EQ(host::host_path("\\tmp"), "/tmp");
  EXPECT_EQ(host::host_path("rel\\name"), "rel/name");
}

// Split at the semicolons, the value gives seven entries: two are empty and passed over, three map
// a drive (C, d, G) and two are unreadable.
TEST(DriveMapping, EntriesThatMapNoDriveAreToldApart) {
  ::setenv("TAGMIND_DRIVES", "C:/srv/fido;;d:;E/mnt; F:/x;G:/archive;", 1);
  host::DriveMapping mapping = host::read_drive_mapping();
  ::unsetenv("TAGMIND_DRIVES");
  ASSERT_EQ(mapping.drives.size(), 3u);
  EXPECT_EQ(mapping.drives[0].letter, 'C');
  EXPECT_EQ(mapping.drives[0].directory, "/srv/fido");
  EXPECT_EQ(mapping.drives[1].letter, 'd');
  EXPECT_EQ(mapping.drives[1].directory, "");  // the host root
  EXPECT_EQ(mapping.drives[2].directory, "/archive");
  // E/mnt lacks the colon, and the blank before F is not trimmed, so that entry does not begin
  // with a letter. Both come back exactly as written.
  EXPECT_EQ(mapping.unreadable, (std::vector<std::string>{"E/mnt", " F:/x"}));
  EXPECT_EQ(host::read_drive_mapping().drives.size(), 0u);  // unset: nothing mapped
}

TEST_F(HostPathTest, ExistingComponentsAreFoundWithoutRegardToCase) {
  write_file(dir / "fido/areas.bbs", "x");
  EXPECT_EQ(host::host_path("C:\\Fido\\Areas.Bbs"), dir.path() + "/fido/areas.bbs");
  // An exact match wins; among case variants the first in byte order.
  write_file(dir / "fido/AREAS.BBS", "y");
  write_file(dir / "fido/Areas.bbs", "z");
  // AREAS.BBS sorts earlier in byte order, yet the exact name is taken.
  EXPECT_EQ(host::host_path("C:\\Fido\\areas.bbs"), dir.path() + "/fido/areas.bbs");
  // No exact match here: upper-case letters have lower byte values, so AREAS.BBS comes before
  // Areas.bbs and areas.bbs.
  EXPECT_EQ(host::host_path("C:\\Fido\\aREAS.bBS"), dir.path() + "/fido/AREAS.BBS");
}

TEST_F(HostPathTest, NewMessageFilesAreCreatedInLowerCase) {
  test::make_dirs(dir / "NetMail");
  // The directory takes its spelling from the disk; the lower case applies to the missing last
  // component alone.
  EXPECT_EQ(host::host_path("C:\\NETMAIL\\17.Msg"), dir.path() + "/NetMail/17.msg");
  write_file(dir / "NetMail/18.MSG", "x");
  EXPECT_EQ(host::host_path("C:\\NetMail\\18.Msg"), dir.path() + "/NetMail/18.MSG");
  // Other new names keep their case.
  EXPECT_EQ(host::host_path("C:\\NetMail\\Areas.Old"), dir.path() + "/NetMail/Areas.Old");
}

TEST(TextFiles, ReadingAcceptsCrLfAndLfAndStopsAtCtrlZ) {
  TempDir dir;
  // The literal is split after \x1a because the a and f of "after" would otherwise be read as more
  // hex digits.
  write_file(dir / "t.txt", "one\r\ntwo\nthree\r\x1a" "after");
  auto text = host::read_text_file(dir / "t.txt");
  ASSERT_TRUE(text);
  // A CR with no LF after it is kept as text.
  EXPECT_EQ(*text, "one\ntwo\nthree\r");
  EXPECT_EQ(host::split_lines(*text), (std::vector<std::string>{"one\n", "two\n", "three\r"}));
  EXPECT_FALSE(host::read_text_file(dir / "missing.txt"));
}

TEST(TextFiles, LinesAreReadWholeWhateverTheirLength) {
  TempDir dir;
  std::string long_line(100000, 'x');
  write_file(dir / "t.txt", long_line + "\r\nshort");
  auto lines = host::split_lines(*host::read_text_file(dir / "t.txt"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], long_line + "\n");
  EXPECT_EQ(lines[1], "short");
}

TEST(Files, TextModeWritesCrLfAndAFailedWriteIsReportedAtClose) {
  TempDir dir;
  host::File f;
  ASSERT_TRUE(f.open(dir / "t.txt", host::File::Mode::create, true));
  EXPECT_TRUE(f.write("a\nb\n"));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(test::read_file(dir / "t.txt"), "a\r\nb\r\n");

  {
    // With room for 3 bytes, the 8 that abcdef and its CR LF need cannot fit, so the write itself
    // fails although writes are gathered in memory.
    test::FaultSeam full_disk("TAGMIND_FAIL_WRITES_AFTER", "3");
    ASSERT_TRUE(f.open(dir / "u.txt", host::File::Mode::create, true));
    EXPECT_FALSE(f.write("abcdef\n"));
  }
  EXPECT_FALSE(f.close());  // the close reports the failed write too
}

TEST(Files, GatheredWritesReachTheFileInOrderAcrossSeekSizeAndLargeWrites) {
  TempDir dir;
  host::File f;
  ASSERT_TRUE(f.open(dir / "big.txt", host::File::Mode::create, true));
  std::string expected;
  // Each line takes 7 bytes plus its digits, 228890 bytes in all, so gathered pieces must join
  // without loss or reordering.
  for (int i = 0; i < 20000; ++i) {  // far more than one gathered piece
    std::string line = "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(f.write(line));
    expected += "line " + std::to_string(i) + "\r\n";
  }
  ASSERT_TRUE(f.close());
  EXPECT_EQ(test::read_file(dir / "big.txt"), expected);

  // Update in place: what was written before a seek or a size is in the file.
  ASSERT_TRUE(f.open(dir / "big.txt", host::File::Mode::update));
  char head[4] = {};
  ASSERT_EQ(f.read(head, sizeof head), sizeof head);
  EXPECT_EQ(std::string(head, 4), "line");
  // The read left the position at 4; without this seek LINE would land behind the first word
  // instead of over it.
  ASSERT_TRUE(f.seek(0));
  ASSERT_TRUE(f.write("LINE"));
  // Overwriting four bytes leaves the size as it was.
  EXPECT_EQ(f.size(), static_cast<long>(expected.size()));
  ASSERT_TRUE(f.seek(f.size()));
  ASSERT_TRUE(f.write("end"));
  EXPECT_EQ(f.size(), static_cast<long>(expected.size() + 3));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(test::read_file(dir / "big.txt"), "LINE" + expected.substr(4) + "end");

  // Appending keeps what is there.
  ASSERT_TRUE(f.open(dir / "big.txt", host::File::Mode::append, true));
  ASSERT_TRUE(f.write("more\n"));
  ASSERT_TRUE(f.close());
  // 3 bytes for "end" and 6 for "more" with its CR LF.
  EXPECT_EQ(host::read_binary_file(dir / "big.txt")->size(), expected.size() + 3 + 6);
}

TEST(Files, CreateNewNeverReplacesAnExistingFile) {
  TempDir dir;
  write_file(dir / "5.msg", "old");
  host::File f;
  EXPECT_FALSE(f.open(dir / "5.msg", host::File::Mode::create_new));
  // The same File object can be opened again after a failed open.
  EXPECT_TRUE(f.open(dir / "6.msg", host::File::Mode::create_new));
  EXPECT_TRUE(f.write("new"));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(test::read_file(dir / "5.msg"), "old");
  EXPECT_EQ(test::read_file(dir / "6.msg"), "new");
}

TEST(Files, ADirectoryIsNotOpenedForReading) {
  TempDir dir;
  host::File f;
  // POSIX lets open succeed on a directory for reading, so the refusal has to come from the host
  // layer.
  EXPECT_FALSE(f.open(dir.path(), host::File::Mode::read));
  EXPECT_FALSE(host::read_binary_file(dir.path()));
}

// A read that fails is a failure with its reason, never the end of the
// file: a part of a file must not pass for all of it. (/proc/self/mem is a
// regular file whose first page cannot be read: EIO.)
TEST(Files, AReadErrorIsReportedNotTakenForTheEnd) {
  host::File f;
  ASSERT_TRUE(f.open("/proc/self/mem", host::File::Mode::read));
  std::string bytes;
  EXPECT_FALSE(f.read_all(bytes));
  EXPECT_EQ(f.outcome().error(), EIO);
  host::Outcome failure;
  EXPECT_FALSE(host::read_binary_file("/proc/self/mem", nullptr, &failure));
  EXPECT_EQ(failure.error(), EIO);
  std::string finished;
  // The error must not come out as being_written, which tells a caller to leave the file for
  // later.
  EXPECT_EQ(host::read_finished_file("/proc/self/mem", finished, nullptr, &failure), host::ReadStatus::cannot_read);
}

TEST(Clock, TheClockCanBeFixedForRepeatableRuns) {
  host::LocalTime t;
  {
    test::FixedClock clock("2024-01-01 09:05:00");
    t = host::local_time();
  }
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  // The weekday is not in the fixed text, so it has to be worked out from the date.
  EXPECT_EQ(t.weekday, 1);  // a Monday
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 5);
}

TEST(DirectorySearch, FindsRegularFilesOfAnyCaseInNumberOrder) {
  TempDir dir;
  write_file(dir / "17.MSG", "x");
  write_file(dir / "3.Msg", "xy");
  write_file(dir / "ABC.MSG", "");
  write_file(dir / "notes.txt", "");
  test::make_dirs(dir / "9.MSG");  // a directory is never returned
  FindResult r;
  std::vector<std::string> names;
  // The search keeps its place in r, so the same object goes to each following call.
  for (bool more = find_first_file(dir.path() + "\\*.Msg", kFindArchive, r); more; more = find_next_file(r))
    names.push_back(r.name);
  // 3 precedes 17 by value, though as text "17" would sort first; the name without a number leads.
  EXPECT_EQ(names, (std::vector<std::string>{"ABC.MSG", "3.Msg", "17.MSG"}));
}

TEST(DirectorySearch, AnEmptyOrMissingDirectoryEndsAtOnce) {
  TempDir dir;
  FindResult r;
  EXPECT_FALSE(find_first_file(dir.path() + "/*.Msg", kFindArchive, r));
  EXPECT_FALSE(find_first_file(dir.path() + "/missing/*.Msg", kFindArchive, r));
}

TEST(DirectorySearch, WildcardsFollowDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.Msg", "17.MSG", true},      {"*.Msg", "17.msgx", false}, {"Echo?.Lst", "ECHO1.LST", true},
      {"Echo?.Lst", "Echo.Lst", false}, {"*", "anything", true},   {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
  };
  // A pattern must cover the whole name and ? needs exactly one character, so Echo?.Lst refuses
  // Echo.Lst. The pair is printed on a mismatch to show which row failed.
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace tagmind
