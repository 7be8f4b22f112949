// The request syntax that links write to area managers today ("+TAG",
// patterns, ",R" suffixes, the % commands), answers from the own address of
// each network, and the MSGID of every message: `tagmind EC` end to end on
// a real temporary hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/host.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::crlf;
using test::read_file;
using test::run_tagmind;
using test::TempDir;
using test::write_file;

const std::string kTear = test::tear_line_with_nul();
const std::string kHeading =
    "                     Additions/Deletions\r\n\r\n"
    "AREA:                            STATUS:\r\n"
    "-------------------------------  -------------------------------\r\n";

// The tag padded so that the result starts after 33 characters.
std::string result_line(const std::string& word, const std::string& result) {
  std::string line = word;
  if (word.size() < 31) line += " " + std::string(30 - word.size(), '.');
  return line + "  " + result + "\r\n";
}

// The MSGID line of the n-th message (from 0) of a run from origin.
std::string msgid(int n, const std::string& origin = "2:240/100", const char* end = "\r") {
  return test::msgid_line(origin, test::kTestSerial + static_cast<std::uint32_t>(n), end);
}

struct StoredMessage {
  int number = 0;
  MessageHeader header;
  std::string text;
  std::string bytes;
};

const std::string kAreas =
    "Areas of the hub\n"
    "C:\\Echo\\FidoTest FIDO.TEST 240/1\n"
    "C:\\Echo\\FidoChat FIDO.CHAT 240/1 240/7\n"
    "C:\\Echo\\FidoSecret FIDO.SECRET 240/1\n"
    "C:\\Echo\\Lower fido.lower 240/1\n"
    "C:\\Echo\\LocalAbc LOCAL.ABC 240/1 240/7\n"
    "C:\\Echo\\LocalAbcd LOCAL.ABCD 240/1\n";

// A hub at 2:240/100. Node 2:240/7 has a password of level 0, 2:240/8 one of
// level 5; FIDO.SECRET needs 5. An uplink list offers FIDO.NEW and WANTED.
class Hub {
 public:
  Hub() {
    test::make_dirs(dir / "netmail");
    write_file(dir / "areas.bbs", crlf(kAreas));
    write_file(dir / "uplink.lst", crlf("FIDO.NEW\nWANTED\nFIDO.TEST\n"));
  }

  void control(const std::string& extra = "") {
    write_file(dir / "tagmind.ctl", crlf("address 2:240/100\nnetmail netmail\nlogfile tagmind.log\n"
                                         "areasfile areas.bbs\nforward_que que.dat\n"
                                         "password 2:240/7 secret 0\npassword 2:240/8 secret 5\n"
                                         "password 21:1/100 secret 0\nprotect fido.secret 5\n"
                                         "forward_list uplink.lst text 2:240/1 uplinkpw\n" +
                                         extra));
  }

  // A request from `from` to `to` as a tosser stores it: INTL and MSGID
  // kludges, CR line ends, a closing NUL.
  void request(int number, const std::string& subject, const std::string& body, NodeAddress from = {2, 240, 7},
               NodeAddress to = {2, 240, 100}) {
    MessageHeader h = test::request_header("Joe Node", subject, {from.net, from.node}, {to.net, to.node});
    std::string kludges = "\x01INTL " + format_address(to) + " " + format_address(from) +
                          "\r\x01MSGID: " + format_address(from) + " 6a1b2c3d\r";
    write_file(dir / ("netmail/" + std::to_string(number) + ".msg"),
               test::message_bytes(h, kludges + body + std::string(1, '\0')));
  }

  test::ProgramResult ec(const std::map<std::string, std::string>& env = {}) {
    return run_tagmind({"EC", "-ctagmind.ctl"}, dir.path(), env);
  }

  // Every message of the netmail directory in number order.
  std::vector<StoredMessage> messages() const {
    std::vector<StoredMessage> found;
    for (const std::string& name : test::list_dir(dir / "netmail")) {
      StoredMessage m;
      m.number = std::atoi(name.c_str());
      m.bytes = read_file(dir / ("netmail/" + name));
      if (m.bytes.size() < kHeaderSize) continue;
      m.header = decode_header(reinterpret_cast<const std::uint8_t*>(m.bytes.data()));
      m.text = m.bytes.substr(kHeaderSize);
      found.push_back(m);
    }
    std::sort(found.begin(), found.end(),
              [](const StoredMessage& a, const StoredMessage& b) { return a.number < b.number; });
    return found;
  }
  std::vector<StoredMessage> with_subject(const std::string& subject) const {
    std::vector<StoredMessage> found;
    for (const StoredMessage& m : messages())
      if (m.header.subject == subject) found.push_back(m);
    return found;
  }
  // The text of the one reply, without header and MSGID line.
  std::string reply_text() const {
    std::vector<StoredMessage> replies = with_subject("Re: Node change requests");
    if (replies.size() != 1) {
      ADD_FAILURE() << replies.size() << " replies";
      return "";
    }
    const std::string& text = replies[0].text;
    std::size_t end = text.find("\r\n", text.find("\x01MSGID: "));
    return end == std::string::npos ? text : text.substr(end + 2);
  }
  // The command lines of the reply: between the heading and the active areas.
  std::string command_lines() const {
    std::string text = reply_text();
    std::size_t start = text.find(kHeading);
    std::size_t end = text.find("\r\n\r\n                  Active areas on");
    if (start == std::string::npos || end == std::string::npos) return text;
    return text.substr(start + kHeading.size(), end - start - kHeading.size());
  }
  std::string log() const { return test::read_log(dir); }
  // The log lines of the area commands ("2:240/7 added to FIDO.TEST"),
  // without their mark and time, one per line.
  std::string log_events() const {
    std::string events;
    for (const std::string& line : host::split_lines(host::read_text_file(dir / "Tagmind.Log").value_or("")))
      if (line.size() > 26 && line[0] == ':' && is_digit(line[26])) events += line.substr(26);
    return events;
  }
  std::string areas() const { return read_file(dir / "areas.bbs"); }

  TempDir dir;
};

// "+TAG" is "TAG": the same results, log lines, areas file and auto-request.
TEST(RequestSyntax, PlusTagIsTheBareTagInEveryResult) {
  const struct {
    std::string word;
    std::string result;
  } commands[] = {
      {"FIDO.TEST", "Added area."},  {"FIDO.CHAT", "Already active."}, {"FIDO.SECRET", "Protected, cannot access."},
      {"NOSUCH", "Area not found."}, {"WANTED", "Request forwarded."}, {"wanted", "Request already forwarded today."},
  };
  std::string bare_body, plus_body, bare_lines, plus_lines;
  for (const auto& c : commands) {
    bare_body += c.word + "\r";
    plus_body += "+" + c.word + "\r";
    bare_lines += result_line(upper_cased(c.word), c.result);
    plus_lines += result_line("+" + upper_cased(c.word), c.result);
  }
  Hub bare, plus;
  bare.control();
  plus.control();
  bare.request(2, "secret", bare_body);
  plus.request(2, "secret", plus_body);
  auto r = bare.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  r = plus.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;

  EXPECT_EQ(bare.command_lines(), bare_lines);
  EXPECT_EQ(plus.command_lines(), plus_lines);
  EXPECT_EQ(plus.log_events(), bare.log_events());
  EXPECT_NE(bare.log_events().find("2:240/7 added to FIDO.TEST\n"), std::string::npos) << bare.log_events();
  EXPECT_EQ(plus.areas(), bare.areas());
  EXPECT_NE(plus.areas().find("FIDO.TEST 240/1 240/7\r\n"), std::string::npos);
  EXPECT_EQ(read_file(plus.dir / "que.dat"), read_file(bare.dir / "que.dat"));
  // The auto-request, byte for byte.
  std::vector<StoredMessage> bare_sent = bare.with_subject("uplinkpw");
  std::vector<StoredMessage> plus_sent = plus.with_subject("uplinkpw");
  ASSERT_EQ(bare_sent.size(), 1u);
  ASSERT_EQ(plus_sent.size(), 1u);
  EXPECT_EQ(plus_sent[0].bytes, bare_sent[0].bytes);
  EXPECT_NE(bare_sent[0].text.find("\rWANTED\r\n"), std::string::npos);
}

// A pattern changes every matching area the command would change, one line
// and one log line each, and is never forwarded.
TEST(RequestSyntax, PatternsChangeEachMatchingAreaOnce) {
  const struct {
    const char* what;
    std::int16_t node;
    std::string word;
    std::string lines;
    std::string events;
  } cases[] = {
      {"subscription: already linked and protected areas are passed over, case is ignored", 7, "+fido.*",
       result_line("FIDO.TEST", "Added area.") + result_line("FIDO.LOWER", "Added area."),
       "2:240/7 added to FIDO.TEST\n2:240/7 added to FIDO.LOWER\n"},
      {"a level high enough reaches the protected area", 8, "FIDO.?E*",
       result_line("FIDO.TEST", "Added area.") + result_line("FIDO.SECRET", "Added area."),
       "2:240/8 added to FIDO.TEST\n2:240/8 added to FIDO.SECRET\n"},
      {"? stands for one character", 7, "-LOCAL.???", result_line("-LOCAL.ABC", "Deleted."),
       "2:240/7 deleted from LOCAL.ABC\n"},
      {"unsubscription from everything received", 7, "-*",
       result_line("-FIDO.CHAT", "Deleted.") + result_line("-LOCAL.ABC", "Deleted."),
       "2:240/7 deleted from FIDO.CHAT\n2:240/7 deleted from LOCAL.ABC\n"},
      {"nothing to subscribe: the uplinks are not asked", 7, "+FIDO.N*", result_line("+FIDO.N*", "No area matches."),
       "2:240/7 no area matches +FIDO.N*\n"},
      {"nothing received that matches", 7, "-FIDO.T*", result_line("-FIDO.T*", "No area matches."),
       "2:240/7 no area matches -FIDO.T*\n"},
  };
  for (const auto& c : cases) {
    Hub hub;
    hub.control();
    hub.request(2, "secret", c.word + "\r", NodeAddress{2, 240, c.node});
    auto r = hub.ec();
    EXPECT_EQ(r.exit_code, 1) << c.what << r.output;
    EXPECT_EQ(hub.command_lines(), c.lines) << c.what;
    EXPECT_EQ(hub.log_events(), c.events) << c.what;
    EXPECT_EQ(hub.messages().size(), 1u) << c.what;  // the reply alone: nothing forwarded
    EXPECT_FALSE(test::exists(hub.dir / "que.dat")) << c.what;
  }
}

// ",R" and ",R=n" rescan as the subject option R does; %RESCAN rescans every
// later subscription; `norescan` switches all of them off.
TEST(RequestSyntax, RescanSuffixesAndRescanCommand) {
  const struct {
    std::string subject;
    std::string body;
    std::string extra;
    std::string lines;
    std::int16_t mark_after;
  } cases[] = {
      {"secret", "FIDO.TEST,R\r", "", result_line("FIDO.TEST,R", "Added area and rescanned."), 1},
      {"secret", "FIDO.TEST,R=10\r", "", result_line("FIDO.TEST,R=10", "Added area and rescanned."), 14},
      {"secret", "+FIDO.TEST,r=5\r", "", result_line("+FIDO.TEST,R=5", "Added area and rescanned."), 19},
      {"secret", "+FIDO.T*,R=5\r", "", result_line("FIDO.TEST", "Added area and rescanned."), 19},
      {"secret R", "FIDO.TEST,R=10\r", "", result_line("FIDO.TEST,R=10", "Added area and rescanned."), 14},
      {"secret", "%RESCAN\rFIDO.TEST\r", "",
       result_line("%RESCAN", "Rescan on.") + result_line("FIDO.TEST", "Added area and rescanned."), 1},
      {"secret", "FIDO.TEST\r%rescan\r", "",
       result_line("FIDO.TEST", "Added area.") + result_line("%RESCAN", "Rescan on."), 25},
      {"secret", "%RESCAN\rFIDO.TEST,R=10\r", "",
       result_line("%RESCAN", "Rescan on.") + result_line("FIDO.TEST,R=10", "Added area and rescanned."), 14},
      {"secret", "%RESCAN\rFIDO.TEST,R\r", "norescan\n",
       result_line("%RESCAN", "Not available on this system.") + result_line("FIDO.TEST,R", "Added area."), 25},
  };
  for (const auto& c : cases) {
    Hub hub;
    hub.control(c.extra);
    MessageHeader mark;
    mark.reply_to = 25;
    write_file(hub.dir / "Echo/FidoTest/1.msg", test::message_bytes(mark, std::string(1, '\0')));
    write_file(hub.dir / "areas.bbs", crlf("Areas\nEcho\\FidoTest FIDO.TEST 240/1\n"));
    hub.request(2, c.subject, c.body);
    auto r = hub.ec();
    EXPECT_EQ(r.exit_code, 1) << c.body << r.output;
    EXPECT_EQ(hub.command_lines(), c.lines) << c.body;
    std::string first = read_file(hub.dir / "Echo/FidoTest/1.msg");
    EXPECT_EQ(decode_header(reinterpret_cast<const std::uint8_t*>(first.data())).reply_to, c.mark_after) << c.body;
  }
}

// Every % command on its own line, and the messages of their own that follow
// the reply, byte for byte.
TEST(RequestSyntax, PercentCommandsAndTheirMessages) {
  Hub hub;
  hub.control("helpfile help.txt\n");
  write_file(hub.dir / "Help.Txt", "Write +TAG to link an area.\nWrite -TAG to unlink it.\n");
  hub.request(2, "secret", "%LIST\r%query\r%UNLINKED\r%AVAIL\r%HELP\r%PASSWORD\r%LIST\r");
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(hub.command_lines(), result_line("%LIST", "List sent.") +
                                     result_line("%QUERY", "Your active areas are listed below.") +
                                     result_line("%UNLINKED", "List sent.") + result_line("%AVAIL", "List sent.") +
                                     result_line("%HELP", "Help sent.") +
                                     result_line("%PASSWORD", "Password changes are not allowed here.") +
                                     result_line("%LIST", "List sent."));
  EXPECT_EQ(hub.log_events(),
            "2:240/7 asked to change its password; pwdchange is not set\n"
            "2:240/7 sent %LIST %QUERY %UNLINKED %AVAIL %HELP %PASSWORD %LIST\n");
  std::vector<StoredMessage> all = hub.messages();
  ASSERT_EQ(all.size(), 5u);  // the reply, then each listing once
  EXPECT_EQ(all[0].header.subject, "Re: Node change requests");
  EXPECT_NE(all[0].text.find("Active areas on 2:240/100\r\n\r\n  FIDO.CHAT\r\n  LOCAL.ABC\r\n"), std::string::npos);

  // Then each listing once, in this order.
  const struct {
    const char* subject;
    std::string text;
  } listings[] = {
      {"Query request on 2:240/100",
       "      Areas available to 2:240/7 on 2:240/100:\r\n\r\n\r\n"
       "  FIDO.TEST\r\n* FIDO.CHAT\r\n  fido.lower\r\n* LOCAL.ABC\r\n  LOCAL.ABCD\r\n"
       "\r\nTotal available: 5  Total active: 2\r\n"
       "Note: a '*' indicates you're already active for the echo.\r\n"},
      {"Unlinked areas on 2:240/100",
       "      Unlinked areas available to 2:240/7 on 2:240/100:\r\n\r\n\r\n"
       "  FIDO.TEST\r\n  fido.lower\r\n  LOCAL.ABCD\r\n"
       "\r\nTotal unlinked: 3\r\n"},
      // The uplinks' tags, without those carried here.
      {"Available areas on 2:240/100",
       "      Areas available to 2:240/7 from the uplinks of 2:240/100:\r\n\r\n\r\n"
       "  FIDO.NEW\r\n  WANTED\r\n"
       "\r\nTotal available from uplinks: 2\r\n"},
      {"Help on 2:240/100", "Write +TAG to link an area.\r\nWrite -TAG to unlink it.\r\n"},
  };
  for (std::size_t i = 0; i < std::size(listings); ++i) {
    const int n = static_cast<int>(i) + 1;
    MessageHeader header =
        test::written_header("Tagmind on 2:240/100", "Joe Node", listings[i].subject, {240, 100}, {240, 7});
    EXPECT_EQ(all[i + 1].bytes, test::message_bytes(header, msgid(n) + listings[i].text + kTear))
        << listings[i].subject;
  }
}

// The listings that the SysOp keeps to himself, and help that is not there.
TEST(RequestSyntax, PercentCommandsThatCannotBeAnswered) {
  const struct {
    const char* what;
    std::string extra;
    std::string lines;
    std::string warning;
  } cases[] = {
      {"noquery", "noquery\nhelpfile help.txt\n",
       result_line("%LIST", "Not available on this system.") +
           result_line("%UNLINKED", "Not available on this system.") + result_line("%HELP", "Help sent."),
       ""},
      {"no help file set", "",
       result_line("%LIST", "List sent.") + result_line("%UNLINKED", "List sent.") +
           result_line("%HELP", "No help available."),
       ""},
      {"help file missing", "helpfile nothere.txt\n",
       result_line("%LIST", "List sent.") + result_line("%UNLINKED", "List sent.") +
           result_line("%HELP", "No help available."),
       "Warning: Can't read help file 'Nothere.Txt' (No such file or directory)"},
  };
  for (const auto& c : cases) {
    Hub hub;
    hub.control(c.extra);
    write_file(hub.dir / "help.txt", "Help.\n");
    hub.request(2, "secret", "%LIST\r%UNLINKED\r%HELP\r");
    auto r = hub.ec();
    EXPECT_EQ(r.exit_code, 1) << c.what << r.output;
    EXPECT_EQ(hub.command_lines(), c.lines) << c.what;
    std::set<std::string> subjects;
    for (const StoredMessage& m : hub.messages()) subjects.insert(m.header.subject);
    const bool lists = c.extra.find("noquery") == std::string::npos;
    const bool help = c.lines.find("Help sent.") != std::string::npos;
    EXPECT_EQ(subjects.count("Query request on 2:240/100"), lists ? 1u : 0u) << c.what;
    EXPECT_EQ(subjects.count("Unlinked areas on 2:240/100"), lists ? 1u : 0u) << c.what;
    EXPECT_EQ(subjects.count("Help on 2:240/100"), help ? 1u : 0u) << c.what;
    if (!c.warning.empty()) {
      EXPECT_NE(r.output.find(c.warning + "\n"), std::string::npos) << c.what << r.output;
    }
  }
}

// A hub in two networks: zone 2 (main address 2:240/100) and zone 21 (AKA
// 21:1/150). A zone-21 link hears from 21:1/150 in the reply, its SysOp
// copy, the query reply and the headings; a NOTIFY message too.
TEST(RequestSyntax, EachNetworkIsAnsweredFromItsOwnAddress) {
  Hub hub;
  hub.control("aka 21:1/150\nalertnode 2:240/1\n");
  write_file(hub.dir / "areas.bbs", crlf("Areas\nC:\\Echo\\Z21 Z21.TEST 21:1/1\n"));
  hub.request(2, "secret -Q", "Z21.TEST\r%LIST\r", NodeAddress{21, 1, 100}, NodeAddress{21, 1, 150});
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;

  std::vector<StoredMessage> all = hub.messages();
  ASSERT_EQ(all.size(), 3u);
  const std::string origin = "21:1/150";
  // The reply.
  EXPECT_EQ(all[0].bytes,
            test::message_bytes(
                test::written_header("Tagmind on 21:1/150", "Joe Node", "Re: Node change requests", {1, 150}, {1, 100}),
                "\x01INTL 21:1/100 21:1/150\r\n" + msgid(0, origin, "\r\n") + kHeading +
                    result_line("Z21.TEST", "Added area.") + result_line("%LIST", "List sent.") +
                    "\r\n\r\n                  Active areas on 21:1/150\r\n\r\n  Z21.TEST\r\n"
                    "\r\nTotal found: 1\r\n" +
                    kTear));
  // The SysOp copy, to the alert node in zone 2, still from the zone-21 AKA.
  EXPECT_EQ(all[1].header.subject, "Node change requests on 21:1/150");
  EXPECT_EQ(all[1].header.orig_net, 1);
  EXPECT_EQ(all[1].header.orig_node, 150);
  EXPECT_TRUE(all[1].text.starts_with("\x01INTL 2:240/1 21:1/150\r\n" + msgid(1, origin, "\r\n") +
                                      "\r\n   * Original to Joe Node at 21:1/100.\r\n"
                                      "   * Forwarded to 2:240/1 by Tagmind on 21:1/150.\r\n"))
      << all[1].text;
  // One query reply for Q and %LIST together.
  EXPECT_EQ(all[2].header.subject, "Query request on 21:1/150");
  EXPECT_TRUE(all[2].text.starts_with("\x01INTL 21:1/100 21:1/150\r" + msgid(2, origin) +
                                      "      Areas available to 21:1/100 on 21:1/150:\r\n"))
      << all[2].text;
  EXPECT_EQ(hub.areas(), crlf("Areas\nC:\\Echo\\Z21 Z21.TEST 21:1/1 1/100\n"));

  // The same link writing to the main address is answered from it.
  hub.request(10, "secret", "Z21.TEST\r", NodeAddress{21, 1, 100}, NodeAddress{2, 240, 100});
  r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::vector<StoredMessage> replies = hub.with_subject("Re: Node change requests");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].header.from_name, "Tagmind on 2:240/100");
  EXPECT_TRUE(replies[1].text.starts_with("\x01INTL 21:1/100 2:240/100\r\n\x01MSGID: 2:240/100 ")) << replies[1].text;
  EXPECT_NE(replies[1].text.find("Active areas on 2:240/100"), std::string::npos);

  // NOTIFY tells the zone-21 node from the zone-21 AKA.
  for (const StoredMessage& m : hub.messages())
    std::remove((hub.dir / ("netmail/" + std::to_string(m.number) + ".msg")).c_str());
  r = run_tagmind({"NOTIFY", "-ctagmind.ctl"}, hub.dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::vector<StoredMessage> notices = hub.with_subject("Listed areas");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].header.from_name, "SysOp on 21:1/150");
  EXPECT_EQ(notices[0].header.dest_node, 100);
  EXPECT_TRUE(notices[0].text.starts_with("\x01INTL 21:1/100 21:1/150\r\x01MSGID: 21:1/150 ")) << notices[0].text;
  EXPECT_NE(notices[0].text.find("                  Active areas on 21:1/150\r\n\r\n  Z21.TEST\r\n"),
            std::string::npos);
}

// Every message carries a well-formed MSGID naming its origin; no serial
// comes back, not in a later run, not with the clock set back; a run that
// writes nothing leaves no serial file behind.
TEST(RequestSyntax, MsgidsAreUniqueOverRuns) {
  Hub hub;
  hub.control("alertnode 2:240/1\n");
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(test::exists(hub.dir / "tagmind.msgid"));

  std::set<std::uint32_t> seen;
  std::size_t checked = 0;
  auto collect = [&](const char* run) {
    for (const StoredMessage& m : hub.messages()) {
      if (m.header.subject == "secret -Q" || m.header.subject == "secret") continue;  // a request left
      std::optional<test::MsgidKludge> id = test::msgid_of(m.bytes);
      ASSERT_TRUE(id) << run << " message " << m.number;
      EXPECT_EQ(id->origin, "2:240/100") << run;
      if (seen.insert(id->serial).second) ++checked;
    }
  };
  // Two requests: replies, SysOp copies, a query reply and an auto-request.
  hub.request(2, "secret -Q", "FIDO.TEST\rWANTED\r");
  hub.request(3, "secret", "FIDO.CHAT\r", NodeAddress{2, 240, 8});
  r = hub.ec({{"TAGMIND_CLOCK", "2030-01-01 00:00:00"}});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  collect("first run");
  EXPECT_EQ(checked, 6u);
  const std::uint32_t last = *seen.rbegin();
  EXPECT_EQ(read_file(hub.dir / "tagmind.msgid"), std::to_string(last) + "\r\n");

  // An earlier clock: the serials go on from the file.
  hub.request(20, "secret", "LOCAL.ABCD\r");
  r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  collect("second run");
  EXPECT_EQ(checked, 8u);
  EXPECT_EQ(read_file(hub.dir / "tagmind.msgid"), std::to_string(last + 2) + "\r\n");

  // Nothing to write: the file stays as it is.
  const std::string kept = read_file(hub.dir / "tagmind.msgid");
  r = hub.ec();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(hub.dir / "tagmind.msgid"), kept);
  EXPECT_FALSE(test::exists(hub.dir / "tagmind.Old"));  // the serial file keeps no previous version
}

TEST(RequestSyntax, NomsgidLeavesTheLineOut) {
  Hub hub;
  hub.control("nomsgid\nalertnode 2:240/1\n");
  hub.request(2, "secret -Q", "FIDO.TEST\rWANTED\r");
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::vector<StoredMessage> all = hub.messages();
  EXPECT_EQ(all.size(), 4u);
  for (const StoredMessage& m : all) EXPECT_EQ(m.text.find("MSGID"), std::string::npos) << m.number;
  EXPECT_EQ(all[0].text.substr(0, kHeading.size()), kHeading);
  EXPECT_FALSE(test::exists(hub.dir / "tagmind.msgid"));
}

// An uplink whose robot is named and wants "+TAG"; the auto-request goes out
// from the own address in the uplink's network.
TEST(RequestSyntax, ForwardListWithRobotNameAndPlus) {
  Hub hub;
  hub.control("aka 21:1/150\nforward_list far.lst text 21:1/1 FarPw robot AreaFix plus\n");
  write_file(hub.dir / "uplink.lst", crlf("NEAR.AREA\n"));
  write_file(hub.dir / "far.lst", crlf("FAR.AREA\n"));
  hub.request(2, "secret", "NEAR.AREA\r+FAR.AREA\r");
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(hub.command_lines(),
            result_line("NEAR.AREA", "Request forwarded.") + result_line("+FAR.AREA", "Request forwarded."));
  std::vector<StoredMessage> near = hub.with_subject("uplinkpw");
  std::vector<StoredMessage> far = hub.with_subject("farpw");
  ASSERT_EQ(near.size(), 1u);
  ASSERT_EQ(far.size(), 1u);
  // The default: robot "Tagmind", the bare tag.
  EXPECT_EQ(near[0].bytes, test::message_bytes(test::written_header("(Auto request) Tagmind on 2:240/100", "Tagmind",
                                                                    "uplinkpw", {240, 100}, {240, 1}),
                                               msgid(1) + "NEAR.AREA\r\n" + kTear));
  EXPECT_EQ(far[0].bytes,
            test::message_bytes(
                test::written_header("(Auto request) Tagmind on 21:1/150", "AreaFix", "farpw", {1, 150}, {1, 1}),
                "\x01INTL 21:1/1 21:1/150\r" + msgid(2, "21:1/150") + "+FAR.AREA\r\n" + kTear));
  EXPECT_EQ(read_file(hub.dir / "que.dat"),
            ";\r\n;  Format:  <requesting node> <requested from node> <areaname> <date>\r\n;\r\n"
            "2:240/7 2:240/1 NEAR.AREA 3/5/2026\r\n2:240/7 21:1/1 FAR.AREA 3/5/2026\r\n");
}

}  // namespace
}  // namespace tagmind

namespace tagmind {
namespace {

// The text of the one message with subject (without header and MSGID line).
std::string text_of(const Hub& hub, const std::string& subject) {
  std::vector<StoredMessage> found = hub.with_subject(subject);
  if (found.size() != 1) {
    ADD_FAILURE() << found.size() << " messages '" << subject << "'";
    return "";
  }
  const std::string& text = found[0].text;
  std::size_t end = text.find("\r", text.find("\x01MSGID: "));
  return end == std::string::npos ? text : text.substr(end + 1);
}

// A request is a letter: a greeting, decoration, a signature and an origin
// line around the command lines. Only the command lines change anything:
// no decoration is taken for a pattern, nothing goes to an uplink.
TEST(RequestSyntax, AWholeLetterChangesOnlyWhatItsCommandLinesAskFor) {
  Hub hub;
  hub.control();
  hub.request(2, "secret",
              "Hello Sam,\r\r"
              "*** thanks for the new feed ***\r"
              "+FIDO.TEST\r"
              "-LOCAL.ABC\r"
              "=============================\r"
              "* * *\r"
              "?\r"
              "Best regards, Joe\r"
              "---------\r"
              "Joe Node, somewhere\r"
              "--- GoldED+/LNX 1.1.5\r"
              " * Origin: Joe's place (2:240/7)\r");
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(hub.areas(), crlf("Areas of the hub\n"
                              "C:\\Echo\\FidoTest FIDO.TEST 240/1 240/7\n"
                              "C:\\Echo\\FidoChat FIDO.CHAT 240/1 240/7\n"
                              "C:\\Echo\\FidoSecret FIDO.SECRET 240/1\n"
                              "C:\\Echo\\Lower fido.lower 240/1\n"
                              "C:\\Echo\\LocalAbc LOCAL.ABC 240/1\n"
                              "C:\\Echo\\LocalAbcd LOCAL.ABCD 240/1\n"));
  EXPECT_EQ(hub.messages().size(), 1u);  // the reply: nothing forwarded
  EXPECT_FALSE(test::exists(hub.dir / "que.dat"));
  const std::string not_found = "Area not found.";
  EXPECT_EQ(hub.command_lines(),
            result_line("HELLO", not_found) + result_line("SAM,", not_found) + result_line("***", not_found) +
                result_line("THANKS", not_found) + result_line("FOR", not_found) + result_line("THE", not_found) +
                result_line("NEW", not_found) + result_line("FEED", not_found) + result_line("***", not_found) +
                result_line("+FIDO.TEST", "Added area.") + result_line("-LOCAL.ABC", "Deleted.") +
                result_line("=============================", not_found) + result_line("*", not_found) +
                result_line("*", not_found) + result_line("*", not_found) + result_line("?", not_found) +
                result_line("BEST", not_found) + result_line("REGARDS,", not_found) + result_line("JOE", not_found));
  EXPECT_NE(hub.log_events().find("2:240/7 area *** not found\n"), std::string::npos) << hub.log_events();
}

// Every % command that takes arguments reads them, and none is read as a
// tag: the masks of the list commands limit their lists.
TEST(RequestSyntax, PercentCommandsWithArguments) {
  Hub hub;
  hub.control("helpfile help.txt\nalias areamgr\n");
  write_file(hub.dir / "help.txt", "Help.\n");
  hub.request(2, "secret",
              "%LIST FIDO.*\r%QUERY LOCAL.*\r%LINKED\r%UNLINKED LOCAL.* fido.lower\r%AVAIL WANT*\r"
              "%HELP me please\r%INFO now\r%LIST ***\r");
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(hub.command_lines(),
            result_line("%LIST FIDO.*", "List sent.") + result_line("%QUERY LOCAL.*", "List sent.") +
                result_line("%LINKED", "Your active areas are listed below.") +
                result_line("%UNLINKED LOCAL.* FIDO.LOWER", "List sent.") + result_line("%AVAIL WANT*", "List sent.") +
                result_line("%HELP", "Help sent.") + result_line("%INFO", "Info sent.") +
                result_line("%LIST ***", "No area matches."));
  EXPECT_EQ(hub.areas(), crlf(kAreas));  // no word of an argument subscribed to anything
  EXPECT_EQ(hub.log_events(), "2:240/7 sent %LIST %QUERY %LINKED %UNLINKED %AVAIL %HELP %INFO %LIST\n");
  EXPECT_EQ(text_of(hub, "Query request on 2:240/100"),
            "      Areas available to 2:240/7 on 2:240/100:\r\n\r\n\r\n"
            "  FIDO.TEST\r\n* FIDO.CHAT\r\n  fido.lower\r\n"
            "\r\nTotal available: 3  Total active: 1\r\n"
            "Note: a '*' indicates you're already active for the echo.\r\n" + kTear);
  EXPECT_EQ(text_of(hub, "Linked areas on 2:240/100"),
            "      Linked areas of 2:240/7 on 2:240/100:\r\n\r\n\r\n  LOCAL.ABC\r\n\r\nTotal linked: 1\r\n" + kTear);
  EXPECT_EQ(text_of(hub, "Unlinked areas on 2:240/100"),
            "      Unlinked areas available to 2:240/7 on 2:240/100:\r\n\r\n\r\n  fido.lower\r\n  LOCAL.ABCD\r\n"
            "\r\nTotal unlinked: 2\r\n" + kTear);
  EXPECT_EQ(text_of(hub, "Available areas on 2:240/100"),
            "      Areas available to 2:240/7 from the uplinks of 2:240/100:\r\n\r\n\r\n  WANTED\r\n"
            "\r\nTotal available from uplinks: 1\r\n" + kTear);
  EXPECT_EQ(text_of(hub, "Info on 2:240/100"),
            "      Settings of 2:240/7 on 2:240/100:\r\n\r\n\r\n"
            "Address:              2:240/7\r\n"
            "Access level:         0\r\n"
            "Paused:               no\r\n"
            "Areas received:       2 (the reply lists them)\r\n"
            "Robot names:          tagmind, areamgr\r\n"
            "Areas of the uplinks: 2 it may request (%AVAIL lists them)\r\n"
            "Password changes:     not allowed\r\n" + kTear);
  EXPECT_EQ(hub.messages().size(), 7u);
}

std::vector<std::string> places_holding(const TempDir& dir, const std::string& console, const std::string& text,
                                        const std::string& excluded);

// A % command that Tagmind does not know gets one line for the whole line;
// its arguments are not looked at.
TEST(RequestSyntax, UnknownPercentCommandsWithArguments) {
  Hub hub;
  hub.control();
  // "%PWD=Zk7yy" is no command Tagmind knows; it is answered by its word up
  // to the "=", so that the password in it is neither shown nor logged.
  hub.request(2, "secret", "%FROM 2:5020/300\r%COMPRESS ?\r%NOTIFY ON FIDO.TEST\r%\r%PWD=Zk7yy\r");
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(hub.command_lines(), result_line("%FROM", "Unknown command.") + result_line("%COMPRESS", "Unknown command.") +
                                     result_line("%NOTIFY", "Unknown command.") + result_line("%", "Unknown command.") +
                                     result_line("%PWD", "Unknown command."));
  EXPECT_EQ(hub.areas(), crlf(kAreas));
  // A request of % commands alone is logged with their words, not their arguments.
  EXPECT_EQ(hub.log_events(), "2:240/7 sent %FROM %COMPRESS %NOTIFY % %PWD\n");
  EXPECT_EQ(places_holding(hub.dir, r.output, "Zk7yy", "netmail/2.msg"), std::vector<std::string>{});
  EXPECT_EQ(hub.messages().size(), 1u);
}

// Every file below dir (but the one excluded) and the console, searched for
// text without regard to case: the places where it was found.
std::vector<std::string> places_holding(const TempDir& dir, const std::string& console, const std::string& text,
                                        const std::string& excluded) {
  std::vector<std::string> found;
  const std::string wanted = upper_cased(text);
  if (upper_cased(console).find(wanted) != std::string::npos) found.push_back("the console");
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string relative = pending.back();
    pending.pop_back();
    for (const std::string& name : test::list_dir(dir / relative)) {
      const std::string path = relative.empty() ? name : relative + "/" + name;
      if (host::is_directory(dir / path)) {
        pending.push_back(path);
      } else if (path != excluded && upper_cased(read_file(dir / path)).find(wanted) != std::string::npos) {
        found.push_back(path);
      }
    }
  }
  return found;
}

// %PWD writes the new password into the node's password line, every other
// byte of the control file kept; refused or done, the password appears in
// no other file the run wrote, nor on the console.
TEST(RequestSyntax, APasswordChangeKeepsThePasswordToTheControlFile) {
  const struct {
    const char* what;
    std::string extra;
    std::string command;
    std::string password;  // the new one, as the request writes it
    std::string result;
  } cases[] = {
      {"allowed", "pwdchange\n", "%PWD", "Zq7xKw", "Password changed."},
      {"allowed, as %AREAFIXPWD", "pwdchange\n", "%AREAFIXPWD", "qqZ7x", "Password changed."},
      {"not allowed", "", "%PASSWORD", "Zq7xKw", "Password changes are not allowed here."},
      {"too long", "pwdchange\n", "%PWD", "Zq7xKwJ9v", "Password not changed: 1 to 8 characters, no blanks or control characters."},
      {"a blank in it", "pwdchange\n", "%PWD", "Zq7x Kw9", "Password not changed: 1 to 8 characters, no blanks or control characters."},
      {"none given", "pwdchange\n", "%PWD", "", "Password not changed: 1 to 8 characters, no blanks or control characters."},
      {"a control character in it (Ctrl-Z would end the control file there)", "pwdchange\n", "%PWD",
       "Zq\x1aKw9", "Password not changed: 1 to 8 characters, no blanks or control characters."},
      {"a comment character in it", "pwdchange\n", "%PWD", "Zq7x;Kw9",
       "Password not changed: no ';' or '%' (they begin a comment in the control file)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Hub hub;
    hub.control("alertnode 2:240/1\n" + c.extra);
    const std::string control = read_file(hub.dir / "tagmind.ctl");
    hub.request(2, "secret", c.command + " " + c.password + "\rFIDO.TEST\r");
    auto r = hub.ec();
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(hub.command_lines(), result_line(c.command, c.result) + result_line("FIDO.TEST", "Added area."));
    const bool changed = c.result == "Password changed.";
    std::string expected = control;
    if (changed) expected.replace(expected.find("2:240/7 secret"), 14, "2:240/7 " + lower_cased(c.password));
    EXPECT_EQ(read_file(hub.dir / "tagmind.ctl"), expected);
    // Every part of the password, in case the run wrote a piece of it.
    for (std::string_view piece : split_words(c.password, " ;"))
      EXPECT_EQ(places_holding(hub.dir, r.output, std::string(piece), "tagmind.ctl"), std::vector<std::string>{})
          << piece;
    EXPECT_EQ(hub.with_subject("Node change requests on 2:240/100").size(), 1u);  // the SysOp copy was searched too
    if (!changed) continue;
    EXPECT_NE(hub.log().find("2:240/7 changed its password\r\n"), std::string::npos) << hub.log();
    EXPECT_EQ(read_file(hub.dir / "tagmind.old"), control);  // the previous version
    // The next run knows the new password, and the old one no more.
    hub.request(10, lower_cased(c.password), "LOCAL.ABCD\r");
    hub.request(11, "secret", "FIDO.LOWER\r");
    r = hub.ec();
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(hub.areas().find("LOCAL.ABCD 240/1 240/7\r\n"), std::string::npos);
    EXPECT_EQ(hub.areas().find("fido.lower 240/1 240/7"), std::string::npos);
  }
}

// A password changed by a request is the one the node's later requests of
// the same run must give: a request with the new one is answered, one with
// the old one refused (and the new one is never shown in that refusal).
TEST(RequestSyntax, APasswordChangedInARunHoldsForTheRestOfTheRun) {
  Hub hub;
  hub.control("pwdchange\n");
  hub.request(2, "secret", "%PWD Zq9xw\r");
  hub.request(3, "zq9xw", "FIDO.TEST\r");
  hub.request(4, "secret", "LOCAL.ABCD\r");
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(hub.areas().find("FIDO.TEST 240/1 240/7\r\n"), std::string::npos) << hub.areas();
  EXPECT_EQ(hub.areas().find("LOCAL.ABCD 240/1 240/7"), std::string::npos) << hub.areas();
  EXPECT_NE(hub.log().find("The password is invalid for node 2:240/7."), std::string::npos) << hub.log();
  EXPECT_EQ(places_holding(hub.dir, r.output, "Zq9xw", "tagmind.ctl"), std::vector<std::string>{});
}

// "=TAG" and "%RESCAN TAG" rescan an area the node receives, leaving its
// subscription as it is; "TAG /R=n" subscribes with rescan.
TEST(RequestSyntax, RescansOfAnAreaTheNodeReceives) {
  const struct {
    std::string body;
    std::string extra;
    std::string lines;
    std::int16_t chat_mark;  // FIDO.CHAT's 1.msg, 25 before
    std::int16_t test_mark;  // FIDO.TEST's
  } cases[] = {
      {"=FIDO.CHAT,R=10\r", "", result_line("=FIDO.CHAT,R=10", "Rescanned."), 14, 25},
      {"=fido.chat\r", "", result_line("=FIDO.CHAT", "Rescanned."), 1, 25},
      {"%RESCAN FIDO.CHAT 5\r", "", result_line("%RESCAN FIDO.CHAT 5", "Rescanned."), 19, 25},
      {"%RESCAN FIDO.CHAT R=5\r=FIDO.CHAT,R=5\r", "",
       result_line("%RESCAN FIDO.CHAT R=5", "Rescanned.") + result_line("=FIDO.CHAT,R=5", "Rescanned."), 13, 25},
      {"=FIDO.TEST\r=NOSUCH\r", "", result_line("=FIDO.TEST", "Not active.") + result_line("=NOSUCH", "Area not found."),
       25, 25},
      {"=FIDO.SECRET\r", "", result_line("=FIDO.SECRET", "Protected, cannot access."), 25, 25},
      {"=LOCAL.ABC\r", "", result_line("=LOCAL.ABC", "Not rescanned."), 25, 25},  // no 1.msg
      {"FIDO.TEST /R=5\r", "", result_line("FIDO.TEST /R=5", "Added area and rescanned."), 25, 19},
      {"+FIDO.TEST R=5\r", "", result_line("+FIDO.TEST R=5", "Added area and rescanned."), 25, 19},
      {"=FIDO.CHAT\r%RESCAN FIDO.CHAT\rFIDO.TEST /R\r", "norescan\n",
       result_line("=FIDO.CHAT", "Not available on this system.") +
           result_line("%RESCAN FIDO.CHAT", "Not available on this system.") +
           result_line("FIDO.TEST /R", "Added area."),
       25, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Hub hub;
    hub.control(c.extra);
    MessageHeader mark;
    mark.reply_to = 25;
    for (const char* area : {"FidoChat", "FidoTest"})
      write_file(hub.dir / ("Echo/" + std::string(area) + "/1.msg"), test::message_bytes(mark, std::string(1, '\0')));
    write_file(hub.dir / "areas.bbs", crlf("Areas\nEcho\\FidoChat FIDO.CHAT 240/1 240/7\nEcho\\FidoTest FIDO.TEST 240/1\n"
                                           "Echo\\Secret FIDO.SECRET 240/1 240/7\nEcho\\LocalAbc LOCAL.ABC 240/7\n"));
    hub.request(2, "secret", c.body);
    auto r = hub.ec();
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(hub.command_lines(), c.lines);
    auto mark_of = [&](const char* area) {
      std::string first = read_file(hub.dir / ("Echo/" + std::string(area) + "/1.msg"));
      return decode_header(reinterpret_cast<const std::uint8_t*>(first.data())).reply_to;
    };
    EXPECT_EQ(mark_of("FidoChat"), c.chat_mark);
    EXPECT_EQ(mark_of("FidoTest"), c.test_mark);
    EXPECT_NE(hub.areas().find("FIDO.CHAT 240/1 240/7\r\n"), std::string::npos);  // the subscription stays
  }
}

// %PAUSE on a system of areas files: the node leaves every node list but
// those of the areas it feeds, the areas it had are kept in tagmind.paused,
// a subscription meanwhile is kept there too, FIND, QUERY, NOTIFY, ADD and
// DELETE see them, and %RESUME gives back exactly those.
TEST(RequestSyntax, PauseAndResumeOnAnAreasFileSystem) {
  Hub hub;
  hub.control();
  // 2:240/7 receives FIDO.CHAT and LOCAL.ABC and feeds LOCAL.ABCD.
  write_file(hub.dir / "areas.bbs", crlf("Areas of the hub\n"
                                         "C:\\Echo\\FidoTest FIDO.TEST 240/1\n"
                                         "C:\\Echo\\FidoChat FIDO.CHAT 240/1 240/7 240/9\n"
                                         "C:\\Echo\\Lower fido.lower 240/1\n"
                                         "C:\\Echo\\LocalAbc LOCAL.ABC 240/1 240/7\n"
                                         "C:\\Echo\\LocalAbcd LOCAL.ABCD 240/7 240/1\n"));
  hub.request(2, "secret", "%PAUSE for my holidays\r+FIDO.TEST\rFIDO.CHAT\r%PASSIVE\r");
  auto r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(hub.command_lines(), result_line("%PAUSE", "Paused.") + result_line("+FIDO.TEST", "Added area. (paused)") +
                                     result_line("FIDO.CHAT", "Already active. (paused)") +
                                     result_line("%PASSIVE", "Already paused."));
  EXPECT_EQ(hub.areas(), crlf("Areas of the hub\n"
                              "C:\\Echo\\FidoTest FIDO.TEST 240/1\n"
                              "C:\\Echo\\FidoChat FIDO.CHAT 240/1 240/9\n"
                              "C:\\Echo\\Lower fido.lower 240/1\n"
                              "C:\\Echo\\LocalAbc LOCAL.ABC 240/1\n"
                              "C:\\Echo\\LocalAbcd LOCAL.ABCD 240/7 240/1\n"));
  const std::string kHead = "; Links paused by %PAUSE, each with the areas %RESUME gives back\r\n";
  EXPECT_EQ(read_file(hub.dir / "tagmind.paused"), kHead + "2:240/7 FIDO.CHAT LOCAL.ABC FIDO.TEST\r\n");
  const std::string note = "Paused: the areas marked (paused) get no echomail until %RESUME.";
  EXPECT_NE(hub.reply_text().find("Active areas on 2:240/100\r\n\r\n  FIDO.TEST (paused)\r\n"
                                  "  FIDO.CHAT (paused)\r\n  LOCAL.ABC (paused)\r\n  LOCAL.ABCD\r\n"
                                  "\r\nTotal found: 4\r\n" + note + "\r\n"),
            std::string::npos)
      << hub.reply_text();
  EXPECT_NE(hub.log().find("2:240/7 paused\r\n"), std::string::npos);

  // The SysOp's commands see the paused node.
  auto command = [&](std::vector<std::string> args) {
    args.push_back("-ctagmind.ctl");
    return run_tagmind(args, hub.dir.path());
  };
  r = command({"FIND", "2:240/7"});
  EXPECT_NE(r.output.find("  FIDO.TEST (paused)\n  FIDO.CHAT (paused)\n  LOCAL.ABC (paused)\n  LOCAL.ABCD\n\n"
                          "Total found: 4\n" + note + "\n"),
            std::string::npos)
      << r.output;
  r = command({"QUERY", "2:240/7"});
  EXPECT_NE(r.output.find("* FIDO.TEST (paused)\n* FIDO.CHAT (paused)\n  fido.lower\n* LOCAL.ABC (paused)\n"
                          "* LOCAL.ABCD\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(note + "\n"), std::string::npos) << r.output;
  r = command({"ADD", "2:240/7", "fido.lower"});
  EXPECT_NE(r.output.find("FIDO.LOWER .................... Added area. (paused)\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.exit_code, 1) << r.output;  // only tagmind.paused changed: a file was rewritten all the same
  r = command({"DELETE", "2:240/7", "FIDO.CHAT"});
  EXPECT_NE(r.output.find("-FIDO.CHAT ..................... Deleted.\n"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(hub.dir / "tagmind.paused"), kHead + "2:240/7 LOCAL.ABC FIDO.TEST fido.lower\r\n");
  EXPECT_NE(hub.areas().find("FIDO.CHAT 240/1 240/9\r\n"), std::string::npos);
  for (const StoredMessage& m : hub.messages())
    std::remove((hub.dir / ("netmail/" + std::to_string(m.number) + ".msg")).c_str());
  r = command({"NOTIFY"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::vector<StoredMessage> notices = hub.with_subject("Listed areas");
  auto to_node_7 = std::find_if(notices.begin(), notices.end(), [](const StoredMessage& m) {
    return m.header.dest_node == 7;
  });
  ASSERT_NE(to_node_7, notices.end());
  EXPECT_NE(to_node_7->text.find("  FIDO.TEST (paused)\r\n  fido.lower (paused)\r\n  LOCAL.ABC (paused)\r\n"
                                 "  LOCAL.ABCD\r\n\r\nTotal found: 4\r\n" + note + "\r\n"),
            std::string::npos)
      << to_node_7->text;
  for (const StoredMessage& m : hub.messages())
    std::remove((hub.dir / ("netmail/" + std::to_string(m.number) + ".msg")).c_str());

  // %RESUME gives back what it had and what was added meanwhile, not what
  // the SysOp deleted.
  hub.request(2, "secret", "%RESUME\r%ACTIVE\r");
  r = hub.ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(hub.command_lines(), result_line("%RESUME", "Resumed.") + result_line("%ACTIVE", "Not paused."));
  EXPECT_EQ(hub.areas(), crlf("Areas of the hub\n"
                              "C:\\Echo\\FidoTest FIDO.TEST 240/1 240/7\n"
                              "C:\\Echo\\FidoChat FIDO.CHAT 240/1 240/9\n"
                              "C:\\Echo\\Lower fido.lower 240/1 240/7\n"
                              "C:\\Echo\\LocalAbc LOCAL.ABC 240/1 240/7\n"
                              "C:\\Echo\\LocalAbcd LOCAL.ABCD 240/7 240/1\n"));
  EXPECT_EQ(read_file(hub.dir / "tagmind.paused"), kHead);
}

// The uplink request's From name: "(Auto request) Tagmind on <address>"
// where it fits, else "Tagmind on <address>": never cut inside the address.
TEST(RequestSyntax, TheUplinkRequestsFromNameKeepsItsAddressWhole) {
  const struct {
    const char* address;
    NodeAddress own;
    const char* uplink;
    const char* from_name;
  } cases[] = {
      {"2:240/100", {2, 240, 100}, "2:240/1", "(Auto request) Tagmind on 2:240/100"},
      {"2:5020/100", {2, 5020, 100}, "2:5020/10", "Tagmind on 2:5020/100"},
  };
  for (const auto& c : cases) {
    Hub hub;
    write_file(hub.dir / "tagmind.ctl",
               crlf(std::string("address ") + c.address + "\nnetmail netmail\nlogfile tagmind.log\nareasfile areas.bbs\n"
                    "password 2:240/7 secret 0\nforward_list uplink.lst text " + c.uplink + " uplinkpw\n"));
    hub.request(2, "secret", "WANTED\r", NodeAddress{2, 240, 7}, c.own);
    auto r = hub.ec();
    EXPECT_EQ(r.exit_code, 1) << r.output;
    std::vector<StoredMessage> sent = hub.with_subject("uplinkpw");
    ASSERT_EQ(sent.size(), 1u) << c.address;
    EXPECT_EQ(sent[0].header.from_name, c.from_name);
  }
}

}  // namespace
}  // namespace tagmind
