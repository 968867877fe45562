/*
 * Checks the tables that map a parameter index to its name, its place in the stored layout and its
 * "init" value, with no instrument built. Indices 0 to 47 are the first half, 48 to 95 repeat the
 * same items for the second, and 96 is the mix mode. Hand-picked cases pin single entries, and
 * sweeps over all indices rule out duplicates.
 */
#include "core/parameters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ombrexa {
namespace {

TEST(Parameters, NamesFollowTheGroupDigitItemPattern) {
  struct Case {
    std::int32_t index;
    const char* name;
  };
  const Case cases[] = {{0, "VC1 Fre"},  {1, "VC1 Oct"},  {9, "Mo1 Pat"},  {10, "Mo1 St1"},
                        {17, "Mo1 St8"}, {23, "MF1 Spd"}, {25, "MM1 Rat"}, {36, "FF1 Cut"},
                        {38, "FM1 LFO"}, {47, "FE1 Rel"}, {48, "VC2 Fre"}, {57, "Mo2 Pat"},
                        {58, "Mo2 St1"}, {95, "FE2 Rel"}, {96, "MIX Mod"}};
  for (const Case& c : cases) EXPECT_STREQ(paramName(c.index).text, c.name) << c.index;
  std::set<std::string> names;
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    std::string name = paramName(i).text;
    EXPECT_EQ(name.size(), 7u) << i;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 97u);
}

// Outside the steps the slot is 2 * item + half, so 49 (item 1, half 1) goes to 3. The eight steps
// of a half stay together: 10 to 17 fill 20 to 27, then 58 to 65 fill 28 to 35.
TEST(Parameters, StoredSlotsInterleaveTheHalvesAndBlockTheSteps) {
  struct Case {
    std::int32_t index;
    std::int32_t slot;
  };
  const Case cases[] = {{0, 0},   {48, 1},  {1, 2},   {49, 3},  {9, 18},
                        {57, 19}, {10, 20}, {17, 27}, {58, 28}, {65, 35},
                        {18, 36}, {66, 37}, {47, 94}, {95, 95}, {96, 96}};
  for (const Case& c : cases) EXPECT_EQ(storedSlot(c.index), c.slot) << c.index;
  std::set<std::int32_t> slots;
  for (std::int32_t i = 0; i < kParamCount; ++i) slots.insert(storedSlot(i));
  // 97 distinct slots from 0 to 96 leave no gap, so no two parameters share a slot.
  EXPECT_EQ(slots.size(), 97u);
  EXPECT_EQ(*slots.begin(), 0);
  EXPECT_EQ(*slots.rbegin(), 96);
}

TEST(Parameters, InitValuesPlayASineWithOpenFilters) {
  for (std::int32_t h = 0; h < 2; ++h) {
    const std::int32_t base = kHalfParamCount * h;
    EXPECT_EQ(initialValue(base + kVcOct), 0.5f);
    EXPECT_EQ(initialValue(base + kMoSt1), 0.0095f);
    // Starts at 1 because the first step has a value of its own, checked above.
    for (std::int32_t s = 1; s < kStepCount; ++s) EXPECT_EQ(initialValue(stepIndex(h, s)), 0.007f);
    EXPECT_EQ(initialValue(base + kMoRtg), 1.0f);
    EXPECT_EQ(initialValue(base + kFfCut), 1.0f);
    EXPECT_EQ(initialValue(base + kVeRel), 0.2f);
    EXPECT_EQ(initialValue(base + kFeAct), 0.0f);
  }
  EXPECT_EQ(initialValue(kMixModIndex), 0.0f);
}

}  // namespace
}  // namespace ombrexa
