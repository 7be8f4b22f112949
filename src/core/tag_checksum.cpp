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

}  // namespace

std::uint16_t tag_checksum(std::string_view text) {
  std::uint16_t crc = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(to_upper_ascii(c));
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFu]);
  }
  return crc;
}

bool tags_equal(std::string_view a, std::string_view b) { return equal_ignoring_case(a, b); }

}  // namespace tagmind
