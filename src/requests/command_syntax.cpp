#include "requests/command_syntax.h"

#include <algorithm>

#include "netmail/message_file.h"
#include "platform/ascii.h"

namespace tagmind {
namespace {

// The depth that digits give (held below overflow: a large number is
// everything); nullopt for no digits or anything else among them.
std::optional<int> depth_from_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  long n = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    n = n < 1000000 ? n * 10 + (c - '0') : n;
  }
  return rescan_depth_for(n);
}

// The depth of a rescan option after its "," or "/": "R" (everything) or
// "R=<digits>"; nullopt for anything else.
std::optional<int> read_rescan_option(std::string_view option) {
  if (option.empty() || to_upper_ascii(option[0]) != 'R') return std::nullopt;
  if (option.size() == 1) return kRescanEverything;
  std::string_view digits = option.substr(1);
  if (digits[0] != '=' || digits.size() == 1) return std::nullopt;
  return depth_from_digits(digits.substr(1));
}

// Splits ",R" or ",R=<digits>" off the end of word; nullopt (word unchanged)
// when the word has no such suffix or nothing before it.
std::optional<int> take_rescan_suffix(std::string_view& word) {
  std::size_t comma = word.rfind(',');
  if (comma == std::string_view::npos || comma == 0) return std::nullopt;
  std::optional<int> depth = read_rescan_option(word.substr(comma + 1));
  if (depth) word = word.substr(0, comma);
  return depth;
}

// The rescan option written as a word of its own after a tag: "/R",
// "/R=<n>" or "R=<n>".
std::optional<int> rescan_word(std::string_view word) {
  if (word.starts_with('/')) return read_rescan_option(word.substr(1));
  if (word.find('=') == std::string_view::npos) return std::nullopt;  // "R" alone is a tag
  return read_rescan_option(word);
}

// The depth given after the tag of "%RESCAN TAG": "<n>", "R=<n>", "/R" or
// "/R=<n>".
std::optional<int> rescan_argument(std::string_view word) {
  if (std::optional<int> depth = depth_from_digits(word)) return depth;
  return rescan_word(word);
}

bool has_letter_or_digit(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return is_digit(c) || is_letter(c); });
}

PercentCommand percent_command(std::string_view word) {
  static constexpr struct {
    std::string_view text;
    PercentCommand command;
  } kWords[] = {
      {"%LIST", PercentCommand::list},         {"%QUERY", PercentCommand::query},
      {"%LINKED", PercentCommand::query},      {"%UNLINKED", PercentCommand::unlinked},
      {"%AVAIL", PercentCommand::avail},       {"%HELP", PercentCommand::help},
      {"%RESCAN", PercentCommand::rescan},     {"%PAUSE", PercentCommand::pause},
      {"%PASSIVE", PercentCommand::pause},     {"%RESUME", PercentCommand::resume},
      {"%ACTIVE", PercentCommand::resume},     {"%PWD", PercentCommand::password},
      {"%PASSWORD", PercentCommand::password}, {"%AREAFIXPWD", PercentCommand::password},
      {"%INFO", PercentCommand::info},
  };
  for (const auto& known : kWords)
    if (equal_ignoring_case(word, known.text)) return known.command;
  return PercentCommand::unknown;
}

// Whether the reply may show the arguments of a % command: the masks of the
// list commands; never a password, nor words nobody reads.
bool shows_arguments(PercentCommand command) {
  switch (command) {
    case PercentCommand::list:
    case PercentCommand::query:
    case PercentCommand::unlinked:
    case PercentCommand::avail:
      return true;
    default:
      return false;
  }
}

// The word an unknown %-command is answered and logged by: "%" and the
// letters and digits after it. What follows them ("%PWD=NEW") may be a
// password, which no reply or log line holds.
std::string_view unknown_command_word(std::string_view word) {
  std::size_t end = 1;
  while (end < word.size() && (is_letter(word[end]) || is_digit(word[end]))) ++end;
  return word.substr(0, end);
}

std::string joined(std::string_view first, const std::vector<std::string_view>& rest) {
  std::string text(first);
  for (std::string_view word : rest) {
    text += ' ';
    text += word;
  }
  return text;
}

// The commands of one line of words.
void parse_line(const std::vector<std::string_view>& words, std::vector<ParsedCommand>& commands) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    RequestCommand command = parse_command_word(word);
    if (const PercentCommand* percent = std::get_if<PercentCommand>(&command)) {
      // The rest of the line is the command's.
      std::vector<std::string_view> arguments(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      if (*percent == PercentCommand::rescan && !arguments.empty()) {
        // "%RESCAN TAG [n]" is "=TAG" with the depth given.
        RequestCommand target = parse_command_word(arguments[0]);
        AreaCommand area;
        if (const AreaCommand* named = std::get_if<AreaCommand>(&target)) {
          area = *named;
        } else {  // "%RESCAN %WORD" names no area
          area.tag = arguments[0];
          area.is_decoration = true;
        }
        area.action = AreaAction::rescan;
        if (area.is_pattern && area.tag == "*") {  // a rescan of every area is no command ("=*" neither)
          area.is_pattern = false;
          area.is_decoration = true;
          area.tag = arguments[0];
        }
        if (arguments.size() > 1) {
          if (std::optional<int> depth = rescan_argument(arguments[1])) area.rescan_depth = depth;
        }
        commands.push_back(ParsedCommand{joined(word, arguments), area, {}});
        return;
      }
      std::string shown = shows_arguments(*percent)                ? joined(word, arguments)
                          : *percent == PercentCommand::unknown ? std::string(unknown_command_word(word))
                                                                : std::string(word);
      commands.push_back(ParsedCommand{std::move(shown), *percent, std::move(arguments)});
      return;
    }
    AreaCommand& area = std::get<AreaCommand>(command);
    std::string shown(word);
    std::size_t words_taken = 1;
    if (!area.rescan_depth && !area.is_decoration && i + 1 < words.size()) {
      if (std::optional<int> depth = rescan_word(words[i + 1])) {
        area.rescan_depth = depth;
        shown += ' ';
        shown += words[++i];
        ++words_taken;
      }
    }
    // "*" is every area only on a line of its own.
    if (area.is_pattern && area.tag == "*" && words.size() != words_taken) {
      area.is_pattern = false;
      area.is_decoration = true;
      area.tag = word;
    }
    commands.push_back(ParsedCommand{std::move(shown), command, {}});
  }
}

}  // namespace

int rescan_depth_for(long n) {
  return (n <= 0 || n >= kRescanEverything - 1) ? kRescanEverything : static_cast<int>(n) + 1;
}

std::optional<int> rescan_message_count(int depth) {
  if (depth >= kRescanEverything) return std::nullopt;
  return std::max(depth - 1, 1);
}

bool is_tag_pattern(std::string_view tag) {
  return std::any_of(tag.begin(), tag.end(), [](char c) { return c == '*' || c == '?'; });
}

bool is_list_mask(std::string_view word) { return word == "*" || has_letter_or_digit(word); }

RequestCommand parse_command_word(std::string_view word) {
  if (word.starts_with('%')) return percent_command(word);
  const std::string_view written = word;
  AreaCommand command;
  command.rescan_depth = take_rescan_suffix(word);
  if (word.size() > 1 && word[0] == '-') {
    command.action = AreaAction::unsubscribe;
    word.remove_prefix(1);
  } else if (word.size() > 1 && word[0] == '=') {
    command.action = AreaAction::rescan;
    word.remove_prefix(1);
  } else if (word.size() > 1 && word[0] == '+' && word[1] != '-') {
    // "+TAG" is "TAG"; "+-TAG" stays a tag of its own rather than turning
    // into an unsubscription.
    word.remove_prefix(1);
  }
  command.tag = word;
  // Of the words without a letter or digit only "*" (with "+" or "-") is a
  // pattern: every area.
  const bool every_area = word == "*" && command.action != AreaAction::rescan;
  command.is_decoration = !every_area && !has_letter_or_digit(word);
  command.is_pattern = !command.is_decoration && is_tag_pattern(word);
  if (command.is_decoration) command.tag = written;  // a word, not a tag with its sign
  return command;
}

std::vector<ParsedCommand> parse_request_text(std::string& text) {
  upper_case(text);
  blank_kludge_lines(text);
  std::vector<ParsedCommand> commands;
  for (const std::vector<std::string_view>& line : message_word_lines(text)) parse_line(line, commands);
  return commands;
}

}  // namespace tagmind
