// EC mode end to end: request messages in a real netmail tree are answered
// by the built program, byte for byte.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tag_checksum.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::crlf;
using test::exists;
using test::read_file;
using test::run_tagmind;
using test::TempDir;
using test::write_file;

const std::string kTearLine = test::kTearLine;
const std::string kHeading =
    "                     Additions/Deletions\r\n\r\n"
    "AREA:                            STATUS:\r\n"
    "-------------------------------  -------------------------------\r\n";
const std::string kContinuedIn = "\r\n(continued in next message...)\r\n";
const std::string kContinuedFrom = "(...continued from previous message)\r\n\r\n";

// The MSGID line of the n-th message (from 0) that a run writes: ended by
// CR LF in replies and their copies, by CR in every other message.
std::string msgid(int n, const char* end = "\r\n") {
  return test::msgid_line("1:100/5", test::kTestSerial + static_cast<std::uint32_t>(n), end);
}

MessageHeader decode(const std::string& bytes) {
  return decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

// The header of a reply as Tagmind at 1:100/5 writes it.
MessageHeader reply_header(const std::string& to, std::int16_t dest_net, std::int16_t dest_node,
                           std::uint16_t attribute = 0x0101) {
  return test::written_header("Tagmind on 1:100/5", to, "Re: Node change requests", {100, 5},
                              {dest_net, dest_node}, attribute);
}

// A small FidoNet system at 1:100/5 in a temporary directory: a netmail
// directory, an areas file, and a control file with a password for 1:100/7.
class System {
 public:
  System() {
    test::make_dirs(dir / "netmail");
    areas(
        "Areas of the test system\n"
        "C:\\Echo\\Test TEST 100/1\n"
        "C:\\Echo\\Other OTHER 100/1 100/7\n"
        "C:\\Echo\\Mine MINE 100/7 100/1\n");
  }

  void areas(const std::string& text) { write_file(dir / "areas.bbs", crlf(text)); }
  void control(const std::string& extra = "") {
    write_file(dir / "tagmind.ctl", test::kSmallSystemControl + crlf("password 1:100/7 Secret 0\n" + extra));
  }
  // A request from net/node (zone 1) to Tagmind at 1:100/5, as a tosser
  // stores it: CR line ends, a MSGID kludge, a closing NUL.
  void request(const std::string& where, int number, const std::string& subject, const std::string& body,
               std::int16_t net = 100, std::int16_t node = 7, const std::string& kludges = "") {
    MessageHeader h = test::request_header("Joe Node", subject, {net, node}, {100, 5});
    std::string msgid = "\x01MSGID: 1:" + std::to_string(net) + "/" + std::to_string(node) + " 6a1b2c3d\r";
    write_file(dir / (where + "/" + std::to_string(number) + ".msg"),
               test::message_bytes(h, (kludges.empty() ? msgid : kludges) + body + std::string(1, '\0')));
  }
  test::ProgramResult ec() { return run_tagmind({"EC", "-ctagmind.ctl"}, dir.path()); }
  std::string log() { return test::read_log(dir); }
  bool logged(const std::string& line) {
    return log().find(std::string(" 05 Mar 21:07:33 TAGMIND ") + line + "\r\n") != std::string::npos;
  }
  // The message files of a directory in number order.
  std::vector<int> numbers(const std::string& where) {
    std::vector<int> found;
    for (const std::string& name : test::list_dir(dir / where)) found.push_back(std::atoi(name.c_str()));
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string message(const std::string& where, int number) {
    return read_file(dir / (where + "/" + std::to_string(number) + ".msg"));
  }
  std::vector<std::string> messages(const std::string& where) {
    std::vector<std::string> found;
    for (int n : numbers(where)) found.push_back(message(where, n));
    return found;
  }

  TempDir dir;
};

class EcRequests : public ::testing::Test, public System {};

TEST_F(EcRequests, ARequestIsAnsweredByteForByteAndCarriedOut) {
  control("showfeeds\n");
  // The password in another case; free text after the tear line is no command.
  request("netmail", 2, "SECRET", "test\r-OTHER\rNOSUCH\rMINE\r--- A tosser 1.0\rLATER\r");

  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Processing Tagmind messages...\n"), std::string::npos) << r.output;

  // The request is gone and the reply is message 3.
  EXPECT_EQ(numbers("netmail"), (std::vector<int>{3}));
  std::string expected = encode_header_bytes(reply_header("Joe Node", 100, 7)) + msgid(0) + kHeading +
                         "TEST ..........................  Added area.\r\n"
                         "-OTHER ........................  Deleted.\r\n"
                         "NOSUCH ........................  Area not found.\r\n"
                         "MINE ..........................  Already active.\r\n"
                         "\r\n\r\n                  Active areas on 1:100/5\r\n\r\n"
                         "  TEST\r\n"
                         "* MINE\r\n"
                         "\r\nTotal found: 2\r\n"
                         "Note, a '*' indicates you're the feed on the echo.\r\n" +
                         kTearLine + std::string(1, '\0');
  EXPECT_EQ(message("netmail", 3), expected);

  EXPECT_EQ(read_file(dir / "areas.bbs"), crlf("Areas of the test system\n"
                                               "C:\\Echo\\Test TEST 100/1 100/7\n"
                                               "C:\\Echo\\Other OTHER 100/1\n"
                                               "C:\\Echo\\Mine MINE 100/7 100/1\n"));
  EXPECT_TRUE(exists(dir / "areas.old"));  // the backup of areas.bbs, in its letter case
  EXPECT_TRUE(logged("1:100/7 added to TEST"));
  EXPECT_TRUE(logged("1:100/7 deleted from OTHER"));
  EXPECT_TRUE(logged("1:100/7 area NOSUCH not found"));
  // The run ends with what it did, on the console and in the log.
  const std::string summary =
      "Summary: 1 request answered, 1 subscription added and 1 removed, 0 areas created and 0 deleted, 1 message "
      "written";
  EXPECT_TRUE(r.output.ends_with(summary + "\n")) << r.output;
  EXPECT_TRUE(logged(summary));
}

// The areas file and the que file keep the line ends they had when a run
// rewrites them: LF alone stays LF alone, CR LF stays CR LF; a new que file
// gets CR LF, and so does a file with lines of both kinds (a CR before its
// CR LF stays).
TEST(EcRequestsLineEnds, RewrittenTextFilesKeepTheirLineEnds) {
  const struct {
    const char* what;
    bool areas_lf, que_lf;
    bool que_exists;
    bool areas_mixed = false;
  } cases[] = {
      {"LF files", true, true, true},
      {"CR LF files", false, false, true},
      {"LF areas file, new que", true, false, false},
      {"areas file of both kinds", false, true, true, true},
  };
  for (const auto& c : cases) {
    System s;
    auto as = [](bool lf, const std::string& text) { return lf ? text : crlf(text); };
    const std::string areas = "Areas of the test system\nC:\\Echo\\Test TEST 100/1\n";
    // Of both kinds: LF alone first, then a comment ending in CR CR LF.
    const std::string mixed = "Areas of the test system\n; note\r\r\nC:\\Echo\\Test TEST 100/1\n";
    write_file(s.dir / "areas.bbs", c.areas_mixed ? mixed : as(c.areas_lf, areas));
    const std::string que_head = ";\n;  Format:  <requesting node> <requested from node> <areaname> <date>\n;\n";
    const std::string old_entry = "1:100/8 1:100/1 OLD.ECHO 1/2/2026\n";
    if (c.que_exists) write_file(s.dir / "que.txt", as(c.que_lf, que_head + old_entry));
    write_file(s.dir / "fwd.lst", "FAR.ECHO\n");
    s.control("forward_que que.txt\nforward_list fwd.lst text 1:100/1 uplinkpw\n");
    s.request("netmail", 2, "secret", "TEST\rFAR.ECHO\r");
    auto r = s.ec();
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.output;
    EXPECT_EQ(read_file(s.dir / "areas.bbs"),
              c.areas_mixed ? "Areas of the test system\r\n; note\r\r\nC:\\Echo\\Test TEST 100/1 100/7\r\n"
                            : as(c.areas_lf, "Areas of the test system\nC:\\Echo\\Test TEST 100/1 100/7\n"))
        << c.what;
    EXPECT_EQ(read_file(s.dir / "areas.old"), c.areas_mixed ? mixed : as(c.areas_lf, areas)) << c.what;
    EXPECT_EQ(read_file(s.dir / "que.txt"), as(c.que_lf, que_head + (c.que_exists ? old_entry : "") +
                                                             "1:100/7 1:100/1 FAR.ECHO 3/5/2026\n"))
        << c.what;
  }
}

// A hub's size is bounded by memory only: 3,000 area lines and 300 links
// with passwords, the last link subscribing at the last line.
TEST_F(EcRequests, AHubOf3000AreasAnd300LinksIsServedToItsLastLineAndLink) {
  std::string areas_text = "Areas of a hub\n";
  std::string expected_areas = areas_text;
  for (int i = 1; i <= 3000; ++i) {
    const std::string path_tag = "C:\\Echo\\A" + std::to_string(i) + " HUB.A" + std::to_string(i);
    areas_text += path_tag + (i == 1 ? " 100/1 200/300\n" : " 100/1\n");
    expected_areas += path_tag + (i == 3000 ? " 100/1 200/300\n" : " 100/1\n");
  }
  areas(areas_text);
  std::string passwords;
  for (int node = 1; node <= 300; ++node) passwords += "password 1:200/" + std::to_string(node) + " Pw" + std::to_string(node) + " 0\n";
  control(passwords);
  request("netmail", 2, "Pw300", "HUB.A3000\r-HUB.A1\r", 200, 300);

  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  ASSERT_EQ(numbers("netmail"), (std::vector<int>{3}));
  const std::string reply = message("netmail", 3);
  EXPECT_EQ(decode(reply).dest_node, 300);
  EXPECT_NE(reply.find("HUB.A3000 .....................  Added area.\r\n"
                       "-HUB.A1 .......................  Deleted.\r\n"),
            std::string::npos)
      << reply;
  // Every other line keeps its bytes.
  EXPECT_EQ(read_file(dir / "areas.bbs"), crlf(expected_areas));
  EXPECT_TRUE(logged("1:200/300 added to HUB.A3000"));
  EXPECT_TRUE(logged("1:200/300 deleted from HUB.A1"));
}

// ZERO.COKE's tag checksum is 0, as a line without an area has it: the area
// is still matched by a pattern and listed.
TEST_F(EcRequests, AnAreaWhoseTagChecksumIs0IsMatchedAndListed) {
  ASSERT_EQ(tag_checksum("ZERO.COKE"), 0);
  areas("Areas of the test system\nC:\\Echo\\Zero ZERO.COKE 100/1\n");
  control();
  request("netmail", 2, "Secret", "ZERO.*\r");

  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  const std::string reply = message("netmail", 3);
  EXPECT_NE(reply.find("ZERO.COKE .....................  Added area.\r\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find("  ZERO.COKE\r\n\r\nTotal found: 1\r\n"), std::string::npos) << reply;
  EXPECT_EQ(read_file(dir / "areas.bbs"), crlf("Areas of the test system\nC:\\Echo\\Zero ZERO.COKE 100/1 100/7\n"));
}

TEST_F(EcRequests, WithSaveprocessedmsgsTheRequestIsMarkedAndNotAnsweredTwice) {
  control("saveprocessedmsgs\n");
  request("netmail", 2, "secret", "TEST\r");
  std::string before = message("netmail", 2);

  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(numbers("netmail"), (std::vector<int>{2, 3}));
  std::string after = message("netmail", 2);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(decode(after).attribute, 0x0005);
  EXPECT_EQ(after.substr(kHeaderSize), before.substr(kHeaderSize));

  r = ec();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(logged("No new messages to process"));
  EXPECT_EQ(numbers("netmail"), (std::vector<int>{2, 3}));
}

TEST(EcRequestsRefused, WrongPasswordsAndUnlistedNodesGetOneLineAndChangeNothing) {
  struct Case {
    const char* name;
    std::string subject;
    std::int16_t node;
    std::string reply_line;
    std::string log_line;
  } cases[] = {
      {"wrong password", "guess -Q", 7, "The password 'guess' is invalid for node 1:100/7.\r\n",
       "The password is invalid for node 1:100/7."},
      // Same CRC-16 as SECRET: the password is compared as text.
      {"password with the same checksum", "BFDZ", 7, "The password 'BFDZ' is invalid for node 1:100/7.\r\n",
       "The password is invalid for node 1:100/7."},
      {"no password at all", "", 7, "The password '' is invalid for node 1:100/7.\r\n",
       "The password is invalid for node 1:100/7."},
      {"unlisted node", "secret", 8, "Net/Node 1:100/8 isn't authorized to use Tagmind.\r\n",
       "Net/Node 1:100/8 isn't authorized to use Tagmind."},
  };
  for (const Case& c : cases) {
    System s;
    s.control();
    s.request("netmail", 2, c.subject, "TEST\r-MINE\r", 100, c.node);
    auto r = s.ec();
    EXPECT_EQ(r.exit_code, 1) << c.name << r.output;
    // Answered and deleted; no query reply.
    ASSERT_EQ(s.numbers("netmail"), (std::vector<int>{3})) << c.name;
    EXPECT_EQ(s.message("netmail", 3), encode_header_bytes(reply_header("Joe Node", 100, c.node)) + msgid(0) +
                                           c.reply_line + kTearLine + std::string(1, '\0'))
        << c.name;
    EXPECT_FALSE(exists(s.dir / "areas.old")) << c.name;
    EXPECT_TRUE(s.logged(c.log_line)) << c.name << "\n" << s.log();
  }
}

TEST_F(EcRequests, APointOfThisSystemIsAnsweredThroughItsPointNet) {
  control("pointnet 999\npassword 1:999/3 ptpass 0\n");
  // Point 3 of 1:100/5 itself, named by MSGID and FMPT.
  request("netmail", 2, "ptpass", "TEST\r", 100, 5, "\x01MSGID: 1:100/5.3 12345678\r\x01" "FMPT 3\r");
  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::string reply = message("netmail", 3);
  EXPECT_EQ(reply.substr(0, kHeaderSize), encode_header_bytes(reply_header("Joe Node", 100, 5)));
  EXPECT_EQ(reply.substr(kHeaderSize, 9 + msgid(0).size() + kHeading.size()), "\x01TOPT 3\r\n" + msgid(0) + kHeading);
  EXPECT_NE(reply.find("TEST ..........................  Added area.\r\n"), std::string::npos);
  EXPECT_NE(reply.find("Active areas on 1:100/5\r\n\r\n  TEST\r\n\r\nTotal found: 1\r\n"), std::string::npos);
  EXPECT_NE(read_file(dir / "areas.bbs").find("C:\\Echo\\Test TEST 100/1 999/3\r\n"), std::string::npos);
  EXPECT_TRUE(logged("1:999/3 added to TEST"));
}

TEST_F(EcRequests, ARequestInAScanPathHasItsSysOpCopyThere) {
  control("scanpath scan\nalertnode 1:100/1\n");
  test::make_dirs(dir / "scan");
  request("scan", 5, "secret", "MINE\r");
  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;

  // An empty netmail directory numbers from 2; the copy takes the next number.
  EXPECT_EQ(numbers("netmail"), (std::vector<int>{2}));
  EXPECT_EQ(numbers("scan"), (std::vector<int>{3}));
  std::string text = kHeading +
                     "MINE ..........................  Already active.\r\n"
                     "\r\n\r\n                  Active areas on 1:100/5\r\n\r\n"
                     "  OTHER\r\n"
                     "  MINE\r\n"
                     "\r\nTotal found: 2\r\n" +
                     kTearLine + std::string(1, '\0');
  EXPECT_EQ(message("netmail", 2), encode_header_bytes(reply_header("Joe Node", 100, 7)) + msgid(0) + text);
  MessageHeader copy = reply_header("SysOp", 100, 1);
  copy.subject = "Node change requests on 1:100/5";
  EXPECT_EQ(message("scan", 3), encode_header_bytes(copy) + msgid(1) +
                                    "\r\n   * Original to Joe Node at 1:100/7.\r\n"
                                    "   * Forwarded to 1:100/1 by Tagmind on 1:100/5.\r\n\r\n\r\n" +
                                    text);
  EXPECT_TRUE(logged("Copy of return msg sent to 1:100/1"));
}

TEST(EcRequestsOptions, RescanAndQuery) {
  struct Case {
    std::string subject;
    std::string extra;
    std::int16_t mark_after;
    bool query;
  } cases[] = {
      {"secret /R10", "", 14, false},  // depth 11 from 25
      {"secret -R -Q", "", 1, true},   // rescan everything
      {"secret R0 q", "", 1, true},
      {"secret -R -Q", "norescan\nnoquery\n", 25, false},
      {"secret", "", 25, false},
  };
  for (const Case& c : cases) {
    System s;
    s.areas("Areas\nEcho\\Test TEST 100/1\n");
    MessageHeader mark;
    mark.reply_to = 25;
    write_file(s.dir / "Echo/Test/1.msg", test::message_bytes(mark, std::string(1, '\0')));
    s.control(c.extra);
    s.request("netmail", 2, c.subject, "TEST\r");
    auto r = s.ec();
    EXPECT_EQ(r.exit_code, 1) << c.subject << r.output;
    EXPECT_EQ(decode(read_file(s.dir / "Echo/Test/1.msg")).reply_to, c.mark_after) << c.subject;
    std::vector<int> expected = c.query ? std::vector<int>{3, 4} : std::vector<int>{3};
    ASSERT_EQ(s.numbers("netmail"), expected) << c.subject;
    if (c.query) {
      std::string q = s.message("netmail", 4);
      MessageHeader h = decode(q);
      EXPECT_EQ(h.subject, "Query request on 1:100/5");
      EXPECT_EQ(h.to_name, "Joe Node");
      EXPECT_EQ(h.dest_net, 100);
      EXPECT_EQ(h.dest_node, 7);
      EXPECT_EQ(h.attribute, 0x0101);
      EXPECT_EQ(q.substr(kHeaderSize, msgid(1, "\r").size() + 50),
                msgid(1, "\r") + "      Areas available to 1:100/7 on 1:100/5:\r\n\r\n\r\n");
    }
  }
}

TEST(EcRequestsOptions, TheListOptionAttachesTheEchoListWhenItsPathFits) {
  const std::string long_dir(80, 'd');
  struct Case {
    std::string echo_list;
    bool attached;
  } cases[] = {{"echoes.lst", true}, {long_dir + "\\echoes.lst", false}};
  for (const Case& c : cases) {
    System s;
    write_file(s.dir / "echoes.lst", "TEST\r\n");
    write_file(s.dir / (long_dir + "/echoes.lst"), "TEST\r\n");
    s.control("echo_list " + c.echo_list + "\n");
    s.request("netmail", 2, "secret -L", "MINE\r");
    auto r = s.ec();
    EXPECT_EQ(r.exit_code, 1) << r.output;
    std::string reply = s.message("netmail", 3);
    if (c.attached) {
      MessageHeader expected = reply_header("Joe Node", 100, 7, 0x0111);
      expected.subject = "Echoes.Lst";
      EXPECT_EQ(reply.substr(0, kHeaderSize), encode_header_bytes(expected));
    } else {
      EXPECT_EQ(reply.substr(0, kHeaderSize), encode_header_bytes(reply_header("Joe Node", 100, 7)));
      EXPECT_NE(s.log().find("does not fit the subject field, not attached"), std::string::npos) << s.log();
    }
    // The text after the header stays in place.
    EXPECT_EQ(reply.substr(kHeaderSize, msgid(0).size() + kHeading.size()), msgid(0) + kHeading);
  }
}

// Checks the parts of a continued reply: every part's text fits 16384
// bytes, starts with its MSGID line and ends with the tear line and one NUL;
// all but the last say that they are continued, all but the first that they
// continue. Returns the texts without their header, MSGID line,
// continuation lines and endings.
std::vector<std::string> reply_parts(const std::vector<std::string>& files) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    EXPECT_LE(f.size() - kHeaderSize, 16384u) << "part " << i;
    std::string text = f.substr(kHeaderSize);
    EXPECT_TRUE(text.starts_with(msgid(static_cast<int>(i)))) << "part " << i;
    text.erase(0, msgid(static_cast<int>(i)).size());
    std::string end = (i + 1 < files.size() ? kContinuedIn : "") + kTearLine + std::string(1, '\0');
    EXPECT_TRUE(text.ends_with(end)) << "part " << i;
    text.resize(text.size() - std::min(text.size(), end.size()));
    if (i > 0) {
      EXPECT_TRUE(text.starts_with(kContinuedFrom)) << "part " << i;
      text.erase(0, kContinuedFrom.size());
    }
    EXPECT_EQ(decode(f).subject, "Re: Node change requests");
    texts.push_back(text);
  }
  return texts;
}

TEST_F(EcRequests, ManyCommandsAreContinuedAfter8000Characters) {
  control();
  std::string body;
  std::string expected_lines;
  for (int i = 0; i < 400; ++i) {
    std::string tag = "NOSUCH" + std::to_string(1000 + i);
    body += tag + "\r";
    expected_lines += tag + " " + std::string(20, '.') + "  Area not found.\r\n";
  }
  request("netmail", 2, "secret", body);
  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::vector<std::string> files = messages("netmail");
  ASSERT_GE(files.size(), 3u);
  std::vector<std::string> texts = reply_parts(files);
  std::string all;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // A part is continued once it passes 8000 characters, before the next
    // command; the last part of commands by the 2000-character rule.
    if (i + 2 < texts.size()) {
      EXPECT_GT(texts[i].size() + (i > 0 ? kContinuedFrom.size() : 0), 8000u);
      EXPECT_LT(texts[i].size(), 8100u);
    }
    all += texts[i];
  }
  // The active-area list follows in a message of its own: the commands filled more than 2000 characters.
  EXPECT_EQ(all, kHeading + expected_lines +
                     "\r\n\r\n                  Active areas on 1:100/5\r\n\r\n"
                     "  OTHER\r\n  MINE\r\n\r\nTotal found: 2\r\n");
  EXPECT_TRUE(texts.back().starts_with("\r\n\r\n                  Active areas on"));
}

TEST_F(EcRequests, LongWordsAndLongAreaListsAreContinuedWithoutOverflow) {
  std::string lines = "Areas\n";
  std::string expected_list;
  for (int i = 0; i < 1500; ++i) {
    std::string tag = "AREA.NUMBER." + std::to_string(10000 + i);
    lines += "Echo\\A" + std::to_string(i) + " " + tag + " 100/1 100/7\n";
    expected_list += "  " + tag + "\r\n";
  }
  areas(lines);
  control();
  const std::string word(40000, 'W');
  request("netmail", 2, "secret", word + "\r");
  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::vector<std::string> files = messages("netmail");
  ASSERT_GE(files.size(), 5u);
  std::string all;
  for (const std::string& text : reply_parts(files)) all += text;
  EXPECT_EQ(all, kHeading + word + "  Area not found.\r\n" +
                     "\r\n\r\n                  Active areas on 1:100/5\r\n\r\n" + expected_list +
                     "\r\nTotal found: 1500\r\n");
}

}  // namespace
}  // namespace tagmind
