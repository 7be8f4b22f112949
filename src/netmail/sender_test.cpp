/*
 * Checks identify_sender on message texts built in memory, with no files involved. Each case gives
 * a text and a pointnet and expects the sender, point and destination that remain after the
 * header, INTL, MSGID, FMPT and the point mapping have been applied in turn. A second test feeds
 * it kludges that break off early and a number beyond 16 bits.
 */
#include "netmail/sender.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind {
namespace {

// Main address 1:100/5 with an AKA 2:200/5; the header says 100/7 to 100/5.
struct SenderCase {
  // Printed when a check fails, to tell which row it was.
  const char* name;
  // 0 leaves sender and point as the kludges gave them; 999 turns the point mapping on.
  std::int16_t pointnet;
  std::string text;
  NodeAddress sender;
  std::int16_t point;
  NodeAddress destination;
};

TEST(IdentifySender, HeaderAndKludgesInTheirOrderOfPrecedence) {
  // In the row without a zone, the first reading of "101/2.4" stores 101 as the zone and stops at
  // the slash. With fewer than three values stored, the zone goes back to main zone 1, replacing
  // INTL's 3, and the text is read again as net 101, node 2, point 4.
  const SenderCase cases[] = {
      {"header only", 0, "HELLO\r\n", {1, 100, 7}, 0, {1, 100, 5}},
      {"INTL gives destination, then sender", 0, "\x01INTL 2:200/5 3:300/9\r\nHELLO\r\n", {3, 300, 9}, 0, {2, 200, 5}},
      {"INTL with the destination only", 0, "\x01INTL 2:200/5\r\n", {1, 100, 7}, 0, {2, 200, 5}},
      {"MSGID wins over INTL for the sender", 0,
       "\x01INTL 2:200/5 3:300/9\r\x01MSGID: 4:400/1 12345678\r\n", {4, 400, 1}, 0, {2, 200, 5}},
      {"MSGID with a domain and a point, no pointnet", 0, "\x01MSGID: 1:100/5.3@fidonet 1a2b\r\n", {1, 100, 5}, 3,
       {1, 100, 5}},
      {"MSGID without a zone takes the main zone", 0, "\x01INTL 1:100/5 3:300/9\r\x01MSGID: 101/2.4 1\r",
       {1, 101, 2}, 4, {1, 100, 5}},
      {"a MSGID that is no address leaves the sender", 0, "\x01MSGID: <abc@example.org> 1\r\n", {1, 100, 7}, 0,
       {1, 100, 5}},
      {"FMPT wins for the point", 0, "\x01MSGID: 1:100/5.3 1\r\x01" "FMPT 8\r\n", {1, 100, 5}, 8, {1, 100, 5}},
      {"a point of an own address goes into the point net", 999, "\x01MSGID: 1:100/5 1\r\x01" "FMPT 3\r\n",
       {1, 999, 3}, 3, {1, 100, 5}},
      {"a point of an AKA goes into the point net", 999, "\x01MSGID: 2:200/5.3 1\r\n", {2, 999, 3}, 3, {1, 100, 5}},
      {"a point of another node loses its number", 999, "\x01MSGID: 1:100/7.3 1\r\n", {1, 100, 7}, 0,
       {1, 100, 5}},
      {"the first occurrence of a kludge counts", 0, "\x01INTL 2:200/5 3:300/9\r\x01INTL 1:1/1 1:1/2\r\n",
       {3, 300, 9}, 0, {2, 200, 5}},
  };
  for (const SenderCase& c : cases) {
    // A fresh Run for each row, so that no setting carries over.
    tagmind::Run run;
    run.settings.own_addresses = {{1, 100, 5}, {2, 200, 5}};
    run.settings.pointnet = c.pointnet;
    MessageHeader header;
    header.orig_net = 100;
    header.orig_node = 7;
    header.dest_net = 100;
    header.dest_node = 5;
    SenderIdentity id = identify_sender(run.settings, header, c.text);
    EXPECT_EQ(id.sender, c.sender) << c.name;
    EXPECT_EQ(id.point, c.point) << c.name;
    EXPECT_EQ(id.destination, c.destination) << c.name;
  }
}

TEST(IdentifySender, KludgesCutShortOrOutOfRangeDoNotOverrun) {
  tagmind::Run run;
  run.settings.own_addresses = {{1, 100, 5}};
  MessageHeader header;
  header.orig_net = 100;
  header.orig_node = 7;
  // Reading stops at the first mismatch or at the end of the text, and values stored before that
  // stay. None of these texts reaches a point number, so the point keeps its 0.
  for (const char* text : {"\x01INTL", "\x01INTL 2:", "\x01MSGID:", "\x01MSGID: 2:3", "\x01" "FMPT", "\x01" "FMPT -"}) {
    SenderIdentity id = identify_sender(run.settings, header, text);
    EXPECT_EQ(id.point, 0) << text;
  }
  // A number too large for its 16-bit field keeps its low 16 bits.
  SenderIdentity id = identify_sender(run.settings, header, "\x01MSGID: 1:65636/7 1\r");
  // 65636 - 65536 = 100, so the net comes out as 100.
  EXPECT_EQ(id.sender, (NodeAddress{1, 100, 7}));
}

}  // namespace
}  // namespace tagmind
