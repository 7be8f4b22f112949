#include "platform/path_text.h"

#include "platform/ascii.h"

namespace tagmind {

void capitalise_path(std::string& path) {
  if (path.empty()) return;
  path[0] = to_upper_ascii(path[0]);
  bool after_separator = path[0] == '.' || path[0] == '\\';
  for (std::size_t i = 1; i < path.size(); ++i) {
    char& c = path[i];
    if (after_separator) {
      // The character after a separator is raised and is not itself taken
      // as a separator.
      c = to_upper_ascii(c);
      after_separator = false;
    } else {
      after_separator = c == '.' || c == '\\';
      c = to_lower_ascii(c);
    }
  }
}

std::string capitalised_path(std::string_view path) {
  std::string result(path);
  capitalise_path(result);
  return result;
}

void strip_trailing_backslash(std::string& path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
}

}  // namespace tagmind
