// Programs and the state chunk: the layout hosts save, exact restores, and what a restore must
// not do (cascade steps, take a damaged value, lose the recorded steps).
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/factory_bank.h"
#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

class ProgramTest : public InstrumentTest {
 protected:
  std::vector<unsigned char> chunk() {
    void* data = nullptr;
    const VstInt32 size = instrument->getChunk(&data, false);
    EXPECT_EQ(size, 816);
    const auto* bytes = static_cast<const unsigned char*>(data);
    return {bytes, bytes + size};
  }
  double slotIn(const std::vector<unsigned char>& bytes, int slot) {
    double v = 0.0;
    std::memcpy(&v, bytes.data() + 8 + 8 * slot, sizeof v);
    return v;
  }
  void putSlot(std::vector<unsigned char>& bytes, int slot, double v) {
    std::memcpy(bytes.data() + 8 + 8 * slot, &v, sizeof v);
  }
  std::string programName() {
    char text[64];
    instrument->getProgramName(text);
    return text;
  }
  std::vector<float> parameters() {
    std::vector<float> values;
    for (VstInt32 i = 0; i < kParamCount; ++i) values.push_back(instrument->getParameter(i));
    return values;
  }
};

TEST_F(ProgramTest, ChunkIsTheEditBufferInStoredOrder) {
  instrument->setParameter(1, 0.25f);
  instrument->setParameter(49, 0.75f);
  instrument->setParameter(58, 0.5f);
  instrument->setParameter(96, 2.0f);
  std::vector<unsigned char> bytes = chunk();
  EXPECT_EQ(slotIn(bytes, 2), 0.25);  // offset 24
  EXPECT_EQ(slotIn(bytes, 3), 0.75);  // offset 32
  EXPECT_EQ(slotIn(bytes, 28), 0.5);  // offset 232
  EXPECT_EQ(slotIn(bytes, 96), 2.0);  // offset 776
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 784)), "init");
  for (int i : {4, 5, 6, 7, 808, 809, 815}) EXPECT_EQ(bytes[static_cast<size_t>(i)], 0) << i;
  EXPECT_EQ(instrument->getChunk(nullptr, true), 0);
}

TEST_F(ProgramTest, SaveAndRestoreAreExact) {
  instrument->setProgram(3);
  const std::string factoryName = programName();
  instrument->setParameter(0, 0.75f);
  instrument->setParameter(20, 0.3f);
  instrument->setParameter(63, 0.123456f);
  instrument->setParameter(96, 1.0f);
  char renamed[] = "my own sound";
  instrument->setProgramName(renamed);
  const std::vector<unsigned char> saved = chunk();
  const std::vector<float> before = parameters();

  SetUp();  // a new instrument, as when the host reopens the project
  std::vector<unsigned char> copy = saved;
  EXPECT_EQ(instrument->setChunk(copy.data(), 816, false), 1);
  EXPECT_EQ(parameters(), before);
  EXPECT_EQ(chunk().size(), 816u);
  for (int s = 0; s < kParamCount; ++s) EXPECT_EQ(slotIn(chunk(), s), slotIn(saved, s)) << s;
  EXPECT_EQ(instrument->getProgram(), 3);
  EXPECT_EQ(programName(), factoryName);  // the saved name bytes are not applied
}

TEST_F(ProgramTest, WrongSizesAndNoDataChangeNothing) {
  instrument->setParameter(3, 0.125f);
  std::vector<unsigned char> bytes = chunk();
  putSlot(bytes, 6, 0.9);
  for (VstInt32 size : {815, 817, 0, -816}) {
    EXPECT_EQ(instrument->setChunk(bytes.data(), size, false), 0) << size;
  }
  EXPECT_EQ(instrument->setChunk(nullptr, 816, true), 0);
  EXPECT_EQ(instrument->getParameter(3), 0.125f);
}

TEST_F(ProgramTest, RestoreKeepsRecordedStepsAndRunsNoCascade) {
  std::vector<unsigned char> bytes = chunk();
  putSlot(bytes, 18, 1.0);  // "Mo1 Pat": pattern 127, whose own steps differ
  putSlot(bytes, 21, 0.0);  // "Mo1 St2" off
  putSlot(bytes, 22, 0.5);  // "Mo1 St3" on after it: a cascade would change one of them
  for (int s = 23; s <= 27; ++s) putSlot(bytes, s, 0.25);
  ASSERT_EQ(instrument->setChunk(bytes.data(), 816, false), 1);
  EXPECT_EQ(instrument->getParameter(9), 1.0f);
  EXPECT_EQ(instrument->getParameter(11), 0.0f);
  EXPECT_EQ(instrument->getParameter(12), 0.5f);
  for (VstInt32 i = 13; i <= 17; ++i) EXPECT_EQ(instrument->getParameter(i), 0.25f) << i;
  EXPECT_TRUE(instrument->getCascadeEnabled());
}

TEST_F(ProgramTest, DamagedValuesRestoreAsInit) {
  std::vector<unsigned char> bytes = chunk();
  putSlot(bytes, 2, NAN);        // "VC1 Oct"
  putSlot(bytes, 72, INFINITY);  // "FF1 Cut"
  putSlot(bytes, 96, -INFINITY);
  putSlot(bytes, 4, 1e300);  // "VC1 Fin": finite, but an infinity once narrowed to float
  putSlot(bytes, 6, 0.3);    // a finite neighbour is applied as stored
  ASSERT_EQ(instrument->setChunk(bytes.data(), 816, false), 1);
  EXPECT_EQ(instrument->getParameter(1), initialValue(1));
  EXPECT_EQ(instrument->getParameter(36), initialValue(36));
  EXPECT_EQ(instrument->getParameter(96), initialValue(96));
  EXPECT_EQ(instrument->getParameter(2), initialValue(2));
  EXPECT_EQ(instrument->getParameter(3), 0.3f);
}

TEST_F(ProgramTest, CommittedSavedSoundRestoresExactly) {
  // A chunk as this instrument saved it into a project. Its layout is a promise to every
  // saved song: this test must keep passing unchanged.
  std::ifstream file(OMBREXA_SOURCE_DIR "/tests/fixtures/saved-sound.chunk", std::ios::binary);
  std::vector<unsigned char> saved((std::istreambuf_iterator<char>(file)), {});
  ASSERT_EQ(saved.size(), 816u);
  ASSERT_EQ(instrument->setChunk(saved.data(), 816, false), 1);
  for (VstInt32 i = 0; i < kParamCount; ++i) {
    const double stored = slotIn(saved, storedSlot(i));
    // Cutoffs read back clamped to 0.0005; every other value exactly as saved.
    const double expected =
        itemOf(i) == kFfCut && i != kMixModIndex ? std::max(stored, 0.0005) : stored;
    EXPECT_EQ(instrument->getParameter(i), static_cast<float>(expected)) << i;
  }
  EXPECT_EQ(instrument->getProgram(), 0);
  EXPECT_EQ(programName(), "init");
  for (int s = 0; s < kParamCount; ++s) EXPECT_EQ(slotIn(chunk(), s), slotIn(saved, s)) << s;
}

TEST_F(ProgramTest, SelectingAProgramDiscardsEdits) {
  instrument->setProgram(5);
  const std::vector<float> factory = parameters();
  instrument->setParameter(3, 0.01f);
  instrument->setProgram(5);
  EXPECT_EQ(parameters(), factory);
  for (VstInt32 i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(
        slotIn(chunk(), storedSlot(i)),
        static_cast<double>(static_cast<float>(kFactoryBank[5].values[static_cast<size_t>(i)])))
        << i;
  }
  const int displaysBefore = fakeHost().updateDisplays;
  instrument->setProgram(200);  // out of the bank: nothing applied, the number recorded
  EXPECT_EQ(parameters(), factory);
  EXPECT_EQ(instrument->getProgram(), 200);
  EXPECT_EQ(fakeHost().updateDisplays, displaysBefore + 1);
}

TEST_F(ProgramTest, NamesAndTheirLimits) {
  char longName[] = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  instrument->setProgramName(longName);
  EXPECT_EQ(programName(), "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(chunk()[808], 0);
  char text[64];
  EXPECT_TRUE(instrument->getProgramNameIndexed(0, 0, text));
  EXPECT_STREQ(text, "init");
  EXPECT_TRUE(instrument->getProgramNameIndexed(0, 128, text));
  EXPECT_EQ(std::string(text).substr(0, 4), "SYN ");
  std::strcpy(text, "untouched");
  EXPECT_FALSE(instrument->getProgramNameIndexed(0, 129, text));
  EXPECT_FALSE(instrument->getProgramNameIndexed(0, -1, text));
  EXPECT_STREQ(text, "untouched");
  instrument->setProgramName(nullptr);  // a null name from the host changes nothing
  EXPECT_EQ(programName(), "abcdefghijklmnopqrstuvwx");
}

}  // namespace
}  // namespace ombrexa::testing
