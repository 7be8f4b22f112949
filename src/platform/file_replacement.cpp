#include "platform/file_replacement.h"

namespace tagmind {

void replace_extension(std::string& name, std::string_view extension) {
  std::size_t i = name.size();
  while (i > 0) {
    char c = name[i - 1];
    if (c == '.') {
      name.resize(i - 1);
      break;
    }
    if (c == '\\' || c == '/' || c == ':') break;
    --i;
  }
  name.append(extension);
}

}  // namespace tagmind
