// ASCII text: character classes, letter case and decimal numbers. Only
// a..z and A..Z change case, whatever the locale: tags, names, keywords and
// passwords compare without regard to case in ASCII only, and bytes of 0x80
// and up are left as they are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tagmind {

// Space and tab: what separates the fields of a line.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
// White space as the C library's isspace knows it in the "C" locale.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The position of the first character at or after pos that is not blank
// (not space), or the text's size.
inline std::size_t skip_blanks_from(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return pos;
}
// Steps over spaces and tabs only (not over line ends).
inline std::string_view skip_blanks(std::string_view text) { return text.substr(skip_blanks_from(text, 0)); }
inline std::size_t skip_space_from(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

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

// The words of a text: the runs of characters between any of the separator
// bytes.
inline std::vector<std::string_view> split_words(std::string_view text, std::string_view separators) {
  std::array<bool, 256> is_separator{};
  for (char c : separators) is_separator[static_cast<unsigned char>(c)] = true;
  auto separates = [&](char c) { return is_separator[static_cast<unsigned char>(c)]; };
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  const std::size_t size = text.size();
  while (pos < size) {
    while (pos < size && separates(text[pos])) ++pos;
    if (pos == size) break;
    const std::size_t start = pos;
    while (pos < size && !separates(text[pos])) ++pos;
    words.push_back(text.substr(start, pos - start));
  }
  return words;
}

// The separators of split_words that is_space stands for.
inline constexpr std::string_view kSpaceCharacters = " \t\n\v\f\r";

// What a decimal reader does with a number outside the 16-bit range
// -32768..32767.
enum class Int16Range {
  reject,  // the number counts as not read: the field must name something real
  wrap,    // the low 16 bits are kept, as a 16-bit field on disk keeps them
};
// Whether a number may carry a sign: node lists are written without one.
enum class Sign { allowed, none };

// Reads a decimal number that starts exactly at pos (no white space is
// skipped): an optional '+' or '-' where allowed, then at least one digit.
// On success pos is past the digits. nullopt, with pos unchanged, when no
// digit follows or when the number is rejected as out of range.
inline std::optional<std::int16_t> read_int16(std::string_view text, std::size_t& pos, Int16Range range,
                                              Sign sign = Sign::allowed) {
  std::size_t p = pos;
  bool negative = false;
  if (sign == Sign::allowed && p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  if (p >= text.size() || !is_digit(text[p])) return std::nullopt;
  std::int16_t value;
  if (range == Int16Range::wrap) {
    std::uint32_t low_bits = 0;  // the value modulo 2^16
    for (; p < text.size() && is_digit(text[p]); ++p)
      low_bits = (low_bits * 10u + static_cast<unsigned>(text[p] - '0')) & 0xFFFFu;
    if (negative) low_bits = (0x10000u - low_bits) & 0xFFFFu;
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low_bits));
  } else {
    long magnitude = 0;  // held at 32769 once it is larger
    for (; p < text.size() && is_digit(text[p]); ++p)
      if (magnitude <= 32768) magnitude = magnitude * 10 + (text[p] - '0');
    const long v = negative ? -magnitude : magnitude;
    if (v < -32768 || v > 32767) return std::nullopt;
    value = static_cast<std::int16_t>(v);
  }
  pos = p;
  return value;
}

}  // namespace tagmind
