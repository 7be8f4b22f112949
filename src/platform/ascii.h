// Letter case of ASCII text. Only a..z and A..Z change, whatever the locale:
// tags, names, keywords and passwords compare without regard to case in
// ASCII only, and bytes of 0x80 and up are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace tagmind {

constexpr char to_lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline void lower_case(std::string& text) {
  for (char& c : text) c = to_lower_ascii(c);
}

inline void upper_case(std::string& text) {
  for (char& c : text) c = to_upper_ascii(c);
}

inline std::string lower_cased(std::string_view text) {
  std::string result(text);
  lower_case(result);
  return result;
}

inline std::string upper_cased(std::string_view text) {
  std::string result(text);
  upper_case(result);
  return result;
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
  return true;
}

inline bool begins_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace tagmind
