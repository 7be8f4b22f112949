// The area table: every line of every areas file, with tags and checksums.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/run.h"

namespace tagmind {

// CRC-16/ARC (reflected 0xA001, initial 0, no final XOR) over the text with
// a..z taken as upper case. tag_checksum("abc") == tag_checksum("ABC") == 0x4521.
std::uint16_t tag_checksum(std::string_view text);

// Tags are equal when they are equal without regard to ASCII letter case.
bool tags_equal(std::string_view a, std::string_view b);

// Reads every file of the areas file table into run.areas, in table order,
// recording each file's line range. Fatal on an areas file that cannot be
// opened or on more than 2048 lines in all.
void read_areas_files(Run& run);

// The first line with a tag whose checksum equals tag_checksum(tag) and whose
// tag equals tag ignoring case; the checksum is compared first.
std::optional<std::size_t> find_area(const Run& run, std::string_view tag);

}  // namespace tagmind
