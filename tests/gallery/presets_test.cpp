// Every factory program, played through the built plug-in as the gallery plays it: audible for
// its category's phrase, never silent on a held key, never a sample that is not a number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/factory_bank.h"
#include "tools/gallery/gallery.h"

namespace ombrexa::gallery {
namespace {

struct Group {
  const char* prefix;
  int first;
  int count;
};

constexpr Group kGroups[] = {
    {"BAS", 1, 24},  {"DRM", 25, 8},  {"FX", 33, 38},   {"LED", 71, 8},
    {"PAD", 79, 13}, {"SEQ", 92, 24}, {"SYN", 116, 13},
};

void PrintTo(const Group& group, std::ostream* out) { *out << group.prefix; }

std::string nameOf(int program) {
  const char* cell = kFactoryBank[static_cast<std::size_t>(program)].name;
  return std::string(cell, strnlen(cell, kProgramNameSize));
}

class FactoryProgramsTest : public ::testing::TestWithParam<Group> {};

TEST_P(FactoryProgramsTest, SoundForThePhraseAndForAHeldKey) {
  const Group& group = GetParam();
  // One file per process: builds running side by side must not read each other's renders.
  const std::string wav =
      ::testing::TempDir() + "gallery_" + group.prefix + "_" + std::to_string(getpid()) + ".wav";
  for (int p = group.first; p < group.first + group.count; ++p) {
    const std::string name = nameOf(p);
    SCOPED_TRACE(std::to_string(p) + " " + name);
    const Category category = categoryOf(name);
    ASSERT_STREQ(categoryTitle(category), group.prefix);

    const Phrase phrase = phraseFor(category);
    Rendering played;
    std::string error;
    ASSERT_TRUE(renderProgram(OMBREXA_PLUGIN, p, phrase, 0.0, wav, played, error)) << error;
    EXPECT_EQ(played.nonFinite, 0);
    EXPECT_GE(peakDb(played.left, 0, phrase.lastNoteOff), kAudibleDb);

    const Phrase hold = heldNote(category, kHeldSeconds);
    Rendering held;
    ASSERT_TRUE(renderProgram(OMBREXA_PLUGIN, p, hold, 0.0, wav, held, error)) << error;
    EXPECT_EQ(held.nonFinite, 0);
    EXPECT_GE(peakDb(held.left, 0, hold.lastNoteOff), kAudibleDb);
  }
  std::remove(wav.c_str());
}

INSTANTIATE_TEST_SUITE_P(Categories, FactoryProgramsTest, ::testing::ValuesIn(kGroups),
                         [](const ::testing::TestParamInfo<Group>& param) {
                           return std::string(param.param.prefix);
                         });

// ombrexa-render's demo names its programs by number; they must still be the sounds it means,
// and show at least four categories.
TEST(DemoPrograms, AreTheFactorySoundsItNames) {
  const render::MidiSequence demo = render::demoPhrase(kSampleRate, kTempo);
  const auto& sections = render::demoSections();
  ASSERT_EQ(demo.programChanges.size(), sections.size());
  std::set<std::string> categories;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    ASSERT_GE(sections[i].program, 1);
    ASSERT_LT(sections[i].program, kProgramCount);
    EXPECT_EQ(demo.programChanges[i].program, sections[i].program);
    EXPECT_EQ(nameOf(sections[i].program), sections[i].name);
    categories.insert(categoryTitle(categoryOf(sections[i].name)));
  }
  EXPECT_GE(categories.size(), 4u);
}

// The measures the checks above rely on, on signals whose figures are known.
TEST(GalleryMeasures, LevelsAndTheTimeASoundLasts) {
  std::vector<float> samples(kSampleRate, 0.0f);
  for (int i = 0; i < kSampleRate / 2; ++i) {
    samples[static_cast<std::size_t>(i)] = i % 2 ? 0.5f : -0.5f;
  }
  EXPECT_NEAR(peakDb(samples, 0, kSampleRate), -6.0206, 1e-3);
  EXPECT_NEAR(rmsDb(samples, 0, kSampleRate / 2), -6.0206, 1e-3);
  EXPECT_NEAR(rmsDb(samples, 0, kSampleRate), -9.0309, 1e-3);  // half the time silent
  EXPECT_EQ(peakDb(samples, kSampleRate / 2, kSampleRate),
            -std::numeric_limits<double>::infinity());
  // Sounding until the middle: a quarter of a second after a point a quarter in.
  EXPECT_DOUBLE_EQ(soundingAfter(samples, kSampleRate / 4, kSilenceDb), 0.25);
  EXPECT_EQ(soundingAfter(samples, kSampleRate / 2, kSilenceDb), 0.0);
  samples[static_cast<std::size_t>(kSampleRate - 1)] = 0.0005f;  // -66 dBFS: silence still
  EXPECT_DOUBLE_EQ(soundingAfter(samples, 0, kSilenceDb), 0.5);
}

}  // namespace
}  // namespace ombrexa::gallery
