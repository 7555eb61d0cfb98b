// The public JSONTestSuite parsing cases: y_ must be accepted, n_ refused, i_ must only
// come back with a defined result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "json/reader.h"
#include "support/data.h"
#include "support/files.h"

namespace vo {
namespace {

using test_support::read_file;

TEST(JsonTestSuite, AcceptsYesRefusesNoSurvivesTheRest) {
  std::filesystem::path dir = test_support::shared_data("JSONTestSuite/test_parsing");
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  size_t passed = 0, failed = 0, accepted_kind = 0, refused_kind = 0, implementation_defined = 0;
  for (const auto& path : files) {
    std::string name = path.filename().string();
    std::string text = read_file(path);
    auto result = parse_json(text);
    if (name.rfind("y_", 0) == 0 || name.rfind("n_", 0) == 0) {
      bool want = name[0] == 'y';
      ++(want ? accepted_kind : refused_kind);
      if (result.ok() == want) {
        ++passed;
      } else {
        ++failed;
        ADD_FAILURE() << name << (want ? " refused: " + result.error().text() : " accepted");
      }
    } else if (name.rfind("i_", 0) == 0) {
      ++implementation_defined;
      if (!result.ok()) {
        EXPECT_FALSE(result.error().message.empty()) << name;
      }
    }
  }
  std::printf("JSONTestSuite: %zu passed, %zu failed\n", passed, failed);
  EXPECT_EQ(failed, 0u);
  // Each kind of case is there, so a missing or emptied folder cannot pass.
  EXPECT_GT(accepted_kind, 80u) << "too few y_ cases in " << dir;
  EXPECT_GT(refused_kind, 150u) << "too few n_ cases in " << dir;
  EXPECT_GT(implementation_defined, 20u) << "too few i_ cases in " << dir;
}

}  // namespace
}  // namespace vo
