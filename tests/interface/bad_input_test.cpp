// Whatever a buggy host passes through the header, the plug-in answers the neutral value and
// keeps working.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "interface/plugin_host.h"

namespace ombrexa::testing {
namespace {

// Every opcode whose pointer argument is a text, a struct or a pointer to be written.
constexpr VstInt32 kPointerOpcodes[] = {
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effEditGetRect,
    effEditOpen,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effString2Parameter,
    effGetProgramNameIndexed,
    effGetInputProperties,
    effGetOutputProperties,
    effSetSpeakerArrangement,
    effGetEffectName,
    effGetVendorString,
    effGetProductString,
    effVendorSpecific,
    effCanDo,
    effGetParameterProperties,
    effGetMidiProgramName,
    effGetMidiProgramCategory,
    effGetMidiKeyName,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
};

// The pointer stays null while index and value vary, so an opcode whose other arguments look
// plausible must still check the pointer before using it. For the chunk opcodes, index 0 and 1
// choose between bank and program.
TEST(BadInput, NullPointersAnswerZero) {
  Plugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  for (VstInt32 opcode : kPointerOpcodes) {
    for (VstIntPtr value : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{816}}) {
      EXPECT_EQ(plugin.dispatch(opcode, 0, value, nullptr), 0) << "opcode " << opcode;
      EXPECT_EQ(plugin.dispatch(opcode, 1, value, nullptr), 0) << "opcode " << opcode;
    }
  }
  // Still the same instrument afterwards.
  EXPECT_EQ(plugin.text(effGetEffectName), "Ombrexa I v1.2");
}

TEST(BadInput, UnknownAndDeprecatedOpcodesAnswerZero) {
  Plugin plugin;
  const VstInt32 opcodes[] = {9,  16, 17, 18, 20,  21,  22,   28, 30, 31,      32,
                              36, 37, 38, 39, 40,  41,  43,   46, 53, 54,      55,
                              57, 80, 81, 99, 128, 255, 1000, -1, -2, INT_MIN, INT_MAX};
  for (VstInt32 opcode : opcodes) {
    char buffer[512] = {};
    EXPECT_EQ(plugin.dispatch(opcode, 3, 7, buffer, 1.0f), 0) << "opcode " << opcode;
    EXPECT_EQ(plugin.dispatch(opcode, -1, -1, nullptr, NAN), 0) << "opcode " << opcode;
  }
  // Unlike the opcodes above, this one hands its value back: 4096 in, 4096 out.
  EXPECT_EQ(plugin.dispatch(effSetTotalSampleToProcess, 0, 4096), 4096);
}

TEST(BadInput, OutOfRangeParameterIndicesAreIgnored) {
  Plugin plugin;
  for (VstInt32 index : {97, 98, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
      // Starts at a value that is not the expected one, so the 0 checked below must come from the
      // call.
      VstIntPtr answer = -7;
      EXPECT_EQ(plugin.text(opcode, index, 0, &answer), "");
      EXPECT_EQ(answer, 0);
    }
    EXPECT_EQ(plugin.dispatch(effCanBeAutomated, index), 0);
    // The text is a valid number, so the index alone has to cause the refusal.
    char text[64] = "0.5";
    EXPECT_EQ(plugin.dispatch(effString2Parameter, index, 0, text), 0);
    plugin->setParameter(plugin.get(), index, 0.25f);
    EXPECT_EQ(plugin->getParameter(plugin.get(), index), 0.0f);
  }
}

TEST(BadInput, OutOfRangeProgramsApplyNothing) {
  Plugin plugin;
  // The edited parameter is a marker: if a refused program were applied, its stored value would
  // take this one's place. 0.125 is exact in binary, so the comparison can be exact too.
  plugin->setParameter(plugin.get(), 3, 0.125f);
  const std::string name = plugin.text(effGetProgramName);
  // The last value has zeros in its low 32 bits: cut to a 32-bit integer before the range check,
  // it would turn into program 0. The check has to look at the full width.
  for (VstIntPtr program : {VstIntPtr{129}, VstIntPtr{-1}, VstIntPtr{INT_MAX}, VstIntPtr{INT_MIN},
                            VstIntPtr{1} << 40}) {
    plugin.dispatch(effSetProgram, 0, program);
    EXPECT_EQ(plugin->getParameter(plugin.get(), 3), 0.125f) << program;
    EXPECT_EQ(plugin.text(effGetProgramName), name) << program;
  }
  for (VstInt32 index : {129, -1, INT_MAX}) {
    VstIntPtr answer = -7;
    EXPECT_EQ(plugin.text(effGetProgramNameIndexed, index, 0, &answer), "");
    EXPECT_EQ(answer, 0);
  }
  VstPinProperties properties{};
  EXPECT_EQ(plugin.dispatch(effGetOutputProperties, INT_MIN, 0, &properties), 0);
}

TEST(BadInput, ChunkCallsWithNoDataOrNonPositiveSizes) {
  Plugin plugin;
  char data[16] = {};
  // The data holds 16 bytes while the last size claims 2 to the power of 40, so the size must be
  // refused before the data is read. Cut to 32 bits, that size would look like 0.
  for (VstIntPtr size : {VstIntPtr{0}, VstIntPtr{-1}, VstIntPtr{-816}, VstIntPtr{1} << 40}) {
    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, size, data), 0) << size;
    EXPECT_EQ(plugin.dispatch(effSetChunk, 1, size, data), 0) << size;
  }
}

TEST(BadInput, RenderCallsWithNoBuffersOrNoFrames) {
  Plugin plugin;
  // Rate first, then switched on: the order in which a host prepares the plug-in for rendering.
  plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  plugin.dispatch(effMainsChanged, 0, 1);
  float left[64];
  float right[64];
  float* outputs[2] = {left, right};
  for (VstInt32 frames : {0, -1, INT_MIN}) {
    plugin->processReplacing(plugin.get(), nullptr, outputs, frames);
    plugin->process(plugin.get(), nullptr, outputs, frames);
  }
  plugin->processReplacing(plugin.get(), nullptr, nullptr, 64);
  plugin->process(plugin.get(), nullptr, nullptr, 64);
  // One channel is present and the other null, so checking the outer array alone is not enough.
  float* oneMissing[2] = {left, nullptr};
  plugin->processReplacing(plugin.get(), nullptr, oneMissing, 64);
  for (float sample : left) EXPECT_TRUE(std::isfinite(sample));
  // Odd sample rates never reach the output as NaN.
  for (float rate : {0.0f, -1.0f, NAN, INFINITY}) {
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    plugin->processReplacing(plugin.get(), nullptr, outputs, 64);
    // The equality covers the right channel as well: a NaN there equals nothing, and an infinity
    // would differ from the finite left sample.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(left[i]) && left[i] == right[i]);
  }
}

TEST(BadInput, AccumulatingRenderAddsToWhatIsThere) {
  Plugin plugin;
  plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  plugin.dispatch(effMainsChanged, 0, 1);
  // More frames than the stretch the accumulating path renders at a time.
  constexpr int kFrames = 1000;
  static float left[kFrames];
  static float right[kFrames];
  static float replacedLeft[kFrames];
  static float replacedRight[kFrames];
  // A base other than zero tells adding apart from replacing; on cleared buffers both would give
  // the same result.
  for (int i = 0; i < kFrames; ++i) left[i] = right[i] = 0.5f;
  float* outputs[2] = {left, right};
  plugin->process(plugin.get(), nullptr, outputs, kFrames);
  // A second instance, prepared the same way, supplies the reference, because the first has
  // already moved on by 1000 frames. Both must render the same samples from the same start.
  Plugin twin;
  twin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  twin.dispatch(effMainsChanged, 0, 1);
  float* replaced[2] = {replacedLeft, replacedRight};
  twin->processReplacing(twin.get(), nullptr, replaced, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    // Exact equality asks that each rendered sample is added once, in a single float addition,
    // also where one stretch joins the next.
    ASSERT_EQ(left[i], 0.5f + replacedLeft[i]) << i;
    ASSERT_EQ(right[i], 0.5f + replacedRight[i]) << i;
  }
}

TEST(BadInput, EditorCallsBeforeAnyWindowAreHarmless) {
  Plugin plugin;
  // Idle, close and keys with no open window: nothing to do, nothing used.
  EXPECT_EQ(plugin.dispatch(effEditIdle), 0);
  EXPECT_EQ(plugin.dispatch(effEditClose), 0);
  // With no window the key is answered 0, which tells the host that the plug-in did not use it.
  EXPECT_EQ(plugin.dispatch(effEditKeyDown, 'a', 0, nullptr, 0.0f), 0);
  EXPECT_EQ(plugin.dispatch(effEditKeyUp, 'a', 0, nullptr, 0.0f), 0);
  EXPECT_EQ(plugin.dispatch(effEditOpen, 0, 0, nullptr), 0);
  EXPECT_EQ(plugin.text(effGetEffectName), "Ombrexa I v1.2");
}

}  // namespace
}  // namespace ombrexa::testing
