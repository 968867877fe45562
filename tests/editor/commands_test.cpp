// The editor's commands, driven through the real controls with synthesized mouse events:
// parameter controls and the host's automation, the menus, the copy commands behind their
// Yes/No question, step and preset arrows, random steps, the randomizer buttons and the drift
// switch. Every command tells the host of each value it changed as one edit (begin edit, the
// value, end edit), and of nothing else.
#include <cstdlib>

#include "platform/clock.h"
#include "tests/editor/editor_fixture.h"

namespace ombrexa::testing {
namespace {

using layout::ReadOut;

// Plan numbers of the controls used here.
constexpr std::int32_t kModSpeedKnob = 6;
constexpr std::int32_t kFirstStepArrow = 30;  // step k up: 30 + 2k, down: 31 + 2k
constexpr std::int32_t kPresetPrev = 46;
constexpr std::int32_t kPresetNext = 47;
constexpr std::int32_t kFirstStepMenu = 48;
constexpr std::int32_t kRandomStepsButton = 60;
constexpr std::int32_t kPingPongSwitch = 58;
constexpr std::int32_t kPresetMenu = 68;
constexpr std::int32_t kLevel2Knob = 82;
constexpr std::int32_t kCopy1To2 = 84;
constexpr std::int32_t kCopy2To1 = 85;
constexpr std::int32_t kMixMenu = 87;
constexpr std::int32_t kDrift = 89;
constexpr std::int32_t kTube1 = 90;
constexpr std::int32_t kTube2 = 91;
constexpr std::int32_t kLogo = 92;

TEST_F(PanelTest, AKnobSendsItsValueAsAutomationAndTheControlsFollow) {
  openWindow();
  set(kMfSpd, 0.25f);
  editor->idle();
  drag(kModSpeedKnob, -100);  // linear mode: 200 pixels for the whole range
  const float after = value(kMfSpd);
  EXPECT_FLOAT_EQ(after, 0.75f);
  ASSERT_FALSE(hostRecord().automated.empty());
  EXPECT_EQ(hostRecord().automated.back().index, kMfSpd);
  EXPECT_EQ(hostRecord().automated.back().value, after);
  EXPECT_EQ(hostRecord().beginEdits, 1);
  EXPECT_EQ(hostRecord().endEdits, 1);
  EXPECT_EQ(editor->findControl(0, kMfSpd)->getValue(), after);
  EXPECT_EQ(readOut(0, ReadOut::modSpeed), "7.50");
}

TEST_F(PanelTest, TheHalf2LevelKnobOnPage1MovesItsCopyOnPage2) {
  openWindow();
  set(51, 0.5f);
  editor->idle();
  drag(kLevel2Knob, 40);
  EXPECT_FLOAT_EQ(value(51), 0.3f);
  EXPECT_EQ(editor->findControl(1, 51)->getValue(), value(51));
  EXPECT_EQ(editor->findControl(0, 51)->getValue(), value(51));
  EXPECT_EQ(hostRecord().automated.back().index, 51);
}

TEST_F(PanelTest, ASwitchClickFlipsItsParameter) {
  openWindow();
  set(kMoPng, 0.0f);
  editor->idle();
  click(kPingPongSwitch);
  EXPECT_EQ(value(kMoPng), 1.0f);
  EXPECT_EQ(editor->getReadOut(0, ReadOut::pingPong)->getFontColor(), kRedCColor);
  click(kPingPongSwitch);
  EXPECT_EQ(value(kMoPng), 0.0f);
  EXPECT_EQ(hostRecord().automated.size(), 2u);
}

TEST_F(PanelTest, AStepMenuSetsItsStepAndTellsTheHost) {
  openWindow();
  for (std::int32_t page = 0; page < 2; ++page) {
    showPage(page);
    const std::int32_t p = 48 * page + kMoSt3;
    hostRecord() = {};
    const std::vector<float> before = storedValues();
    chooseItem(kFirstStepMenu + 2, 100);
    EXPECT_EQ(value(p), (100.0f + 0.05f) / 207.0f);
    auto* menu = dynamic_cast<COptionMenu*>(editor->findControl(page, 400 + 10 * page + 2));
    EXPECT_EQ(menu->getCurrentIndex(), 100);
    EXPECT_EQ(menu->getEntry(menu->getCurrentIndex()), "w092");
    EXPECT_EQ(changedSince(before), std::vector<VstInt32>{p});
    EXPECT_EQ(hostRecord().edits, editsOf({p}));
    // The same item again changes nothing and tells nothing.
    hostRecord() = {};
    chooseItem(kFirstStepMenu + 2, 100);
    EXPECT_TRUE(hostRecord().edits.empty());
  }
}

TEST_F(PanelTest, PresetMenuItem64SendsOneHalfAndReappliesTheSteps) {
  openWindow();
  const std::vector<float> before = storedValues();
  chooseItem(kPresetMenu, 64);
  EXPECT_EQ(value(kMoPat), 0.5f);
  auto* menu = dynamic_cast<COptionMenu*>(editor->findControl(0, layout::kTagPresetMenu1));
  EXPECT_EQ(menu->getCurrentIndex(), 64);
  // The steps of the pattern now playing (trunc(0.5 x 127) = 63) reach the step menus.
  for (std::int32_t s = 0; s < kStepCount; ++s) {
    const float step = value(kMoSt1 + s);
    auto* stepMenu = dynamic_cast<COptionMenu*>(editor->findControl(0, 400 + s));
    EXPECT_EQ(stepMenu->getCurrentIndex(), static_cast<int>(static_cast<double>(step) * 207.0));
  }
  // The pattern and the steps it brought, each told once; nothing of the other half.
  const std::vector<VstInt32> changed = changedSince(before);
  ASSERT_GE(changed.size(), 2u);
  EXPECT_EQ(changed.front(), kMoPat);
  EXPECT_LE(changed.back(), kMoSt8);
  EXPECT_EQ(hostRecord().edits, editsOf(changed));
}

TEST_F(PanelTest, TheMixMenuSetsTheMixMode) {
  openWindow();
  showPage(2);
  chooseItem(kMixMenu, 2);
  EXPECT_EQ(value(kMixModIndex), 2.0f);
  EXPECT_EQ(editor->getMixMenu()->getCurrentIndex(), 2);
  const std::vector<HostEdit> told = {{audioMasterBeginEdit, kMixModIndex, 0.0f},
                                      {audioMasterAutomate, kMixModIndex, 2.0f},
                                      {audioMasterEndEdit, kMixModIndex, 0.0f}};
  EXPECT_EQ(hostRecord().edits, told);
}

// Both copy directions: the question, then Yes copies all 48 values as they are, No nothing.
struct CopyCase {
  std::int32_t fromHalf;
  std::int32_t button;
  const char* question;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.question; }

class CopyTest : public PanelTest, public ::testing::WithParamInterface<CopyCase> {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    const std::int32_t from = 48 * GetParam().fromHalf;
    const std::int32_t to = 48 * (1 - GetParam().fromHalf);
    for (std::int32_t k = 0; k < 48; ++k) {
      set(from + k, static_cast<float>(k + 1) / 64.0f);
      set(to + k, 0.9f);
    }
    // An empty step before playing ones: a cascade would switch the later ones off.
    instrument->setCascadeEnabled(false);
    set(from + kMoSt2, 0.0f);
    instrument->setCascadeEnabled(true);
  }
  void openOnSourcePage() {
    openWindow();
    showPage(GetParam().fromHalf);
    hostRecord() = {};
    click(GetParam().button);
    CQuestionView* open = question();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->getCaption(), "Ombrexa I");
    EXPECT_EQ(open->getText(), GetParam().question);
  }
};

TEST_P(CopyTest, YesCopiesEveryValueAsItIsAndTellsTheHost) {
  const std::int32_t from = 48 * GetParam().fromHalf;
  const std::int32_t to = 48 * (1 - GetParam().fromHalf);
  std::vector<float> source;
  for (std::int32_t k = 0; k < 48; ++k) source.push_back(value(from + k));
  ASSERT_EQ(source[kMoSt2], 0.0f);
  ASSERT_GT(source[kMoSt3], 0.0f);
  const std::vector<float> before = storedValues();
  openOnSourcePage();
  EXPECT_TRUE(hostRecord().edits.empty());
  // Nothing happens before the answer.
  EXPECT_EQ(value(to + kMoSt3), 0.9f);
  answer(true);
  EXPECT_EQ(question(), nullptr);
  for (std::int32_t k = 0; k < 48; ++k) EXPECT_EQ(value(to + k), source[k]) << "k " << k;
  EXPECT_TRUE(instrument->getCascadeEnabled());
  // All 48 values of the target half changed; each is told once, in index order.
  const std::vector<VstInt32> changed = changedSince(before);
  ASSERT_EQ(changed.size(), 48u);
  EXPECT_EQ(changed.front(), to);
  EXPECT_EQ(hostRecord().edits, editsOf(changed));
  const std::int32_t target = 1 - GetParam().fromHalf;
  EXPECT_EQ(readOut(target, ReadOut::modSpeed), readOut(GetParam().fromHalf, ReadOut::modSpeed));
  EXPECT_EQ(editor->findControl(target, to + kMfSpd)->getValue(), source[kMfSpd]);
}

TEST_P(CopyTest, NoChangesNothing) {
  const std::int32_t to = 48 * (1 - GetParam().fromHalf);
  std::vector<float> before;
  for (std::int32_t i = 0; i < kParamCount; ++i) before.push_back(value(i));
  openOnSourcePage();
  answer(false);
  EXPECT_EQ(question(), nullptr);
  for (std::int32_t i = 0; i < kParamCount; ++i) EXPECT_EQ(value(i), before[i]) << "index " << i;
  EXPECT_EQ(value(to + kMoSt3), 0.9f);
  EXPECT_TRUE(hostRecord().edits.empty());
}

INSTANTIATE_TEST_SUITE_P(BothWays, CopyTest,
                         ::testing::Values(CopyCase{0, kCopy1To2, "copy OSC1 settings to OSC2?"},
                                           CopyCase{1, kCopy2To1, "copy OSC2 settings to OSC1?"}));

// A press without the idle that would take the marks: what the press sent is still marked.
TEST_F(PanelTest, StepArrowsAtTheirEndsSendNothing) {
  openWindow();
  for (std::int32_t page = 0; page < 2; ++page) {
    showPage(page);
    const std::int32_t p = 48 * page + kMoSt5;
    const layout::Rect& up = rectOf(kFirstStepArrow + 2 * 4);
    const layout::Rect& down = rectOf(kFirstStepArrow + 2 * 4 + 1);
    for (const auto& [start, arrow] : {std::pair{1.0f, &up}, std::pair{0.0f, &down}}) {
      set(p, start);
      editor->idle();
      press(*arrow);
      release(*arrow);
      EXPECT_TRUE(editor->takeChangedParameters().none()) << "page " << page << " at " << start;
      EXPECT_EQ(value(p), start);
      EXPECT_TRUE(hostRecord().edits.empty());
    }
    // From the top item as the step menu sets it, too: 1.0, never above the parameter range.
    chooseItem(kFirstStepMenu + 4, 207);
    EXPECT_EQ(value(p), 1.0f);
    hostRecord() = {};
    press(up);
    release(up);
    EXPECT_TRUE(editor->takeChangedParameters().none());
    EXPECT_TRUE(hostRecord().edits.empty());
  }
}

TEST_F(PanelTest, StepArrowsMoveOneItemAtEveryPress) {
  openWindow();
  chooseItem(kFirstStepMenu, 10);
  auto* menu = dynamic_cast<COptionMenu*>(editor->findControl(0, layout::kTagStepMenus1));
  // Forty presses up and twenty-five down: never an item skipped or a press lost.
  // Every press is one edit of the step for the host.
  for (int press = 1; press <= 40; ++press) {
    hostRecord() = {};
    click(kFirstStepArrow);
    ASSERT_EQ(menu->getCurrentIndex(), 10 + press);
    ASSERT_EQ(value(kMoSt1), (static_cast<float>(10 + press) + 0.05f) / 207.0f);
    ASSERT_EQ(hostRecord().edits, editsOf({kMoSt1}));
  }
  for (int press = 1; press <= 25; ++press) {
    hostRecord() = {};
    click(kFirstStepArrow + 1);
    ASSERT_EQ(menu->getCurrentIndex(), 50 - press);
    ASSERT_EQ(hostRecord().edits, editsOf({kMoSt1}));
  }
}

TEST_F(PanelTest, PresetArrowsStepThePatternAndStopAtBothEnds) {
  openWindow();
  set(kMoPat, 0.0f);
  editor->idle();
  for (int press = 1; press <= 30; ++press) {
    hostRecord() = {};
    const std::vector<float> before = storedValues();
    click(kPresetNext);
    ASSERT_EQ(value(kMoPat), (static_cast<float>(press) + 0.07f) / 127.0f);
    // The pattern and those of its steps that differ from the last pattern's.
    const std::vector<VstInt32> changed = changedSince(before);
    ASSERT_FALSE(changed.empty());
    ASSERT_EQ(changed.front(), kMoPat);
    ASSERT_LE(changed.back(), kMoSt8);
    ASSERT_EQ(hostRecord().edits, editsOf(changed));
  }
  // The steps of pattern 30 were applied again: the menus show them.
  for (std::int32_t s = 0; s < kStepCount; ++s) {
    auto* stepMenu = dynamic_cast<COptionMenu*>(editor->findControl(0, 400 + s));
    EXPECT_EQ(stepMenu->getCurrentIndex(),
              static_cast<int>(static_cast<double>(value(kMoSt1 + s)) * 207.0));
  }
  click(kPresetPrev);
  EXPECT_EQ(value(kMoPat), (29.0f + 0.07f) / 127.0f);
  // Up to the top pattern: 1.0, not 127.07 / 127 above the parameter range.
  set(kMoPat, 126.07f / 127.0f);
  editor->idle();
  click(kPresetNext);
  EXPECT_EQ(value(kMoPat), 1.0f);

  const layout::Rect& prev = rectOf(kPresetPrev);
  const layout::Rect& next = rectOf(kPresetNext);
  set(kMoPat, 0.0f);
  editor->idle();
  hostRecord() = {};
  press(prev);
  release(prev);
  EXPECT_TRUE(editor->takeChangedParameters().none());
  set(kMoPat, 1.0f);
  editor->idle();
  press(next);
  release(next);
  EXPECT_TRUE(editor->takeChangedParameters().none());
  EXPECT_TRUE(hostRecord().edits.empty());
}

class RandomStepsTest : public PanelTest {
 protected:
  void TearDown() override { unsetenv("OMBREXA_FIXED_CLOCK"); }
  std::vector<float> steps(std::int32_t half) {
    std::vector<float> out;
    for (std::int32_t s = 0; s < kStepCount; ++s) out.push_back(value(48 * half + kMoSt1 + s));
    return out;
  }
};

TEST_F(RandomStepsTest, PressesWithinOneSecondGiveTheSameSteps) {
  setenv("OMBREXA_FIXED_CLOCK", "1700000000", 1);
  openWindow();
  // What a generator of the C library kind seeded with that second draws.
  Random expected(1700000000u);
  std::vector<float> drawn;
  for (int s = 0; s < kStepCount; ++s) {
    drawn.push_back(static_cast<float>(((expected.next() % 207) + 1) / 207.0));
  }
  // Each press tells the host of the steps it changed, and only of those.
  std::vector<float> before = storedValues();
  click(kRandomStepsButton);
  EXPECT_EQ(steps(0), drawn);
  std::vector<VstInt32> changed = changedSince(before);
  EXPECT_EQ(changed.size(), 8u);
  EXPECT_EQ(hostRecord().edits, editsOf(changed));
  set(kMoSt1, 0.5f);
  hostRecord() = {};
  click(kRandomStepsButton);
  EXPECT_EQ(steps(0), drawn);
  EXPECT_EQ(hostRecord().edits, editsOf({kMoSt1}));
  showPage(1);
  hostRecord() = {};
  before = storedValues();
  click(kRandomStepsButton);
  EXPECT_EQ(steps(1), drawn);
  changed = changedSince(before);
  EXPECT_EQ(changed.size(), 8u);
  EXPECT_EQ(hostRecord().edits, editsOf(changed));
  for (std::int32_t s = 0; s < kStepCount; ++s) {
    auto* menu = dynamic_cast<COptionMenu*>(editor->findControl(1, 410 + s));
    EXPECT_EQ(menu->getCurrentIndex(), static_cast<int>(static_cast<double>(drawn[s]) * 207.0));
  }
  // The next second draws other steps.
  setenv("OMBREXA_FIXED_CLOCK", "1700000001", 1);
  hostRecord() = {};
  before = storedValues();
  click(kRandomStepsButton);
  EXPECT_NE(steps(1), drawn);
  EXPECT_EQ(hostRecord().edits, editsOf(changedSince(before)));
}

TEST_F(PanelTest, TheRandomizerButtonsRequestTheirHalfOrEverything) {
  openWindow();
  const layout::Rect& tube1 = rectOf(kTube1);
  // The request is made on the press; the release leaves it.
  press(tube1);
  EXPECT_EQ(instrument->getRandomizeRequest(), 1);
  release(tube1);
  EXPECT_EQ(instrument->getRandomizeRequest(), 1);
  click(kLogo);
  EXPECT_EQ(instrument->getRandomizeRequest(), 3);
  showPage(1);
  click(kTube2);
  EXPECT_EQ(instrument->getRandomizeRequest(), 2);
  click(kLogo);
  EXPECT_EQ(instrument->getRandomizeRequest(), 3);
}

// The randomizer runs in the render call; the host hears of it from the editor's idle after.
class RandomizerTest : public PanelTest {
 protected:
  void SetUp() override {
    // The instrument's generator is seeded at construction: the same draws at every run.
    setenv("OMBREXA_FIXED_CLOCK", "1700000000", 1);
    PanelTest::SetUp();
    instrument->setSampleRate(44100.0f);
    instrument->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
  }
  void TearDown() override { unsetenv("OMBREXA_FIXED_CLOCK"); }
  void render(int blocks, VstInt32 frames = 100) {
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(left.size());
    float* outputs[] = {left.data(), right.data()};
    for (int b = 0; b < blocks; ++b) instrument->processReplacing(nullptr, outputs, frames);
  }
};

struct RandomizeCase {
  std::int32_t page;
  std::int32_t button;
  const char* name;
  std::int32_t first;  // the indices the request gives new values
  std::int32_t last;
  std::int32_t keptFirst;  // and those inside that it keeps (the pattern and its steps)
  std::int32_t keptLast;
};

void PrintTo(const RandomizeCase& c, std::ostream* os) { *os << c.name; }

class RandomizeButtonTest : public RandomizerTest,
                            public ::testing::WithParamInterface<RandomizeCase> {};

TEST_P(RandomizeButtonTest, TheIdleAfterTheRenderTellsTheHostOfEveryValueChanged) {
  const RandomizeCase& c = GetParam();
  openWindow();
  showPage(c.page);
  const std::vector<float> before = storedValues();
  click(c.button);
  // Asked for, not carried out yet: nothing to tell.
  editor->idle();
  EXPECT_TRUE(hostRecord().edits.empty());
  render(1);
  // Carried out on the audio thread, which never calls the host for it.
  EXPECT_TRUE(hostRecord().edits.empty());
  std::vector<VstInt32> expected;
  for (std::int32_t i = c.first; i <= c.last; ++i) {
    if (i < c.keptFirst || i > c.keptLast) expected.push_back(i);
  }
  EXPECT_EQ(changedSince(before), expected);
  editor->idle();
  EXPECT_EQ(hostRecord().edits, editsOf(expected));
  // Told once: later idles and renders add nothing.
  hostRecord() = {};
  render(3);
  editor->idle();
  EXPECT_TRUE(hostRecord().edits.empty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, RandomizeButtonTest,
                         ::testing::Values(RandomizeCase{0, kTube1, "half1", 0, 47, kMoPat, kMoSt8},
                                           RandomizeCase{1, kTube2, "half2", 48, 95, 48 + kMoPat,
                                                         48 + kMoSt8},
                                           RandomizeCase{1, kLogo, "all", 0, 96, -1, -1}));

TEST_F(RandomizerTest, OnlyWhatTheRandomizerChangedIsToldNotTheDriftNorTheHostsOwnChanges) {
  // Every drifting parameter in the middle, so that every drift step moves one.
  const DriftList& drifting = instrument->getDriftList();
  for (std::size_t e = 0; e < drifting.size(); ++e) set(drifting.at(e).parameterIndex, 0.5f);
  openWindow();
  instrument->setDriftEnabled(true);
  // The drift alone, over 3000 blocks of 100 frames: three steps.
  std::vector<float> before = storedValues();
  for (int round = 0; round < 30; ++round) {
    render(100);
    editor->idle();
  }
  EXPECT_FALSE(changedSince(before).empty());
  // Host automation, a program and a chunk restore.
  set(kFfCut, 0.25f);
  instrument->setParameter(70, 0.125f);
  instrument->dispatcher(effSetProgram, 0, 5, nullptr, 0.0f);
  void* chunk = nullptr;
  const VstIntPtr size = instrument->dispatcher(effGetChunk, 0, 0, &chunk, 0.0f);
  std::vector<char> saved(static_cast<const char*>(chunk), static_cast<const char*>(chunk) + size);
  instrument->dispatcher(effSetProgram, 0, 9, nullptr, 0.0f);
  instrument->dispatcher(effSetChunk, 0, size, saved.data(), 0.0f);
  editor->idle();
  EXPECT_TRUE(hostRecord().edits.empty());

  // A randomization of half 1 with the drift going on before and after it: the drift steps
  // that land on half 2 meanwhile are not told. The block that carries the randomization out
  // makes a drift step first.
  render(999);
  editor->idle();
  before = storedValues();
  click(kTube1);
  render(1);
  const std::vector<VstInt32> randomized = changedSince(before);
  const std::vector<float> afterRandomizer = storedValues();
  ASSERT_GE(randomized.size(), 39u);
  EXPECT_LT(randomized.back(), 48);
  render(5000);  // five drift steps
  std::vector<VstInt32> driftedInHalf2;
  for (VstInt32 i : changedSince(afterRandomizer)) {
    if (i >= 48) driftedInHalf2.push_back(i);
  }
  EXPECT_FALSE(driftedInHalf2.empty());
  editor->idle();
  EXPECT_EQ(hostRecord().edits, editsOf(randomized));
}

TEST_F(PanelTest, TheDriftSwitchTogglesDriftAndTheNextOpenShowsIt) {
  openWindow();
  showPage(2);
  ASSERT_FALSE(instrument->getDriftEnabled());
  click(kDrift);
  EXPECT_TRUE(instrument->getDriftEnabled());
  EXPECT_EQ(editor->getDriftSwitch()->getValue(), 1.0f);
  click(kDrift);
  EXPECT_FALSE(instrument->getDriftEnabled());
  click(kDrift);
  EXPECT_TRUE(instrument->getDriftEnabled());
  reopenWindow();
  EXPECT_EQ(editor->getDriftSwitch()->getValue(), 1.0f);
  // Switched off elsewhere meanwhile: the switch follows at the next open, and a click then
  // toggles the flag itself, whatever the switch showed.
  editor->close();
  instrument->setDriftEnabled(false);
  openWindow();
  EXPECT_EQ(editor->getDriftSwitch()->getValue(), 0.0f);
  showPage(2);
  click(kDrift);
  EXPECT_TRUE(instrument->getDriftEnabled());
  EXPECT_TRUE(hostRecord().automated.empty());
}

}  // namespace
}  // namespace ombrexa::testing
