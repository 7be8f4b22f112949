// libFuzzer target: see node_list in harness.h.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tagmind::fuzz::node_list(data, size);
}
