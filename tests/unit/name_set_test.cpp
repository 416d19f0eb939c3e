// The small containers of the model: a numbered set of names and the (field, trait)
// pairs of a message.
#include "src/name_set.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/attr.h"

namespace mishap {
namespace {

TEST(NameSetTest, NumbersNamesInInsertionOrderAndKeepsEachOnce) {
  NameSet set;
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(set.find("a"), NameSet::npos);
  // Each step holds a name, the number insert must return and whether the name was new. The second
  // "b" gives back 0 and false, and the next new name gets 2, so a repeat uses up no number. The
  // raw name "r#b" is a different name from "b".
  const std::vector<std::pair<std::string, std::pair<size_t, bool>>> steps = {
      {"b", {0, true}}, {"a", {1, true}},   {"b", {0, false}},
      {"", {2, true}},  {"r#b", {3, true}}, {"", {2, false}},
  };
  for (const auto& [name, want] : steps) {
    EXPECT_EQ(set.insert(name), want) << name;
  }
  EXPECT_EQ(set.names(), (std::vector<std::string>{"b", "a", "", "r#b"}));
  EXPECT_EQ(set.find("r#b"), 3u);
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("c"));
}

TEST(NameSetTest, EveryNameStaysFindableAcrossGrowth) {
  NameSet set;
  const size_t n = 5000;
  for (size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(set.insert("T" + std::to_string(i)).second) << i;
  }
  // Runs only after the set has reached full size, so it shows that growth left the early numbers
  // alone: inserting T0 again must give 0 and false.
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(set.insert("T" + std::to_string(i)), std::make_pair(i, false)) << i;
    EXPECT_EQ(set.find("T" + std::to_string(i)), i) << i;
  }
  // Still n, although the loop above called insert n more times.
  EXPECT_EQ(set.size(), n);
  EXPECT_FALSE(set.contains("T" + std::to_string(n)));
}

TEST(FieldTraitsTest, PairsAreKeptOnceWhateverTheInsertionOrder) {
  FieldTraits a;
  a.insert(2, Trait::Display);
  a.insert(0, Trait::Debug);
  a.insert(2, Trait::Display);
  a.insert(0, Trait::UpperExp);
  const FieldTraits b = {{0, Trait::UpperExp}, {2, Trait::Display}, {0, Trait::Debug}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.positions(), 3u);
  EXPECT_TRUE(a.contains(0, Trait::Debug));
  EXPECT_TRUE(a.contains(0, Trait::UpperExp));
  EXPECT_FALSE(a.contains(0, Trait::Display));
  EXPECT_FALSE(a.contains(1, Trait::Display));
  // Position 7 lies beyond each field inserted; the question must get a plain false.
  EXPECT_FALSE(a.contains(7, Trait::Display));
  EXPECT_FALSE(a == (FieldTraits{{0, Trait::Debug}, {2, Trait::Display}}));
  EXPECT_TRUE(FieldTraits{}.empty());
  EXPECT_FALSE(a.empty());
}

}  // namespace
}  // namespace mishap
