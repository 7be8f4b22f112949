// Tag checksums and tag comparison.
#pragma once

#include <cstdint>
#include <string_view>

namespace tagmind {

// CRC-16/ARC (reflected 0xA001, initial 0, no final XOR) over the text with
// a..z taken as upper case. tag_checksum("abc") == tag_checksum("ABC") == 0x4521.
// Also the checksum of passwords and protect entries.
std::uint16_t tag_checksum(std::string_view text);

// Tags are equal when they are equal without regard to ASCII letter case.
bool tags_equal(std::string_view a, std::string_view b);

}  // namespace tagmind
