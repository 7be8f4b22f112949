#include "areas/area_table.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tagmind {
namespace {

// Many more addresses than the table starts with: every one keeps the number
// it was given while the table grows, and an address never added has none.
TEST(AddressNumbers, KeepTheirNumbersWhileTheTableGrows) {
  AddressNumbers numbers;
  EXPECT_EQ(numbers.find(packed_address({2, 240, 1})), AddressNumbers::kNone);
  constexpr std::uint32_t kCount = 5000;
  for (std::uint32_t k = 0; k < kCount; ++k) {
    bool added = false;
    const NodeAddress a{static_cast<std::int16_t>(1 + k % 7), static_cast<std::int16_t>(k / 7),
                        static_cast<std::int16_t>(k)};
    EXPECT_EQ(numbers.insert(packed_address(a), k, added), k);
    EXPECT_TRUE(added);
    // Given again, it keeps its number.
    EXPECT_EQ(numbers.insert(packed_address(a), kCount, added), k);
    EXPECT_FALSE(added);
  }
  for (std::uint32_t k = 0; k < kCount; ++k) {
    const NodeAddress a{static_cast<std::int16_t>(1 + k % 7), static_cast<std::int16_t>(k / 7),
                        static_cast<std::int16_t>(k)};
    EXPECT_EQ(numbers.find(packed_address(a)), k);
  }
  EXPECT_EQ(numbers.find(packed_address({-1, -1, -1})), AddressNumbers::kNone);
  numbers.clear();
  EXPECT_EQ(numbers.find(packed_address({1, 0, 0})), AddressNumbers::kNone);
}

}  // namespace
}  // namespace tagmind
