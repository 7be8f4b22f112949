// The cron example runs the tosser, Tagmind and the tosser's scan in this
// order, and scans after every good exit code of Tagmind (0, 1 and 2):
// its command runs here with stand-ins for crashmail and tagmind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// The command of the schedule line of a cron.d file: what follows the five
// time fields and the user.
std::string cron_command(const std::string& crontab) {
  std::istringstream lines(crontab);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || !(line[0] == '*' || (line[0] >= '0' && line[0] <= '9'))) continue;
    std::size_t pos = 0;
    for (int field = 0; field < 6; ++field) {
      pos = line.find_first_not_of(" \t", pos);
      pos = line.find_first_of(" \t", pos);
    }
    return line.substr(line.find_first_not_of(" \t", pos));
  }
  return "";
}

void write_script(const std::string& path, const std::string& text) {
  write_file(path, "#!/bin/sh\n" + text);
  ::chmod(path.c_str(), 0755);
}

TEST(CronExample, ScansAfterEveryGoodRunAndReportsAFailedOne) {
  const std::string command = cron_command(read_file(std::string(TAGMIND_SOURCE_DIR) + "/examples/cron/tagmind"));
  ASSERT_FALSE(command.empty());
  TempDir dir;
  write_script(dir / "bin/crashmail", "echo \"crashmail $*\" >>\"$CALLS\"\necho 'crashmail console'\n");
  write_script(dir / "bin/tagmind", "echo \"tagmind $*\" >>\"$CALLS\"\necho 'tagmind console'\nexit $CODE\n");
  for (int code : {0, 1, 2, 3}) {
    const std::string calls = dir / ("calls" + std::to_string(code));
    auto r = test::run_program("/bin/sh", {"-c", command}, dir.path(),
                               {{"PATH", dir / "bin:/usr/bin:/bin"}, {"CALLS", calls}, {"CODE", std::to_string(code)}});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    if (code < 3) {
      EXPECT_EQ(read_file(calls), "crashmail TOSS\ntagmind EC\ncrashmail SCAN\n") << code;
      EXPECT_EQ(r.output, "") << code;  // cron mails nothing after a good run
    } else {
      EXPECT_EQ(read_file(calls), "crashmail TOSS\ntagmind EC\n");
      EXPECT_EQ(r.output, "tagmind EC failed with exit code 3:\ntagmind console\n");
    }
  }
}

}  // namespace
}  // namespace tagmind
