// The sound as a listener measures it: silence without notes, pitch by zero crossings, and a
// golden render whose hash changes only when the sound is changed on purpose.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

using SoundTest = InstrumentTest;

// Rising zero crossings per second over a stretch of samples.
double pitchOf(const std::vector<float>& samples, size_t from, size_t count, double rate) {
  int crossings = 0;
  for (size_t i = from + 1; i < from + count; ++i) {
    crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
  }
  return crossings * rate / static_cast<double>(count);
}

// FNV-1a over the bytes of the samples: any change of any bit changes it.
std::uint64_t hashOf(const std::vector<float>& samples) {
  std::uint64_t hash = 14695981039346656037ull;
  for (float sample : samples) {
    unsigned char bytes[sizeof sample];
    std::memcpy(bytes, &sample, sizeof sample);
    for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
  }
  return hash;
}

TEST_F(SoundTest, NoNotesIsExactSilence) {
  for (float sample : render(44100)) ASSERT_EQ(sample, 0.0f);
}

TEST_F(SoundTest, InitNote69SoundsAt220Hz) {
  noteOn(69);
  std::vector<float> out = render(3 * 44100);
  EXPECT_NEAR(pitchOf(out, 44100, 2 * 44100, 44100.0), 220.0, 0.5);
  // The two halves add: a sine of level 0.5 each, a quarter of the sum, about 0.25 peak.
  float peak = 0.0f;
  for (size_t i = 44100; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
  EXPECT_GT(peak, 0.2f);
  EXPECT_LE(peak, 0.26f);
}

TEST_F(SoundTest, ReleasedNotesEndInSilenceAndFreeTheirVoices) {
  noteOn(60);
  noteOn(64);
  render(22050);
  noteOff(60);
  noteOff(64);
  std::vector<float> tail = render(3 * 44100);
  EXPECT_EQ(instrument->getAllocator().activeCount(), 0);
  for (size_t i = tail.size() - 1000; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0.0f) << i;
}

// The "init" sound playing a fixed phrase at 44100 Hz in blocks of 512. A change of this hash
// is a change of the sound: update it only on purpose, and say why in the commit.
TEST_F(SoundTest, GoldenInitPhrase) {
  struct Note {
    int frame;
    int note;
    int velocity;  // 0: note-off
  };
  const Note phrase[] = {{0, 60, 100},     {0, 64, 90},    {11025, 67, 80}, {22050, 60, 0},
                         {22050, 72, 110}, {33075, 64, 0}, {44100, 67, 0},  {44100, 48, 127},
                         {55125, 72, 0},   {66150, 48, 0}};
  std::vector<float> out;
  constexpr int kBlock = 512;
  constexpr int kFrames = 4 * 44100;
  size_t next = 0;
  for (int start = 0; start < kFrames; start += kBlock) {
    while (next < std::size(phrase) && phrase[next].frame < start + kBlock) {
      const Note& n = phrase[next++];
      midi(n.velocity != 0 ? 0x90 : 0x80, n.note, n.velocity, n.frame - start);
    }
    std::vector<float> block = render(kBlock, kBlock);
    out.insert(out.end(), block.begin(), block.end());
  }
  EXPECT_EQ(hashOf(out), 0xae714af7051414eeull) << std::hex << hashOf(out);
}

}  // namespace
}  // namespace ombrexa::testing
