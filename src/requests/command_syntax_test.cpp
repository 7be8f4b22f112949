/*
 * Pins down how request text becomes typed commands, first word by word, then over whole texts,
 * where neighbouring words on a line change what a word means. Tables of cases feed
 * parse_command_word and parse_request_text; for the latter, described flattens each ParsedCommand
 * into one string, so that a row can list its expected commands as plain text. The last test fixes
 * the limits of rescan_depth_for.
 */
#include "requests/command_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tagmind {
namespace {

// The suffix is cut at the last comma before the sign is read: "+FIDO.TEST,R=10" gives depth 10 +
// 1 = 11, then loses its "+". For "R=99999999999" the number stops growing at 9999999, which is
// already large enough to mean everything. A suffix that does not parse stays part of the tag.
TEST(ParseCommandWord, AreaCommands) {
  const struct {
    const char* word;
    bool unsubscribe;
    const char* tag;
    bool is_pattern;
    std::optional<int> rescan_depth;
  } cases[] = {
      {"FIDO.TEST", false, "FIDO.TEST", false, std::nullopt},
      {"+FIDO.TEST", false, "FIDO.TEST", false, std::nullopt},
      {"-FIDO.TEST", true, "FIDO.TEST", false, std::nullopt},
      {"FIDO.TEST,R", false, "FIDO.TEST", false, kRescanEverything},
      {"+FIDO.TEST,R=10", false, "FIDO.TEST", false, 11},  // as the subject option R10
      {"FIDO.TEST,r=0", false, "FIDO.TEST", false, kRescanEverything},
      {"FIDO.TEST,R=99999999999", false, "FIDO.TEST", false, kRescanEverything},
      {"-FIDO.TEST,R", true, "FIDO.TEST", false, kRescanEverything},
      {"+FIDO.*", false, "FIDO.*", true, std::nullopt},
      {"-*", true, "*", true, std::nullopt},
      {"LOCAL.???,R=5", false, "LOCAL.???", true, 6},
      // Anything else is a tag as written, as every word always was.
      {"FIDO.TEST,R=", false, "FIDO.TEST,R=", false, std::nullopt},
      {"FIDO.TEST,R=1X", false, "FIDO.TEST,R=1X", false, std::nullopt},
      {"FIDO.TEST,Q", false, "FIDO.TEST,Q", false, std::nullopt},
      {",R", false, ",R", false, std::nullopt},
      {"+", false, "+", false, std::nullopt},
      {"-", false, "-", false, std::nullopt},
      {"+-FIDO", false, "+-FIDO", false, std::nullopt},
      {"--FIDO", true, "-FIDO", false, std::nullopt},
  };
  for (const auto& c : cases) {
    RequestCommand command = parse_command_word(c.word);
    // Ends the test on a % command, for which std::get below would throw.
    ASSERT_TRUE(std::holds_alternative<AreaCommand>(command)) << c.word;
    const AreaCommand& area = std::get<AreaCommand>(command);
    // A lone "-" expects false here: a sign is taken off only when something follows it, so the
    // word stays a subscription.
    EXPECT_EQ(area.action == AreaAction::unsubscribe, c.unsubscribe) << c.word;
    EXPECT_EQ(area.tag, c.tag) << c.word;
    EXPECT_EQ(area.is_pattern, c.is_pattern) << c.word;
    EXPECT_EQ(area.rescan_depth, c.rescan_depth) << c.word;
  }
}

// The whole word must match, in either case. The "%" is tested before any suffix is split off, so
// "%HELP,R" is looked up with its ",R" and comes out unknown.
TEST(ParseCommandWord, PercentCommands) {
  const struct {
    const char* word;
    PercentCommand command;
  } cases[] = {
      {"%LIST", PercentCommand::list},      {"%list", PercentCommand::list},
      {"%QUERY", PercentCommand::query},    {"%UNLINKED", PercentCommand::unlinked},
      {"%AVAIL", PercentCommand::avail},    {"%HELP", PercentCommand::help},
      {"%RESCAN", PercentCommand::rescan},  {"%", PercentCommand::unknown},
      {"%LISTS", PercentCommand::unknown},  {"%PASSWORD", PercentCommand::password},
      {"%HELP,R", PercentCommand::unknown},
  };
  for (const auto& c : cases) {
    RequestCommand command = parse_command_word(c.word);
    ASSERT_TRUE(std::holds_alternative<PercentCommand>(command)) << c.word;
    EXPECT_EQ(std::get<PercentCommand>(command), c.command) << c.word;
  }
}

// A parsed command in a few words: "<shown> = <what>", what being the action
// and tag of an area command ("+TAG", "-TAG", "=TAG"; "pattern" or
// "decoration"; the depth), or a % command with its arguments.
std::string described(const ParsedCommand& parsed) {
  std::string text = parsed.shown + " = ";
  if (const AreaCommand* area = std::get_if<AreaCommand>(&parsed.command)) {
    // The sign comes from the action, not from the word. Decoration keeps its own sign in the tag
    // as well, so "=====" is described with six "=" and "-=-=-" as "--=-=-".
    text += area->action == AreaAction::subscribe ? "+" : area->action == AreaAction::unsubscribe ? "-" : "=";
    text += area->tag;
    if (area->is_pattern) text += " pattern";
    if (area->is_decoration) text += " decoration";
    // This is the stored depth, one more than the number written: "/R=5" shows as R6.
    if (area->rescan_depth) text += " R" + std::to_string(*area->rescan_depth);
    return text;
  }
  // The enumerator's number stands for the command, so "%LIST FIDO.*" ends in "= %0 FIDO.*".
  text += "%" + std::to_string(static_cast<int>(std::get<PercentCommand>(parsed.command)));
  // Arguments are printed even where shown leaves them out; the password row thus proves that the
  // new password reaches the command but not the shown text.
  for (std::string_view argument : parsed.arguments) text += " " + std::string(argument);
  return text;
}

TEST(ParseRequestText, LinesOfALetter) {
  // Taking the numbers from the enum keeps the expected strings right when enumerators are added
  // or moved.
  const int list = static_cast<int>(PercentCommand::list);
  const int password = static_cast<int>(PercentCommand::password);
  const int unknown = static_cast<int>(PercentCommand::unknown);
  const int rescan = static_cast<int>(PercentCommand::rescan);
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> commands;
  } cases[] = {
      {"decoration around a word", "*** thanks ***\r",
       {"*** = +*** decoration", "THANKS = +THANKS", "*** = +*** decoration"}},
      {"a lone * is every area", "*\r-*\r+*,R\r* /R=5\r",
       {"* = +* pattern", "-* = -* pattern", "+*,R = +* pattern R32767", "* /R=5 = +* pattern R6"}},
      {"a * amid other words is not", "* thanks *\r",
       {"* = +* decoration", "THANKS = +THANKS", "* = +* decoration"}},
      {"other words without a letter or digit", "** ? *?* ===== -=-=- =*\r",
       {"** = +** decoration", "? = +? decoration", "*?* = +*?* decoration", "===== = ====== decoration",
        "-=-=- = --=-=- decoration", "=* = ==* decoration"}},
      {"patterns with a letter or digit", "FIDO.* -LOCAL.??? =FIDO.*\r",
       {"FIDO.* = +FIDO.* pattern", "-LOCAL.??? = -LOCAL.??? pattern", "=FIDO.* = =FIDO.* pattern"}},
      {"rescan words after a tag", "FIDO.TEST /R=5\r+FIDO.TEST /R\rFIDO.TEST R=5\rFIDO.TEST R\r",
       {"FIDO.TEST /R=5 = +FIDO.TEST R6", "+FIDO.TEST /R = +FIDO.TEST R32767", "FIDO.TEST R=5 = +FIDO.TEST R6",
        "FIDO.TEST = +FIDO.TEST", "R = +R"}},
      {"rescans", "=FIDO.TEST\r=FIDO.TEST,R=5\r%RESCAN FIDO.TEST\r%rescan FIDO.TEST R=5\r%RESCAN FIDO.TEST 5\r",
       {"=FIDO.TEST = =FIDO.TEST", "=FIDO.TEST,R=5 = =FIDO.TEST R6", "%RESCAN FIDO.TEST = =FIDO.TEST",
        "%RESCAN FIDO.TEST R=5 = =FIDO.TEST R6", "%RESCAN FIDO.TEST 5 = =FIDO.TEST R6"}},
      {"%RESCAN alone, and of no area", "%RESCAN\r%RESCAN *\r",
       {"%RESCAN = %" + std::to_string(rescan), "%RESCAN * = =* decoration"}},
      {"a % command owns its line", "%LIST FIDO.* LOCAL.*\r%FROM 2:5020/300 FIDO.TEST\r%COMPRESS ?\r",
       {"%LIST FIDO.* LOCAL.* = %" + std::to_string(list) + " FIDO.* LOCAL.*",
        "%FROM = %" + std::to_string(unknown) + " 2:5020/300 FIDO.TEST", "%COMPRESS = %" + std::to_string(unknown) + " ?"}},
      {"a password is never shown", "%pwd newsecret\r",
       {"%PWD = %" + std::to_string(password) + " NEWSECRET"}},
      {"commands end at the tear line", "fido.test\r\n---------\rLOCAL.ABC\r",
       {"FIDO.TEST = +FIDO.TEST"}},
      {"kludge lines are no commands", "\x01MSGID: 2:240/7 1234\rFIDO.TEST\r",
       {"FIDO.TEST = +FIDO.TEST"}},
  };
  for (const auto& c : cases) {
    // Parsing rewrites the text in place and the commands point into it, so each case needs a
    // modifiable copy that lives until described has made strings of its own.
    std::string text = c.text;
    std::vector<std::string> got;
    for (const ParsedCommand& parsed : parse_request_text(text)) got.push_back(described(parsed));
    // Comparing whole vectors also catches a missing, extra or misplaced command.
    EXPECT_EQ(got, c.commands) << c.what;
  }
}

TEST(RescanDepthFor, SubjectOptionAndSuffixAlike) {
  EXPECT_EQ(rescan_depth_for(0), kRescanEverything);
  EXPECT_EQ(rescan_depth_for(-3), kRescanEverything);
  EXPECT_EQ(rescan_depth_for(1), 2);
  // The largest count that still has a depth of its own; one more would give 32767, which already
  // means everything.
  EXPECT_EQ(rescan_depth_for(32765), 32766);
  EXPECT_EQ(rescan_depth_for(32766), kRescanEverything);
}

}  // namespace
}  // namespace tagmind
