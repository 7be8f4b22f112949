#include "requests/command_syntax.h"

#include <algorithm>

#include "netmail/message_file.h"
#include "platform/ascii.h"

namespace tagmind {
namespace {

// Splits ",R" or ",R=<digits>" off the end of word; nullopt (word unchanged)
// when the word has no such suffix or nothing before it.
std::optional<int> take_rescan_suffix(std::string_view& word) {
  std::size_t comma = word.rfind(',');
  if (comma == std::string_view::npos || comma == 0) return std::nullopt;
  std::string_view suffix = word.substr(comma + 1);
  if (suffix.empty() || to_upper_ascii(suffix[0]) != 'R') return std::nullopt;
  int depth = kRescanEverything;
  if (suffix.size() > 1) {
    std::string_view digits = suffix.substr(1);
    if (digits[0] != '=' || digits.size() == 1) return std::nullopt;
    digits.remove_prefix(1);
    long n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n < 1000000 ? n * 10 + (c - '0') : n;  // held below overflow; large is everything
    }
    depth = rescan_depth_for(n);
  }
  word = word.substr(0, comma);
  return depth;
}

PercentCommand percent_command(std::string_view word) {
  static constexpr struct {
    std::string_view text;
    PercentCommand command;
  } kWords[] = {
      {"%LIST", PercentCommand::list},   {"%QUERY", PercentCommand::query}, {"%UNLINKED", PercentCommand::unlinked},
      {"%AVAIL", PercentCommand::avail}, {"%HELP", PercentCommand::help},   {"%RESCAN", PercentCommand::rescan},
  };
  for (const auto& known : kWords)
    if (equal_ignoring_case(word, known.text)) return known.command;
  return PercentCommand::unknown;
}

}  // namespace

int rescan_depth_for(long n) {
  return (n <= 0 || n >= kRescanEverything - 1) ? kRescanEverything : static_cast<int>(n) + 1;
}

bool is_tag_pattern(std::string_view tag) {
  return std::any_of(tag.begin(), tag.end(), [](char c) { return c == '*' || c == '?'; });
}

RequestCommand parse_command_word(std::string_view word) {
  if (word.starts_with('%')) return percent_command(word);
  AreaCommand command;
  command.rescan_depth = take_rescan_suffix(word);
  if (word.size() > 1 && word[0] == '-') {
    command.unsubscribe = true;
    word.remove_prefix(1);
  } else if (word.size() > 1 && word[0] == '+' && word[1] != '-') {
    // "+TAG" is "TAG"; "+-TAG" stays a tag of its own rather than turning
    // into an unsubscription.
    word.remove_prefix(1);
  }
  command.tag = word;
  command.is_pattern = is_tag_pattern(word);
  return command;
}

std::vector<ParsedCommand> parse_request_text(std::string& text) {
  upper_case(text);
  blank_kludge_lines(text);
  std::vector<ParsedCommand> commands;
  for (const std::vector<std::string_view>& line : message_word_lines(text))
    for (std::string_view word : line) commands.push_back(ParsedCommand{word, parse_command_word(word)});
  return commands;
}

}  // namespace tagmind
