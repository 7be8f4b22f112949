// The commands of a request's text as links write them, one module from the
// text to typed commands:
// - "TAG" and "+TAG" subscribe, "-TAG" unsubscribes, "=TAG" rescans an area
//   the node receives; ",R" or ",R=n" after the tag, or a word "/R", "/R=n"
//   or "R=n" after it on its line, asks for a rescan;
// - a tag holding * or ? is a pattern over the carried areas; a word
//   without a letter or digit is decoration ("***", "?", "=====") and
//   changes nothing, except "*", "+*" and "-*" standing alone on their line;
// - a word that begins with "%" is one of the % commands and owns the rest
//   of its line: the words after it are its arguments, never tags.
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

// The number of messages a rescan depth asks for, as a tosser that counts
// messages takes it (crashmail's RESCANMAX): the n of "R<n>" and ",R=<n>";
// nullopt for every message (kRescanEverything).
std::optional<int> rescan_message_count(int depth);

enum class AreaAction {
  subscribe,    // "TAG", "+TAG"
  unsubscribe,  // "-TAG"
  rescan,       // "=TAG", "%RESCAN TAG": the area again, for a node that receives it
};

// An area command.
struct AreaCommand {
  AreaAction action = AreaAction::subscribe;
  // The tag without its "+", "-" or "=" and without the rescan suffix (of
  // decoration: the word as written).
  std::string_view tag;
  // The tag holds * or ? and stands for every carried area it matches.
  bool is_pattern = false;
  // The tag holds no letter or digit and is no pattern: answered "Area not
  // found.", and nothing is changed or forwarded.
  bool is_decoration = false;
  // The depth that ",R" (everything) or ",R=n" asks for; nullopt without a
  // suffix. An unsubscription ignores it.
  std::optional<int> rescan_depth;
};

// The % commands.
enum class PercentCommand {
  list,      // %LIST [mask...]: the query reply
  query,     // %QUERY, %LINKED: the active areas, which the reply always lists; with masks a message of them
  unlinked,  // %UNLINKED [mask...]: the areas the node may request and does not receive
  avail,     // %AVAIL [mask...]: the areas the uplinks offer
  help,      // %HELP: the `helpfile` text
  rescan,    // %RESCAN: every later subscription of the request with rescan
  pause,     // %PAUSE, %PASSIVE: no echomail until %RESUME
  resume,    // %RESUME, %ACTIVE
  password,  // %PWD, %PASSWORD, %AREAFIXPWD <new password>
  info,      // %INFO: a message with the node's settings here
  unknown,   // any other word that begins with "%"
};

using RequestCommand = std::variant<AreaCommand, PercentCommand>;

// Reads one command word (as request processing cuts it from the text, in
// upper case; the % words are compared without regard to case). A word that
// none of the forms above fits is a subscription to the tag it spells, as
// every word always was. A lone "*" is read as the pattern it is on a line
// of its own.
RequestCommand parse_command_word(std::string_view word);

// One command of a request's text.
struct ParsedCommand {
  // The command as the reply shows it: its words as written (in upper
  // case), one blank between them; of a % command the word alone, except
  // for the masks and tags of the list commands and %RESCAN (a password
  // never reaches the reply).
  std::string shown;
  RequestCommand command;
  // The arguments of a % command: the words after it on its line.
  std::vector<std::string_view> arguments;
};

// The commands of a request's text, in order: the text is upper-cased and its
// kludge lines blanked in place (the commands point into it, so it must
// outlive them), then its lines are read up to the sender's tear line
// (message_word_lines).
std::vector<ParsedCommand> parse_request_text(std::string& text);

// True when a tag holds the wildcards * or ?.
bool is_tag_pattern(std::string_view tag);

// A mask of the list commands: a pattern (or a tag) with a letter or digit,
// or "*" for every tag.
bool is_list_mask(std::string_view word);

}  // namespace tagmind
