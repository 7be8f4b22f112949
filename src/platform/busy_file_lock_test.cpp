/*
 * Runs the busy file lock on real files in a temporary directory, through contention, release,
 * stale files, takeover and failure. The tests use the acquire helper or write the file by hand to
 * play crashmail or a run that has ended. Two opens in one process can stand for two runs, since a
 * flock belongs to the open file and not to the process.
 */
#include "platform/busy_file_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::read_file;
using test::write_file;

// Without the mark at its start, busy_file_holder would answer other and the file would never
// count as stale.
const std::string kContent = std::string(kBusyFileMark) + "v1.20, process 1\n";

// A timeout of 0 makes a busy file end in timed_out at once instead of stalling the test. found
// keeps the caller's value when no busy file is met.
BusyFileLock::Result acquire(BusyFileLock& lock, const std::string& path, BusyFileHolder* found = nullptr) {
  return lock.acquire(
      path, kContent, 0,
      [&](BusyFileHolder holder) {
        if (found) *found = holder;
      },
      [] { return false; });
}

TEST(BusyFileLock, TheBusyFileIsMadeWholeHeldAndRemoved) {
  test::TempDir dir;
  const std::string path = dir / "crashmail.prefs.busy";
  BusyFileLock lock;
  ASSERT_EQ(acquire(lock, path), BusyFileLock::Result::acquired);
  EXPECT_EQ(read_file(path), kContent);
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"crashmail.prefs.busy"});  // no temporary file left
  EXPECT_TRUE(lock.still_held());
  // Another run finds it held by a Tagmind run that is alive, and waits.
  EXPECT_EQ(busy_file_holder(path), BusyFileHolder::tagmind);
  EXPECT_FALSE(remove_stale_busy_file(path));
  BusyFileLock second;
  BusyFileHolder found = BusyFileHolder::none;
  // try_to_make answers busy before it opens a file of its own, so second holds nothing
  // afterwards.
  EXPECT_EQ(acquire(second, path, &found), BusyFileLock::Result::timed_out);
  EXPECT_EQ(found, BusyFileHolder::tagmind);
  EXPECT_FALSE(second.held());
  lock.release();
  EXPECT_FALSE(test::exists(path));
  EXPECT_EQ(busy_file_holder(path), BusyFileHolder::none);
  EXPECT_EQ(acquire(second, path), BusyFileLock::Result::acquired);
}

TEST(BusyFileLock, CrashmailsBusyFileIsWaitedForAndNeverRemoved) {
  test::TempDir dir;
  const std::string path = dir / "crashmail.prefs.busy";
  write_file(path, "");  // as `crashmail LOCK` and every crashmail run make it
  EXPECT_EQ(busy_file_holder(path), BusyFileHolder::other);
  EXPECT_FALSE(remove_stale_busy_file(path));
  BusyFileLock lock;
  BusyFileHolder found = BusyFileHolder::none;
  EXPECT_EQ(acquire(lock, path, &found), BusyFileLock::Result::timed_out);
  EXPECT_EQ(found, BusyFileHolder::other);
  EXPECT_TRUE(test::exists(path));
}

TEST(BusyFileLock, OneLeftByARunThatEndedIsRemoved) {
  test::TempDir dir;
  const std::string path = dir / "crashmail.prefs.busy";
  // Tagmind's mark, and no process holds its flock.
  write_file(path, kContent);
  EXPECT_EQ(busy_file_holder(path), BusyFileHolder::tagmind_ended);
  EXPECT_TRUE(remove_stale_busy_file(path));
  EXPECT_FALSE(test::exists(path));
  EXPECT_FALSE(remove_stale_busy_file(path));
}

TEST(BusyFileLock, ABusyFileTakenOverIsNotHeldAndNotRemoved) {
  test::TempDir dir;
  const std::string path = dir / "crashmail.prefs.busy";
  BusyFileLock lock;
  ASSERT_EQ(acquire(lock, path), BusyFileLock::Result::acquired);
  // crashmail, which looked for the file just before it was made, opens it
  // for itself (O_TRUNC).
  write_file(path, "");
  // made_.size is the length of kContent and the file is now empty, so the answer is no even if
  // the inode is the same.
  EXPECT_FALSE(lock.still_held());
  lock.release();
  EXPECT_TRUE(test::exists(path));
  EXPECT_EQ(busy_file_holder(path), BusyFileHolder::other);
}

TEST(BusyFileLock, ABusyFileThatCannotBeMadeIsReported) {
  test::TempDir dir;
  BusyFileLock lock;
  // The temporary file cannot be created in a directory that does not exist, so the try fails
  // before any link is made.
  EXPECT_EQ(acquire(lock, dir / "missing/crashmail.prefs.busy"), BusyFileLock::Result::cannot_create);
  EXPECT_TRUE(lock.failure().missing()) << lock.failure().reason();
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace tagmind
