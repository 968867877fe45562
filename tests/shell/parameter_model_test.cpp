// applyParameter's routing, records, read-backs, the step cascade and the editor notices.
#include <cmath>

#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

// Sets parameters and follows each value to where it can be seen: the stored slots of the program
// record, the read-back through getParameter, the engine objects of every voice and the notices to
// the editor. Record and read-back can be checked right after a set, but the engine objects take
// new values only when a block is rendered, hence the empty block of takeTheStore. The editor is
// attached after construction, so it records nothing of the initial program.
class ParameterTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    editor = new RecordingEditor(instrument.get());
    instrument->setEditor(editor);
  }
  double slot(std::int32_t s) const { return instrument->getRecord().storedValues[s].get(); }
  float get(VstInt32 index) const { return instrument->getParameter(index); }
  void set(VstInt32 index, float value) { instrument->setParameter(index, value); }
  // The objects take the store's values at the audio thread's next block: an empty one.
  void takeTheStore() { instrument->render(nullptr, nullptr, 0, HostTime{}); }
  RecordingEditor* editor = nullptr;
};

TEST_F(ParameterTest, ConstructionLeavesTheInitProgram) {
  const ProgramRecord& record = instrument->getRecord();
  EXPECT_EQ(record.programNumber, 0);
  EXPECT_STREQ(record.programName, "init");
  EXPECT_EQ(instrument->getProgram(), 0);
  EXPECT_TRUE(instrument->getCascadeEnabled());
  for (VstInt32 i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(slot(storedSlot(i)), static_cast<double>(initialValue(i))) << i;
    // Every receiver holds the value too, except the cutoff's read-back clamp (1 is above it).
    EXPECT_EQ(get(i), initialValue(i)) << i;
  }
  for (std::int32_t s = 0; s < kSlotCount; ++s) {
    EXPECT_EQ(instrument->getAmpEnv(s).getActive(), 1.0);
    EXPECT_EQ(instrument->getFilterEnv(s).getActive(), 0.0);
    EXPECT_EQ(instrument->getModUnit(s).getEnvelope().getActive(), 0.0);
  }
  EXPECT_GE(fakeHost().updateDisplays, 1);
}

TEST_F(ParameterTest, ValuesLandInTheirStoredSlots) {
  set(1, 0.25f);
  set(49, 0.75f);
  set(58, 0.5f);
  set(96, 2.0f);
  // The halves alternate in the record, so parameters 1 and 49 sit side by side in slots 2 and 3.
  // The steps instead lie in runs of eight: 10 to 17 in slots 20 to 27, and 58 to 65 in 28 to 35.
  EXPECT_EQ(slot(2), 0.25);
  EXPECT_EQ(slot(3), 0.75);
  EXPECT_EQ(slot(28), 0.5);
  EXPECT_EQ(slot(96), 2.0);
  EXPECT_EQ(get(96), 2.0f);
}

TEST_F(ParameterTest, AHalfReachesItsOwnSlotsInEveryVoice) {
  set(48 + kVcLvl, 0.3f);
  takeTheStore();
  for (std::int32_t s = 0; s < kSlotCount; ++s) {
    // Odd engine slots belong to half 2. The long constant is 0.3f widened to double, so the value
    // must arrive without further rounding.
    EXPECT_EQ(instrument->getVco(s).getLevel(), s % 2 == 1 ? 0.30000001192092896 : 0.5) << s;
  }
  set(kFfVel, 0.8f);
  takeTheStore();
  for (std::int32_t s = 0; s < kSlotCount; ++s) {
    EXPECT_EQ(instrument->getFilter(s).getVelocityAmount(), s % 2 == 0 ? double{0.8f} : 0.0);
  }
}

TEST_F(ParameterTest, ReadBackExceptions) {
  set(36, 0.0f);
  EXPECT_EQ(get(36), 0.0005f);
  set(kVeAtt, 0.0f);  // envelopes return the raw value, not the clamped one
  EXPECT_EQ(get(kVeAtt), 0.0f);
  // Valid indices run from 0 to 96; outside them the read-back is 0.
  EXPECT_EQ(get(-1), 0.0f);
  EXPECT_EQ(get(97), 0.0f);
}

TEST_F(ParameterTest, PatternReplacesTheStepsButNotTheirSlots) {
  const double before = slot(28);
  set(57, 1.0f);  // pattern 127 of half 2
  takeTheStore();
  bool anyChanged = false;
  for (VstInt32 i = 58; i <= 65; ++i) {
    anyChanged |= get(i) != initialValue(i);
    EXPECT_EQ(get(i), static_cast<float>(instrument->getMorph(1).getStep(i - 58)));
  }
  EXPECT_TRUE(anyChanged);
  // The pattern's steps show in the read-back only: slots 28 to 35 keep their earlier values.
  // Adding 0.0 widens 0.007f to the double that is stored.
  for (std::int32_t s = 28; s <= 35; ++s) EXPECT_EQ(slot(s), s == 28 ? before : 0.007f + 0.0);
}

TEST_F(ParameterTest, SwitchingAStepOffSwitchesTheLaterOnesOff) {
  for (VstInt32 i = 10; i <= 17; ++i) set(i, 0.5f);
  // The sets above sent notices of their own, which must not count.
  editor->seen.clear();
  set(12, 0.0f);
  for (VstInt32 i = 10; i <= 17; ++i) EXPECT_EQ(get(i), i < 12 ? 0.5f : 0.0f) << i;
  for (std::int32_t s = 20; s <= 27; ++s) EXPECT_EQ(slot(s), s < 22 ? 0.5 : 0.0) << s;
  // The later steps are reported first, in rising order, and the edited step 12 last.
  const std::vector<std::pair<VstInt32, float>> expected = {{13, 0.0f}, {14, 0.0f}, {15, 0.0f},
                                                            {16, 0.0f}, {17, 0.0f}, {12, 0.0f}};
  EXPECT_EQ(editor->seen, expected);
}

TEST_F(ParameterTest, SwitchingAStepOnFillsTheEarlierHoles) {
  // With the cascade on, these zeros could not stand in front of steps that are on.
  instrument->setCascadeEnabled(false);
  for (VstInt32 i = 10; i <= 13; ++i) set(i, 0.0f);
  for (VstInt32 i = 14; i <= 17; ++i) set(i, 0.5f);
  instrument->setCascadeEnabled(true);
  set(15, 0.3f);
  for (VstInt32 i = 10; i <= 17; ++i) {
    // Only the zeros before step 15 take its 0.3; step 14 was already on and keeps 0.5, as do 16
    // and 17.
    const float expected = i <= 13 || i == 15 ? 0.3f : 0.5f;
    EXPECT_EQ(get(i), expected) << i;
  }
  for (std::int32_t s = 20; s <= 23; ++s) EXPECT_EQ(slot(s), double{0.3f}) << s;
  EXPECT_EQ(slot(25), double{0.3f});
  EXPECT_EQ(slot(24), 0.5);
  EXPECT_EQ(get(59), 0.007f);  // half 2 is not touched
}

TEST_F(ParameterTest, NoCascadeWhileASetOfValuesIsApplied) {
  for (VstInt32 i = 10; i <= 17; ++i) set(i, 0.5f);
  // With the cascade on, the 0 for step 12 would clear 13 to 17, and the 0.3 for step 16 would
  // then fill every hole before it.
  instrument->setCascadeEnabled(false);
  set(12, 0.0f);
  set(10, 0.0f);
  set(11, 0.0f);
  set(16, 0.3f);
  instrument->setCascadeEnabled(true);
  const float expected[8] = {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.3f, 0.5f};
  for (VstInt32 i = 10; i <= 17; ++i) EXPECT_EQ(get(i), expected[i - 10]) << i;
}

TEST_F(ParameterTest, NanStepTakesTheSwitchOnBranch) {
  set(10, 0.0f);  // switches every step off
  set(13, NAN);
  // NaN does not compare equal to 0, so step 13 counts as on and its NaN fills the holes at 10 to
  // 12. The later steps stay off.
  for (VstInt32 i = 10; i <= 13; ++i) EXPECT_TRUE(std::isnan(get(i))) << i;
  EXPECT_EQ(get(14), 0.0f);
}

TEST_F(ParameterTest, InvalidIndexStillNotifiesAndChangesNothing) {
  editor->seen.clear();
  instrument->applyParameter(97, 0.5f);
  instrument->applyParameter(-3, 0.5f);
  // The notice carries the index as given, so an editor can receive one outside the valid range.
  const std::vector<std::pair<VstInt32, float>> expected = {{97, 0.5f}, {-3, 0.5f}};
  EXPECT_EQ(editor->seen, expected);
  for (VstInt32 i = 0; i < kParamCount; ++i) EXPECT_EQ(get(i), initialValue(i));
}

TEST_F(ParameterTest, AutomatedEditsReachTheHost) {
  instrument->setParameterAutomated(24, 0.4f);
  EXPECT_EQ(get(24), 0.4f);
  ASSERT_EQ(fakeHost().automated.size(), 1u);
  EXPECT_EQ(fakeHost().automated[0], std::make_pair(VstInt32{24}, 0.4f));
}

TEST_F(ParameterTest, MixModesCombineTheHalves) {
  // The same sine in both halves at levels 0.5 and 0.25: every mode is a known combination.
  auto play = [this](float mode) {
    // Every mode starts from a new instrument, so that the runs can be compared sample by sample.
    SetUp();
    set(48 + kVcLvl, 0.25f);
    set(96, mode);
    noteOn(57);
    return render(4096);
  };
  const std::vector<float> add = play(0.0f);
  const std::vector<float> sub = play(1.0f);
  const std::vector<float> inv = play(2.0f);
  const std::vector<float> mul = play(3.0f);
  EXPECT_EQ(play(0.3f), add);  // fractions below 1 add
  EXPECT_EQ(play(0.9f), add);
  // Mode 4 matches none of the combinations, and the output is zero throughout.
  const std::vector<float> none = play(4.0f);
  double peakAdd = 0.0;
  double peakSub = 0.0;
  bool mulNonNegative = true;
  for (size_t i = 0; i < add.size(); ++i) {
    // Silent frames pass too, since -0 and 0 compare equal here.
    EXPECT_EQ(inv[i], -sub[i]) << i;
    EXPECT_EQ(none[i], 0.0f) << i;
    mulNonNegative &= mul[i] >= 0.0f;  // the product of two equal-signed halves
    peakAdd = std::max(peakAdd, std::fabs(double{add[i]}));
    peakSub = std::max(peakSub, std::fabs(double{sub[i]}));
  }
  EXPECT_TRUE(mulNonNegative);
  EXPECT_GT(peakAdd, 0.05);
  EXPECT_NEAR(peakAdd / peakSub, 3.0, 1e-3);  // (0.5 + 0.25) / (0.5 - 0.25)
}

}  // namespace
}  // namespace ombrexa::testing
