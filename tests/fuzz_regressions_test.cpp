// Replays the fuzz inputs kept in the repository (fuzz/regressions/<target>
// for every finding, fuzz/corpus/<target> for the seeds) through the fuzz
// harnesses, so that each finding stays fixed also where no fuzzer runs.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace tagmind::fuzz {
namespace {

std::vector<std::filesystem::path> inputs(const std::string& kind, const std::string& target) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path dir = std::filesystem::path(TAGMIND_SOURCE_DIR) / "fuzz" / kind / target;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const std::string& kind) {
  for (const Target& target : targets()) {
    for (const auto& file : inputs(kind, target.name)) {
      SCOPED_TRACE(file.string());
      std::ifstream in(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NO_THROW(target.harness(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
  }
}

TEST(FuzzRegressions, EveryKeptFindingRunsClean) { replay("regressions"); }

TEST(FuzzRegressions, EverySeedRunsClean) { replay("corpus"); }

}  // namespace
}  // namespace tagmind::fuzz
