/*
 * Runs tables of names through replace_extension and backup_name, covering both separators, a bare
 * drive prefix, names without a dot, and upper, lower, mixed or absent letter case.
 */
#include "platform/file_replacement.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tagmind {
namespace {

TEST(ReplaceExtension, CutsAtTheLastDotOfTheFileName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Areas.Bbs", "Areas.Old"},
      {"C:\\Fido\\Areas.Bbs", "C:\\Fido\\Areas.Old"},
      {"C:\\Fido\\Areas", "C:\\Fido\\Areas.Old"},
      {"C:\\Fido.Dir\\Areas", "C:\\Fido.Dir\\Areas.Old"},
      {"C:Areas", "C:Areas.Old"},
      {"Areas.", "Areas.Old"},
      {"Areas.Bbs.Txt", "Areas.Bbs.Old"},
      {"/srv/fido.d/areas", "/srv/fido.d/areas.Old"},  // '/' separates components too
      {"", ".Old"},
  };
  for (const auto& [name, expected] : cases) {
    // replace_extension works in place and the table row is const, so it gets a copy.
    std::string changed = name;
    replace_extension(changed, ".Old");
    EXPECT_EQ(changed, expected) << name;
  }
}

// The old extension's letters count too: areas.BBS holds both cases, so neither conversion applies
// and .Old stays as it is.
TEST(BackupName, TheExtensionTakesTheLetterCaseOfTheName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"areas.bbs", "areas.old"},
      {"AREAS.BBS", "AREAS.OLD"},
      {"Areas.Bbs", "Areas.Old"},
      {"areas.BBS", "areas.Old"},                  // mixed: the designed form
      {"/srv/Fido/areas", "/srv/Fido/areas.old"},  // only the file's own name counts
      {"C:\\FIDO\\tagmind.que", "C:\\FIDO\\tagmind.old"},
      {"C:\\fido\\AREAS", "C:\\fido\\AREAS.OLD"},
      {"/srv/fido/1234.567", "/srv/fido/1234.Old"},  // no letters: the designed form
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(backup_name(name), expected) << name;
}

}  // namespace
}  // namespace tagmind
