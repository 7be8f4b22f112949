#include "requests/command_syntax.h"

#include <gtest/gtest.h>

namespace tagmind {
namespace {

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
    ASSERT_TRUE(std::holds_alternative<AreaCommand>(command)) << c.word;
    const AreaCommand& area = std::get<AreaCommand>(command);
    EXPECT_EQ(area.action == AreaAction::unsubscribe, c.unsubscribe) << c.word;
    EXPECT_EQ(area.tag, c.tag) << c.word;
    EXPECT_EQ(area.is_pattern, c.is_pattern) << c.word;
    EXPECT_EQ(area.rescan_depth, c.rescan_depth) << c.word;
  }
}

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

TEST(RescanDepthFor, SubjectOptionAndSuffixAlike) {
  EXPECT_EQ(rescan_depth_for(0), kRescanEverything);
  EXPECT_EQ(rescan_depth_for(-3), kRescanEverything);
  EXPECT_EQ(rescan_depth_for(1), 2);
  EXPECT_EQ(rescan_depth_for(32765), 32766);
  EXPECT_EQ(rescan_depth_for(32766), kRescanEverything);
}

}  // namespace
}  // namespace tagmind
