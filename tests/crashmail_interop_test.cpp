// Interoperability with a real tosser: crashmail (CrashMail II) tosses a
// request into the netmail directory, tagmind EC answers it, and crashmail
// exports the reply and the query reply into an outbound packet. On
// crashmail's configuration (`crashmail_prefs`) the same real crashmail
// shows what Tagmind's changes make it do: the nodes it sends echomail to,
// the rescans it makes, the groups its own AreaFix grants, the robot names
// it answers itself, its lock on the configuration, and points as links.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "areas/crashmail_prefs.h"
#include "core/message_header.h"
#include "platform/program.h"
#include "reports/result_line.h"
#include "requests/crashmail_rescan.h"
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
  std::int16_t dest_point = 0;  // of the packet (a type 2+ header): a point the packet goes to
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
  const std::int16_t dest_point = bytes.size() >= 58 ? le16(bytes, 0x34) : 0;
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
    m.dest_point = dest_point;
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
  void request(const std::string& text) { request_from("1:100/1", "Tagmind", "SECRET", text); }
  // A request of another node (or point) to the robot name to, tossed.
  void request_from(const std::string& from, const std::string& to, const std::string& subject,
                    const std::string& text) {
    toss({"FROMNAME", "Joe Node", "FROMADDR", from, "TONAME", to, "TOADDR", "1:100/5", "SUBJECT", subject}, text);
  }
  // Tagmind's control file: crashmail's configuration as its area
  // database, and more.
  void write_control(const std::string& more) {
    write_file(dir / "tagmind.ctl", crlf("address 1:100/5\n"
                                         "netmail netmail\n"
                                         "logfile tagmind.log\n"
                                         "crashmail_prefs crashmail.prefs\n" +
                                         more));
  }
  test::ProgramResult ec() { return test::run_tagmind({"EC", "-ctagmind.ctl"}, root); }
  std::string log() const { return read_file(dir / "tagmind.log"); }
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

// Removes the packets and flow files crashmail has made so far, so that a
// step sees what it sends alone.
void clear_packets(const TempDir& dir) {
  for (const char* where : {"outbound", "packets"}) {
    std::filesystem::remove_all(dir / where);
    test::make_dirs(dir / where);
  }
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

// The echomail messages of the area among messages that go to
// 1:100/<node>[.<point>].
std::vector<std::string> echomail_subjects(const std::vector<PackedMessage>& messages, const std::string& tag,
                                           std::int16_t node, std::int16_t point = 0) {
  std::vector<std::string> subjects;
  for (const PackedMessage& m : messages)
    if (m.dest_net == 100 && m.dest_node == node && m.dest_point == point && m.text.starts_with("AREA:" + tag + "\r"))
      subjects.push_back(m.subject);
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

// The result line of a reply for a command word.
std::string result_line(const std::string& word, const std::string& result) {
  std::string line;
  append_result_line(line, word, result);
  return line;
}

// crashmail sends nothing again for a lowered 1.msg mark; its own RESCAN,
// which Tagmind runs once its changes are made, sends the area's old
// messages to the node that asked, and to no other.
TEST_F(CrashmailInterop, RescansAreMadeByCrashmailForTheNodeThatAsked) {
  write_file(prefs, crashmail_configuration(root, "NODE 1:100/9 \"\" \"\"\nNODE 1:100/3 \"\" \"\"\n",
                                            "AREA \"FIDO.TEST\" 1:100/5 MSG \"" + root + "/echo\"\n"
                                            "EXPORT %1:100/9 1:100/3\n"));
  write_control("password 1:100/1 secret 0\n");
  for (const char* subject : {"First", "Second", "Third"}) echomail(subject);
  clear_packets(dir);

  request("FIDO.TEST,R=5\n");
  auto r = ec();
  ASSERT_EQ(r.exit_code, 1) << r.output << log();
  EXPECT_NE(log().find(" TAGMIND crashmail rescanned FIDO.TEST for 1:100/1: 3 message(s) (exit code 0)\r\n"),
            std::string::npos)
      << log();
  std::vector<PackedMessage> sent = packed_messages(dir);
  EXPECT_EQ(echomail_subjects(sent, "FIDO.TEST", 1), (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_TRUE(echomail_subjects(sent, "FIDO.TEST", 3).empty());
  EXPECT_TRUE(echomail_subjects(sent, "FIDO.TEST", 9).empty());
  EXPECT_NE(exported_reply().find(result_line("FIDO.TEST,R=5", "Added area, rescan requested.")), std::string::npos);

  // The last two again, the subscription as it is.
  clear_packets(dir);
  request("=FIDO.TEST,R=2\n");
  r = ec();
  ASSERT_EQ(r.exit_code, 1) << r.output << log();
  sent = packed_messages(dir);
  EXPECT_EQ(echomail_subjects(sent, "FIDO.TEST", 1), (std::vector<std::string>{"Second", "Third"}));
  EXPECT_TRUE(echomail_subjects(sent, "FIDO.TEST", 3).empty());
  EXPECT_NE(exported_reply().find(result_line("=FIDO.TEST,R=2", "Rescan requested.")), std::string::npos);
  EXPECT_NE(read_file(prefs).find("\nEXPORT %1:100/9 1:100/3 1:100/1\n"), std::string::npos);

  // The SysOp's ADD with -r.
  ASSERT_EQ(test::run_tagmind({"DELETE", "1:100/1", "FIDO.TEST", "-ctagmind.ctl"}, root).exit_code, 1);
  clear_packets(dir);
  r = test::run_tagmind({"ADD", "1:100/1", "FIDO.TEST", "-r", "-ctagmind.ctl"}, root);
  ASSERT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("FIDO.TEST ..................... Added area, rescan requested.\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("crashmail rescanned FIDO.TEST for 1:100/1: 3 message(s) (exit code 0)\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(echomail_subjects(packed_messages(dir), "FIDO.TEST", 1),
            (std::vector<std::string>{"First", "Second", "Third"}));
}

// A rescan crashmail does not make (here it cannot create the JAM base):
// logged with crashmail's words and exit code, reported to the SysOp in a
// netmail with the command that makes it, and the node stays subscribed.
TEST_F(CrashmailInterop, ARescanCrashmailDoesNotMakeIsReportedToTheSysop) {
  const std::string base = root + "/missing/broken";
  write_file(prefs, crashmail_configuration(root, "NODE 1:100/9 \"\" \"\"\n",
                                            "AREA \"BROKEN.ECHO\" 1:100/5 JAM \"" + base + "\"\n"
                                            "EXPORT %1:100/9\n"));
  write_control("password 1:100/1 secret 0\nalertnode 1:100/3\n");
  request("BROKEN.ECHO,R\n");
  auto r = ec();
  ASSERT_EQ(r.exit_code, 1) << r.output << log();
  EXPECT_NE(read_file(prefs).find("\nEXPORT %1:100/9 1:100/1\n"), std::string::npos);
  EXPECT_NE(log().find(" TAGMIND crashmail's rescan of BROKEN.ECHO for 1:100/1 failed (exit code 0): Failed to create "
                       "JAM messagebase \"" + base + "\"; the subscription stays\r\n"),
            std::string::npos)
      << log();
  EXPECT_NE(r.output.find("crashmail's rescan of BROKEN.ECHO for 1:100/1 failed"), std::string::npos) << r.output;
  // The SysOp's message, beside the reply and its copy.
  std::string alert;
  for (const std::string& name : test::list_dir(dir / "netmail")) {
    const std::string message = read_file(dir / ("netmail/" + name));
    if (message.find("Rescans not made on 1:100/5") != std::string::npos) alert = message;
  }
  ASSERT_FALSE(alert.empty());
  const MessageHeader header = decode_header(reinterpret_cast<const std::uint8_t*>(alert.data()));
  EXPECT_EQ(header.to_name, "SysOp");
  EXPECT_EQ(header.dest_node, 3);
  EXPECT_NE(alert.find("BROKEN.ECHO for 1:100/1: Failed to create JAM messagebase \"" + base +
                       "\" (exit code 0)\r\n  crashmail SETTINGS " + root + "/crashmail.prefs RESCAN BROKEN.ECHO "
                       "RESCANNODE 1:100/1\r\n"),
            std::string::npos)
      << alert;
  EXPECT_NE(log().find(" TAGMIND Failed rescans reported to 1:100/3\r\n"), std::string::npos);
  EXPECT_NE(exported_reply().find(result_line("BROKEN.ECHO,R", "Added area, rescan requested.")), std::string::npos);
}

// crashmail's answers, as its AreaFix words them, to the results of Tagmind.
const std::map<std::string, std::string> kAreafixAnswers = {
    {"Attached", "Added area."},
    {"Attached as read-only", "Added area (read-only)."},
    {"You don't have access to that area", "Protected, cannot access."},
};

// A node's groups (AREAFIXINFO) give it in Tagmind the areas that crashmail's
// own AreaFix gives it, with the same modifiers, and its AREAFIXINFO
// password answers its request; crashmail then takes no echomail of it into
// the area it joined read-only.
TEST_F(CrashmailInterop, AreasGoByTheGroupsCrashmailsAreaFixGoesBy) {
  test::make_dirs(dir / "echo_a");
  test::make_dirs(dir / "echo_b");
  const std::string configuration = crashmail_configuration(
      root, "AREAFIXINFO \"Secret\" \"a\" \"B\" \"\"\nNODE 1:100/9 \"\" \"\"\n",
      "AREAFIXNAME \"AreaFix\"\n"
      "AREA \"GA.AREA\" 1:100/5 MSG \"" + root + "/echo_a\"\nEXPORT %1:100/9\nGROUP A\n"
      "AREA \"GB.AREA\" 1:100/5 MSG \"" + root + "/echo_b\"\nEXPORT %1:100/9\nGROUP B\n"
      "AREA \"GC.AREA\" 1:100/5\nEXPORT %1:100/9\nGROUP C\n"
      "AREA \"NOGROUP.AREA\" 1:100/5\nEXPORT %1:100/9\n");
  const std::string commands = "GA.AREA\nGB.AREA\nGC.AREA\nNOGROUP.AREA\n";
  const std::vector<std::string> tags = {"GA.AREA", "GB.AREA", "GC.AREA", "NOGROUP.AREA"};

  // crashmail's own AreaFix answers the request first.
  write_file(prefs, configuration);
  request_from("1:100/1", "AreaFix", "secret", commands);
  std::map<std::string, std::string> crashmail_answers;
  for (const PackedMessage& m : packed_messages(dir)) {
    if (m.subject != "AreaFix response") continue;
    std::string_view text = m.text;
    for (const std::string& tag : tags) {
      const std::size_t at = text.find(tag + " ");
      ASSERT_NE(at, std::string_view::npos) << m.text;
      std::string_view answer = text.substr(at + tag.size());
      answer = answer.substr(answer.find_first_not_of(' '));
      crashmail_answers[tag] = std::string(answer.substr(0, answer.find('\r')));
    }
  }
  ASSERT_EQ(crashmail_answers.size(), tags.size());
  const CrashmailPrefs by_crashmail = read_crashmail_prefs(read_file(prefs));

  // Tagmind, with no password line for the node: its AREAFIXINFO password.
  write_file(prefs, configuration);
  clear_packets(dir);
  write_control("");
  request(commands);
  auto r = ec();
  ASSERT_EQ(r.exit_code, 1) << r.output << log();
  const std::string reply = exported_reply();
  for (const std::string& tag : tags)
    EXPECT_NE(reply.find(result_line(tag, kAreafixAnswers.at(crashmail_answers.at(tag)))), std::string::npos)
        << tag << ": crashmail says " << crashmail_answers.at(tag) << "\n" << reply;
  const CrashmailPrefs by_tagmind = read_crashmail_prefs(read_file(prefs));
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(by_tagmind.areas.at(*by_tagmind.find_area(tag)).exports,
              by_crashmail.areas.at(*by_crashmail.find_area(tag)).exports);
  }
  EXPECT_NE(read_file(prefs).find("\"GB.AREA\" 1:100/5 MSG \"" + root + "/echo_b\"\nEXPORT %1:100/9 !1:100/1\n"),
            std::string::npos);
  crashmail_accepts();

  // What the node writes into the area it joined read-only, crashmail does
  // not take (packets it checks, from the inbound); into the other it does.
  for (const char* tag : {"GA.AREA", "GB.AREA"}) {
    write_file(dir / "text.txt", "From the node\n");
    auto w = test::run_program(crashwrite, {"DIR", dir / "inbound", "TEXT", dir / "text.txt", "FROMNAME", "Joe Node",
                                            "FROMADDR", "1:100/1", "TOADDR", "1:100/5", "TONAME", "All", "AREA", tag,
                                            "SUBJECT", tag},
                               root);
    ASSERT_EQ(w.exit_code, 0) << w.output;
  }
  auto t = test::run_program(crashmail, {"SETTINGS", prefs, "TOSS"}, root);
  ASSERT_EQ(t.exit_code, 0) << t.output;
  EXPECT_NE(t.output.find("1:100/1.0 is not allowed to write in GB.AREA"), std::string::npos) << t.output;
  EXPECT_TRUE(test::list_dir(dir / "echo_b").empty());
  EXPECT_EQ(test::list_dir(dir / "echo_a").size(), 1u);

  // A wrong password is wrong whichever robot asks.
  request_from("1:100/1", "Tagmind", "guess", "GC.AREA\n");
  r = ec();
  EXPECT_NE(log().find(" TAGMIND The password is invalid for node 1:100/1.\r\n"), std::string::npos) << log();

  // %PWD changes the password where it is kept: in the AREAFIXINFO line,
  // which crashmail's AreaFix then takes too.
  write_control("pwdchange\n");
  request_from("1:100/1", "Tagmind", "secret", "%PWD new;pw\n");
  r = ec();
  ASSERT_EQ(r.exit_code, 1) << r.output << log();
  EXPECT_NE(read_file(prefs).find("\nAREAFIXINFO \"new;pw\" \"a\" \"B\" \"\"\n"), std::string::npos) << read_file(prefs);
  crashmail_accepts();
  clear_packets(dir);
  request_from("1:100/1", "AreaFix", "NEW;PW", "%QUERY\n");
  bool answered = false;
  for (const PackedMessage& m : packed_messages(dir))
    answered |= m.subject.starts_with("AreaFix") && m.text.find("wrong password") == std::string::npos;
  EXPECT_TRUE(answered);
}

// An AREAFIXNAME that Tagmind answers too: crashmail answers the request
// itself while it tosses it, and Tagmind never sees it. CHECK says so.
TEST_F(CrashmailInterop, CheckReportsAnAreafixNameTagmindAnswersToo) {
  const std::string configuration = crashmail_configuration(root) + "AREAFIXNAME \"AreaMgr\"\nAREAFIXNAME \"AreaFix\"\n";
  const int line = static_cast<int>(std::count(configuration.begin(), configuration.end(), '\n'));
  write_file(prefs, configuration);
  write_control("password 1:100/1 secret 0\nalias areafix\n");
  auto r = test::run_tagmind({"CHECK", "-ctagmind.ctl"}, root);
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("crashmail.prefs:" + std::to_string(line) +
                          ": error: AREAFIXNAME \"AreaFix\" is a name Tagmind answers too ('tagmind.ctl' line 6: alias "
                          "areafix): crashmail's AreaFix answers requests to it while it tosses them, and Tagmind never "
                          "sees them. Remove this AREAFIXNAME line (crashmail then tosses such requests into the "
                          "netmail area, for Tagmind), or Tagmind's name\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("\"AreaMgr\""), std::string::npos) << r.output;
  // Why: the request to AreaFix never reaches the netmail area.
  request_from("1:100/1", "AreaFix", "secret", "FIDO.TEST\n");
  EXPECT_TRUE(test::list_dir(dir / "netmail").empty());
  bool answered = false;
  for (const PackedMessage& m : packed_messages(dir)) answered |= m.subject == "AreaFix response";
  EXPECT_TRUE(answered);
}

// While crashmail's lock is held (crashmail LOCK, or a crashmail run), a
// run waits for it, then gives up with nothing changed.
TEST_F(CrashmailInterop, ARunWaitsForCrashmailsLockAndGivesUpChangingNothing) {
  write_file(prefs, crashmail_configuration(root, "NODE 1:100/9 \"\" \"\"\n",
                                            "AREA \"FIDO.TEST\" 1:100/5\nEXPORT %1:100/9\n"));
  write_file(dir / "tagmind.ctl", crlf("address 1:100/5\nnetmail netmail\nlogfile tagmind.log\ncrashmail_prefs " +
                                       prefs + "\npassword 1:100/1 secret 0\nlocktimeout 1\n"));
  request("FIDO.TEST\n");
  const std::string before = read_file(prefs);
  const std::vector<std::string> netmail = test::list_dir(dir / "netmail");
  auto r = test::run_program(crashmail, {"SETTINGS", prefs, "LOCK"}, root);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string busy = prefs + ".busy";
  ASSERT_TRUE(test::exists(busy));

  r = ec();
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("Waiting for crashmail, which holds crashmail's lock '" + busy + "'...\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(log().find(" TAGMIND Another run holds the lock '" + busy +
                       "'; gave up after 1 seconds, nothing was changed\r\n"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("'" + busy + "' is crashmail's lock: a crashmail run is at work, or one ended without removing "
                       "it. Once no crashmail runs, 'crashmail SETTINGS " + prefs + " UNLOCK' removes it."),
            std::string::npos)
      << log();
  EXPECT_EQ(read_file(prefs), before);
  EXPECT_EQ(test::list_dir(dir / "netmail"), netmail);  // the request waits; no reply
  EXPECT_EQ(read_file(busy), "");                       // crashmail's lock is crashmail's

  r = test::run_program(crashmail, {"SETTINGS", prefs, "UNLOCK"}, root);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(read_file(prefs).find("\nEXPORT %1:100/9 1:100/1\n"), std::string::npos);
  EXPECT_FALSE(test::exists(busy));
}

// The number of the file operation of a run (as the host layer's trace
// counts them) that makes crashmail's busy file: the link of its temporary
// file to the busy file's name.
int operation_making_the_busy_file(const std::vector<test::TracedOperation>& operations) {
  for (const test::TracedOperation& op : operations)
    if (op.kind == "link" && op.path.find("crashmail.prefs.busy") != std::string::npos) return op.number;
  ADD_FAILURE() << "no busy file made";
  return 0;
}

// The operations of an EC run in a copy of dir (the copy names its files
// relatively, as the control file does).
std::vector<test::TracedOperation> operations_of_a_run(const TempDir& dir) {
  TempDir copy, trace;
  std::filesystem::copy(dir.path(), copy.path(), std::filesystem::copy_options::recursive);
  auto r = test::run_tagmind({"EC", "-ctagmind.ctl"}, copy.path(), {{"TAGMIND_TRACE", trace / "operations"}});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  return test::read_trace(trace / "operations");
}

// A crashmail run that starts while Tagmind holds crashmail's lock waits
// for it, and then reads the configuration as Tagmind left it.
TEST_F(CrashmailInterop, ACrashmailRunStartedDuringATagmindRunWaitsForIt) {
  write_file(prefs, crashmail_configuration(root, "NODE 1:100/9 \"\" \"\"\n",
                                            "AREA \"FIDO.TEST\" 1:100/5 MSG \"" + root + "/echo\"\n"
                                            "EXPORT %1:100/9\n"));
  write_control("password 1:100/1 secret 0\n");
  request("FIDO.TEST\n");
  const int made = operation_making_the_busy_file(operations_of_a_run(dir));
  ASSERT_GT(made, 0);

  // Tagmind stops right after it has taken crashmail's lock.
  test::RunningProgram tagmind = test::start_tagmind(
      {"EC", "-ctagmind.ctl"}, root,
      {{"TAGMIND_CRASH_AT", std::to_string(made)}, {"TAGMIND_CRASH_WHEN", "after"}, {"TAGMIND_CRASH_SIGNAL", "stop"}});
  int status = 0;
  ASSERT_EQ(::waitpid(tagmind.pid, &status, WUNTRACED), tagmind.pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_TRUE(read_file(prefs + ".busy").starts_with("Tagmind v1.20, process "));

  // crashmail tosses echomail of the area meanwhile: it waits.
  write_file(dir / "text.txt", "Hello all\n");
  auto w = test::run_program(crashwrite, {"DIR", dir / "write", "TEXT", dir / "text.txt", "FROMNAME", "Feed",
                                          "FROMADDR", "1:100/9", "TONAME", "All", "AREA", "FIDO.TEST", "SUBJECT",
                                          "While Tagmind ran", "ORIGIN", "The feed"},
                             root);
  ASSERT_EQ(w.exit_code, 0) << w.output;
  test::RunningProgram tosser =
      test::start_program(crashmail, {"SETTINGS", prefs, "TOSSDIR", dir / "write", "NOSECURITY"}, root);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(::waitpid(tosser.pid, &status, WNOHANG), 0) << "crashmail did not wait";
  EXPECT_TRUE(test::list_dir(dir / "echo").empty());

  ::kill(tagmind.pid, SIGCONT);
  auto r = tagmind.finish();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_FALSE(test::exists(prefs + ".busy"));
  auto t = tosser.finish();  // crashmail looks again every 10 seconds
  EXPECT_EQ(t.exit_code, 0) << t.output;
  EXPECT_NE(t.output.find("already in use"), std::string::npos) << t.output;
  // It read the configuration Tagmind left: the new node gets the echomail.
  EXPECT_EQ(echomail_subjects(packed_messages(dir), "FIDO.TEST", 1), std::vector<std::string>{"While Tagmind ran"});
}

// A Tagmind run killed at any of its file operations while it holds
// crashmail's lock (from making the busy file to removing it) never leaves
// crashmail blocked once the next Tagmind run is over: that run removes a
// busy file the killed one left, and crashmail's configuration is whole,
// as it was or as the finished run leaves it.
TEST_F(CrashmailInterop, AKilledRunNeverLeavesCrashmailBlocked) {
  write_file(prefs, crashmail_configuration(root, "NODE 1:100/9 \"\" \"\"\n",
                                            "AREA \"FIDO.TEST\" 1:100/5\nEXPORT %1:100/9\n"));
  write_control("password 1:100/1 secret 0\nlocktimeout 2\n");
  request("FIDO.TEST\n");
  const std::string before = read_file(prefs);
  const std::vector<test::TracedOperation> operations = operations_of_a_run(dir);
  int first = 0, last = 0;
  for (const test::TracedOperation& op : operations) {
    if (op.path.find("crashmail.prefs.busy") == std::string::npos) continue;
    if (first == 0) first = op.number;
    last = op.number;
  }
  ASSERT_LT(first, last);
  const std::string timeout = test::find_program("timeout");
  ASSERT_FALSE(timeout.empty());
  std::string after;
  int killed_holding = 0;
  for (bool after_it : {false, true}) {
    for (int n = first; n <= last; ++n) {
      SCOPED_TRACE("killed " + std::string(after_it ? "after" : "before") + " file operation " + std::to_string(n));
      TempDir system;
      std::filesystem::copy(root, system.path(), std::filesystem::copy_options::recursive);
      const std::string busy = system / "crashmail.prefs.busy";
      auto r = test::run_tagmind({"EC", "-ctagmind.ctl"}, system.path(),
                                 {{"TAGMIND_CRASH_AT", std::to_string(n)},
                                  {"TAGMIND_CRASH_WHEN", after_it ? "after" : "before"}});
      ASSERT_EQ(r.exit_code, 128 + SIGKILL) << r.output;
      const bool left = test::exists(busy);
      if (left) {
        ++killed_holding;
        EXPECT_TRUE(read_file(busy).starts_with("Tagmind v1.20, process ")) << "a busy file without its content";
      }
      r = test::run_tagmind({"EC", "-ctagmind.ctl"}, system.path());
      EXPECT_NE(r.exit_code, 3) << r.output;
      const std::string log = read_file(system / "tagmind.log");
      if (left) {
        EXPECT_NE(log.find(" TAGMIND Removed crashmail's lock 'crashmail.prefs.busy', left by a Tagmind run that "
                           "ended without removing it\r\n"),
                  std::string::npos)
            << log;
      }
      EXPECT_FALSE(test::exists(busy));
      for (const std::string& name : test::list_dir(system.path()))
        EXPECT_FALSE(name.starts_with(".tagmind.")) << name << " left behind";
      const std::string now = read_file(system / "crashmail.prefs");
      if (after.empty()) after = now;
      EXPECT_TRUE(now == after) << now;
      EXPECT_NE(now, before);
      // crashmail runs at once (it would wait for ever for a busy file).
      auto c = test::run_program(timeout, {"20", crashmail, "SETTINGS", system / "crashmail.prefs"}, system.path());
      EXPECT_EQ(c.exit_code, 0) << c.output;
    }
  }
  EXPECT_GT(killed_holding, 0);
}

// A point on an EXPORT line is a link of its own: it subscribes and
// unsubscribes itself, FIND and QUERY show its areas (not its boss's), and
// crashmail sends it the area's echomail.
TEST_F(CrashmailInterop, APointIsALinkOfItsOwn) {
  write_file(prefs, crashmail_configuration(root, "NODE 1:100/1.7 \"\" \"\"\nNODE 1:100/9 \"\" \"\"\n",
                                            "AREA \"FIDO.TEST\" 1:100/5 MSG \"" + root + "/echo\"\n"
                                            "EXPORT %1:100/9\n"));
  write_control("password 1:100/1 secret 0\npassword 1:100/1.7 pointpw 0\n");
  request_from("1:100/1.7", "Tagmind", "pointpw", "FIDO.TEST\n");
  auto r = ec();
  ASSERT_EQ(r.exit_code, 1) << r.output << log();
  EXPECT_NE(read_file(prefs).find("\nEXPORT %1:100/9 1:100/1.7\n"), std::string::npos) << read_file(prefs);
  EXPECT_NE(log().find(" TAGMIND 1:100/1.7 added to FIDO.TEST\r\n"), std::string::npos) << log();
  crashmail_accepts();
  // Its reply goes to its boss, with a TOPT line for the point.
  std::string reply;
  for (const std::string& name : test::list_dir(dir / "netmail")) {
    const std::string message = read_file(dir / ("netmail/" + name));
    if (message.find("Re: Node change requests") != std::string::npos) reply = message;
  }
  EXPECT_NE(reply.find("\x01TOPT 7\r\n"), std::string::npos);
  EXPECT_NE(reply.find(result_line("FIDO.TEST", "Added area.")), std::string::npos) << reply;

  r = test::run_tagmind({"FIND", "1:100/1.7", "-ctagmind.ctl"}, root);
  EXPECT_NE(r.output.find("Net/node 1:100/1.7 is currently active for the following areas:\n\n  FIDO.TEST\n\nTotal "
                          "found: 1\n"),
            std::string::npos)
      << r.output;
  r = test::run_tagmind({"FIND", "1:100/1", "-ctagmind.ctl"}, root);
  EXPECT_NE(r.output.find("Total found: 0\n"), std::string::npos) << r.output;
  r = test::run_tagmind({"QUERY", "1:100/1.7", "-ctagmind.ctl"}, root);
  EXPECT_NE(r.output.find("Areas available to 1:100/1.7 on 1:100/5:\n\n\n* FIDO.TEST\n"), std::string::npos)
      << r.output;

  // crashmail sends the area's echomail to the point (a packet for the
  // point), and none to its boss.
  clear_packets(dir);
  echomail("To the point");
  std::vector<PackedMessage> sent = packed_messages(dir);
  EXPECT_EQ(echomail_subjects(sent, "FIDO.TEST", 1, 7), std::vector<std::string>{"To the point"});
  EXPECT_TRUE(echomail_subjects(sent, "FIDO.TEST", 1).empty());

  // It leaves the area again: no more echomail for it.
  request_from("1:100/1.7", "Tagmind", "pointpw", "-FIDO.TEST\n");
  r = ec();
  ASSERT_EQ(r.exit_code, 1) << r.output << log();
  EXPECT_NE(read_file(prefs).find("\nEXPORT %1:100/9\n"), std::string::npos) << read_file(prefs);
  clear_packets(dir);
  echomail("After");
  EXPECT_TRUE(echomail_subjects(packed_messages(dir), "FIDO.TEST", 1, 7).empty());
}


// After the commit crashmail's lock may be taken again: the rescans wait
// for it up to `locktimeout`, and give a crashmail that waits for it up
// (it holds nothing while it waits); a rescan not made is reported.
TEST_F(CrashmailInterop, ARescanWaitsForCrashmailsLockInTime) {
  write_file(prefs, crashmail_configuration(root, "NODE 1:100/9 \"\" \"\"\n",
                                            "AREA \"FIDO.TEST\" 1:100/5 MSG \"" + root + "/echo\"\n"
                                            "EXPORT %1:100/9 1:100/1\n"));
  auto r = test::run_program(crashmail, {"SETTINGS", prefs, "LOCK"}, root);
  ASSERT_EQ(r.exit_code, 0) << r.output;

  // crashmail, started while its lock is held, says that it waits, line by
  // line as it runs, and can be given up then.
  const ProgramRun waiting =
      run_program(crashmail, {"SETTINGS", prefs, "RESCAN", "FIDO.TEST", "RESCANNODE", "1:100/1"},
                  [](std::string_view output) { return output.find("already in use, waiting") != std::string::npos; });
  EXPECT_EQ(waiting.ended, ProgramRun::Ended::signalled);
  EXPECT_EQ(waiting.signal, SIGTERM);
  EXPECT_NE(waiting.output.find("Configuration file " + prefs + " is already in use, waiting 10 seconds...\r\n"),
            std::string::npos)
      << waiting.output;
  EXPECT_TRUE(test::exists(prefs + ".busy"));

  test::FixedClock clock;
  test::CapturedRun c;
  test::set_up_netmail_system(c.run, dir, NodeAddress{1, 100, 5});
  c.run.settings.crashmail_prefs = prefs;
  c.run.settings.locktimeout = 1;
  c.run.settings.alertnode = NodeAddress{1, 100, 3};
  ASSERT_TRUE(test::open_run_log(c.run, dir));
  c.run.crashmail_rescans = {{"FIDO.TEST", NodeAddress{1, 100, 1}, 5}};
  EXPECT_TRUE(carry_out_crashmail_rescans(c.run));
  EXPECT_TRUE(test::commit(c.run, dir));
  const std::string log = test::closed_run_log(c.run, dir);
  EXPECT_NE(log.find(" TAGMIND crashmail's rescan of FIDO.TEST for 1:100/1 failed: crashmail's lock '" + prefs +
                     ".busy' was held for 1 seconds; the subscription stays\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(test::list_dir(dir / "netmail").size(), 1u);  // the SysOp's message

  r = test::run_program(crashmail, {"SETTINGS", prefs, "UNLOCK"}, root);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // A crashmail_program that cannot be started.
  test::CapturedRun d;
  test::set_up_netmail_system(d.run, dir, NodeAddress{1, 100, 5});
  d.run.settings.crashmail_prefs = prefs;
  d.run.settings.crashmail_program = dir / "no-crashmail";
  ASSERT_TRUE(test::open_run_log(d.run, dir));
  d.run.crashmail_rescans = {{"FIDO.TEST", NodeAddress{1, 100, 1}, std::nullopt}};
  EXPECT_FALSE(carry_out_crashmail_rescans(d.run));  // no alertnode: the log alone
  EXPECT_NE(test::closed_run_log(d.run, dir)
                .find(" TAGMIND crashmail's rescan of FIDO.TEST for 1:100/1 failed: it could not be started (No such "
                      "file or directory); the subscription stays\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tagmind
