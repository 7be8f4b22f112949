// Forwarding end to end: requests for areas that only an uplink offers, the
// que file across runs, and the arrival of the requested areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "platform/ascii.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::crlf;
using test::read_file;
using test::run_tagmind;
using test::write_file;

// Whole que files are compared byte for byte below, so these three comment lines with their CRLF
// ends must match exactly what a written que starts with.
const std::string kQueHead = ";\r\n;  Format:  <requesting node> <requested from node> <areaname> <date>\r\n;\r\n";
const std::string kTear = test::tear_line_with_nul();

// One file of the netmail directory: bytes is the whole file, header is decoded from its first
// kHeaderSize bytes, and text is all that follows, including the MSGID line and the closing NUL.
struct StoredMessage {
  std::string name;
  MessageHeader header;
  std::string text;
  std::string bytes;
};

// Takes its argument by value because lower_case changes the string in place.
std::string lower(std::string s) {
  lower_case(s);
  return s;
}

// A system at 2:250/1. Nodes 2:250/20 and 2:250/30 have passwords. The
// uplinks: 2:250/8 offers OTHER, 2:250/9 and then 2:250/7 offer WANTED.
class Forwarding : public ::testing::Test {
 protected:
  // The areas file carries LOCAL alone, so WANTED and OTHER can be had only by forwarding. The
  // order of the forward_list lines matters: 2:250/9 comes before 2:250/7, and both offer WANTED.
  // The list of 2:250/9 has the form of an areas file and spells the tag in lower case, while the
  // text lists start each line with the tag.
  void SetUp() override {
    test::make_dirs(dir / "netmail");
    write_control("forward_list uplink8.lst text 2:250/8 pass8\r\n"
                  "forward_list uplink9.lst c 2:250/9 Pass9\r\n"
                  "forward_list uplink7.lst text 2:250/7 pass7\r\n");
    write_file(dir / "areas.bbs", crlf("Areas of 2:250/1\nC:\\Echo\\Local LOCAL 2:250/8\n"));
    write_file(dir / "uplink8.lst", crlf("OTHER Another area\n"));
    write_file(dir / "uplink9.lst", crlf("; areas of 2:250/9\nC:\\Echo\\W wanted 2:250/9\n"));
    write_file(dir / "uplink7.lst", crlf("WANTED\n"));
  }

  // Replaces the whole control file, so a test can call it after SetUp to exchange the uplinks. An
  // empty log_line gives a system without a log file.
  void write_control(const std::string& forward_lines, const std::string& log_line = "logfile tagmind.log\r\n") {
    write_file(dir / "tagmind.ctl",
               "address 2:250/1\r\nnetmail netmail\r\n" + log_line + "areasfile areas.bbs\r\n"
               "password 2:250/20 secret\r\npassword 2:250/30 secret\r\nforward_que que.dat\r\n" +
                   forward_lines);
  }

  // A request message from 2:250/<node> with the given area commands.
  void request(int number, int node, const std::string& commands) {
    MessageHeader h = test::request_header("Node " + std::to_string(node), "secret", {250, node}, {250, 1});
    // The NUL that ends the text is added as a one-character string; appending the literal "\0"
    // would add nothing.
    write_file(dir / ("netmail/" + std::to_string(number) + ".msg"),
               test::message_bytes(h, commands + std::string(1, '\0')));
  }

  // Runs the EC mode once. The tests below expect exit code 0 when there was nothing to do, 1 when
  // something was changed or written, and 3 when a needed file could not be written. The env
  // argument switches on the simulated failures.
  test::ProgramResult ec(const std::map<std::string, std::string>& env = {}) {
    return run_tagmind({"EC", "-ctagmind.ctl"}, dir.path(), env);
  }

  // The file of the directory whose name equals name ignoring case.
  std::string find(const std::string& name) {
    for (const std::string& entry : test::list_dir(dir.path()))
      if (lower(entry) == lower(name)) return dir / entry;
    // With no match the plain path is returned, so that test::exists reports false for it instead
    // of the lookup failing.
    return dir / name;
  }

  std::vector<StoredMessage> messages() {
    std::vector<StoredMessage> found;
    for (const std::string& name : test::list_dir(dir / "netmail")) {
      StoredMessage m;
      m.name = name;
      m.bytes = read_file(dir / ("netmail/" + name));
      // decode_header is given a bare pointer without a length, so a file shorter than a header
      // must not reach it.
      if (m.bytes.size() < kHeaderSize) continue;
      m.header = decode_header(reinterpret_cast<const std::uint8_t*>(m.bytes.data()));
      m.text = m.bytes.substr(kHeaderSize);
      found.push_back(m);
    }
    return found;
  }
  std::vector<StoredMessage> messages_with_subject(const std::string& subject) {
    std::vector<StoredMessage> found;
    for (const StoredMessage& m : messages())
      if (m.header.subject == subject) found.push_back(m);
    return found;
  }
  std::vector<StoredMessage> auto_requests() {
    std::vector<StoredMessage> found;
    // rfind with position 0 tests for a prefix: the sender's name goes on with the program's name
    // and address after "(Auto request)".
    for (const StoredMessage& m : messages())
      if (m.header.to_name == "Tagmind" && m.header.from_name.rfind("(Auto request)", 0) == 0) found.push_back(m);
    return found;
  }
  // The reply to node 2:250/<node>.
  std::string reply_to(int node) {
    // Returns the first match in the listing. Once a node has been answered in two runs, this no
    // longer tells which reply is meant, so such a test has to go through messages() itself.
    for (const StoredMessage& m : messages_with_subject("Re: Node change requests"))
      if (m.header.dest_node == node) return m.text;
    // Records the failure and lets the test go on; the empty string then fails the caller's search
    // as well.
    ADD_FAILURE() << "no reply to node " << node;
    return "";
  }

  // The tag must already be padded to the 31 characters of the first column; the two blanks here
  // separate the columns.
  static std::string result_line(const std::string& padded_tag, const std::string& result) {
    return padded_tag + "  " + result + "\r\n";
  }

  test::TempDir dir;
};

// WANTED in upper case, a blank and 24 dots make up the 31 characters of the tag column. The tests
// expect this form however the request or the list spells the tag.
const std::string kWanted = "WANTED ........................";

// Three commands must lead to two forwarded requests, one for each node. The second command of
// node 20 differs from its first in letter case alone and counts as a repetition.
TEST_F(Forwarding, RequestsGoToTheFirstUplinkOfferingTheTagOncePerNodeAndDay) {
  // Node 20 asks twice in one message, node 30 once.
  request(2, 20, "WANTED\r\nwanted\r\n");
  request(3, 30, "WANTED\r\n");
  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Reading forward list file(s)...\n"), std::string::npos) << r.output;

  std::vector<StoredMessage> sent = auto_requests();
  ASSERT_EQ(sent.size(), 2u) << r.output;
  for (const StoredMessage& m : sent) {
    // The subject carries the uplink's password in lower case, although the control file writes
    // Pass9.
    MessageHeader h = test::written_header("(Auto request) Tagmind on 2:250/1", "Tagmind", "pass9", {250, 1}, {250, 9});
    // The two requests have different serials, so the serial is taken from the message itself and
    // everything around it is compared exactly. The ASSERT has to come before id is dereferenced.
    std::optional<test::MsgidKludge> id = test::msgid_of(m.bytes);
    ASSERT_TRUE(id) << m.name;
    EXPECT_EQ(m.bytes, test::message_bytes(h, test::msgid_line("2:250/1", id->serial) + "WANTED\r\n" + kTear))
        << m.name;
  }
  // The two lines are searched as one string, which also proves that they follow each other in the
  // order of the commands.
  EXPECT_NE(reply_to(20).find(result_line(kWanted, "Request forwarded.") +
                              result_line(kWanted, "Request already forwarded today.")),
            std::string::npos)
      << reply_to(20);
  EXPECT_NE(reply_to(30).find(result_line(kWanted, "Request forwarded.")), std::string::npos) << reply_to(30);

  std::string log = read_file(find("tagmind.log"));
  EXPECT_NE(log.find(": 05 Mar 21:07:33 TAGMIND Area WANTED requested from 2:250/9 (as per 2:250/20)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(": 05 Mar 21:07:33 TAGMIND Area WANTED requested from 2:250/9 (as per 2:250/30)\r\n"),
            std::string::npos);
  // Each requesting node has its own entry, though both wait for the same area from the same
  // uplink. The date is month/day/year without leading zeros, so 05 Mar becomes 3/5/2026.
  EXPECT_EQ(read_file(find("que.dat")),
            kQueHead + "2:250/20 2:250/9 WANTED 3/5/2026\r\n2:250/30 2:250/9 WANTED 3/5/2026\r\n");
  // There was no que file before this run, hence nothing to keep as a backup.
  EXPECT_FALSE(test::exists(find("que.old")));

  // A later run of the same day: node 20 asks again, and nothing is sent.
  std::size_t before = messages().size();
  // Number 60 keeps clear of the messages that the first run left behind.
  request(60, 20, "WANTED\r\n");
  r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(auto_requests().size(), 2u);
  std::vector<StoredMessage> all = messages();
  // The size was taken before 60.msg was written, so one message more means that the request was
  // removed once answered and a single new message took its place.
  EXPECT_EQ(all.size(), before + 1);  // the reply alone
  // One match is the reply of the first run, which already refused the repeated command, and the
  // other is the reply of this run; both went to node 20.
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const StoredMessage& m) {
                            return m.text.find(result_line(kWanted, "Request already forwarded today.")) !=
                                   std::string::npos;
                          }),
            2);
  // The que did not change, so neither it nor a backup was written.
  EXPECT_EQ(read_file(find("que.dat")),
            kQueHead + "2:250/20 2:250/9 WANTED 3/5/2026\r\n2:250/30 2:250/9 WANTED 3/5/2026\r\n");
  EXPECT_FALSE(test::exists(find("que.old")));
}

// Covers three kinds of que entry: an area that arrives for a node with a password, one that has
// not arrived, and one that arrives for node 40, which has no password. The last entry also lacks
// the zone and has its tag in lower case.
TEST_F(Forwarding, AnArrivedAreaIsAnnouncedAndSubscribedInARunWithoutMessages) {
  const std::string que = kQueHead +
                          "2:250/20 2:250/9 WANTED 3/4/2026\r\n"
                          "2:250/20 2:250/9 NOTYET 3/4/2026\r\n"
                          "250/40 250/9 wanted 3/4/2026\r\n";
  // The control file says que.dat, so the existing Que.Dat must be found in spite of its case and
  // later be rewritten under its own name.
  write_file(dir / "Que.Dat", que);
  // Without the area nothing happens and nothing is written.
  auto r = ec();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Looking for areas in que file '"), std::string::npos) << r.output;
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(read_file(dir / "Que.Dat"), que);

  write_file(dir / "areas.bbs", crlf("Areas of 2:250/1\nC:\\Echo\\Local LOCAL 2:250/8\nC:\\Echo\\W Wanted 2:250/9\n"));
  r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  std::vector<StoredMessage> notices = messages_with_subject("Previously requested areas");
  ASSERT_EQ(notices.size(), 2u) << r.output;
  // Sorting by node makes the indexes below independent of the order in which the files are
  // listed.
  std::sort(notices.begin(), notices.end(),
            [](const StoredMessage& a, const StoredMessage& b) { return a.header.dest_node < b.header.dest_node; });
  EXPECT_EQ(notices[0].header.dest_node, 20);
  EXPECT_EQ(notices[0].header.from_name, "Tagmind on 2:250/1");
  EXPECT_EQ(notices[0].header.to_name, "SysOp");
  // The serial is still the starting one because the first run wrote no message; the notice to
  // node 40 then takes the next.
  EXPECT_EQ(notices[0].text, test::msgid_line("2:250/1", test::kTestSerial) +
                                 "The following previously requested area is now available.\r\n\r\n"
                                 "AREA:                            STATUS:\r\n"
                                 "-------------------------------  -------------------------------\r\n" +
                                 result_line(kWanted, "Added area.") + kTear);
  EXPECT_EQ(notices[1].header.dest_node, 40);
  EXPECT_EQ(notices[1].text, test::msgid_line("2:250/1", test::kTestSerial + 1) +
                                 "One or more of the areas you previously requested are in.  However, \r\n"
                                 "you no longer have an active password on this system!  You'd better\r\n"
                                 "send a message to the SysOp.\r\n" +
                                 kTear);
  std::string areas = read_file(dir / "areas.bbs");
  // Node 20 is added to the arrived area and node 40 is not. The changed line loses the zone that
  // equals the system's own, while the untouched LOCAL line keeps its 2:250/8.
  EXPECT_EQ(areas, crlf("Areas of 2:250/1\nC:\\Echo\\Local LOCAL 2:250/8\nC:\\Echo\\W Wanted 250/9 250/20\n"));
  EXPECT_NE(read_file(find("tagmind.log"))
                .find("* 05 Mar 21:07:33 TAGMIND Area WANTED is in for 2:250/40, user has no password!\r\n"),
            std::string::npos);
  // Both entries for WANTED are gone, also the one whose node could not be subscribed, so that
  // node is told once. NOTYET goes on waiting.
  EXPECT_EQ(read_file(dir / "Que.Dat"), kQueHead + "2:250/20 2:250/9 NOTYET 3/4/2026\r\n");
  EXPECT_EQ(read_file(dir / "que.old"), que);
}

// LOCAL is carried from the start, so the entry of node 30 counts as arrived while node 20 asks
// for the same area directly. Each must get its own message.
TEST_F(Forwarding, AnArrivalIsAlsoSettledInARunThatAnswersRequests) {
  write_file(dir / "Que.Dat", kQueHead + "2:250/30 2:250/9 LOCAL 3/4/2026\r\n");
  request(2, 20, "LOCAL\r\n");
  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(reply_to(20).find(result_line("LOCAL .........................", "Added area.")), std::string::npos);
  std::vector<StoredMessage> notices = messages_with_subject("Previously requested areas");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].header.dest_node, 30);
  EXPECT_NE(notices[0].text.find(result_line("LOCAL .........................", "Added area.")), std::string::npos);
  // With its last entry settled, the que file stays in place with the heading alone.
  EXPECT_EQ(read_file(dir / "Que.Dat"), kQueHead);
  EXPECT_EQ(read_file(dir / "que.old"), kQueHead + "2:250/30 2:250/9 LOCAL 3/4/2026\r\n");
}

// The first uplink's list does not exist, so its offers are unknown; the search must go on to the
// next list and send the request to 2:250/7. The warning goes to the console and the log without
// changing the exit code.
TEST_F(Forwarding, AMissingListFileIsReportedAndTheRunGoesOn) {
  write_control("forward_list missing.lst text 2:250/8 pass8\r\nforward_list uplink7.lst text 2:250/7 pass7\r\n");
  request(2, 20, "WANTED\r\n");
  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Warning: Can't find the list file 'missing.lst' (No such file or directory)\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(read_file(find("tagmind.log")).find("! 05 Mar 21:07:33 TAGMIND Warning: Can't find the list file "
                                                "'missing.lst' (No such file or directory)\r\n"),
            std::string::npos);
  std::vector<StoredMessage> sent = auto_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header.dest_node, 7);
  EXPECT_NE(reply_to(20).find(result_line(kWanted, "Request forwarded.")), std::string::npos);
}

TEST_F(Forwarding, ALongQueTakesEveryNewEntryAndAHandEditedOneKeepsItsEntries) {
  // 300 entries, the last of them for an area that is carried.
  std::string que = kQueHead;
  std::string kept;
  // Gives 299 entries, from node 101 with AREA1 to node 399 with AREA299, for areas that the
  // system does not carry, so all of them must survive the run.
  for (int i = 1; i < 300; ++i) kept += "2:250/" + std::to_string(100 + i) + " 2:250/9 AREA" + std::to_string(i) + " 3/4/2026\r\n";
  que += kept + "2:250/30 2:250/9 LOCAL 3/4/2026\r\n";
  write_file(dir / "Que.Dat", que);
  request(2, 20, "WANTED\r\n");
  auto r = ec();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(r.output.find("Que file is full"), std::string::npos) << r.output;
  EXPECT_EQ(auto_requests().size(), 1u);
  EXPECT_NE(reply_to(20).find(result_line(kWanted, "Request forwarded.")), std::string::npos);
  EXPECT_EQ(messages_with_subject("Previously requested areas").size(), 1u);
  // The arrived area's entry is gone; the request just forwarded is the 300th.
  const std::string after = read_file(dir / "Que.Dat");
  ASSERT_TRUE(after.starts_with(kQueHead + kept)) << after.substr(0, 200);
  // Searching from behind the kept entries shows that the new one was appended. The date is left
  // out of the check.
  EXPECT_NE(after.find("2:250/20 ", (kQueHead + kept).size()), std::string::npos) << after.substr(after.size() - 200);
  EXPECT_NE(after.find(" WANTED ", (kQueHead + kept).size()), std::string::npos);
  EXPECT_EQ(read_file(dir / "que.old"), que);
}

// The old que must stay as it was and no backup may appear, so the new file has to be opened
// successfully before anything is done to the old one.
TEST_F(Forwarding, AQueFileThatCannotBeWrittenEndsTheRunWithCodeThree) {
  const std::string que = kQueHead + "2:250/30 2:250/9 OLDAREA 3/4/2026\r\n";
  write_file(dir / "Que.Dat", que);
  request(2, 20, "WANTED\r\n");
  // The new que cannot be created beside the old one.
  auto r = ec({{"TAGMIND_FAIL_OPEN", ".que.dat.tmp"}});
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("Can't open quefile (Permission denied)\n"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir / "Que.Dat"), que);
  EXPECT_FALSE(test::exists(dir / "que.old"));
}

TEST_F(Forwarding, ANoticeThatCannotBeWrittenWholeIsTakenBackAndItsEntryKept) {
  // No log file, and every write fails as on a full disk.
  write_control("", "");
  const std::string que = kQueHead + "2:250/20 2:250/9 LOCAL 3/4/2026\r\n";
  write_file(dir / "Que.Dat", que);
  const std::string areas = read_file(dir / "areas.bbs");
  auto r = ec({{"TAGMIND_FAIL_WRITES_AFTER", "0"}});
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("Warning: Write failed for output message "), std::string::npos) << r.output;
  // A partly written notice must not stay in the netmail directory. Since the node was not told,
  // the que entry and the areas file must not record the arrival as settled either.
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(read_file(dir / "Que.Dat"), que);
  EXPECT_EQ(read_file(dir / "areas.bbs"), areas);
}

}  // namespace
}  // namespace tagmind
