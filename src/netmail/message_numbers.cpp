/*
 * Spells a message number as the run's path ("5.Msg") and as the published name ("5.msg").
 */
#include "netmail/message_numbers.h"

#include "core/format.h"

namespace tagmind {
namespace {

std::string message_file_name(int number) { return std::to_string(number) + ".msg"; }

}  // namespace

std::string message_path(std::string_view directory, int number) {
  // The view need not end in a NUL, so its length is passed as the precision.
  return format("%.*s\\%d.Msg", static_cast<int>(directory.size()), directory.data(), number);
}

std::string message_search_pattern(std::string_view directory) { return std::string(directory) + "\\*.Msg"; }

MessageNumberRule message_number_rule() {
  return MessageNumberRule{kFirstWrittenMessageNumber, kHighestMessageNumber, &message_file_name};
}

}  // namespace tagmind
