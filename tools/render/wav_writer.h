// The rendered audio as a WAV file: 32-bit float, one channel per plug-in output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombrexa::render {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();  // finishes the file if close() was not called
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or replaces) the file. On failure answers false with a one-line reason.
  bool open(const std::string& path, int channels, int sampleRate, std::string& error);
  // Appends `frames` frames from one buffer per channel.
  bool write(const float* const* channels, int frames, std::string& error);
  // Writes the header's final sizes and closes the file.
  bool close(std::string& error);

 private:
  void* file = nullptr;         // SNDFILE* (the portable build's: FILE*), kept out of this header
  std::uint64_t dataBytes = 0;  // written so far, for the portable build's header
  std::string path;
  int channelCount = 0;
  std::vector<float> interleaved;
};

// Peak and RMS of each channel over everything measured.
class LevelMeter {
 public:
  explicit LevelMeter(int channels) : peaks(channels, 0.0), sumsOfSquares(channels, 0.0) {}

  void measure(const float* const* channels, int frames);

  int channels() const { return static_cast<int>(peaks.size()); }
  // In dBFS; -infinity for silence.
  double peakDb(int channel) const;
  double rmsDb(int channel) const;
  std::int64_t nonFiniteSamples() const { return nonFinite; }

 private:
  std::vector<double> peaks;
  std::vector<double> sumsOfSquares;
  std::int64_t frameCount = 0;
  std::int64_t nonFinite = 0;
};

}  // namespace ombrexa::render
