/*
 * Turns paths and raw bytes into blank-free record fields and back, one byte at a time, with "-"
 * standing for an empty value. The encoders share append_hex and the decoders share hex_value,
 * whose -1 makes a malformed field come back as nullopt instead of partial data.
 */
#include "platform/record_fields.h"

namespace tagmind {
namespace {

// The unsigned type keeps bytes from 0x80 up from giving a negative index; 0x4A gives '4', then
// 'A'.
void append_hex(std::string& out, unsigned char c) {
  static constexpr const char* kHex = "0123456789ABCDEF";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string encode_path(std::string_view path) {
  std::string out;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    // Blanks, line ends and '%' itself fall outside this set, so "a b%" becomes "a%20b%25".
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                c == '.' || c == '_' || c == '-' || c == '$';
    if (safe) {
      out += ch;
    } else {
      out += '%';
      append_hex(out, c);
    }
  }
  return out.empty() ? "-" : out;
}

std::optional<std::string> decode_path(std::string_view field) {
  if (field == "-") return std::string();
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    // Two digits must follow: in "a%4", i is 1 and 3 >= 3 rejects the field before field[i + 2] is
    // read.
    if (i + 2 >= field.size()) return std::nullopt;
    int high = hex_value(field[i + 1]), low = hex_value(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string encode_bytes(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) append_hex(out, static_cast<unsigned char>(ch));
  return out.empty() ? "-" : out;
}

std::optional<std::string> decode_bytes(std::string_view field) {
  if (field == "-") return std::string();
  // An even size guarantees that field[i + 1] exists in the loop.
  if (field.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < field.size(); i += 2) {
    int high = hex_value(field[i]), low = hex_value(field[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

}  // namespace tagmind
