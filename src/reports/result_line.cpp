/*
 * Both builders share one layout: result_line starts from an empty string and lets
 * append_result_line fill it.
 */
#include "reports/result_line.h"

namespace tagmind {

std::string pad_with_filler(std::string_view tag, std::size_t width) {
  std::string line(tag);
  if (tag.size() < width) line.append(kFiller.substr(0, width - tag.size()));
  return line;
}

void append_result_line(std::string& to, std::string_view tag, std::string_view result) {
  constexpr std::size_t kWidth = 31;
  to += tag;
  // The test keeps the unsigned subtraction from wrapping; a longer tag stays whole and pushes its
  // result right.
  if (tag.size() < kWidth) to += kFiller.substr(0, kWidth - tag.size());
  to += "  ";
  to += result;
  to += "\r\n";
}

std::string result_line(std::string_view tag, std::string_view result) {
  std::string line;
  append_result_line(line, tag, result);
  return line;
}

}  // namespace tagmind
