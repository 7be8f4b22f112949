// The filler that lines up result texts after 33 characters.
#pragma once

#include <string>
#include <string_view>

namespace tagmind {

inline constexpr std::string_view kFiller = " ...................................";

// The tag followed by the first (width - length) characters of the filler;
// none when the tag is already width characters or longer.
std::string pad_with_filler(std::string_view tag, std::size_t width = 31);

// One result line of a reply: the tag padded to 31, two blanks, the result
// text and CR LF, so that every result starts after 33 characters.
std::string result_line(std::string_view tag, std::string_view result);
// The same, appended to a text.
void append_result_line(std::string& to, std::string_view tag, std::string_view result);

// The column heading of result tables.
inline constexpr std::string_view kTableHeading =
    "AREA:                            STATUS:\r\n"
    "-------------------------------  -------------------------------\r\n";

}  // namespace tagmind
