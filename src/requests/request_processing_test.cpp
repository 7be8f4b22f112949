/*
 * Exercises the deleting, marking and answering of requests on real message files in a temporary
 * directory. The fixture holds one header that the tests use or copy; scanned() writes it with a
 * text and reads it back through the scan's own reader. Changes to a request file wait in the
 * run's transaction, so a test commits before it looks for them on disk, and it fetches the log
 * last because that closes it.
 */
#include "requests/request_processing.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/log.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

class RequestProcessing : public ::testing::Test {
 protected:
  void SetUp() override {
    c.run.settings.own_addresses = {{1, 100, 5}};
    c.run.settings.pointnet = 999;
    ASSERT_TRUE(test::open_run_log(c.run, dir));
    MessageHeader& h = request;
    h = test::header_between("Point Three", "Tagmind", "secret", {100, 5}, {100, 5});
    h.dest_zone = 1;
    h.attribute = 0x0100;
  }
  std::string log_text() { return test::closed_run_log(c.run, dir); }
  // Writes the request at hand with text as dir/name and reads it as the
  // scan does.
  ScannedMessage scanned(const std::string& name, const std::string& text) {
    test::write_file(dir / name, test::message_bytes(request, text));
    c.run.settings.scan_directories = {dir.path()};
    ScannedMessage message;
    EXPECT_EQ(read_scanned_message(c.run.settings, 0, name, message), host::ReadStatus::read);
    return message;
  }
  MessageHeader request;  // the header of the request at hand
  // Holds the time still so that log lines can be matched with their stamp, 05 Mar 21:07:33.
  test::FixedClock clock;
  test::TempDir dir;
  // Declared after dir, so it is destroyed first, while the directory object still exists.
  test::CapturedRun c;
};

TEST_F(RequestProcessing, TheRequesterIsHeldInTheRequestHeader) {
  // The literal is split before FMPT because F is a hex digit and would be drawn into the \x01
  // escape. Point 3 becomes node 3 of net 999, the pointnet from SetUp.
  ScannedMessage point = scanned("7.msg", "\x01INTL 1:100/5 1:100/5\r\x01" "FMPT 3\rAREA\r\n");
  EXPECT_EQ(point.requester(c.run.settings).address, (NodeAddress{1, 999, 3}));
  EXPECT_EQ(point.requester(c.run.settings).point, 3);
  EXPECT_EQ(point.sender.sender.net, 999);
  EXPECT_EQ(point.sender.sender.node, 3);

  // INTL names the destination first and the sender second. Both override the header's 100/5,
  // giving destination net 200 and sender 300/9.
  ScannedMessage other = scanned("8.msg", "\x01INTL 2:200/5 2:300/9\r\n");
  EXPECT_EQ(other.requester(c.run.settings).address, (NodeAddress{2, 300, 9}));
  EXPECT_EQ(other.requester(c.run.settings).point, 0);
  EXPECT_EQ(other.sender.destination.net, 200);
  EXPECT_EQ(other.sender.sender.net, 300);
  EXPECT_EQ(other.sender.sender.node, 9);
}

TEST_F(RequestProcessing, AProcessedRequestIsDeleted) {
  std::string path = dir / "7.msg";
  ScannedMessage message = scanned("7.msg", "AREA\r\n");
  EXPECT_TRUE(mark_request_processed(c.run, message));
  EXPECT_TRUE(test::exists(path));  // until the commit
  ASSERT_TRUE(test::commit(c.run, dir));
  EXPECT_FALSE(test::exists(path));
}

TEST_F(RequestProcessing, WithSaveprocessedmsgsItIsMarkedPrivateAndReceived) {
  c.run.settings.saveprocessedmsgs = true;
  std::string path = dir / "7.msg";
  std::string original = test::message_bytes(request, "\x01" "FMPT 3\rAREA\r\n");
  ScannedMessage message = scanned("7.msg", "\x01" "FMPT 3\rAREA\r\n");
  ASSERT_TRUE(mark_request_processed(c.run, message));
  ASSERT_TRUE(test::commit(c.run, dir));

  std::string now = test::read_file(path);
  // The header is overwritten in place, so the length must not change; a mismatch stops the test
  // before raw bytes are decoded.
  ASSERT_EQ(now.size(), original.size());
  MessageHeader h = decode_header(reinterpret_cast<const std::uint8_t*>(now.data()));
  // The 0x0100 from SetUp is kept while Private (0x0001) and Received (0x0004) are added, which
  // makes 0x0105.
  EXPECT_EQ(h.attribute, 0x0105);
  // The header carries the sender as identified.
  EXPECT_EQ(h.orig_net, 999);
  EXPECT_EQ(h.orig_node, 3);
  EXPECT_EQ(h.dest_zone, 1);
  EXPECT_EQ(h.from_name, "Point Three");
  EXPECT_EQ(now.substr(kHeaderSize), original.substr(kHeaderSize));
}

TEST_F(RequestProcessing, FailuresToMarkOrDeleteAreReported) {
  ScannedMessage gone;
  // No file is written for this message and its identity is left unset: both attempts fail on the
  // missing file before they reach the transaction.
  gone.path = dir / "8.Msg";
  gone.header = request;
  EXPECT_FALSE(mark_request_processed(c.run, gone));
  c.run.settings.saveprocessedmsgs = true;
  EXPECT_FALSE(mark_request_processed(c.run, gone));
  EXPECT_FALSE(test::exists(dir / "8.msg"));  // not created by the attempt
  std::string log = log_text();
  EXPECT_NE(log.find("! 05 Mar 21:07:33 TAGMIND Warning: unable to delete processed message '"), std::string::npos);
  EXPECT_NE(log.find("! 05 Mar 21:07:33 TAGMIND Warning: unable to mark message as Recv'd (No such file or "
                     "directory)\r\n"),
            std::string::npos);
}

TEST_F(RequestProcessing, ARequestThatCannotBeReadIsGivenUpAndTheNextAnswered) {
  Settings& s = c.run.settings;
  s.scan_directories = {dir / "netmail"};
  s.passwords = {PasswordEntry{{1, 100, 7}, "secret", 0, 0}};
  c.run.tear_line = test::kTearLine;
  // The reply is written as 5.msg, clear of requests 2 and 4.
  c.run.messages.next = 5;
  MessageHeader h = request;
  h.from_name = "Joe Node";
  h.orig_node = 7;
  // The explicit length 2 keeps the NUL, where a plain literal would end. The text holds no
  // command, yet the reply still lists the active areas, hence its total of 0.
  test::write_file(dir / "netmail/2.msg", test::message_bytes(h, std::string("\r\0", 2)));
  test::write_file(dir / "netmail/4.msg", test::message_bytes(h, std::string("\r\0", 2)));
  ScanLists scan;
  ASSERT_EQ(scan_netmail_directory(c.run, 0, scan), 2);
  std::remove((dir / "netmail/4.msg").c_str());  // 4.msg has gone since the scan

  process_requests(c.run, scan.requests);
  ASSERT_TRUE(test::commit(c.run, dir));
  EXPECT_FALSE(test::exists(dir / "netmail/2.msg"));
  std::string reply = test::read_file(dir / "netmail/5.msg");
  EXPECT_EQ(decode_header(reinterpret_cast<const std::uint8_t*>(reply.data())).to_name, "Joe Node");
  EXPECT_TRUE(reply.ends_with("\r\nTotal found: 0\r\n\r\n\r\n--- Tagmind v1.20\r\n" + std::string(1, '\0')));
  // The log shows the path as the scan recorded it, with a backslash and .Msg, not the spelling
  // used to create the file.
  EXPECT_NE(log_text().find("! 05 Mar 21:07:33 TAGMIND Open failed for input message '" + (dir / "netmail") +
                            "\\4.Msg' (No such file or directory)\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tagmind
