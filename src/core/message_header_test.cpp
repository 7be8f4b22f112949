/*
 * Checks the header layout from both sides: encoded bytes are compared with literal offsets and
 * values, and decoded headers with what went in. The literals matter, because a round trip alone
 * would still pass if encoder and decoder shared the same wrong offset. The later tests cover
 * texts too long for their field and fields filled to the last byte.
 */
#include "core/message_header.h"

#include <gtest/gtest.h>

#include <string>

namespace tagmind {
namespace {

// From times_read to reply_to no byte value occurs twice, so swapped bytes or exchanged fields
// show up as a wrong value.
MessageHeader sample_header() {
  MessageHeader h;
  h.from_name = "Tagmind on 2:280/1";
  h.to_name = "Jan de Vries";
  h.subject = "Re: Node change requests";
  h.date = "05 Mar 26 21:07:33";
  h.times_read = 0x0102;
  h.dest_node = 0x0304;
  h.orig_node = 0x0506;
  h.cost = 0x0708;
  h.orig_net = 0x090a;
  h.dest_net = 0x0b0c;
  h.dest_zone = 0x0d0e;
  h.orig_zone = 0x0f10;
  h.dest_point = 0x1112;
  h.orig_point = 0x1314;
  h.reply_to = 0x1516;
  // The top bit is set to show that the unsigned attribute survives the signed 16-bit functions.
  h.attribute = 0x8181;
  h.next_reply = -2;
  return h;
}

// Puts the word together without read_le16, so that a mistake there cannot hide itself. The casts
// to unsigned bytes are needed where char is signed: 0xfe would otherwise widen to a negative
// number and set the high byte.
std::uint16_t word_at(const std::string& b, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[offset]) |
                                    (static_cast<std::uint8_t>(b[offset + 1]) << 8));
}

TEST(MessageHeader, FieldsSitAtTheirOffsetsLittleEndian) {
  std::string b = encode_header_bytes(sample_header());
  ASSERT_EQ(b.size(), 190u);

  // Texts start at their offsets and the rest of each field is zero.
  EXPECT_EQ(b.substr(0, 36), std::string("Tagmind on 2:280/1") + std::string(18, '\0'));
  EXPECT_EQ(b.substr(36, 36), std::string("Jan de Vries") + std::string(24, '\0'));
  EXPECT_EQ(b.substr(72, 72), std::string("Re: Node change requests") + std::string(48, '\0'));
  EXPECT_EQ(b.substr(144, 20), std::string("05 Mar 26 21:07:33") + std::string(2, '\0'));

  // The last value, 0xfffe, is the -2 of next_reply as an unsigned word.
  const struct {
    std::size_t offset;
    std::uint16_t value;
  } words[] = {{164, 0x0102}, {166, 0x0304}, {168, 0x0506}, {170, 0x0708}, {172, 0x090a},
               {174, 0x0b0c}, {176, 0x0d0e}, {178, 0x0f10}, {180, 0x1112}, {182, 0x1314},
               {184, 0x1516}, {186, 0x8181}, {188, 0xfffe}};
  for (const auto& w : words) EXPECT_EQ(word_at(b, w.offset), w.value) << "offset " << w.offset;
  // Low byte first.
  EXPECT_EQ(static_cast<std::uint8_t>(b[166]), 0x04);
  EXPECT_EQ(static_cast<std::uint8_t>(b[167]), 0x03);
}

TEST(MessageHeader, RoundTripKeepsEveryField) {
  MessageHeader h = sample_header();
  std::string b = encode_header_bytes(h);
  MessageHeader back = decode_header(reinterpret_cast<const std::uint8_t*>(b.data()));
  EXPECT_EQ(back.from_name, h.from_name);
  EXPECT_EQ(back.to_name, h.to_name);
  EXPECT_EQ(back.subject, h.subject);
  EXPECT_EQ(back.date, h.date);
  // Encoding the decoded header again compares all the number fields at once, without a line for
  // each.
  EXPECT_EQ(encode_header_bytes(back), b);
  EXPECT_EQ(back.next_reply, -2);
  EXPECT_EQ(back.attribute, 0x8181);
}

TEST(MessageHeader, OverlongTextsKeepTheirTerminatingNul) {
  MessageHeader h;
  h.from_name = std::string(50, 'F');
  // The edge case: 36 characters equal the field size, so just the last one is lost to the NUL.
  h.to_name = std::string(36, 'T');
  h.subject = std::string(100, 'S');
  h.date = std::string(25, 'D');
  std::string b = encode_header_bytes(h);
  ASSERT_EQ(b.size(), 190u);
  // Adding the character '\0' makes the string one byte longer; the literal "\0" would add
  // nothing.
  EXPECT_EQ(b.substr(0, 36), std::string(35, 'F') + '\0');
  EXPECT_EQ(b.substr(36, 36), std::string(35, 'T') + '\0');
  EXPECT_EQ(b.substr(72, 72), std::string(71, 'S') + '\0');
  EXPECT_EQ(b.substr(144, 20), std::string(19, 'D') + '\0');
  // The date field ends at byte 163, so a zero word here shows that the long date did not run into
  // times_read.
  EXPECT_EQ(word_at(b, 164), 0);
}

TEST(MessageHeader, ReceivedFieldWithoutNulIsTakenWholeAndStaysInside) {
  // A foreign writer may fill a field to its last byte; the text must stop
  // at the field's end, not run into the next field.
  std::string b(190, '\0');
  for (std::size_t i = 0; i < 36; ++i) b[i] = 'A';
  for (std::size_t i = 36; i < 72; ++i) b[i] = 'B';
  MessageHeader h = decode_header(reinterpret_cast<const std::uint8_t*>(b.data()));
  // The byte after this field is 'B', not NUL, so reading even one byte too far would change the
  // result.
  EXPECT_EQ(h.from_name, std::string(36, 'A'));
  EXPECT_EQ(h.to_name, std::string(36, 'B'));
  EXPECT_EQ(h.subject, "");
}

}  // namespace
}  // namespace tagmind
