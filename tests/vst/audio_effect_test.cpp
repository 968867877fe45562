// The base classes' routing and default answers, through a plug-in that overrides nothing but
// what it must.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vst/audio_effectx.h"

namespace {

// Opcodes pile up here in call order across the tests, so a test clears the list just before the
// calls it wants to examine.
std::vector<VstInt32> hostOpcodes;
// Answers 0 to everything but the version question; that 0 is what getTimeInfo hands back as a
// null pointer below.
VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  hostOpcodes.push_back(opcode);
  return opcode == audioMasterVersion ? 2400 : 0;
}

// Counts the end of any Bare, including those on other tests' stacks, hence the reset just before
// effClose is tried.
int destroyed = 0;

// Three programs and five parameters: indices 0 to 4 are valid, and 5 is the first one outside.
class Bare : public AudioEffectX {
 public:
  explicit Bare(audioMasterCallback host) : AudioEffectX(host, 3, 5) {}
  ~Bare() override { ++destroyed; }
  void processReplacing(float**, float** outputs, VstInt32 frames) override {
    for (VstInt32 i = 0; i < frames; ++i) outputs[0][i] = outputs[1][i] = 1.0f;
  }
  // Keeps only the latest call, so a call the base class filters out shows as the old index and
  // value still standing.
  void setParameter(VstInt32 index, float value) override {
    lastIndex = index;
    lastValue = value;
  }
  VstInt32 lastIndex = -1;
  float lastValue = 0.0f;
};

class CountingEditor : public AEffEditor {
 public:
  explicit CountingEditor(AudioEffect* owner) : AEffEditor(owner) {}
  bool getRect(ERect** r) override {
    *r = &rect;
    return true;
  }
  bool open(void* parent) override {
    // The base call has to stay: this override notes nothing itself, yet isOpen() must turn true
    // after effEditOpen.
    AEffEditor::open(parent);
    return true;
  }
  void idle() override { ++idles; }
  bool onKeyDown(VstKeyCode& key) override {
    lastKey = key;
    return true;
  }
  bool setKnobMode(VstInt32 mode) override {
    knobMode = mode;
    return true;
  }
  // ERect lists top, left, bottom, right, so this is 976 wide and 685 high.
  ERect rect{0, 0, 685, 976};
  int idles = 0;
  VstKeyCode lastKey{};
  VstInt32 knobMode = -1;
};

VstIntPtr call(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
               void* ptr = nullptr, float opt = 0.0f) {
  return e->dispatcher(e, opcode, index, value, ptr, opt);
}

TEST(AudioEffectBase, DefaultAnswers) {
  // On the heap because effClose deletes the plug-in; after that, both plugin and e dangle and
  // only the destroyed counter may be read.
  auto* plugin = new Bare(recordingHost);
  AEffect* e = plugin->getAeffect();
  EXPECT_EQ(e->magic, kEffectMagic);
  EXPECT_EQ(e->object, plugin);
  EXPECT_EQ(e->numPrograms, 3);
  EXPECT_EQ(e->numParams, 5);
  EXPECT_EQ(e->version, 1);
  EXPECT_EQ(call(e, effGetVstVersion), 2400);
  EXPECT_EQ(call(e, effGetPlugCategory), kPlugCategUnknown);
  plugin->isSynth();
  EXPECT_EQ(call(e, effGetPlugCategory), kPlugCategSynth);
  EXPECT_EQ(call(e, effGetCurrentMidiProgram), -1);
  EXPECT_EQ(call(e, effGetNumMidiInputChannels), 0);
  EXPECT_EQ(call(e, effGetVendorVersion), 0);
  // Starts non-empty so that the empty string expected after effGetEffectName proves the buffer
  // was written even though the answer is 0.
  char text[80] = "x";
  EXPECT_EQ(call(e, effCanDo, 0, 0, text), 0);
  EXPECT_EQ(call(e, effGetEffectName, 0, 0, text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(call(e, effCanBeAutomated, 4), 1);
  EXPECT_EQ(call(e, effCanBeAutomated, 5), 0);
  call(e, effSetBlockSize, 0, 333);
  EXPECT_EQ(plugin->getBlockSize(), 333);
  call(e, effSetSampleRate, 0, 0, nullptr, 96000.0f);
  EXPECT_EQ(plugin->getSampleRate(), 96000.0f);
  call(e, effSetProgram, 0, 2);
  EXPECT_EQ(call(e, effGetProgram), 2);
  // The low 32 bits of 2^40 are all zero, so a plain cut would select program 0.
  call(e, effSetProgram, 0, VstIntPtr{1} << 40);  // wider than 32 bits: saturated, not cut
  EXPECT_EQ(call(e, effGetProgram), INT32_MAX);

  // Resume asks for MIDI only for a synth.
  hostOpcodes.clear();
  // The plug-in has been a synth since the category check above, so that is taken back first; the
  // resume must then leave the list empty.
  plugin->isSynth(false);
  call(e, effMainsChanged, 0, 1);
  EXPECT_TRUE(hostOpcodes.empty());
  plugin->isSynth(true);
  call(e, effMainsChanged, 0, 1);
  EXPECT_EQ(hostOpcodes, std::vector<VstInt32>{audioMasterWantMidi});

  destroyed = 0;
  EXPECT_EQ(call(e, effClose), 1);
  EXPECT_EQ(destroyed, 1);
}

TEST(AudioEffectBase, HostCallsReachTheCallback) {
  Bare plugin(recordingHost);
  // Cleared after construction, so that nothing the constructor may ask the host gets into the
  // expected list.
  hostOpcodes.clear();
  EXPECT_EQ(plugin.getMasterVersion(), 2400);
  plugin.setParameterAutomated(2, 0.75f);
  EXPECT_EQ(plugin.lastIndex, 2);
  EXPECT_EQ(plugin.lastValue, 0.75f);
  plugin.setParameterAutomated(5, 0.1f);  // out of range: neither set nor reported
  EXPECT_EQ(plugin.lastIndex, 2);
  // The message alone, for a value the plug-in applied itself: not applied again.
  plugin.sendAutomation(3, 0.5f);
  EXPECT_EQ(plugin.lastIndex, 2);
  // Neither index lies in 0 to 4, so neither adds an opcode: the two audioMasterAutomate entries
  // expected below come from setParameterAutomated(2) and sendAutomation(3).
  plugin.sendAutomation(5, 0.5f);
  plugin.sendAutomation(-1, 0.5f);
  plugin.beginEdit(2);
  plugin.endEdit(2);
  EXPECT_EQ(plugin.getTimeInfo(kVstTempoValid), nullptr);
  plugin.updateDisplay();
  const std::vector<VstInt32> expected = {
      audioMasterVersion, audioMasterAutomate, audioMasterAutomate,     audioMasterBeginEdit,
      audioMasterEndEdit, audioMasterGetTime,  audioMasterUpdateDisplay};
  EXPECT_EQ(hostOpcodes, expected);

  Bare orphan(nullptr);  // no host callback at all: every host call answers 0
  EXPECT_EQ(orphan.getMasterVersion(), 0);
  EXPECT_EQ(orphan.getTimeInfo(kVstTempoValid), nullptr);
  // Nothing is expected of the result; the check is that resuming without a callback returns at
  // all.
  orphan.resume();
}

TEST(AudioEffectBase, EditorOpcodesReachTheEditor) {
  Bare plugin(recordingHost);
  AEffect* e = plugin.getAeffect();
  auto* editor = new CountingEditor(&plugin);
  plugin.setEditor(editor);
  EXPECT_NE(e->flags & effFlagsHasEditor, 0);

  ERect* rect = nullptr;
  EXPECT_EQ(call(e, effEditGetRect, 0, 0, &rect), 1);
  ASSERT_EQ(rect, &editor->rect);
  int parent = 0;
  EXPECT_EQ(call(e, effEditOpen, 0, 0, &parent), 1);
  EXPECT_TRUE(editor->isOpen());
  call(e, effEditIdle);
  call(e, effEditIdle);
  EXPECT_EQ(editor->idles, 2);
  // The key arrives spread over the arguments: index carries the character, value the virtual key
  // and opt the modifier, so 4.0f becomes 4.
  EXPECT_EQ(call(e, effEditKeyDown, 'q', 7, nullptr, 4.0f), 1);
  EXPECT_EQ(editor->lastKey.character, 'q');
  EXPECT_EQ(editor->lastKey.virt, 7);
  EXPECT_EQ(editor->lastKey.modifier, 4);
  // CountingEditor does not override the key-up handler, so this 0 is the base editor's answer.
  EXPECT_EQ(call(e, effEditKeyUp, 'q', 7), 0);
  EXPECT_EQ(call(e, effSetEditKnobMode, 0, 2), 1);
  EXPECT_EQ(editor->knobMode, 2);
  call(e, effEditClose);
  EXPECT_FALSE(editor->isOpen());
  // The plug-in deletes its editor (ASan would report a leak otherwise).
}

TEST(AudioEffectBase, ParameterPointersCheckTheIndex) {
  Bare plugin(recordingHost);
  AEffect* e = plugin.getAeffect();
  e->setParameter(e, 4, 0.5f);
  EXPECT_EQ(plugin.lastIndex, 4);
  // Had either bad index got through, lastValue would be 0.25 instead of the 0.5 left by index 4.
  e->setParameter(e, 5, 0.25f);
  e->setParameter(e, -1, 0.25f);
  EXPECT_EQ(plugin.lastValue, 0.5f);
  EXPECT_EQ(e->getParameter(e, 99), 0.0f);
  // A header that is not ours (wrong magic) is refused by every pointer.
  AEffect stranger = *e;
  // The copy keeps the real function pointers and object, so the magic number alone turns the
  // answer from 2400 into 0.
  stranger.magic = 0;
  EXPECT_EQ(stranger.dispatcher(&stranger, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(e->dispatcher(nullptr, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
}

}  // namespace
