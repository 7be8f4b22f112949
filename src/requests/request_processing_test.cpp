#include "requests/request_processing.h"

#include <gtest/gtest.h>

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
  MessageHeader request;  // the header of the request at hand
  test::FixedClock clock;
  test::TempDir dir;
  test::CapturedRun c;
};

TEST_F(RequestProcessing, TheRequesterIsHeldInTheRequestHeader) {
  identify_requester(c.run, request, "\x01INTL 1:100/5 1:100/5\r\x01" "FMPT 3\rAREA\r\n");
  EXPECT_EQ(c.run.requester.address, (NodeAddress{1, 999, 3}));
  EXPECT_EQ(c.run.requester.point, 3);
  EXPECT_EQ(request.orig_net, 999);
  EXPECT_EQ(request.orig_node, 3);

  identify_requester(c.run, request, "\x01INTL 2:200/5 2:300/9\r\n");
  EXPECT_EQ(c.run.requester.address, (NodeAddress{2, 300, 9}));
  EXPECT_EQ(c.run.requester.point, 0);
  EXPECT_EQ(request.dest_net, 200);
  EXPECT_EQ(request.orig_net, 300);
  EXPECT_EQ(request.orig_node, 9);
}

TEST_F(RequestProcessing, AProcessedRequestIsDeleted) {
  std::string path = dir / "7.msg";
  test::write_file(path, test::message_bytes(request, "AREA\r\n"));
  EXPECT_TRUE(mark_request_processed(c.run, request, dir / "7.Msg", host::file_identity(path)));
  EXPECT_TRUE(test::exists(path));  // until the commit
  ASSERT_TRUE(test::commit(c.run, dir));
  EXPECT_FALSE(test::exists(path));
}

TEST_F(RequestProcessing, WithSaveprocessedmsgsItIsMarkedPrivateAndReceived) {
  c.run.settings.saveprocessedmsgs = true;
  std::string path = dir / "7.msg";
  std::string original = test::message_bytes(request, "\x01" "FMPT 3\rAREA\r\n");
  test::write_file(path, original);
  identify_requester(c.run, request, "\x01" "FMPT 3\rAREA\r\n");
  ASSERT_TRUE(mark_request_processed(c.run, request, dir / "7.Msg", host::file_identity(path)));
  ASSERT_TRUE(test::commit(c.run, dir));

  std::string now = test::read_file(path);
  ASSERT_EQ(now.size(), original.size());
  MessageHeader h = decode_header(reinterpret_cast<const std::uint8_t*>(now.data()));
  EXPECT_EQ(h.attribute, 0x0105);
  // The header carries the sender as identified.
  EXPECT_EQ(h.orig_net, 999);
  EXPECT_EQ(h.orig_node, 3);
  EXPECT_EQ(h.dest_zone, 1);
  EXPECT_EQ(h.from_name, "Point Three");
  EXPECT_EQ(now.substr(kHeaderSize), original.substr(kHeaderSize));
}

TEST_F(RequestProcessing, FailuresToMarkOrDeleteAreReported) {
  EXPECT_FALSE(mark_request_processed(c.run, request, dir / "8.Msg", {}));
  c.run.settings.saveprocessedmsgs = true;
  EXPECT_FALSE(mark_request_processed(c.run, request, dir / "8.Msg", {}));
  EXPECT_FALSE(test::exists(dir / "8.msg"));  // not created by the attempt
  std::string log = log_text();
  EXPECT_NE(log.find("! 05 Mar 21:07:33 TAGMIND Warning: unable to delete processed message '"), std::string::npos);
  EXPECT_NE(log.find("! 05 Mar 21:07:33 TAGMIND Warning: unable to mark message as Recv'd\r\n"), std::string::npos);
}

TEST_F(RequestProcessing, ARequestThatCannotBeReadIsGivenUpAndTheNextAnswered) {
  Settings& s = c.run.settings;
  s.scan_directories = {dir / "netmail"};
  s.passwords = {PasswordEntry{{1, 100, 7}, "secret", 0, 0}};
  c.run.tear_line = test::kTearLine;
  c.run.messages.next = 5;
  MessageHeader h = request;
  h.from_name = "Joe Node";
  h.orig_node = 7;
  test::write_file(dir / "netmail/2.msg", test::message_bytes(h, std::string(1, '\0')));
  c.run.scan.requests = {{4, 2}};  // 4.msg has gone since the scan

  process_requests(c.run);
  ASSERT_TRUE(test::commit(c.run, dir));
  EXPECT_FALSE(test::exists(dir / "netmail/2.msg"));
  std::string reply = test::read_file(dir / "netmail/5.msg");
  EXPECT_EQ(decode_header(reinterpret_cast<const std::uint8_t*>(reply.data())).to_name, "Joe Node");
  EXPECT_TRUE(reply.ends_with("\r\nTotal found: 0\r\n\r\n\r\n--- Tagmind v1.20\r\n" + std::string(1, '\0')));
  EXPECT_NE(log_text().find("! 05 Mar 21:07:33 TAGMIND Open failed for input message '" + (dir / "netmail") +
                            "\\4.Msg'\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tagmind
