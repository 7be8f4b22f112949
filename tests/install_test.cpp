// Installation and the manual pages: cmake --install into a temporary prefix
// puts every file in place, each page renders without a warning, and
// tagmind.ctl(5) documents every keyword the control-file reader knows.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/control_file.h"
#include "requests/command_syntax.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::read_file;
using test::run_program;
using test::TempDir;

const char* const kPages[] = {"man1/tagmind.1", "man1/tagmind-msg.1", "man5/tagmind.ctl.5"};

// The manual pages as the build configured them (the version put in).
std::string built_page(const std::string& page) {
  return std::string(TAGMIND_BUILD_DIR) + "/man/" + page.substr(page.find('/') + 1);
}

TEST(Install, PutsProgramsPagesDocumentsAndExamplesInPlace) {
  TempDir prefix;
  auto r = run_program(CMAKE_COMMAND, {"--install", TAGMIND_BUILD_DIR, "--prefix", prefix.path()}, prefix.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> files = {"bin/tagmind",
                                    "bin/tagmind-msg",
                                    "share/doc/tagmind/README.md",
                                    "share/doc/tagmind/LICENSE",
                                    "share/doc/tagmind/CHANGELOG.md",
                                    "share/doc/tagmind/examples/Tagmind.Ctl",
                                    "share/doc/tagmind/examples/Areas.Bbs",
                                    "share/doc/tagmind/examples/cron/tagmind",
                                    "share/doc/tagmind/examples/systemd/tagmind.service",
                                    "share/doc/tagmind/examples/systemd/tagmind.timer",
                                    "share/doc/tagmind/examples/logrotate/tagmind",
                                    "share/doc/tagmind/examples/Tagmind.Hlp",
                                    "share/doc/tagmind/examples/ftn/tagmind.ctl",
                                    "share/doc/tagmind/examples/ftn/areas.bbs",
                                    "share/tagmind/Tagmind.Hlp"};
  for (const char* page : kPages) files.push_back(std::string("share/man/") + page);
  for (const std::string& file : files) EXPECT_TRUE(test::exists(prefix / file)) << file;
  // The templates stay behind; what was made of them is installed.
  EXPECT_FALSE(test::exists(prefix / "share/doc/tagmind/examples/systemd/tagmind.service.in"));

  // The installed programs run, and say the one version number.
  r = run_program(prefix / "bin/tagmind", {"--version"}, prefix.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, std::string("Tagmind ") + kVersion + "\n");
  r = run_program(prefix / "bin/tagmind-msg", {"--version"}, prefix.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, std::string("tagmind-msg (Tagmind) ") + kVersion + "\n");
  EXPECT_EQ(read_file(prefix / "share/doc/tagmind/CHANGELOG.md").find(std::string("\n## ") + kVersion + " "),
            read_file(prefix / "share/doc/tagmind/CHANGELOG.md").find("\n## "))
      << "the newest CHANGELOG entry is not version " << kVersion;
}

// The installed files that name installed paths take them from the prefix
// the build is configured with.
TEST(Install, TheUnitTheControlFileAndThePagesNameTheConfiguredPrefix) {
  TempDir build;
  const std::string prefix = "/opt/tagmind-prefix";
  auto r = run_program(
      CMAKE_COMMAND,
      {"-S", TAGMIND_SOURCE_DIR, "-B", build.path(), "-DTAGMIND_TESTS=OFF", "-DCMAKE_INSTALL_PREFIX=" + prefix},
      build.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string unit = read_file(build / "examples/systemd/tagmind.service");
  EXPECT_NE(unit.find("\nExecStart=" + prefix + "/bin/tagmind EC\n"), std::string::npos) << unit;
  const std::string control = read_file(build / "examples/ftn/tagmind.ctl");
  EXPECT_NE(control.find("\nhelpfile " + prefix + "/share/tagmind/Tagmind.Hlp\n"), std::string::npos) << control;
  const std::string page = read_file(build / "man/tagmind.ctl.5");
  EXPECT_NE(page.find(prefix + "/share/doc/tagmind/examples"), std::string::npos);
  EXPECT_NE(page.find(prefix + "/share/tagmind/Tagmind.Hlp"), std::string::npos);
  for (const std::string* text : {&unit, &control, &page})
    EXPECT_EQ(text->find("/usr/local"), std::string::npos) << *text;
}

// The Debian package's version is the one version number.
TEST(Install, TheDebianChangelogNamesTheVersion) {
  const std::string changelog = read_file(std::string(TAGMIND_SOURCE_DIR) + "/debian/changelog");
  EXPECT_TRUE(changelog.starts_with(std::string("tagmind (") + kVersion + ") "))
      << "debian/changelog needs an entry for version " << kVersion;
}

// The help text shows every % command that a request may hold.
TEST(Install, TheHelpTextShowsEveryPercentCommand) {
  std::istringstream help(read_file(std::string(TAGMIND_SOURCE_DIR) + "/examples/Tagmind.Hlp"));
  std::set<PercentCommand> shown;
  for (std::string word; help >> word;) {
    if (!word.starts_with("%")) continue;
    // A command word in running text may be followed by punctuation: "(also %ACTIVE)".
    while (!word.empty() && (word.back() == ')' || word.back() == ',' || word.back() == '.')) word.pop_back();
    const RequestCommand command = parse_command_word(word);
    ASSERT_TRUE(std::holds_alternative<PercentCommand>(command)) << word;
    EXPECT_NE(std::get<PercentCommand>(command), PercentCommand::unknown) << word;
    shown.insert(std::get<PercentCommand>(command));
  }
  for (PercentCommand command : {PercentCommand::list, PercentCommand::query, PercentCommand::unlinked,
                                 PercentCommand::avail, PercentCommand::help, PercentCommand::rescan,
                                 PercentCommand::pause, PercentCommand::resume, PercentCommand::password,
                                 PercentCommand::info})
    EXPECT_TRUE(shown.contains(command)) << static_cast<int>(command);
}

TEST(ManualPages, RenderWithoutWarnings) {
  const std::string groff = test::find_program("groff");
  const std::string man = test::find_program("man");
  ASSERT_FALSE(groff.empty() || man.empty()) << "groff and man (Debian: groff-base, man-db) are needed; "
                                                "scripts/setup.sh installs them";
  TempDir dir;
  for (const char* page : kPages) {
    const std::string path = built_page(page);
    // -ww turns every warning on; -z formats without output, so any text is a warning.
    auto r = run_program(groff, {"-ww", "-z", "-man", path}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << page;
    EXPECT_EQ(r.output, "") << page;
    r = run_program(man, {"-l", path}, dir.path(), {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(r.exit_code, 0) << page << r.output;
    EXPECT_NE(r.output.find("NAME"), std::string::npos) << page << r.output;
    EXPECT_NE(r.output.find(std::string("Tagmind ") + kVersion), std::string::npos) << page << r.output;
    EXPECT_EQ(r.output.find("troff:"), std::string::npos) << page << r.output;  // a formatter's complaint
  }
}

// The keywords of the KEYWORDS section of tagmind.ctl(5): the first word of
// the .B or .BI line after each .TP.
std::set<std::string> documented_keywords() {
  std::istringstream page(read_file(built_page("man5/tagmind.ctl.5")));
  std::set<std::string> keywords;
  bool in_section = false, after_tp = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".SH ")) in_section = line == ".SH KEYWORDS";
    if (!in_section) continue;
    if (after_tp && (line.starts_with(".B ") || line.starts_with(".BI "))) {
      std::string word;
      std::istringstream(line.substr(line.find(' ') + 1)) >> word;
      keywords.insert(word);
    }
    after_tp = line == ".TP";
  }
  return keywords;
}

TEST(ManualPages, TheControlFilePageDocumentsEveryKeywordOfTheReader) {
  const std::set<std::string> documented = documented_keywords();
  std::set<std::string> known;
  for (const ControlKeyword& keyword : control_file_keywords()) known.insert(std::string(keyword.text));
  for (const std::string& keyword : known)
    EXPECT_TRUE(documented.contains(keyword)) << "tagmind.ctl(5) does not document '" << keyword << "'";
  for (const std::string& keyword : documented)
    EXPECT_TRUE(known.contains(keyword)) << "tagmind.ctl(5) documents '" << keyword
                                         << "', which the reader does not know";
}

}  // namespace
}  // namespace tagmind
