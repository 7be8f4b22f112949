#include "netmail/message_numbers.h"

#include "core/format.h"

namespace tagmind {
std::string message_path(std::string_view directory, int number) {
  return format("%.*s\\%d.Msg", static_cast<int>(directory.size()), directory.data(), number);
}

std::string message_search_pattern(std::string_view directory) { return std::string(directory) + "\\*.Msg"; }

}  // namespace tagmind
