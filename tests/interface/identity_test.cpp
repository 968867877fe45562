// The plug-in as a host first sees it: the entry point, the effect header and the identity
// answers, all through the built file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "interface/plugin_host.h"

namespace ombrexa::testing {
namespace {

// Plugin's constructor wipes the host record before it calls the entry, so the front of calls is
// the very first thing this instance asked, not a leftover from the pass before.
TEST(Entry, BothNamesGiveAnInstrumentAfterAskingTheHostVersion) {
  for (const char* name : {"VSTPluginMain", "main"}) {
    SCOPED_TRACE(name);
    Plugin plugin(name);
    ASSERT_NE(plugin.get(), nullptr);
    ASSERT_FALSE(hostState().calls.empty());
    EXPECT_EQ(hostState().calls.front().opcode, audioMasterVersion);
  }
}

TEST(Entry, HostAnsweringVersionZeroGetsNull) {
  EntryPoint entry = PluginLibrary::get().entry("VSTPluginMain");
  ASSERT_NE(entry, nullptr);
  // The entry is called by hand here because Plugin would replace the record with a fresh one and
  // put the version back to kVstVersion before the entry could see the zero.
  hostState() = HostState{};
  hostState().version = 0;
  EXPECT_EQ(entry(hostCallback), nullptr);
  // Only the version question was asked: no instrument was built that could talk back.
  ASSERT_EQ(hostState().calls.size(), 1u);
  EXPECT_EQ(hostState().calls[0].opcode, audioMasterVersion);
  // With no callback there is nobody to ask for a version, so the entry has to give up before
  // calling through the pointer.
  EXPECT_EQ(entry(nullptr), nullptr);
}

TEST(Header, PropertiesAsHostsReadThem) {
  Plugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  EXPECT_EQ(plugin->magic, 0x56737450);
  EXPECT_EQ(plugin->uniqueID, 0x7176376B);
  EXPECT_EQ(plugin->numPrograms, 129);
  EXPECT_EQ(plugin->numParams, 97);
  EXPECT_EQ(plugin->numInputs, 0);
  EXPECT_EQ(plugin->numOutputs, 2);
  EXPECT_EQ(plugin->version, 1);
  EXPECT_EQ(plugin->initialDelay, 0);
  EXPECT_EQ(plugin->ioRatio, 1.0f);
  EXPECT_EQ(plugin->realQualities, 0);
  EXPECT_EQ(plugin->offQualities, 0);
  // Replacing, chunks and synth; no double precision. The editor flag comes with the editor.
  const VstInt32 required = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
  // The two flag checks work as a pair: this one demands that each required bit is set, the next
  // that no other bit is, apart from the editor's. A new capability flag therefore fails the
  // second check until it is added to the list.
  EXPECT_EQ(plugin->flags & required, required);
  EXPECT_EQ(plugin->flags & ~(required | effFlagsHasEditor), 0);
  EXPECT_NE(plugin->dispatcher, nullptr);
  EXPECT_NE(plugin->processReplacing, nullptr);
  EXPECT_NE(plugin->process, nullptr);
  EXPECT_NE(plugin->setParameter, nullptr);
  EXPECT_NE(plugin->getParameter, nullptr);
  EXPECT_EQ(plugin->processDoubleReplacing, nullptr);
  // Sized from the field itself, so the comparison covers the whole reserved area of the header.
  const char zeros[sizeof plugin->future] = {};
  EXPECT_EQ(std::memcmp(plugin->future, zeros, sizeof zeros), 0);
}

TEST(Identity, NamesVendorAndVersion) {
  Plugin plugin;
  VstIntPtr answer = 0;
  // text() fills its buffer with '#' first, so an answer without its terminator would come back
  // with a tail of '#' and fail the comparison.
  EXPECT_EQ(plugin.text(effGetEffectName, 0, 0, &answer), "Ombrexa I v1.2");
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(plugin.text(effGetProductString, 0, 0, &answer), "Ombrexa I v1.2");
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(plugin.text(effGetVendorString, 0, 0, &answer), "Vorsquell");
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 258);
  EXPECT_EQ(plugin.dispatch(effGetPlugCategory), kPlugCategSynth);
  EXPECT_EQ(plugin.dispatch(effGetVstVersion), 2400);
  EXPECT_EQ(plugin.dispatch(effGetNumMidiInputChannels), 1);
  EXPECT_EQ(plugin.dispatch(effGetNumMidiOutputChannels), 0);
  EXPECT_EQ(plugin.dispatch(effGetCurrentMidiProgram), -1);
  EXPECT_EQ(plugin.dispatch(effGetTailSize), 0);
}

// In this protocol 1 means yes, -1 no and 0 don't know, so the refusals must be exactly -1.
// Matching is by the whole string and its case: one trailing space or a capital R turns a yes into
// a no.
TEST(Identity, CanDoAnswersYesOrNoNeverDontKnow) {
  Plugin plugin;
  struct Case {
    const char* text;
    VstIntPtr answer;
  };
  const Case cases[] = {
      {"receiveVstEvents", 1},
      {"receiveVstMidiEvent", 1},
      {"midiProgramNames", 1},
      {"receiveVstTimeInfo", 1},
      {"sendVstMidiEvent", -1},
      {"sendVstEvents", -1},
      {"", -1},
      {"bypass", -1},
      {"receiveVstEvents ", -1},
      {"ReceiveVstEvents", -1},
      {"offline", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char text[64];
    // The question travels through a non-const void pointer, so the literal is copied into a
    // writable buffer. The longest one takes 20 bytes with its terminator; a new case must stay
    // below 64 characters.
    std::strcpy(text, c.text);
    EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, text), c.answer);
  }
}

TEST(Pins, TwoStereoOutputsAndNoThird) {
  Plugin plugin;
  for (VstInt32 pin = 0; pin < 2; ++pin) {
    VstPinProperties properties;
    // The fill makes untouched bytes visible: a field still holding 0x5A after the call was not
    // written, whereas zeroed memory would look like an empty label.
    std::memset(&properties, 0x5A, sizeof properties);
    ASSERT_EQ(plugin.dispatch(effGetOutputProperties, pin, 0, &properties), 1);
    EXPECT_STREQ(properties.label, pin == 0 ? "QV 1" : "QV 2");
    EXPECT_EQ(properties.flags, kVstPinIsActive | kVstPinIsStereo);
    // The short label is not written.
    EXPECT_EQ(static_cast<unsigned char>(properties.shortLabel[0]), 0x5A);
  }
  // 2 is the first index past the two outputs and -1 guards the lower bound. A refused pin must
  // answer 0 and leave the caller's label as it was.
  for (VstInt32 pin : {2, 3, 1000, -1}) {
    SCOPED_TRACE(pin);
    VstPinProperties properties;
    std::memset(&properties, 0x5A, sizeof properties);
    EXPECT_EQ(plugin.dispatch(effGetOutputProperties, pin, 0, &properties), 0);
    EXPECT_EQ(static_cast<unsigned char>(properties.label[0]), 0x5A);
  }
  VstPinProperties input{};
  EXPECT_EQ(plugin.dispatch(effGetInputProperties, 0, 0, &input), 0);
}

TEST(Lifecycle, ResumeAsksForMidiAndSuspendDoesNot) {
  Plugin plugin;
  // Opening the plug-in may already have called the host; clearing the record makes the counts
  // below start from zero.
  hostState().calls.clear();
  plugin.dispatch(effMainsChanged, 0, 0);
  EXPECT_EQ(hostState().count(audioMasterWantMidi), 0);
  plugin.dispatch(effMainsChanged, 0, 1);
  ASSERT_EQ(hostState().count(audioMasterWantMidi), 1);
  for (const HostCall& call : hostState().calls) {
    if (call.opcode == audioMasterWantMidi) {
      EXPECT_EQ(call.value, 1);
    }
  }
  // A second resume without a suspend between them must ask again, so the request depends on the
  // call itself and not on a change of state.
  plugin.dispatch(effMainsChanged, 0, 1);
  EXPECT_EQ(hostState().count(audioMasterWantMidi), 2);
}

TEST(Lifecycle, EveryParameterCanBeAutomatedAndNothingBeyond) {
  Plugin plugin;
  for (VstInt32 index = 0; index < 97; ++index) {
    EXPECT_EQ(plugin.dispatch(effCanBeAutomated, index), 1) << index;
  }
  // The valid indices are 0 to 96, so 97 and -1 are the nearest wrong ones on either side.
  EXPECT_EQ(plugin.dispatch(effCanBeAutomated, 97), 0);
  EXPECT_EQ(plugin.dispatch(effCanBeAutomated, -1), 0);
}

TEST(Render, BlocksAreFiniteAndBothChannelsAlike) {
  Plugin plugin;
  plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  plugin.dispatch(effSetBlockSize, 0, 256);
  plugin.dispatch(effMainsChanged, 0, 1);
  float left[256];
  float right[256];
  // The marker is finite and equal in both channels, so a skipped frame would pass the first two
  // checks below; only the comparison with 123 catches it.
  for (int i = 0; i < 256; ++i) left[i] = right[i] = 123.0f;
  float* outputs[2] = {left, right};
  plugin->processReplacing(plugin.get(), nullptr, outputs, 256);
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(std::isfinite(left[i])) << i;
    ASSERT_EQ(left[i], right[i]) << i;
    ASSERT_NE(left[i], 123.0f) << "frame " << i << " was not written";
  }
}

}  // namespace
}  // namespace ombrexa::testing
