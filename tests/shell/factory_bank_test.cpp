// The factory bank against the rules it must meet: names and groups, value ranges, values a
// float carries exactly, no two programs alike, "init" equal to the parameter table, and most
// of the wavetables in use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "core/factory_bank.h"
#include "core/parameters.h"

namespace ombrexa {
namespace {

struct Group {
  const char* prefix;
  int first;
  int count;
};

// Programs 1..128 by category, in this order.
constexpr Group kGroups[] = {
    {"BAS", 1, 24},  {"DRM", 25, 8},  {"FX", 33, 38},   {"LED", 71, 8},
    {"PAD", 79, 13}, {"SEQ", 92, 24}, {"SYN", 116, 13},
};

constexpr int kWavetableChoiceBase = 8;  // choices 8..207 are the wavetables 0..199
constexpr double kPatternEnd = 0.005;    // a step below this ends the pattern

std::string nameOf(int program) {
  const char* cell = kFactoryBank[static_cast<size_t>(program)].name;
  return std::string(cell, strnlen(cell, kProgramNameSize));
}

double valueOf(int program, int index) {
  return kFactoryBank[static_cast<size_t>(program)].values[static_cast<size_t>(index)];
}

TEST(FactoryBank, NamesFollowTheGroupsInOrder) {
  EXPECT_EQ(nameOf(0), "init");
  int next = 1;
  for (const Group& group : kGroups) {
    SCOPED_TRACE(group.prefix);
    EXPECT_EQ(group.first, next);
    const std::string prefix = std::string(group.prefix) + " ";
    std::string previousTitle;
    for (int p = group.first; p < group.first + group.count; ++p) {
      SCOPED_TRACE(p);
      const char* cell = kFactoryBank[static_cast<size_t>(p)].name;
      // At most 23 characters, so that the cell ends in a zero, and zeros to its end.
      const size_t length = strnlen(cell, kProgramNameSize);
      ASSERT_LE(length, 23u);
      for (size_t i = length; i < static_cast<size_t>(kProgramNameSize); ++i) {
        EXPECT_EQ(cell[i], '\0');
      }
      const std::string name = nameOf(p);
      ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
      const std::string title = name.substr(prefix.size());
      EXPECT_FALSE(title.empty());
      EXPECT_NE(title[0], ' ') << name;
      // Plain byte order, strictly: no title twice within a group.
      if (!previousTitle.empty()) {
        EXPECT_LT(std::strcmp(previousTitle.c_str(), title.c_str()), 0)
            << previousTitle << " / " << title;
      }
      previousTitle = title;
    }
    next = group.first + group.count;
  }
  EXPECT_EQ(next, kProgramCount);
}

TEST(FactoryBank, InitHoldsTheParameterTablesInitialValues) {
  for (int i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(valueOf(0, i), static_cast<double>(initialValue(i))) << paramName(i).text;
  }
}

TEST(FactoryBank, EveryValueIsInRangeAndAFloatExactly) {
  for (int p = 0; p < kProgramCount; ++p) {
    for (int i = 0; i < kParamCount; ++i) {
      const double v = valueOf(p, i);
      SCOPED_TRACE(nameOf(p) + " " + paramName(i).text);
      ASSERT_TRUE(std::isfinite(v));
      EXPECT_EQ(static_cast<double>(static_cast<float>(v)), v);
      if (i == kMixModIndex) {
        EXPECT_TRUE(v == 0.0 || v == 1.0 || v == 2.0 || v == 3.0 || (v >= 0.0 && v < 1.0)) << v;
      } else {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
      }
    }
  }
}

TEST(FactoryBank, NoTwoProgramsAreTheSame) {
  std::set<std::string> names;
  for (int p = 0; p < kProgramCount; ++p) {
    EXPECT_TRUE(names.insert(nameOf(p)).second) << nameOf(p);
    for (int q = 0; q < p; ++q) {
      EXPECT_NE(kFactoryBank[static_cast<size_t>(p)].values,
                kFactoryBank[static_cast<size_t>(q)].values)
          << nameOf(p) << " plays like " << nameOf(q);
    }
  }
}

// Every sound plays something in each half, every step value sits well inside the shape
// interval it picks (so the rounding to float cannot tip it into a neighbour), and together
// the sounds play most of the 200 wavetables.
TEST(FactoryBank, PatternsPlayAndUseMostWavetables) {
  std::set<int> wavetables;
  for (int p = 1; p < kProgramCount; ++p) {
    for (int h = 0; h < 2; ++h) {
      SCOPED_TRACE(nameOf(p) + (h == 0 ? " half 1" : " half 2"));
      EXPECT_GE(valueOf(p, stepIndex(h, 0)), kPatternEnd) << "the pattern is empty";
      for (int s = 0; s < kStepCount; ++s) {
        const double v = valueOf(p, stepIndex(h, s));
        if (v < kPatternEnd) break;
        const double position = 207.0 * v;
        const int choice = static_cast<int>(position);
        // The last wavetable is reached only at exactly 1, which a float holds.
        if (v < 1.0) {
          EXPECT_GT(position - choice, 1e-4) << "step " << s + 1 << " sits on a choice's edge";
        }
        if (choice >= kWavetableChoiceBase) wavetables.insert(choice - kWavetableChoiceBase);
      }
    }
  }
  EXPECT_GT(wavetables.size(), 100u);  // "most" of the 200
  RecordProperty("wavetables_used", static_cast<int>(wavetables.size()));
}

}  // namespace
}  // namespace ombrexa
