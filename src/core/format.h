// printf-style formatting into a std::string of any length.
#pragma once

#include <string>

namespace tagmind {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "1 error", "2 errors": n with the word for one or for many.
std::string counted(long n, const char* one, const char* many);

}  // namespace tagmind
