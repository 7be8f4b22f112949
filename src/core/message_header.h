// The 190-byte FTS-0001 stored-message header, read and written field by
// field (little-endian), never by casting a packed struct.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tagmind {

inline constexpr std::size_t kHeaderSize = 190;

// Attribute bits this system uses.
inline constexpr std::uint16_t kAttrPrivate = 0x0001;
inline constexpr std::uint16_t kAttrReceived = 0x0004;
inline constexpr std::uint16_t kAttrFileAttached = 0x0010;
inline constexpr std::uint16_t kAttrKillSent = 0x0080;
inline constexpr std::uint16_t kAttrLocal = 0x0100;

// Field sizes, terminating NUL included.
inline constexpr std::size_t kNameField = 36;
inline constexpr std::size_t kSubjectField = 72;
inline constexpr std::size_t kDateField = 20;

struct MessageHeader {
  std::string from_name;        // offset 0, 36 bytes
  std::string to_name;          // offset 36, 36 bytes
  std::string subject;          // offset 72, 72 bytes
  std::string date;             // offset 144, 20 bytes
  std::int16_t times_read = 0;  // 164
  std::int16_t dest_node = 0;   // 166
  std::int16_t orig_node = 0;   // 168
  std::int16_t cost = 0;        // 170
  std::int16_t orig_net = 0;    // 172
  std::int16_t dest_net = 0;    // 174
  std::int16_t dest_zone = 0;   // 176
  std::int16_t orig_zone = 0;   // 178
  std::int16_t dest_point = 0;  // 180
  std::int16_t orig_point = 0;  // 182
  std::int16_t reply_to = 0;    // 184
  std::uint16_t attribute = 0;  // 186
  std::int16_t next_reply = 0;  // 188
};

// Encodes the header; texts are cut to their field length minus one so that
// every field keeps its terminating NUL.
std::array<std::uint8_t, kHeaderSize> encode_header(const MessageHeader& header);
std::string encode_header_bytes(const MessageHeader& header);

// Decodes 190 bytes; a text field without a NUL is taken whole.
MessageHeader decode_header(const std::uint8_t* bytes);

// The text of a stored message's bytes (its header first): up to its first
// NUL, or to the end of the file when the writer left the NUL out.
inline std::string_view message_text(std::string_view bytes) {
  bytes.remove_prefix(bytes.size() < kHeaderSize ? bytes.size() : kHeaderSize);
  return bytes.substr(0, bytes.find('\0'));
}

// Little-endian 16-bit access, used also for single fields of message 1.
std::int16_t read_le16(const std::uint8_t* p);
void write_le16(std::uint8_t* p, std::int16_t value);

}  // namespace tagmind
