#include "reports/result_line.h"

namespace tagmind {

std::string pad_with_filler(std::string_view tag, std::size_t width) {
  std::string line(tag);
  if (tag.size() < width) line.append(kFiller.substr(0, width - tag.size()));
  return line;
}

}  // namespace tagmind
