/*
 * Converts between MessageHeader and its 190 bytes, each field at a fixed offset. encode_header
 * and decode_header list the same offsets separately, so a change to one must be made in the
 * other, or a header no longer survives the round trip. Texts go through put_text and get_text,
 * numbers through the little-endian pair.
 */
#include "core/message_header.h"

#include <algorithm>
#include <cstring>

namespace tagmind {
namespace {

// Writes no NUL itself: it leaves at least the last byte of the field alone and relies on
// encode_header having zeroed the array. A 36-byte field takes at most 35 characters.
void put_text(std::uint8_t* field, std::size_t size, std::string_view text) {
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
}

std::string get_text(const std::uint8_t* field, std::size_t size) {
  const char* p = reinterpret_cast<const char*>(field);
  std::size_t n = 0;
  while (n < size && p[n] != '\0') ++n;
  return std::string(p, n);
}

}  // namespace

std::int16_t read_le16(const std::uint8_t* p) {
  // The cast to 16 bits makes the top bit the sign: bytes fe ff give 0xfffe, which is -2.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void write_le16(std::uint8_t* p, std::int16_t value) {
  // Made unsigned first, so that the shift brings in no sign bits: -2 is written as fe ff.
  auto v = static_cast<std::uint16_t>(value);
  p[0] = static_cast<std::uint8_t>(v & 0xff);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::array<std::uint8_t, kHeaderSize> encode_header(const MessageHeader& h) {
  std::array<std::uint8_t, kHeaderSize> b{};
  put_text(&b[0], kNameField, h.from_name);
  put_text(&b[36], kNameField, h.to_name);
  put_text(&b[72], kSubjectField, h.subject);
  put_text(&b[144], kDateField, h.date);
  write_le16(&b[164], h.times_read);
  write_le16(&b[166], h.dest_node);
  write_le16(&b[168], h.orig_node);
  write_le16(&b[170], h.cost);
  write_le16(&b[172], h.orig_net);
  write_le16(&b[174], h.dest_net);
  write_le16(&b[176], h.dest_zone);
  write_le16(&b[178], h.orig_zone);
  write_le16(&b[180], h.dest_point);
  write_le16(&b[182], h.orig_point);
  write_le16(&b[184], h.reply_to);
  // The casts here and in decode_header keep the bits, so an attribute with its top bit set, such
  // as 0x8181, comes back unchanged.
  write_le16(&b[186], static_cast<std::int16_t>(h.attribute));
  write_le16(&b[188], h.next_reply);
  return b;
}

std::string encode_header_bytes(const MessageHeader& header) {
  auto b = encode_header(header);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The pointer carries no length: the caller must make sure that kHeaderSize bytes can be read from
// it.
MessageHeader decode_header(const std::uint8_t* b) {
  MessageHeader h;
  h.from_name = get_text(&b[0], kNameField);
  h.to_name = get_text(&b[36], kNameField);
  h.subject = get_text(&b[72], kSubjectField);
  h.date = get_text(&b[144], kDateField);
  h.times_read = read_le16(&b[164]);
  h.dest_node = read_le16(&b[166]);
  h.orig_node = read_le16(&b[168]);
  h.cost = read_le16(&b[170]);
  h.orig_net = read_le16(&b[172]);
  h.dest_net = read_le16(&b[174]);
  h.dest_zone = read_le16(&b[176]);
  h.orig_zone = read_le16(&b[178]);
  h.dest_point = read_le16(&b[180]);
  h.orig_point = read_le16(&b[182]);
  h.reply_to = read_le16(&b[184]);
  h.attribute = static_cast<std::uint16_t>(read_le16(&b[186]));
  h.next_reply = read_le16(&b[188]);
  return h;
}

}  // namespace tagmind
