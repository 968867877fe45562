// Programs and the state chunk through the plug-in's entry point, as a host saves and reopens a
// project: the factory programs and their names, exact save and restore in a new instance, and
// the committed chunk a Linux build saved, restored value for value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interface/plugin_host.h"

namespace ombrexa::testing {
namespace {

constexpr VstInt32 kParameterCount = 97;
constexpr std::size_t kChunkSize = 816;

std::vector<unsigned char> saveChunk(const Plugin& plugin, VstInt32 isPreset) {
  void* data = nullptr;
  const VstIntPtr size = plugin.dispatch(effGetChunk, isPreset, 0, &data);
  if (data == nullptr || size <= 0) return {};
  const auto* bytes = static_cast<const unsigned char*>(data);
  return {bytes, bytes + size};
}

std::vector<float> parameters(const Plugin& plugin) {
  std::vector<float> values;
  for (VstInt32 i = 0; i < kParameterCount; ++i) {
    values.push_back(plugin->getParameter(plugin.get(), i));
  }
  return values;
}

TEST(Programs, FactoryNamesByIndexAndBySelection) {
  Plugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  for (VstInt32 program = 0; program < plugin->numPrograms; ++program) {
    VstIntPtr answer = 0;
    const std::string indexed = plugin.text(effGetProgramNameIndexed, program, -1, &answer);
    ASSERT_EQ(answer, 1) << program;
    ASSERT_FALSE(indexed.empty()) << program;
    ASSERT_LE(indexed.size(), 24u) << program;
    plugin.dispatch(effSetProgram, 0, program);
    ASSERT_EQ(plugin.dispatch(effGetProgram), program);
    EXPECT_EQ(plugin.text(effGetProgramName), indexed) << program;
  }
  // Choosing a program gives its stored sound, whatever was edited before.
  plugin.dispatch(effSetProgram, 0, 7);
  const std::vector<float> factory = parameters(plugin);
  plugin->setParameter(plugin.get(), 3, 0.01f);
  plugin.dispatch(effSetProgram, 0, 7);
  EXPECT_EQ(parameters(plugin), factory);
}

TEST(Chunks, SavedSoundRestoresExactlyInANewInstance) {
  std::vector<unsigned char> saved;
  std::vector<float> before;
  {
    Plugin plugin;
    ASSERT_NE(plugin.get(), nullptr);
    plugin.dispatch(effSetProgram, 0, 3);
    plugin->setParameter(plugin.get(), 0, 0.75f);
    plugin->setParameter(plugin.get(), 20, 0.3f);
    plugin->setParameter(plugin.get(), 63, 0.123456f);
    plugin->setParameter(plugin.get(), 96, 1.0f);
    saved = saveChunk(plugin, 0);
    ASSERT_EQ(saved.size(), kChunkSize);
    // The program and the bank chunk are the same edit buffer.
    EXPECT_EQ(saveChunk(plugin, 1), saved);
    before = parameters(plugin);
  }
  Plugin reopened;
  ASSERT_NE(reopened.get(), nullptr);
  std::vector<unsigned char> copy = saved;
  ASSERT_EQ(reopened.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data()), 1);
  EXPECT_EQ(parameters(reopened), before);
  EXPECT_EQ(reopened.dispatch(effGetProgram), 3);
  EXPECT_EQ(saveChunk(reopened, 0), saved);
}

TEST(Chunks, CommittedLinuxSavedSoundRestoresExactly) {
  std::ifstream file(OMBREXA_SOURCE_DIR "/tests/fixtures/saved-sound.chunk", std::ios::binary);
  std::vector<unsigned char> saved((std::istreambuf_iterator<char>(file)), {});
  ASSERT_EQ(saved.size(), kChunkSize);
  Plugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  std::vector<unsigned char> copy = saved;
  ASSERT_EQ(plugin.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(copy.size()), copy.data()), 1);
  EXPECT_EQ(plugin.dispatch(effGetProgram), 0);
  EXPECT_EQ(plugin.text(effGetProgramName), "init");
  // Saved again, the program number and the 97 values are the same bytes; the name field holds
  // the current program's name ("init"), since a restore does not apply the saved name.
  const std::vector<unsigned char> again = saveChunk(plugin, 0);
  ASSERT_EQ(again.size(), kChunkSize);
  constexpr std::size_t kNameOffset = 784;
  EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + kNameOffset, again.begin()));
  EXPECT_STREQ(reinterpret_cast<const char*>(again.data() + kNameOffset), "init");
  // A damaged copy is refused and leaves the restored sound alone.
  const std::vector<float> restored = parameters(plugin);
  EXPECT_EQ(plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(kChunkSize - 1), copy.data()),
            0);
  EXPECT_EQ(parameters(plugin), restored);
}

}  // namespace
}  // namespace ombrexa::testing
