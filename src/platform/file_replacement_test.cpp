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
    std::string changed = name;
    replace_extension(changed, ".Old");
    EXPECT_EQ(changed, expected) << name;
  }
}

}  // namespace
}  // namespace tagmind
