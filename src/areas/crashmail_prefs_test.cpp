#include "areas/crashmail_prefs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tagmind {
namespace {

using test::TempDir;

CrashmailAddress address(const std::string& text) {
  unsigned zone = 0, net = 0, node = 0, point = 0;
  const int n = std::sscanf(text.c_str(), "%u:%u/%u.%u", &zone, &net, &node, &point);
  EXPECT_GE(n, 3) << text;
  return {static_cast<std::uint16_t>(zone), static_cast<std::uint16_t>(net), static_cast<std::uint16_t>(node),
          static_cast<std::uint16_t>(point)};
}

std::vector<CrashmailAddress> addresses(const std::vector<std::string>& texts) {
  std::vector<CrashmailAddress> list;
  for (const std::string& t : texts) list.push_back(address(t));
  return list;
}

// The export list as text: "2:2/1 !2:2/2 %1:1/1".
std::string exports_text(const PrefsArea& area) {
  std::string text;
  for (const ExportNode& e : area.exports) {
    if (!text.empty()) text += ' ';
    static const char* const kModifiers[] = {"", "!", "@", "%"};
    text += kModifiers[static_cast<int>(e.mode)] + format_crashmail_address(e.address);
  }
  return text;
}

// The system of these tests: its AKA and the nodes crashmail knows.
const std::string kSystem =
    "; The test system\n"
    "AKA 2:2/100\n"
    "AKA 1:1/100\n"
    "NODE 2:2/2 \"\" \"\"\n"
    "NODE 2:2/1 \"\" \"\"\n"
    "NODE 2:2/1.5 \"\" \"\"\n"
    "NODE 2:3/2 \"\" \"\"\n"
    "NODE 2:3/2.22 \"\" \"\"\n"
    "NODE 2:3/3 \"\" \"\"\n"
    "NODE 1:1/1 \"\" \"\"\n"
    "NODE 1:1/1.3 \"\" \"\"\n";

// What the real crashmail says of a configuration: it reads the file,
// checks it and ends when no command is given. The file gets a log file
// line in front, which crashmail needs to start (so its line numbers are
// one higher than in text). crashmail must be installed (scripts/setup.sh
// installs it): a test that needs it fails without it.
class Crashmail {
 public:
  Crashmail() : program_(test::find_program("crashmail")) {
    EXPECT_FALSE(program_.empty()) << "crashmail is not installed (Debian package crashmail; scripts/setup.sh "
                                      "installs it)";
  }
  bool installed() const { return !program_.empty(); }
  const TempDir& dir() const { return dir_; }
  test::ProgramResult check(const std::string& text) const {
    const std::string path = dir_ / "crashmail.prefs";
    test::write_file(path, "LOGFILE \"" + (dir_ / "crashmail.log") + "\"\n" + text);
    return test::run_program(program_, {"SETTINGS", path}, dir_.path());
  }
  // Expects crashmail to accept text.
  void expect_accepted(const std::string& text) const {
    if (!installed()) return;
    test::ProgramResult r = check(text);
    EXPECT_EQ(r.exit_code, 0) << r.output << "\n--- for ---\n" << text;
  }

 private:
  std::string program_;
  TempDir dir_;
};


TEST(CrashmailPrefs, ReadsBlocksWithTheirKindsBasesAndFlags) {
  const std::string text = kSystem +
                           "NETMAIL \"NETMAIL\" 2:2/100 MSG \"/fido/netmail\"\n"
                           "IMPORT 2:2/2\n"
                           "AREA \"BAD\" 2:2/100 MSG \"/fido/bad\"\n"
                           "AREA \"DEFAULT_A\" 2:2/100 JAM \"/fido/%a\"\n"
                           "EXPORT 2:2/2\n"
                           "LOCALAREA \"LOCAL\" 2:2/100 JAM \"/fido/local\"\n"
                           "area \"Fido.Test\" 1:1/100 jam \"/fido/test\"\n"
                           "  Export %1:1/1 .3\n"
                           "  DESCRIPTION \"A test\"\n"
                           "  BANNED 2:2/2 2:3/3\n"
                           "  MANDATORY\n"
                           "NODE 2:4/4 \"\" \"\"\n"
                           "DEFREADONLY\n"
                           "\n"
                           "AREA PASS 2/100\n"
                           "EXPORT 2:2/2\n"
                           "AREA \"NEW\" 2:2/100\n"
                           "UNCONFIRMED\n";
  const CrashmailPrefs prefs = read_crashmail_prefs(text);
  EXPECT_TRUE(prefs.problems.empty()) << prefs.problems.front().text;
  EXPECT_EQ(prefs.akas, addresses({"2:2/100", "1:1/100"}));
  ASSERT_EQ(prefs.nodes.size(), 9u);
  EXPECT_EQ(prefs.nodes.back().address, address("2:4/4"));
  EXPECT_EQ(prefs.nodes.back().line, 22u);

  struct Expected {
    std::string tag;
    AreaKind kind;
    std::string aka;
    Messagebase base;
    std::string path;
    std::string exports;
    std::size_t line, last_line;
    bool requestable;
  };
  const std::vector<Expected> expected = {
      {"NETMAIL", AreaKind::netmail, "2:2/100", Messagebase::msg, "/fido/netmail", "", 11, 12, false},
      {"BAD", AreaKind::bad, "2:2/100", Messagebase::msg, "/fido/bad", "", 13, 13, false},
      {"DEFAULT_A", AreaKind::default_template, "2:2/100", Messagebase::jam, "/fido/%a", "2:2/2", 14, 15, false},
      {"LOCAL", AreaKind::local, "2:2/100", Messagebase::jam, "/fido/local", "", 16, 16, false},
      {"Fido.Test", AreaKind::echomail, "1:1/100", Messagebase::jam, "/fido/test", "%1:1/1 1:1/1.3", 17, 23, true},
      {"PASS", AreaKind::echomail, "2:2/100", Messagebase::pass_through, "", "2:2/2", 25, 26, true},
      {"NEW", AreaKind::echomail, "2:2/100", Messagebase::pass_through, "", "", 27, 28, false},
  };
  ASSERT_EQ(prefs.areas.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PrefsArea& a = prefs.areas[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.tag);
    EXPECT_EQ(a.tag, e.tag);
    EXPECT_EQ(a.kind, e.kind);
    EXPECT_EQ(a.aka, address(e.aka));
    EXPECT_EQ(a.messagebase, e.base);
    EXPECT_EQ(a.path, e.path);
    EXPECT_EQ(exports_text(a), e.exports);
    EXPECT_EQ(a.line, e.line);
    EXPECT_EQ(a.last_line, e.last_line);
    EXPECT_EQ(a.requestable(), e.requestable);
  }
  const PrefsArea& test_area = prefs.areas[4];
  EXPECT_EQ(test_area.banned, addresses({"2:2/2", "2:3/3"}));
  EXPECT_TRUE(test_area.mandatory);
  EXPECT_TRUE(test_area.defreadonly);  // past the NODE line, still the block's
  EXPECT_EQ(subscription_mode(prefs, test_area, address("2:3/3")), ExportMode::read_only);
  EXPECT_EQ(test_area.export_lines, std::vector<std::size_t>{18});
  EXPECT_TRUE(prefs.areas[6].unconfirmed);
  EXPECT_EQ(prefs.find_area("fido.test"), 4u);
  EXPECT_EQ(prefs.find_area("FIDO.NONE"), std::nullopt);

  Crashmail crashmail;
  crashmail.expect_accepted(text);
}

// Each EXPORT word as crashmail expands it. Where crashmail is installed,
// every case is proven against it: it accepts the line with exactly the
// expected nodes configured, and refuses it naming the word when the node
// that word should name is left out.
TEST(CrashmailPrefs, ExpandsAbbreviationsAndModifiersAsCrashmailDoes) {
  struct Case {
    std::vector<std::string> lines;  // EXPORT lines of one area
    std::vector<std::string> words;  // each word as crashmail would name it in a refusal
    std::string exports;             // the nodes read
  };
  const std::vector<Case> cases = {
      {{"EXPORT 2:2/2 1 .5 3/2 .22"}, {"2:2/2", "1", ".5", "3/2", ".22"}, "2:2/2 2:2/1 2:2/1.5 2:3/2 2:3/2.22"},
      // A point does not carry over: "3" after 2:3/2.22 is 2:3/3.
      {{"EXPORT 2:3/2.22 3 1:1/1 .3"}, {"2:3/2.22", "3", "1:1/1", ".3"}, "2:3/2.22 2:3/3 1:1/1 1:1/1.3"},
      // Each line starts afresh; a first word without a zone matches the
      // node in any zone.
      {{"EXPORT 2:3/3", "EXPORT 2/2 1"}, {"2:3/3", "2/2", "1"}, "2:3/3 2:2/2 2:2/1"},
      {{"EXPORT !2:2/2 @1 %.5 !@%2:3/3"}, {"2:2/2", "1", ".5", "2:3/3"}, "!2:2/2 @2:2/1 %2:2/1.5 %2:3/3"},
      {{"export\t\"2:2/2\"\"%1\"  \t 1:1/1\t"}, {"2:2/2", "1", "1:1/1"}, "2:2/2 %2:2/1 1:1/1"},
      // Numbers keep their low 16 bits, as crashmail's fields do.
      {{"EXPORT 65538:3/65539"}, {"65538:3/65539"}, "2:3/3"},
  };
  Crashmail crashmail;
  for (const Case& c : cases) {
    std::string block = "AREA \"T\" 2:2/100\n";
    for (const std::string& line : c.lines) block += line + "\n";
    SCOPED_TRACE(block);
    const CrashmailPrefs prefs = read_crashmail_prefs(kSystem + block);
    EXPECT_TRUE(prefs.problems.empty());
    ASSERT_EQ(prefs.areas.size(), 1u);
    EXPECT_EQ(exports_text(prefs.areas[0]), c.exports);
    EXPECT_EQ(prefs_text(prefs), kSystem + block);
    if (!crashmail.installed()) continue;

    std::vector<CrashmailAddress> nodes;
    for (const ExportNode& e : prefs.areas[0].exports) nodes.push_back(e.address);
    auto configuration = [&](std::size_t left_out) {
      std::string text = "AKA 2:2/100\n";
      for (std::size_t i = 0; i < nodes.size(); ++i)
        if (i != left_out) text += "NODE " + format_crashmail_address(nodes[i]) + " \"\" \"\"\n";
      return text + block;
    };
    test::ProgramResult all = crashmail.check(configuration(nodes.size()));
    EXPECT_EQ(all.exit_code, 0) << all.output;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // A node named twice is found by its other word as well.
      if (std::count(nodes.begin(), nodes.end(), nodes[i]) > 1) continue;
      test::ProgramResult without = crashmail.check(configuration(i));
      EXPECT_NE(without.output.find("Unconfigured node \"" + c.words[i] + "\""), std::string::npos)
          << format_crashmail_address(nodes[i]) << ": " << without.output;
    }
  }
}

// What crashmail refuses, found with crashmail's own text and line.
TEST(CrashmailPrefs, FindsWhatCrashmailRefuses) {
  struct Case {
    std::string areas;
    std::size_t line;  // in the areas text, from 1
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"AREA A 2:2/100\nEXPORT 2:2/2 2:9/9\n", 2, "Unconfigured node \"2:9/9\""},
      {"AREA A 2:2/100\nEXPORT 2:2/2 9\n", 2, "Unconfigured node \"9\""},
      {"AREA A 2:2/100\nEXPORT 2:2/2 ; the feed\n", 2, "Invalid node number \";\""},
      {"AREA A 2:2/100\nEXPORT %!2:2/2\n", 2, "Invalid node number \"!2:2/2\""},
      {"AREA A 2:2/100\nEXPORT 2:2/2/3\n", 2, "Invalid node number \"2:2/2/3\""},
      {"AREA A 2:2/100\nEXPORT 2:4/4\nNODE 2:4/4 \"\" \"\"\n", 2, "Unconfigured node \"2:4/4\""},
      {"AREA A 2:2/100\nBANNED 2:9/9\n", 2, "Unconfigured node \"2:9/9\""},
      {"EXPORT 2:2/2\n", 1, "No previous AREA line"},
      {"NETMAIL \"NETMAIL\" 2:2/100 MSG \"/n\"\nEXPORT 2:2/2\n", 2, "Not an echomail or default area"},
      {"AREA BAD 2:2/100 MSG \"/b\"\nEXPORT\n", 2, "Not an echomail or default area"},
      {"AREA A 2:2/100\nIMPORT 2:2/2\n", 2, "Not a netmail area"},
      {"AREA A 2:9/100\n", 1, "Unknown AKA \"2:9/100\""},
      {"AREA A 2:2/100 SQUISH \"/a\"\n", 1, "Unknown messagebase format \"SQUISH\""},
      {"AREA A 2:2/100 MSG\n", 1, "Missing argument"},
      {"AREA\n", 1, "Missing argument"},
      {"NETMAIL \"NETMAIL\" 2:2/100\n", 1, "Netmail area cannot be pass-through"},
      {"LOCALAREA \"L\" 2:2/100\n", 1, "Local area cannot be pass-through"},
      {"AREA BAD 2:2/100\n", 1, "BAD area cannot be pass-through"},
      {"AREA A 2:2/100\nGROUP 1\n", 2, "Invalid group \"1\""},
      {"AREA A 2:2/100\nGROUP\n", 2, "Missing argument"},
      {"NODE 2:4/4 \"\" \"\"\nAREAFIXINFO \"x\" \"A1\" \"\" \"\"\n", 2, "Invalid groups \"A1\""},
      {"NODE 2:4/4 \"\" \"\"\nAREAFIXINFO \"x\" \"A\" \"\" \"B C\"\n", 2, "Invalid groups \"B C\""},
      {"NODE 2:4/4 \"\" \"\"\nAREAFIXINFO\n", 2, "Missing argument"},
  };
  Crashmail crashmail;
  const std::size_t system_lines = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.areas);
    const CrashmailPrefs prefs = read_crashmail_prefs(kSystem + c.areas);
    ASSERT_FALSE(prefs.problems.empty());
    EXPECT_EQ(prefs.problems.front().line_number, system_lines + c.line);
    EXPECT_EQ(prefs.problems.front().text, c.problem);
    if (!crashmail.installed()) continue;
    test::ProgramResult r = crashmail.check(kSystem + c.areas);
    EXPECT_EQ(r.exit_code, 10);
    // One line more for the log file line in front.
    EXPECT_NE(r.output.find("on line " + std::to_string(system_lines + c.line + 1) + ":\n" + c.problem + "\n"),
              std::string::npos)
        << r.output;
  }

  // What crashmail would read otherwise than it is written.
  const std::string long_line = "AREA A 2:2/100\nDESCRIPTION \"" + std::string(kCrashmailLineBytes, 'x') + "\"\n";
  CrashmailPrefs prefs = read_crashmail_prefs(long_line);
  ASSERT_EQ(prefs.problems.size(), 2u);  // with the unknown AKA
  EXPECT_EQ(prefs.problems[1].line_number, 2u);
  EXPECT_EQ(prefs.problems[1].text, "Line longer than the 3999 bytes crashmail reads as one line");
  prefs = read_crashmail_prefs(kSystem + std::string("; a\0b\n", 6));
  ASSERT_EQ(prefs.problems.size(), 1u);
  EXPECT_EQ(prefs.problems[0].text, "NUL byte, where crashmail stops reading the file");
}

// What crashmail's AreaFix grants a node: the groups of the last
// AREAFIXINFO line below its NODE line (past other lines too), and the
// area's GROUP by its first letter, letter case ignored. The real
// AreaFix's answers are compared in tests/crashmail_interop_test.cpp.
TEST(CrashmailPrefs, TheAreafixLinesOfANodeAndTheGroupsOfTheAreas) {
  const std::string text = kSystem +
                           "AREAFIXINFO \"old\" \"Z\" \"\" \"\"\n"
                           "AREAFIXNAME \"AreaFix\"\n"
                           "AREA \"GA\" 2:2/100\n"
                           "GROUP a\n"
                           "AREAFIXINFO \"Pass\" \"ab\" \"b\" \"c\"\n"  // NODE 1:1/1.3 still
                           "AREA \"GB\" 2:2/100\n"
                           "GROUP Bx\n"
                           "AREA \"GC\" 2:2/100\n"
                           "GROUP C\n"
                           "DEFREADONLY\n"
                           "AREA \"NONE\" 2:2/100\n";
  const CrashmailPrefs prefs = read_crashmail_prefs(text);
  ASSERT_TRUE(prefs.problems.empty()) << prefs.problems.front().text;
  ASSERT_EQ(prefs.areafix_names.size(), 1u);
  EXPECT_EQ(prefs.areafix_names[0].name, "AreaFix");
  EXPECT_EQ(prefs.areafix_names[0].line, 12u);
  const ConfiguredNode* point = prefs.find_node(address("1:1/1.3"));
  ASSERT_TRUE(point && point->areafix);
  EXPECT_EQ(point->areafix->password, "Pass");
  EXPECT_EQ(point->areafix->groups, "AB");
  EXPECT_EQ(point->areafix->readonly_groups, "B");
  EXPECT_EQ(point->areafix->add_groups, "C");
  EXPECT_EQ(point->areafix->line, 15u);
  EXPECT_FALSE(prefs.find_node(address("1:1/1"))->areafix);
  std::string groups;
  for (const PrefsArea& area : prefs.areas) groups += area.group == '\0' ? '-' : area.group;
  EXPECT_EQ(groups, "ABC-");

  const struct {
    std::string node;
    std::size_t area;
    AreafixAccess access;
    ExportMode mode;
  } cases[] = {
      {"1:1/1.3", 0, AreafixAccess::full, ExportMode::normal},
      {"1:1/1.3", 1, AreafixAccess::read_only, ExportMode::read_only},  // the read-only groups win
      {"1:1/1.3", 2, AreafixAccess::denied, ExportMode::read_only},     // DEFREADONLY: for whom the SysOp adds
      {"1:1/1.3", 3, AreafixAccess::denied, ExportMode::normal},        // no GROUP: no group's
      {"1:1/1", 3, AreafixAccess::full, ExportMode::normal},            // no AREAFIXINFO: Tagmind's alone
      {"2:4/4", 0, AreafixAccess::full, ExportMode::normal},            // no NODE line either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node + " " + prefs.areas[c.area].tag);
    EXPECT_EQ(areafix_access(prefs, prefs.areas[c.area], address(c.node)), c.access);
    EXPECT_EQ(subscription_mode(prefs, prefs.areas[c.area], address(c.node)), c.mode);
  }
  // A new node gets its own modifier.
  const UpdatedPrefs updated = update_crashmail_prefs(prefs, {{1, AreaFate::keep, addresses({"1:1/1.3", "1:1/1"})}});
  EXPECT_NE(updated.text.find("GROUP Bx\nEXPORT !1:1/1.3 1:1/1\n"), std::string::npos) << updated.text;
  Crashmail crashmail;
  crashmail.expect_accepted(updated.text);
}

// %PWD of a node whose password is its AREAFIXINFO password: the password
// word alone is written anew, quoted, and crashmail reads it back whole.
TEST(CrashmailPrefs, TheAreafixPasswordIsWrittenInPlace) {
  CrashmailPrefs prefs = read_crashmail_prefs(kSystem + "AREAFIXINFO   old\t\"A\" \"\" \"\"  \n");
  EXPECT_EQ(set_areafix_password(prefs, address("1:1/1.3"), "n\"e\\w;%"), AreafixPasswordChange::changed);
  const std::string text = prefs_text(prefs);
  EXPECT_EQ(text, kSystem + "AREAFIXINFO   \"n\\\"e\\\\w;%\"\t\"A\" \"\" \"\"  \n");
  const CrashmailPrefs reread = read_crashmail_prefs(text);
  EXPECT_EQ(reread.find_node(address("1:1/1.3"))->areafix->password, "n\"e\\w;%");
  EXPECT_EQ(reread.find_node(address("1:1/1.3"))->areafix->groups, "A");
  EXPECT_EQ(set_areafix_password(prefs, address("1:1/1"), "x"), AreafixPasswordChange::no_areafix_line);
  Crashmail crashmail;
  crashmail.expect_accepted(text);
}

TEST(CrashmailPrefs, AFileReadAndWrittenUnchangedIsTheSameBytes) {
  const std::vector<std::string> texts = {
      "",
      "\n",
      "\r\n",
      kSystem + "AREA A 2:2/100\nEXPORT 2:2/2 1 .5\n",
      test::crlf(kSystem + "AREA A 2:2/100\nEXPORT 2:2/2 1 .5\n\n; end\n"),
      kSystem + "AREA A 2:2/100\r\nEXPORT 2:2/2\n  EXPORT\t\"2:3/3\" \r\nDESCRIPTION \"x\\\"y\"",
      kSystem + "AREA A 2:2/100\nEXPORT 2:2/2 1 .5",
      "AREA A 2:9/9\nEXPORT 7 \r\r\n\x1a",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const CrashmailPrefs prefs = read_crashmail_prefs(text);
    EXPECT_EQ(prefs_text(prefs), text);
    EXPECT_EQ(update_crashmail_prefs(prefs, {}).text, text);
    // Every area kept with the nodes it has is no change either.
    std::vector<AreaUpdate> same;
    for (std::size_t i = 0; i < prefs.areas.size(); ++i) {
      AreaUpdate u{i, AreaFate::keep, {}};
      for (const ExportNode& e : prefs.areas[i].exports) u.nodes.push_back(e.address);
      same.push_back(u);
    }
    EXPECT_EQ(update_crashmail_prefs(prefs, same).text, text);
  }
}

// One change of an area's node list and the text it gives.
struct EditCase {
  std::string areas;  // the file below kSystem
  std::string tag;
  std::vector<std::string> nodes;  // the area's nodes after the change
  std::string expected;            // the areas text after it
};

void check_edits(const std::vector<EditCase>& cases, const std::string& system = kSystem) {
  Crashmail crashmail;
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.areas);
    const CrashmailPrefs prefs = read_crashmail_prefs(system + c.areas);
    ASSERT_TRUE(prefs.problems.empty()) << prefs.problems.front().text;
    std::optional<std::size_t> area = prefs.find_area(c.tag);
    ASSERT_TRUE(area);
    UpdatedPrefs updated = update_crashmail_prefs(prefs, {{*area, AreaFate::keep, addresses(c.nodes)}});
    EXPECT_TRUE(updated.refused.empty());
    EXPECT_EQ(updated.text, system + c.expected);
    // The new text reads back to the nodes wanted, modifiers kept.
    const CrashmailPrefs reread = read_crashmail_prefs(updated.text);
    EXPECT_TRUE(reread.problems.empty()) << reread.problems.front().text;
    std::vector<CrashmailAddress> nodes;
    for (const ExportNode& e : reread.areas.at(*area).exports) nodes.push_back(e.address);
    std::vector<CrashmailAddress> wanted = addresses(c.nodes);
    std::sort(nodes.begin(), nodes.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(nodes, wanted);
    crashmail.expect_accepted(updated.text);
  }
}

TEST(CrashmailPrefs, AddsANodeToTheBlocksLastExportLine) {
  check_edits({
      {"AREA A 2:2/100\nEXPORT 2:2/2\n", "A", {"2:2/2", "2:3/3"}, "AREA A 2:2/100\nEXPORT 2:2/2 2:3/3\n"},
      // Written as crashmail writes its own file, with ".0".
      {"AREA A 2:2/100\nEXPORT 2:2/2.0\n", "A", {"2:2/2", "2:3/3"}, "AREA A 2:2/100\nEXPORT 2:2/2.0 2:3/3.0\n"},
      // A line that abbreviates gets the shortest word for a node; a point
      // is written in full.
      {"AREA A 2:2/100\nEXPORT 2:2/2 1\n",
       "A",
       {"2:2/2", "2:2/1", "2:2/1.5", "2:3/2", "2:3/3", "2:3/2.22", "1:1/1"},
       "AREA A 2:2/100\nEXPORT 2:2/2 1 2:2/1.5 3/2 3 2:3/2.22 1:1/1\n"},
      {"AREA A 2:2/100\nEXPORT 2:2/1.5 2\n",
       "A",
       {"2:2/1.5", "2:2/2", "2:2/1.5"},
       "AREA A 2:2/100\nEXPORT 2:2/1.5 2 2:2/1.5\n"},
      {"AREA A 2:2/100\nEXPORT 2:2/2\nDESCRIPTION \"x\"\nEXPORT 2:3/3   \nGROUP A\n",
       "A",
       {"2:2/2", "2:3/3", "1:1/1"},
       "AREA A 2:2/100\nEXPORT 2:2/2\nDESCRIPTION \"x\"\nEXPORT 2:3/3 1:1/1   \nGROUP A\n"},
      {"AREA A 2:2/100\nDEFREADONLY\nEXPORT %2:2/2\n",
       "A",
       {"2:2/2", "2:3/3"},
       "AREA A 2:2/100\nDEFREADONLY\nEXPORT %2:2/2 !2:3/3\n"},
      // An empty EXPORT line takes the node, in full.
      {"AREA A 2:2/100\nEXPORT\n", "A", {"2:2/1.5"}, "AREA A 2:2/100\nEXPORT 2:2/1.5\n"},
      // A block without one gets an EXPORT line below its last line.
      {"AREA A 2:2/100\n  DESCRIPTION \"x\"\n  MANDATORY\n\n; next\nAREA B 2:2/100\n",
       "A",
       {"2:2/2", "2:2/1"},
       "AREA A 2:2/100\n  DESCRIPTION \"x\"\n  MANDATORY\n  EXPORT 2:2/2 2:2/1\n\n; next\nAREA B 2:2/100\n"},
      {"AREA A 2:2/100", "A", {"2:2/2"}, "AREA A 2:2/100\nEXPORT 2:2/2"},
      // A quote left open would take the node in: it goes below.
      {"AREA A 2:2/100\nEXPORT \"2:2/2", "A", {"2:2/2", "2:3/3"}, "AREA A 2:2/100\nEXPORT \"2:2/2\nEXPORT 2:3/3"},
      {"AREA A 2:2/100\r\nDEFREADONLY\r\n", "A", {"2:2/2"}, "AREA A 2:2/100\r\nDEFREADONLY\r\nEXPORT !2:2/2\r\n"},
  });
}

TEST(CrashmailPrefs, RemovesANodeWhereverItStands) {
  check_edits({
      {"AREA A 2:2/100\nEXPORT 2:2/2 2:3/3 1:1/1\n", "A", {"2:2/2", "1:1/1"}, "AREA A 2:2/100\nEXPORT 2:2/2 1:1/1\n"},
      {"AREA A 2:2/100\nEXPORT 2:2/2 2:3/3  \n", "A", {"2:2/2"}, "AREA A 2:2/100\nEXPORT 2:2/2  \n"},
      {"AREA A 2:2/100\nEXPORT\t2:2/2\t2:3/3\n", "A", {"2:3/3"}, "AREA A 2:2/100\nEXPORT\t2:3/3\n"},
      {"AREA A 2:2/100\nEXPORT \"2:2/2\"\"2:3/3\"\n", "A", {"2:3/3"}, "AREA A 2:2/100\nEXPORT \"2:3/3\"\n"},
      {"AREA A 2:2/100\nEXPORT \"2:2/2\"\"2:3/3\"\n", "A", {"2:2/2"}, "AREA A 2:2/100\nEXPORT \"2:2/2\"\n"},
      // A word read from the one removed is written out in full; the words
      // after it still read from it.
      {"AREA A 2:2/100\nEXPORT 2:2/2 1 .5 3/2 .22\n",
       "A",
       {"2:2/2", "2:2/1.5", "2:3/2", "2:3/2.22"},
       "AREA A 2:2/100\nEXPORT 2:2/2 2:2/1.5 3/2 .22\n"},
      // Written out anew, a quoted word loses the quote that ended it.
      {"AREA A 2:2/100\nEXPORT 2:2/2 \"1\"\"2:3/3\"\n",
       "A",
       {"2:2/1", "2:3/3"},
       "AREA A 2:2/100\nEXPORT 2:2/1 \"2:3/3\"\n"},
      {"AREA A 2:2/100\nEXPORT %2:2/2 !1 .5\n", "A", {"2:2/1", "2:2/1.5"}, "AREA A 2:2/100\nEXPORT !2:2/1 .5\n"},
      {"AREA A 2:2/100\nEXPORT 2:2/2 1 2\n", "A", {"2:2/2", "2:2/2"}, "AREA A 2:2/100\nEXPORT 2:2/2 2\n"},
      // A line left without a word goes ...
      {"AREA A 2:2/100\nEXPORT 2:2/2\nEXPORT 2:3/3\nDESCRIPTION \"x\"\n",
       "A",
       {"2:3/3"},
       "AREA A 2:2/100\nEXPORT 2:3/3\nDESCRIPTION \"x\"\n"},
      {"AREA A 2:2/100\r\nEXPORT 2:2/2 1\r\n", "A", {}, "AREA A 2:2/100\r\n"},
      // ... unless it takes the new nodes.
      {"AREA A 2:2/100\nEXPORT 2:2/2 1\n", "A", {"2:3/3"}, "AREA A 2:2/100\nEXPORT 2:3/3\n"},
      {"AREA A 2:2/100\nEXPORT 2:2/2\nEXPORT 2:2/1\n",
       "A",
       {"2:2/2", "2:3/3"},
       "AREA A 2:2/100\nEXPORT 2:2/2\nEXPORT 2:3/3\n"},
  });
}

// Words that would make a line longer than crashmail reads as one line
// begin a new EXPORT line.
TEST(CrashmailPrefs, ALineThatWouldGrowPastWhatCrashmailReadsIsContinuedOnANewOne) {
  // 442 nodes of net 5, the words " 2:5/1000" to " 2:5/1441", 9 bytes each.
  std::string system = kSystem;
  std::vector<std::string> many;
  std::string words;
  for (int n = 1000; n < 1442; ++n) {
    many.push_back("2:5/" + std::to_string(n));
    system += "NODE " + many.back() + " \"\" \"\"\n";
    words += " " + many.back();
  }
  auto with = [&](std::vector<std::string> nodes) {
    nodes.insert(nodes.begin(), many.begin(), many.end());
    return nodes;
  };
  check_edits(
      {
          // "  EXPORT" + 3978 bytes of words, + 6 + 2 bytes: 3994; 6 more would be 4000.
          {"AREA A 2:2/100\n  EXPORT" + words + "\r\n", "A", with({"2:2/2", "2:2/1"}),
           "AREA A 2:2/100\n  EXPORT" + words + " 2:2/2\r\n  EXPORT 2:2/1\r\n"},
          // 3998 bytes and "\n": the word ".5", written out in full as
          // "2:2/1.5" when "1" goes, would grow the line by 3 bytes.
          {"AREA A 2:2/100\nEXPORT" + words + " 2:2/2 1 .5   \n", "A", with({"2:2/2", "2:2/1.5"}),
           "AREA A 2:2/100\nEXPORT" + words + " 2:2/2\nEXPORT 2:2/1.5   \n"},
      },
      system);
}

TEST(CrashmailPrefs, RefusesNodesCrashmailWouldNotTake) {
  const std::string text = kSystem +
                           "NETMAIL \"NETMAIL\" 2:2/100 MSG \"/n\"\n"
                           "AREA A 2:2/100\nEXPORT 2:2/2\n"
                           "AREA B 2:2/100\n"
                           "NODE 2:4/4 \"\" \"\"\n"
                           "AREA C 2:2/100\n";
  const CrashmailPrefs prefs = read_crashmail_prefs(text);
  ASSERT_TRUE(prefs.problems.empty());
  struct Case {
    std::string tag, node;
    ExportCheck check;
  };
  const std::vector<Case> cases = {
      {"A", "2:3/3", ExportCheck::allowed},           {"A", "2:9/9", ExportCheck::unconfigured_node},
      {"A", "2:4/4", ExportCheck::unconfigured_node},  // its NODE line stands below the block
      {"B", "2:4/4", ExportCheck::unconfigured_node},  // the new EXPORT line would stand above it
      {"C", "2:4/4", ExportCheck::allowed},           {"NETMAIL", "2:2/2", ExportCheck::not_echomail_area},
  };
  for (const Case& c : cases) {
    const std::size_t area = *prefs.find_area(c.tag);
    EXPECT_EQ(check_export(prefs, area, address(c.node)), c.check) << c.tag << " " << c.node;
    UpdatedPrefs updated = update_crashmail_prefs(prefs, {{area, AreaFate::keep, addresses({c.node})}});
    if (c.check == ExportCheck::allowed) {
      EXPECT_TRUE(updated.refused.empty());
      EXPECT_NE(updated.text, text);
    } else {
      // Nothing written: the text is the same but for A's own node, removed.
      ASSERT_EQ(updated.refused.size(), 1u);
      EXPECT_EQ(updated.refused[0].area, area);
      EXPECT_EQ(updated.refused[0].node, address(c.node));
      EXPECT_EQ(updated.refused[0].reason, c.check);
    }
    Crashmail crashmail;
    crashmail.expect_accepted(updated.text);
  }
}

TEST(CrashmailPrefs, RemovesAWholeBlock) {
  struct Case {
    std::string before, tag, after;
  };
  const std::vector<Case> cases = {
      // Without a blank line above, the one below stays to keep blocks apart.
      {"AREA A 2:2/100\nEXPORT 2:2/2\n\nAREA B 2:2/100\n", "A", "\nAREA B 2:2/100\n"},
      {"\nAREA A 2:2/100\nEXPORT 2:2/2\n\n\nAREA B 2:2/100\n", "A", "\nAREA B 2:2/100\n"},
      {"AREA B 2:2/100\n\nAREA A 2:2/100\nEXPORT 2:2/2\n", "A", "AREA B 2:2/100\n\n"},
      {"AREA B 2:2/100\nAREA A 2:2/100\nEXPORT 2:2/2\n\nAREA C 2:2/100\n", "A", "AREA B 2:2/100\n\nAREA C 2:2/100\n"},
      // Comments and blank lines inside the block go; other keywords stay.
      {"\nAREA A 2:2/100 MSG \"/a\"\n; fed by 2:2/2\n\nEXPORT %2:2/2\nNODE 2:4/4 \"\" \"\"\nMANDATORY\n"
       "; next\nAREA B 2:2/100\n",
       "A", "\nNODE 2:4/4 \"\" \"\"\n; next\nAREA B 2:2/100\n"},
      {"AREA B 2:2/100\r\n\r\nAREA A 2:2/100\r\nEXPORT 2:2/2", "A", "AREA B 2:2/100\r\n\r\n"},
  };
  Crashmail crashmail;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const CrashmailPrefs prefs = read_crashmail_prefs(kSystem + c.before);
    ASSERT_TRUE(prefs.problems.empty());
    UpdatedPrefs updated = update_crashmail_prefs(prefs, {{*prefs.find_area(c.tag), AreaFate::remove, {}}});
    EXPECT_EQ(updated.text, kSystem + c.after);
    EXPECT_FALSE(read_crashmail_prefs(updated.text).find_area(c.tag));
    crashmail.expect_accepted(updated.text);
  }
}

TEST(CrashmailPrefs, TheExampleSystemIsReadAsCrashmailReadsIt) {
  const std::string text = test::read_file(std::string(TAGMIND_SOURCE_DIR) + "/examples/crashmail/crashmail.prefs");
  const CrashmailPrefs prefs = read_crashmail_prefs(text);
  EXPECT_TRUE(prefs.problems.empty()) << prefs.problems.front().text;
  std::string requestable;
  for (const PrefsArea& a : prefs.areas)
    if (a.requestable()) requestable += a.tag + ": " + exports_text(a) + "\n";
  EXPECT_EQ(requestable,
            "FIDO.GEN: %1:100/1 1:100/7 1:100/9\n"
            "TAGMIND.SUPPORT: %1:100/1\n"
            "LOCAL.NEWS: 1:100/7 !1:100/9 !1:100/7.1\n"
            "FILES.NEWS: %1:100/1 1:100/9\n"
            "SYSOP.ONLY: %1:100/1\n");

  Crashmail crashmail;
  ASSERT_TRUE(crashmail.installed());
  // The system's directories moved into a temporary one.
  std::string moved = text;
  for (const std::string from : {"/var/log/ftn", "/var/spool/ftn"}) {
    for (std::size_t at; (at = moved.find(from)) != std::string::npos;)
      moved.replace(at, from.size(), crashmail.dir() / "ftn");
  }
  test::make_dirs(crashmail.dir() / "ftn");
  crashmail.expect_accepted(moved);
}

// The PASSIVE flag of a NODE line, set and taken off with every other byte
// kept; crashmail takes each line written.
TEST(CrashmailPrefs, ThePassiveFlagOfANodeLine) {
  const struct {
    const char* what;
    std::string before;
    bool passive;
    PassiveChange change;
    std::string after;
  } cases[] = {
      {"set", "NODE 2:2/2 \"ZIP\" \"pw\" PACKNETMAIL\n", true, PassiveChange::changed,
       "NODE 2:2/2 \"ZIP\" \"pw\" PACKNETMAIL PASSIVE\n"},
      {"set after trailing blanks, CR LF kept", "NODE 2:2/2 \"\" \"\"  \r\n", true, PassiveChange::changed,
       "NODE 2:2/2 \"\" \"\"  PASSIVE\r\n"},
      {"set already, in any case", "NODE 2:2/2 \"\" \"\" passive\n", true, PassiveChange::unchanged,
       "NODE 2:2/2 \"\" \"\" passive\n"},
      {"taken off with its blanks", "NODE 2:2/2 \"\" \"\" NOTIFY  PASSIVE AUTOADD\n", false, PassiveChange::changed,
       "NODE 2:2/2 \"\" \"\" NOTIFY AUTOADD\n"},
      {"a packer named PASSIVE is no flag", "NODE 2:2/2 \"PASSIVE\" \"\"\n", false, PassiveChange::unchanged,
       "NODE 2:2/2 \"PASSIVE\" \"\"\n"},
      {"another node's line stays", "NODE 2:2/3 \"\" \"\"\n", true, PassiveChange::no_node_line,
       "NODE 2:2/3 \"\" \"\"\n"},
  };
  const std::string head =
      "AKA 2:2/100\n"
      "PACKER \"ZIP\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -j %a\" \"PK\"\n"
      "PACKER \"PASSIVE\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -j %a\" \"PK\"\n";
  Crashmail crashmail;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CrashmailPrefs prefs = read_crashmail_prefs(head + c.before);
    const bool was = node_is_passive(prefs, address("2:2/2"));
    EXPECT_EQ(set_node_passive(prefs, address("2:2/2"), c.passive), c.change);
    EXPECT_EQ(prefs_text(prefs), head + c.after);
    EXPECT_EQ(node_is_passive(prefs, address("2:2/2")), c.change == PassiveChange::changed ? c.passive : was);
    crashmail.expect_accepted(prefs_text(prefs));
  }
}

}  // namespace
}  // namespace tagmind
