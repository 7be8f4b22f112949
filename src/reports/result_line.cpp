#include "reports/result_line.h"

namespace tagmind {

std::string pad_with_filler(std::string_view tag, std::size_t width) {
  std::string line(tag);
  if (tag.size() < width) line.append(kFiller.substr(0, width - tag.size()));
  return line;
}

std::string result_line(std::string_view tag, std::string_view result) {
  std::string line = pad_with_filler(tag);
  line += "  ";
  line += result;
  line += "\r\n";
  return line;
}

}  // namespace tagmind
