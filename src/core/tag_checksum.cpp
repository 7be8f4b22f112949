#include "core/tag_checksum.h"

#include <array>

#include "platform/ascii.h"

namespace tagmind {
namespace {

// CRC-16/ARC lookup table for the reflected polynomial 0xA001.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = make_crc_table();

// Each byte in upper case: a tag's checksum is the same in any letter case.
constexpr std::array<unsigned char, 256> make_upper_table() {
  std::array<unsigned char, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  return table;
}

constexpr std::array<unsigned char, 256> kUpper = make_upper_table();

}  // namespace

std::uint16_t tag_checksum(std::string_view text) {
  unsigned crc = 0;
  for (char c : text) crc = (crc >> 8) ^ kCrcTable[(crc ^ kUpper[static_cast<unsigned char>(c)]) & 0xFFu];
  return static_cast<std::uint16_t>(crc);
}

bool tags_equal(std::string_view a, std::string_view b) {
  // Tags are mostly written alike: the bytes are compared first.
  return a.size() == b.size() && (a == b || equal_ignoring_case(a, b));
}

}  // namespace tagmind
