// Interoperability with a real tosser: crashmail (CrashMail II) tosses a
// request into the netmail directory, tagmind EC answers it, and crashmail
// exports the reply and the query reply into an outbound packet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::crlf;
using test::read_file;
using test::TempDir;
using test::write_file;

// One message of a type 2 packet (FTS-0001 packed message).
struct PackedMessage {
  std::int16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  std::uint16_t attribute = 0;
  std::string date, to, from, subject, text;
};

std::int16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

// Reads the packed messages of a packet; stops at the end mark or at bytes
// that are no packed message.
std::vector<PackedMessage> read_packet(const std::string& bytes) {
  std::vector<PackedMessage> messages;
  std::size_t pos = 58;  // the packet header
  auto text_field = [&](std::size_t limit) {
    std::size_t end = bytes.find('\0', pos);
    if (end == std::string::npos || end - pos > limit) end = std::string::npos;
    std::string value = end == std::string::npos ? std::string() : bytes.substr(pos, end - pos);
    pos = end == std::string::npos ? bytes.size() : end + 1;
    return value;
  };
  while (pos + 34 <= bytes.size() && le16(bytes, pos) == 2) {
    PackedMessage m;
    m.orig_node = le16(bytes, pos + 2);
    m.dest_node = le16(bytes, pos + 4);
    m.orig_net = le16(bytes, pos + 6);
    m.dest_net = le16(bytes, pos + 8);
    m.attribute = static_cast<std::uint16_t>(le16(bytes, pos + 10));
    pos += 14;
    m.date = text_field(20);  // NUL-terminated: "05 Mar 26 21:07:33" takes 19 bytes
    m.to = text_field(36);
    m.from = text_field(36);
    m.subject = text_field(72);
    m.text = text_field(std::string::npos);
    messages.push_back(m);
  }
  return messages;
}

// The configuration of a crashmail system at 1:100/5 whose directories lie
// in root: 1:100/1 and the other nodes are nodes crashmail packs for
// without an archiver, so their mail goes out as plain packets; after the
// NETMAIL area that Tagmind's requests and replies pass through, the areas.
std::string crashmail_configuration(const std::string& root, const std::string& other_nodes = "",
                                    const std::string& areas = "") {
  return "SYSOP \"Test Sysop\"\n"
         "LOGFILE \"" + root + "/crashmail.log\"\n"
         "LOGLEVEL 5\n"
         "DUPEFILE \"" + root + "/dupes\" 200\n"
         "STATSFILE \"" + root + "/crashmail.stats\"\n"
         "DEFAULTZONE 1\n"
         "INBOUND \"" + root + "/inbound\"\n"
         "OUTBOUND \"" + root + "/outbound\"\n"
         "TEMPDIR \"" + root + "/temp\"\n"
         "CREATEPKTDIR \"" + root + "/temp\"\n"
         "PACKETDIR \"" + root + "/packets\"\n"
         "AKA 1:100/5\n"
         "NODE 1:100/1 \"\" \"\"\n" +
         other_nodes +
         "ROUTE \"*:*/*.*\" \"1:100/1\" 1:100/5\n"
         "MSG_HIGHWATER\n"
         "NETMAIL \"NETMAIL\" 1:100/5 MSG \"" + root + "/netmail\"\n" +
         areas;
}

// A system for crashmail_configuration in a directory of its own, with the
// directory crashwrite writes its packets into and one for the message
// bases of the areas. crashmail must be installed (scripts/setup.sh installs
// it): without the real tosser the tests fail rather than pass unseen.
class CrashmailInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(crashmail.empty() || crashwrite.empty())
        << "crashmail is not installed (Debian package crashmail; scripts/setup.sh installs it): "
           "the interoperability test with a real tosser cannot run";
    for (const char* d : {"netmail", "inbound", "outbound", "temp", "packets", "write", "echo"})
      test::make_dirs(dir / d);
  }
  // crashwrite writes a packet of message, crashmail tosses it.
  void toss(const std::vector<std::string>& message, const std::string& text) {
    write_file(dir / "text.txt", text);
    std::vector<std::string> args{"DIR", dir / "write", "TEXT", dir / "text.txt"};
    args.insert(args.end(), message.begin(), message.end());
    auto r = test::run_program(crashwrite, args, root);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = test::run_program(crashmail, {"SETTINGS", prefs, "TOSSDIR", dir / "write", "NOSECURITY"}, root);
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  // A request of 1:100/1 with text, tossed into the netmail directory.
  void request(const std::string& text) {
    toss({"FROMNAME", "Joe Node", "FROMADDR", "1:100/1", "TONAME", "Tagmind", "TOADDR", "1:100/5", "SUBJECT",
          "SECRET"},
         text);
  }
  // Echomail of FIDO.TEST from its feed 1:100/9, tossed.
  void echomail(const std::string& subject) {
    toss({"FROMNAME", "Feed", "FROMADDR", "1:100/9", "TONAME", "All", "AREA", "FIDO.TEST", "SUBJECT", subject,
          "ORIGIN", "The feed"},
         "Hello all\n");
  }
  // crashmail SCAN exports the netmail directory; the text of the last reply
  // to 1:100/1 it packed ("" for none).
  std::string exported_reply();
  // Expects the real crashmail to take its configuration as it is now.
  void crashmail_accepts() {
    auto r = test::run_program(crashmail, {"SETTINGS", prefs}, root);
    EXPECT_EQ(r.exit_code, 0) << r.output << read_file(prefs);
  }

  const std::string crashmail = test::find_program("crashmail");
  const std::string crashwrite = test::find_program("crashwrite");
  TempDir dir;
  const std::string root = dir.path();
  const std::string prefs = dir / "crashmail.prefs";
};

// The packed messages of every packet crashmail has left in the outbound
// and packet directories.
std::vector<PackedMessage> packed_messages(const TempDir& dir) {
  std::vector<PackedMessage> messages;
  for (const char* where : {"outbound", "packets"})
    for (const std::string& name : test::list_dir(dir / where))
      if (name.ends_with(".out") || name.ends_with(".pkt"))
        for (PackedMessage& m : read_packet(read_file(dir / (std::string(where) + "/" + name)))) messages.push_back(m);
  return messages;
}

TEST_F(CrashmailInterop, ATossedRequestIsAnsweredAndTheRepliesExportedInAPacket) {
  write_file(prefs, crashmail_configuration(root));
  // The syntax links write today: "+TAG" and %LIST beside the bare forms.
  write_file(dir / "request.txt", "+test\n-MINE\nNOSUCH\n%LIST\n");

  // The node writes its request; crashmail tosses it into the netmail directory.
  auto r = test::run_program(crashwrite, {"DIR", dir / "write", "FROMNAME", "Joe Node", "FROMADDR", "1:100/1",
                                          "TONAME", "Tagmind", "TOADDR", "1:100/5", "SUBJECT", "SECRET",
                                          "TEXT", dir / "request.txt"},
                             root);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  r = test::run_program(crashmail, {"SETTINGS", prefs, "TOSSDIR", dir / "write", "NOSECURITY"}, root);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> tossed = test::list_dir(dir / "netmail");
  ASSERT_EQ(tossed.size(), 1u) << r.output;
  std::string request = read_file(dir / ("netmail/" + tossed[0]));

  // Tagmind answers it.
  write_file(dir / "tagmind.ctl", crlf("address 1:100/5\n"
                                       "netmail netmail\n"
                                       "logfile tagmind.log\n"
                                       "areasfile areas.bbs\n"
                                       "password 1:100/1 secret 0\n"));
  write_file(dir / "areas.bbs", crlf("Areas\n"
                                     "C:\\Echo\\Test TEST 100/9\n"
                                     "C:\\Echo\\Mine MINE 100/9 100/1\n"));
  r = test::run_tagmind({"EC", "-ctagmind.ctl"}, root);
  ASSERT_EQ(r.exit_code, 1) << r.output << read_file(dir / "tagmind.log");
  EXPECT_FALSE(test::exists(dir / ("netmail/" + tossed[0]))) << "the request was not deleted";
  EXPECT_EQ(read_file(dir / "areas.bbs"), crlf("Areas\n"
                                               "C:\\Echo\\Test TEST 100/9 100/1\n"
                                               "C:\\Echo\\Mine MINE 100/9\n"));
  std::vector<std::string> written = test::list_dir(dir / "netmail");
  ASSERT_EQ(written.size(), 2u);  // the reply and the query reply, in number order
  std::vector<std::string> texts;
  for (const std::string& name : written) {
    std::string message = read_file(dir / ("netmail/" + name));
    texts.push_back(message.substr(kHeaderSize, message.size() - kHeaderSize - 1));
  }
  const std::string& reply_text = texts[0];
  EXPECT_NE(reply_text.find("+TEST .........................  Added area.\r\n"
                            "-MINE .........................  Deleted.\r\n"
                            "NOSUCH ........................  Area not found.\r\n"
                            "%LIST .........................  List sent.\r\n"),
            std::string::npos)
      << reply_text;
  EXPECT_NE(texts[1].find("      Areas available to 1:100/1 on 1:100/5:\r\n\r\n\r\n* TEST\r\n  MINE\r\n"),
            std::string::npos)
      << texts[1];

  // crashmail exports the reply from the netmail directory.
  r = test::run_program(crashmail, {"SETTINGS", prefs, "SCAN"}, root);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Exporting message"), std::string::npos) << r.output;
  std::vector<PackedMessage> exported = packed_messages(dir);
  ASSERT_EQ(exported.size(), 2u) << r.output;
  std::sort(exported.begin(), exported.end(),
            [](const PackedMessage& a, const PackedMessage& b) { return a.subject > b.subject; });
  const PackedMessage& m = exported[0];
  EXPECT_EQ(m.from, "Tagmind on 1:100/5");
  EXPECT_EQ(m.to, "Joe Node");
  EXPECT_EQ(m.subject, "Re: Node change requests");
  EXPECT_EQ(m.date, "05 Mar 26 21:07:33");
  EXPECT_EQ(m.orig_net, 100);
  EXPECT_EQ(m.orig_node, 5);
  EXPECT_EQ(m.dest_net, 100);
  EXPECT_EQ(m.dest_node, 1);
  // The whole reply text travels, tear line included; the tosser may add
  // its own kludge lines after it.
  EXPECT_TRUE(m.text.starts_with(reply_text)) << m.text;
  EXPECT_NE(m.text.find("\r\n\r\n--- Tagmind v1.20\r\n"), std::string::npos);
  EXPECT_TRUE(m.text.starts_with("\x01MSGID: 1:100/5 ")) << m.text;
  const PackedMessage& query = exported[1];
  EXPECT_EQ(query.subject, "Query request on 1:100/5");
  EXPECT_EQ(query.to, "Joe Node");
  EXPECT_EQ(query.dest_node, 1);
  EXPECT_TRUE(query.text.starts_with(texts[1])) << query.text;
  EXPECT_NE(request.find("\x01MSGID:"), std::string::npos);  // the tosser's kludges were there to read
}

std::string CrashmailInterop::exported_reply() {
  auto r = test::run_program(crashmail, {"SETTINGS", prefs, "SCAN"}, root);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::string text;
  for (const PackedMessage& m : packed_messages(dir))
    if (m.subject == "Re: Node change requests" && m.dest_node == 1) text = m.text;
  return text;
}

// The echomail messages of the area among messages that go to 1:100/<node>.
std::vector<std::string> echomail_subjects(const std::vector<PackedMessage>& messages, const std::string& tag,
                                           std::int16_t node) {
  std::vector<std::string> subjects;
  for (const PackedMessage& m : messages)
    if (m.dest_net == 100 && m.dest_node == node && m.text.starts_with("AREA:" + tag + "\r")) subjects.push_back(m.subject);
  std::sort(subjects.begin(), subjects.end());
  return subjects;
}

TEST_F(CrashmailInterop, ASubscriptionInCrashmailsConfigurationChangesWhatCrashmailSends) {
  // FIDO.TEST comes from 1:100/9, and 1:100/1 asks for it.
  write_file(prefs, crashmail_configuration(root, "NODE 1:100/9 \"\" \"\"\n",
                                            "\n"
                                            "; The test echo\n"
                                            "AREA \"FIDO.TEST\" 1:100/5 MSG \"" + root + "/echo\"\n"
                                            "EXPORT %1:100/9\n"));
  write_file(dir / "tagmind.ctl", crlf("address 1:100/5\n"
                                       "netmail netmail\n"
                                       "logfile tagmind.log\n"
                                       "crashmail_prefs crashmail.prefs\n"
                                       "password 1:100/1 secret 0\n"));
  // The node subscribes; Tagmind answers and edits crashmail's configuration.
  request("FIDO.TEST\n");
  auto r = test::run_tagmind({"EC", "-ctagmind.ctl"}, root);
  ASSERT_EQ(r.exit_code, 1) << r.output << read_file(dir / "tagmind.log");
  EXPECT_NE(read_file(prefs).find("\nEXPORT %1:100/9 1:100/1\n"), std::string::npos) << read_file(prefs);
  crashmail_accepts();
  // crashmail exports the reply...
  EXPECT_NE(exported_reply().find("FIDO.TEST .....................  Added area.\r\n"), std::string::npos);
  // ... and sends the area's echomail to the node from now on.
  echomail("First");
  EXPECT_EQ(echomail_subjects(packed_messages(dir), "FIDO.TEST", 1), std::vector<std::string>{"First"});

  // The node unsubscribes: the next echomail is not sent to it.
  request("-FIDO.TEST\n");
  r = test::run_tagmind({"EC", "-ctagmind.ctl"}, root);
  ASSERT_EQ(r.exit_code, 1) << r.output << read_file(dir / "tagmind.log");
  EXPECT_NE(read_file(prefs).find("\nEXPORT %1:100/9\n"), std::string::npos) << read_file(prefs);
  crashmail_accepts();
  echomail("Second");
  EXPECT_EQ(echomail_subjects(packed_messages(dir), "FIDO.TEST", 1), std::vector<std::string>{"First"});
  // The feed got neither back, but the tosser did toss the second one.
  EXPECT_TRUE(echomail_subjects(packed_messages(dir), "FIDO.TEST", 9).empty());
  EXPECT_EQ(test::list_dir(dir / "echo").size(), 2u);
}

// %PAUSE on crashmail's configuration: the node's NODE line gets crashmail's
// PASSIVE flag, its EXPORT lines stay, and crashmail sends it no echomail
// until %RESUME takes the flag off again.
TEST_F(CrashmailInterop, APausedNodeGetsNoEchomailFromCrashmailUntilItResumes) {
  const std::string configuration = crashmail_configuration(root, "NODE 1:100/9 \"\" \"\"\n",
                                                            "AREA \"FIDO.TEST\" 1:100/5 MSG \"" + root + "/echo\"\n"
                                                            "EXPORT %1:100/9 1:100/1\n");
  write_file(prefs, configuration);
  write_file(dir / "tagmind.ctl", crlf("address 1:100/5\n"
                                       "netmail netmail\n"
                                       "logfile tagmind.log\n"
                                       "crashmail_prefs crashmail.prefs\n"
                                       "password 1:100/1 secret 0\n"));
  echomail("Before");
  EXPECT_EQ(echomail_subjects(packed_messages(dir), "FIDO.TEST", 1), std::vector<std::string>{"Before"});

  request("%PAUSE\nFIDO.TEST\n");
  auto r = test::run_tagmind({"EC", "-ctagmind.ctl"}, root);
  ASSERT_EQ(r.exit_code, 1) << r.output << read_file(dir / "tagmind.log");
  std::string paused = configuration;
  paused.replace(paused.find("NODE 1:100/1 \"\" \"\"\n"), 19, "NODE 1:100/1 \"\" \"\" PASSIVE\n");
  EXPECT_EQ(read_file(prefs), paused);
  crashmail_accepts();
  const std::string reply = exported_reply();
  EXPECT_NE(reply.find("%PAUSE ........................  Paused.\r\n"
                       "FIDO.TEST .....................  Already active. (paused)\r\n"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("  FIDO.TEST (paused)\r\n"), std::string::npos) << reply;
  echomail("While paused");
  EXPECT_EQ(echomail_subjects(packed_messages(dir), "FIDO.TEST", 1), std::vector<std::string>{"Before"});
  bool tossed = false;  // crashmail did take it, into the area's message base
  for (const std::string& name : test::list_dir(dir / "echo"))
    tossed |= read_file(dir / ("echo/" + name)).find("While paused") != std::string::npos;
  EXPECT_TRUE(tossed);

  request("%RESUME\n");
  r = test::run_tagmind({"EC", "-ctagmind.ctl"}, root);
  ASSERT_EQ(r.exit_code, 1) << r.output << read_file(dir / "tagmind.log");
  EXPECT_EQ(read_file(prefs), configuration);
  crashmail_accepts();
  echomail("After");
  const std::vector<std::string> sent = echomail_subjects(packed_messages(dir), "FIDO.TEST", 1);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "After"), sent.end());
  EXPECT_EQ(std::find(sent.begin(), sent.end(), "While paused"), sent.end());
}

}  // namespace
}  // namespace tagmind
