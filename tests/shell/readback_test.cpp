// What a host and the editor read back from the instrument, for every parameter swept over
// edge values, values out of range, NaN and the infinities, in both settings of the switches
// that change other parameters' texts: the value (to the bit), its display text and label, and
// a digest of everything readable after each change (every value, text and label, and both
// halves' read-outs). The expected lines in tests/fixtures/readback.txt were recorded once by
// the instrument as it was before the values were read from the parameter store, with the
// clock fixed so that the pattern table's random rows are always the same; setting
// OMBREXA_RECORD_READBACK to a file name writes the lines there instead of comparing.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

// FNV-1a over bytes.
class Digest {
 public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
  }
  void add(const std::string& text) { add(text.c_str(), text.size() + 1); }
  template <typename T>
  void addValue(T x) {
    add(&x, sizeof x);
  }
  std::uint64_t value = 14695981039346656037ull;
};

class ReadbackTest : public InstrumentTest {
 protected:
  // The random rows of the pattern table come from the clock's seed; a fixed one keeps them.
  void SetUp() override {
    setenv("OMBREXA_FIXED_CLOCK", "1700000000", 1);
    InstrumentTest::SetUp();
  }
  std::string display(VstInt32 index) {
    char text[32] = {};
    instrument->getParameterDisplay(index, text);
    return text;
  }
  // "-" where the instrument writes no label.
  std::string label(VstInt32 index) {
    char text[32];
    std::fill(std::begin(text), std::end(text), '#');
    text[31] = '\0';
    instrument->getParameterLabel(index, text);
    return text[0] == '#' ? std::string("-") : std::string(text);
  }
  std::uint64_t digestOfEverything() {
    Digest digest;
    for (VstInt32 i = 0; i < kParamCount; ++i) {
      digest.addValue(std::bit_cast<std::uint32_t>(instrument->getParameter(i)));
      digest.add(display(i));
      digest.add(label(i));
    }
    for (std::int32_t half = 0; half < 2; ++half) {
      const HalfReadings shown = instrument->getEditorConnection().readHalf(half);
      for (double x :
           {shown.fixedHertz, shown.patternRate, shown.modRate, shown.subRate, shown.filterRate}) {
        digest.addValue(std::bit_cast<std::uint64_t>(x));
      }
      digest.addValue(shown.semitones);
      digest.addValue(shown.cents);
      digest.add(shown.patternDivision);
      digest.add(shown.modDivision);
      digest.add(shown.filterDivision);
    }
    return digest.value;
  }
};

TEST_F(ReadbackTest, EveryParameterReadsBackAsItAlwaysHas) {
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.0f,   1.0f,  0.5f,  0.25f,         0.7f,   0.126f, 0.0004f, 1e-4f,
                          1e-40f, -0.0f, -0.3f, -1.0f,         1.5f,   2.0f,   130.0f,  -1e30f,
                          1e30f,  inf,   -inf,  std::nanf(""), 0.999f, 0.0095f};
  std::vector<std::string> lines;
  for (float switches : {0.0f, 1.0f}) {
    // The switches that turn other parameters' texts to hertz or to tempo divisions.
    for (std::int32_t half = 0; half < 2; ++half) {
      for (std::int32_t k : {kVcFre, kMoSnc, kMfSnc, kFmSnc}) {
        instrument->setParameter(paramIndex(half, k), switches);
      }
    }
    for (VstInt32 i = 0; i < kParamCount; ++i) {
      for (float v : values) {
        instrument->setParameter(i, v);
        char line[160];
        std::snprintf(line, sizeof line, "%d %08x | %08x | %s | %s | %016llx", i,
                      std::bit_cast<std::uint32_t>(v),
                      std::bit_cast<std::uint32_t>(instrument->getParameter(i)), display(i).c_str(),
                      label(i).c_str(), static_cast<unsigned long long>(digestOfEverything()));
        lines.push_back(line);
      }
      // The next parameter starts from this one's "init" value again.
      instrument->setParameter(i, initialValue(i));
    }
  }

  if (const char* recordTo = std::getenv("OMBREXA_RECORD_READBACK")) {
    std::ofstream out(recordTo);
    for (const std::string& line : lines) out << line << '\n';
    GTEST_SKIP() << "recorded " << lines.size() << " lines in " << recordTo;
  }
  std::ifstream file(OMBREXA_SOURCE_DIR "/tests/fixtures/readback.txt");
  ASSERT_TRUE(file.good());
  std::vector<std::string> expected;
  for (std::string line; std::getline(file, line);) expected.push_back(line);
  ASSERT_EQ(lines.size(), expected.size());
  int mismatches = 0;
  for (std::size_t n = 0; n < lines.size() && mismatches < 20; ++n) {
    if (lines[n] != expected[n]) ++mismatches;
    EXPECT_EQ(lines[n], expected[n]) << "line " << n + 1;
  }
}

}  // namespace
}  // namespace ombrexa::testing
