#include "core/msgid.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind {
namespace {

// The first serial of a run is the higher of the kept serial + 1 and the
// clock; every later one goes on by one, wrapping at 2^32.
TEST(MsgidSerial, FirstSerialOfARunAndTheNext) {
  const std::int64_t clock = 0x69a9f095;
  const struct {
    const char* what;
    std::optional<std::string> file;  // nullopt: no serial file
    std::uint32_t first;
  } cases[] = {
      {"no file: the clock", std::nullopt, 0x69a9f095},
      {"kept below the clock", "1000\n", 0x69a9f095},
      {"kept above the clock", "2000000000\n", 2000000001},
      {"kept with CR LF, as Tagmind writes it", "2000000000\r\n", 2000000001},
      {"a line end alone", "\r\n", 0x69a9f095},
      {"kept just below the clock", "1772744852\n", 0x69a9f095},
      {"kept equal to the clock", "1772744853\n", 0x69a9f096},
      {"not a number", "abc\n", 0x69a9f095},
      {"number with junk", "2000000000x\n", 0x69a9f095},
      {"number too large", "4294967296\n", 0x69a9f095},
      {"kept at the top: wraps, the clock wins", "4294967295\n", 0x69a9f095},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string file = dir / "tagmind.msgid";
    if (c.file) test::write_file(file, *c.file);
    MsgidSerial serials;
    EXPECT_FALSE(serials.taken());
    EXPECT_EQ(serials.take(file, clock), c.first) << c.what;
    EXPECT_EQ(serials.take(file, clock + 100), c.first + 1) << c.what;  // the clock counts only once
    EXPECT_TRUE(serials.taken());
  }
}

TEST(MsgidSerial, SerialsWrapAndTheLastOneIsSaved) {
  test::TempDir dir;
  const std::string file = dir / "tagmind.msgid";
  test::write_file(file, "4294967294\r\n");
  MsgidSerial serials;
  EXPECT_EQ(serials.take(file, 5), 4294967295u);
  EXPECT_EQ(serials.take(file, 5), 0u);
  Transaction commit;
  serials.save(commit, file);
  ASSERT_EQ(commit.commit(dir / "tagmind.jnl", {}).status, CommitReport::Status::committed);
  EXPECT_EQ(test::read_file(file), "0\r\n");

  // The next run goes on from there.
  MsgidSerial next_run;
  EXPECT_EQ(next_run.take(file, 0), 1u);
}

TEST(MsgidSerial, ARunWithoutSerialsWritesNoFile) {
  test::TempDir dir;
  MsgidSerial serials;
  Transaction commit;
  serials.save(commit, dir / "tagmind.msgid");
  ASSERT_EQ(commit.commit(dir / "tagmind.jnl", {}).status, CommitReport::Status::committed);
  EXPECT_FALSE(test::exists(dir / "tagmind.msgid"));
}

}  // namespace
}  // namespace tagmind
