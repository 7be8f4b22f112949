// libFuzzer target: see crashmail_prefs in harness.h.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tagmind::fuzz::crashmail_prefs(data, size);
}
