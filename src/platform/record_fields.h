// The fields of Tagmind's one-line records (the commit's journal, the file
// operation trace of the test seam): fields are separated by blanks, so a
// path is written with every byte outside a small safe set as %XX, and data
// as hexadecimal digits; an empty field is written "-".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tagmind {

std::string encode_path(std::string_view path);
// nullopt for a field that no path was encoded to.
std::optional<std::string> decode_path(std::string_view field);

std::string encode_bytes(std::string_view bytes);
// nullopt for a field that no bytes were encoded to.
std::optional<std::string> decode_bytes(std::string_view field);

}  // namespace tagmind
