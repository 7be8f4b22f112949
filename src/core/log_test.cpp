/*
 * Checks what write_log puts on the console and in the log file, with the clock fixed so that
 * whole lines can be compared. A test has a log file only after it calls open_log; without that
 * call it covers the case where the console is all there is.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind {
namespace {

class LogTest : public ::testing::Test {
 protected:
  // A failed ASSERT in a helper leaves only the helper: the test is marked failed but runs on.
  void open_log() { ASSERT_TRUE(test::open_run_log(c.run, dir)); }
  std::string log_text() { return test::closed_run_log(c.run, dir); }
  test::FixedClock clock{"2026-03-05 07:03:09"};
  test::TempDir dir;
  test::CapturedRun c;
};

TEST_F(LogTest, WarningsReachConsoleAndLogWithTheirMarkAndTime) {
  open_log();
  write_log(c.run, "!Warning: Que file is full");
  EXPECT_EQ(c.console.str(), "Warning: Que file is full\n");
  // The console line ends in "\n" alone, the line in the file in "\r\n".
  EXPECT_EQ(log_text(), "! 05 Mar 07:03:09 TAGMIND Warning: Que file is full\r\n");
}

TEST_F(LogTest, OnlyTheFirstLineOfATextIsReported) {
  open_log();
  write_log(c.run, "!Open failed for areas file 'Areas.Bbs', exiting.\n");
  write_log(c.run, ":first\r\nsecond");
  write_log(c.run, "*Begin v1.20");
  write_log(c.run, {":", "1:2/3", " added to ", "ONE\nTWO", " never"});  // pieces: the same rule
  // The break comes first, so this call adds no line: five calls, four lines in the log.
  write_log(c.run, {"", "\r:nothing"});                                  // nothing before the break
  EXPECT_EQ(c.console.str(), "Open failed for areas file 'Areas.Bbs', exiting.\n");
  EXPECT_EQ(log_text(),
            "! 05 Mar 07:03:09 TAGMIND Open failed for areas file 'Areas.Bbs', exiting.\r\n"
            ": 05 Mar 07:03:09 TAGMIND first\r\n"
            "* 05 Mar 07:03:09 TAGMIND Begin v1.20\r\n"
            ": 05 Mar 07:03:09 TAGMIND 1:2/3 added to ONE\r\n");
}

TEST_F(LogTest, WithoutALogFileOnlyWarningsAreShown) {
  write_log(c.run, ":1:2/3 added to SOMEAREA");
  write_log(c.run, "*End");
  EXPECT_EQ(c.console.str(), "");
  write_log(c.run, "!Error: No matrix address");
  EXPECT_EQ(c.console.str(), "Error: No matrix address\n");
}

TEST_F(LogTest, AfterTheLogIsClosedNothingMoreIsWritten) {
  open_log();
  write_log(c.run, ":before");
  close_log(c.run);
  write_log(c.run, ":after");
  // The file is read directly, since close_log has already been called.
  EXPECT_EQ(test::read_file(dir / "tagmind.log"), ": 05 Mar 07:03:09 TAGMIND before\r\n");
}

TEST(Format, BuildsTextsOfAnyLength) {
  // 16 characters and the tag make 5016, far over the 512-byte stack buffer, so format has to take
  // its second pass.
  std::string tag(5000, 'T');
  std::string text = format(":%d:%d/%d added to %s", 1, 2, 3, tag.c_str());
  EXPECT_EQ(text.size(), std::string(":1:2/3 added to ").size() + 5000);
}

}  // namespace
}  // namespace tagmind
