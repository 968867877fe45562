// The portable build's WAV writer (wav_writer.cpp built with OMBREXA_RENDER_PLAIN_WAV), which
// stands in for libsndfile there: libsndfile reads back exactly what it wrote, and it refuses
// what it cannot write with a reason, leaving nothing half done.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tools/render/wav_writer.h"

namespace fs = std::filesystem;
using ombrexa::render::WavWriter;

namespace {

// Drives WavWriter through open, write and close and checks the outcome with libsndfile as an
// independent reader. Each test works in a temporary folder named after itself and wiped before
// and after, so the files of a broken run cannot mix in. writeBlocks feeds the writer one buffer
// per channel and returns what it sent, which the round-trip test compares with the interleaved
// samples read back. The other tests cover non-finite samples, a path that cannot be opened and a
// device with no space.
class PlainWavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("ombrexa-plain-wav-" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
};

// Writes `blocks` blocks of `frames` frames per channel, each sample a value of its own.
std::vector<std::vector<float>> writeBlocks(WavWriter& writer, int channels, int frames,
                                            int blocks) {
  std::vector<std::vector<float>> all(channels);
  std::vector<std::vector<float>> block(channels, std::vector<float>(frames));
  for (int b = 0; b < blocks; ++b) {
    std::vector<const float*> pointers;
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < frames; ++i) {
        // The phase runs on b * frames + i, so the signal goes on from block to block and a lost
        // or repeated block shows. The channel shifts the phase and scales the level, so swapped
        // channels show too. Channel 5 starts at sin(5) * 1.5, about -1.44, which clipping to full
        // scale would change.
        block[c][i] = std::sin(0.01f * static_cast<float>(b * frames + i) + static_cast<float>(c)) *
                      static_cast<float>(c + 1) * 0.25f;
      }
      all[c].insert(all[c].end(), block[c].begin(), block[c].end());
      pointers.push_back(block[c].data());
    }
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(writer.write(pointers.data(), frames, error)) << error;
  }
  return all;
}

TEST_F(PlainWavTest, LibsndfileReadsBackEveryFrameBitForBit) {
  struct Case {
    int channels;
    int rate;
    int frames;
    int blocks;
  };
  for (const Case& c : {Case{2, 48000, 512, 7}, Case{1, 44100, 1, 3}, Case{6, 96000, 100, 2},
                        Case{2, 8000, 16384, 1}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
    const std::string path = (folder / "out.wav").string();
    std::vector<std::vector<float>> written;
    {
      WavWriter writer;
      std::string error;
      ASSERT_TRUE(writer.open(path, c.channels, c.rate, error)) << error;
      written = writeBlocks(writer, c.channels, c.frames, c.blocks);
      ASSERT_TRUE(writer.close(error)) << error;
    }
    SF_INFO info{};
    SNDFILE* wav = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, sf_strerror(nullptr) gives the reason of the last failed open.
    ASSERT_NE(wav, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(info.frames, static_cast<sf_count_t>(c.frames) * c.blocks);
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(wav, samples.data(), info.frames), info.frames);
    sf_close(wav);
    for (int ch = 0; ch < c.channels; ++ch) {
      for (sf_count_t i = 0; i < info.frames; ++i) {
        // The file interleaves the channels: in stereo, frame 3 of channel 1 is samples[3 * 2 +
        // 1], that is samples[7]. Equality is exact because float samples need no conversion.
        ASSERT_EQ(samples[i * c.channels + ch], written[ch][i])
            << "frame " << i << " channel " << ch;
      }
    }
  }
}

TEST_F(PlainWavTest, NotANumberIsStoredAsItCame) {
  // The render tool counts and reports such samples; the file keeps them for inspection.
  const std::string path = (folder / "nan.wav").string();
  const float values[3] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -0.5f};
  const float* channels[1] = {values};
  {
    // close is not called here, so the destructor has to leave a file that libsndfile can open and
    // read to its third frame.
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, 1, 48000, error)) << error;
    ASSERT_TRUE(writer.write(channels, 3, error)) << error;
  }  // closed by the destructor
  SF_INFO info{};
  SNDFILE* wav = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  float read[3] = {};
  EXPECT_EQ(sf_readf_float(wav, read, 3), 3);
  sf_close(wav);
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(read[0]));
  EXPECT_EQ(read[1], std::numeric_limits<float>::infinity());
  EXPECT_EQ(read[2], -0.5f);
}

TEST_F(PlainWavTest, RefusesAFileItCannotCreateWithItsName) {
  // The folder "missing" is not created, so the open has to fail.
  const std::string path = (folder / "missing" / "out.wav").string();
  WavWriter writer;
  std::string error;
  EXPECT_FALSE(writer.open(path, 2, 48000, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_TRUE(writer.close(error)) << "nothing was opened, so nothing is left to finish";
}

TEST_F(PlainWavTest, AFullDiskIsReportedAtWriteOrClose) {
  // Linux's /dev/full can be opened, but writes to it fail as on a full disk.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  WavWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open("/dev/full", 2, 48000, error)) << error;
  std::vector<float> left(4096, 0.1f), right(4096, 0.2f);
  const float* channels[2] = {left.data(), right.data()};
  // Buffered output may reach the device only on close, so either call may be the one that fails.
  bool ok = writer.write(channels, 4096, error);
  if (ok) ok = writer.close(error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
}

}  // namespace
