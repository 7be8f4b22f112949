// The commands of a request's text as links write them: "TAG" and "+TAG"
// subscribe, "-TAG" unsubscribes, a tag holding * or ? is a pattern over the
// carried areas, ",R" or ",R=n" after a tag asks for a rescan, and a word
// that begins with "%" is one of the % commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tagmind {

// The rescan depth meaning "every message": the subject option R alone, R0,
// the suffix ",R", and %RESCAN.
inline constexpr int kRescanEverything = 32767;

// The rescan depth of the subject option "R<n>" and of the suffix ",R=<n>":
// n + 1 (so that the tosser sends the last n messages again); 0 or less, or
// a number too large for the 16-bit depth, rescans everything.
int rescan_depth_for(long n);

// A subscription or unsubscription.
struct AreaCommand {
  bool unsubscribe = false;
  // The tag without its "+" or "-" and without the rescan suffix.
  std::string_view tag;
  // The tag holds * or ? and stands for every carried area it matches.
  bool is_pattern = false;
  // The depth that ",R" (everything) or ",R=n" asks for; nullopt without a
  // suffix. An unsubscription ignores it.
  std::optional<int> rescan_depth;
};

// The % commands, one word each.
enum class PercentCommand {
  list,      // %LIST: the query reply
  query,     // %QUERY: the active areas, which the reply always lists
  unlinked,  // %UNLINKED: the areas the node may request and does not receive
  avail,     // %AVAIL: the areas the uplinks offer
  help,      // %HELP: the `helpfile` text
  rescan,    // %RESCAN: every later subscription of the request with rescan
  unknown,   // any other word that begins with "%"
};

using RequestCommand = std::variant<AreaCommand, PercentCommand>;

// Reads one command word (as request processing cuts it from the text, in
// upper case; the % words are compared without regard to case). A word that
// none of the forms above fits is a subscription to the tag it spells, as
// every word always was.
RequestCommand parse_command_word(std::string_view word);

// One command of a request's text and the word that shows it in the reply.
struct ParsedCommand {
  std::string_view shown;  // the command as written (in upper case)
  RequestCommand command;
};

// The commands of a request's text, in order: the text is upper-cased and its
// kludge lines blanked in place (the commands point into it, so it must
// outlive them), then every word up to the sender's tear line
// (message_word_lines) is one command.
std::vector<ParsedCommand> parse_request_text(std::string& text);

// True when a tag holds the wildcards * or ?.
bool is_tag_pattern(std::string_view tag);

}  // namespace tagmind
