// Golden expansions: every tests/golden/NAME.rs is run through the whole derive and its
// output compared token for token with tests/golden/NAME.expanded.
//
// A case whose first line is `// options: no-provide` is expanded as for a compiler
// without `std::error::Request`. Running with MISHAP_BLESS=1 rewrites the expectations
// from the current output; review every rewritten file before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/expansion_support.h"

namespace {

namespace fs = std::filesystem;

fs::path golden_dir() {
  return fs::path(MISHAP_SOURCE_DIR) / "tests" / "golden";
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(golden_dir(), ec)) {
    if (entry.path().extension() == ".rs") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class GoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, ExpandsAsRecorded) {
  const fs::path input_path = golden_dir() / (GetParam() + ".rs");
  const fs::path expected_path = golden_dir() / (GetParam() + ".expanded");
  const expansion_test::Source input(read_file(input_path));
  const bool provide_supported = input.text.rfind("// options: no-provide", 0) != 0;
  const syntax::TokenStream actual = input.derive(provide_supported);
  const std::string actual_layout = expansion_test::layout(actual);

  // The layout must stand for exactly the emitted tokens.
  const expansion_test::Source relexed(actual_layout);
  ASSERT_EQ(expansion_test::first_difference(actual, relexed.tokens), "") << actual_layout;

  const char* bless = std::getenv("MISHAP_BLESS");
  if (bless != nullptr && std::string(bless) == "1") {
    std::ofstream(expected_path, std::ios::binary) << actual_layout;
    GTEST_SKIP() << "rewrote " << expected_path;
  }
  ASSERT_TRUE(fs::exists(expected_path)) << expected_path << " is missing; actual:\n"
                                         << actual_layout;
  const expansion_test::Source expected(read_file(expected_path));
  EXPECT_EQ(expansion_test::first_difference(expected.tokens, actual), "") << "actual expansion:\n"
                                                                           << actual_layout;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
