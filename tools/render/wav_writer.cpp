#include "tools/render/wav_writer.h"

#include <sndfile.h>

#include <cmath>
#include <limits>

namespace ombrexa::render {

namespace {

SNDFILE* handle(void* file) { return static_cast<SNDFILE*>(file); }

double toDb(double linear) {
  if (!(linear > 0.0)) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(linear);
}

}  // namespace

WavWriter::~WavWriter() {
  if (file != nullptr) sf_close(handle(file));
}

bool WavWriter::open(const std::string& filePath, int channels, int sampleRate,
                     std::string& error) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* opened = sf_open(filePath.c_str(), SFM_WRITE, &info);
  if (opened == nullptr) {
    error = "cannot write " + filePath + ": " + sf_strerror(nullptr);
    return false;
  }
  file = opened;
  path = filePath;
  channelCount = channels;
  return true;
}

bool WavWriter::write(const float* const* channels, int frames, std::string& error) {
  interleaved.resize(static_cast<std::size_t>(frames) * channelCount);
  for (int c = 0; c < channelCount; ++c) {
    for (int i = 0; i < frames; ++i) {
      interleaved[static_cast<std::size_t>(i) * channelCount + c] = channels[c][i];
    }
  }
  sf_count_t written = sf_writef_float(handle(file), interleaved.data(), frames);
  if (written != frames) {
    error = "cannot write " + path + ": " + sf_strerror(handle(file));
    return false;
  }
  return true;
}

bool WavWriter::close(std::string& error) {
  if (file == nullptr) return true;
  int result = sf_close(handle(file));
  file = nullptr;
  if (result != 0) {
    error = "cannot finish " + path + ": " + sf_error_number(result);
    return false;
  }
  return true;
}

void LevelMeter::measure(const float* const* channels, int frames) {
  for (std::size_t c = 0; c < peaks.size(); ++c) {
    for (int i = 0; i < frames; ++i) {
      double sample = channels[c][i];
      if (!std::isfinite(sample)) {
        ++nonFinite;
        continue;
      }
      peaks[c] = std::max(peaks[c], std::fabs(sample));
      sumsOfSquares[c] += sample * sample;
    }
  }
  frameCount += frames;
}

double LevelMeter::peakDb(int channel) const { return toDb(peaks[channel]); }

double LevelMeter::rmsDb(int channel) const {
  if (frameCount == 0) return toDb(0.0);
  return toDb(std::sqrt(sumsOfSquares[channel] / static_cast<double>(frameCount)));
}

}  // namespace ombrexa::render
