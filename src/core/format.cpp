#include "core/format.h"

#include <cstdarg>
#include <cstdio>

namespace tagmind {

std::string format(const char* fmt, ...) {
  // Most texts fit the buffer on the stack and take one pass; a longer one
  // is formatted again into a string of its size.
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(buffer, sizeof buffer, fmt, copy);
  va_end(copy);
  std::string result;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) {
    result.assign(buffer, static_cast<std::size_t>(n));
  } else if (n > 0) {
    result.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(result.data(), result.size(), fmt, args);
    result.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return result;
}

std::string counted(long n, const char* one, const char* many) {
  return format("%ld %s", n, n == 1 ? one : many);
}

}  // namespace tagmind
