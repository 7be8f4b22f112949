#include "core/tag_checksum.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tagmind {
namespace {

TEST(TagChecksum, IsCrc16ArcWithLettersAsUpperCase) {
  struct Case {
    std::string text;
    std::uint16_t expected;
  };
  const std::vector<Case> cases = {
      {"", 0x0000},
      {"abc", 0x4521},
      {"ABC", 0x4521},
      {"123456789", 0xBB3D},  // the CRC-16/ARC check value
      {"A", 0x30C0},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_checksum(c.text), c.expected) << c.text;
  EXPECT_EQ(tag_checksum("MyEcho"), tag_checksum("MYECHO"));
  // Only a..z are folded: other bytes count as they are.
  EXPECT_NE(tag_checksum("\xE4"), tag_checksum("\xC4"));
  EXPECT_NE(tag_checksum("["), tag_checksum("{"));
}

}  // namespace
}  // namespace tagmind
