/*
 * Turns blocks of per-channel float buffers into an interleaved WAV file and keeps level figures
 * for the same kind of buffers. A preprocessor switch selects one of two implementations of the
 * WavWriter methods: one writes the header and samples through stdio, the other passes them to
 * libsndfile. In both, open() must succeed before write(), which uses the stored handle as it is,
 * and close() clears that handle so that closing again does nothing. LevelMeter shares no state
 * with the writer; it accumulates over measure() calls and converts to decibels only when asked.
 */
#include "tools/render/wav_writer.h"

#include <cmath>
#include <limits>

#if OMBREXA_RENDER_PLAIN_WAV
#include <cerrno>
#include <cstdio>
#include <cstring>
#else
#include <sndfile.h>
#endif

namespace ombrexa::render {

namespace {

double toDb(double linear) {
  // The negated comparison also catches NaN, which a plain `linear <= 0.0` would let through to
  // log10.
  if (!(linear > 0.0)) return -std::numeric_limits<double>::infinity();
  // Amplitude ratio, hence 20 and not 10: 1.0 gives 0 dB, 0.5 gives about -6.02 dB.
  return 20.0 * std::log10(linear);
}

}  // namespace

#if OMBREXA_RENDER_PLAIN_WAV
// The portable build's writer needs no libsndfile: a RIFF file of three chunks, "fmt " (IEEE
// float, 32 bits, with the empty extension size that formats other than PCM carry), "fact"
// (the frame count) and "data", whose sizes are filled in by close().

namespace {

// The "RIFF" part takes 12 bytes, the "fmt " chunk 8 + 18 = 26, and the tag and size of "fact" 8,
// so the count sits at 46. Its 4 bytes and the "data" tag lead to 54, and the data size ends the
// header at 58. These constants must follow any change to the header built in open().
constexpr long kFactCountAt = 46;  // offset of the frame count in the "fact" chunk
constexpr long kDataSizeAt = 54;   // offset of the "data" chunk's size
constexpr std::uint64_t kHeaderBytes = 58;
// RIFF sizes are 32 bits; a longer render is refused rather than written with wrapped sizes.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

std::FILE* stream(void* file) { return static_cast<std::FILE*>(file); }

// Stores the low `bytes` bytes, lowest first as RIFF requires on any machine, and moves the
// caller's pointer past them: 18 in four bytes becomes 12 00 00 00 in hex.
void putWord(unsigned char*& at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *at++ = static_cast<unsigned char>(value >> (8 * i));
}

void putTag(unsigned char*& at, const char* tag) {
  std::memcpy(at, tag, 4);
  at += 4;
}

// Leaves the file position just after the patched word, so it is only fit for use once the last
// samples are written.
bool putWordAt(std::FILE* file, long offset, std::uint32_t value) {
  unsigned char bytes[4];
  unsigned char* at = bytes;
  putWord(at, value, 4);
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

// Reads errno, so it has to run before another library call can change it; open() therefore builds
// its message before fclose().
std::string reason() { return std::strerror(errno); }

}  // namespace

// A failure here has nobody to report to; callers that care about the result must call close()
// themselves.
WavWriter::~WavWriter() {
  std::string ignored;
  close(ignored);
}

bool WavWriter::open(const std::string& filePath, int channels, int sampleRate,
                     std::string& error) {
  std::FILE* opened = std::fopen(filePath.c_str(), "wb");
  if (opened == nullptr) {
    error = "cannot write " + filePath + ": " + reason();
    return false;
  }
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  const auto frameBytes = static_cast<std::uint32_t>(channels) * 4;
  unsigned char header[kHeaderBytes];
  unsigned char* at = header;
  putTag(at, "RIFF");
  putWord(at, 0, 4);  // filled in by close()
  putTag(at, "WAVE");
  putTag(at, "fmt ");
  putWord(at, 18, 4);
  putWord(at, 3, 2);  // IEEE float
  putWord(at, static_cast<std::uint32_t>(channels), 2);
  putWord(at, rate, 4);
  // Bytes per second: 48000 Hz in stereo is 48000 * 8 = 384000.
  putWord(at, rate * frameBytes, 4);
  putWord(at, frameBytes, 2);
  putWord(at, 32, 2);
  putWord(at, 0, 2);  // no extension
  putTag(at, "fact");
  putWord(at, 4, 4);
  putWord(at, 0, 4);  // frames, filled in by close()
  putTag(at, "data");
  putWord(at, 0, 4);  // filled in by close()
  if (std::fwrite(header, 1, sizeof header, opened) != sizeof header) {
    error = "cannot write " + filePath + ": " + reason();
    std::fclose(opened);
    return false;
  }
  // Members change only once the header is written, so a failed open() leaves nothing for the
  // destructor to close.
  file = opened;
  path = filePath;
  channelCount = channels;
  dataBytes = 0;
  return true;
}

bool WavWriter::write(const float* const* channels, int frames, std::string& error) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * channelCount * 4;
  // Tested before anything is written, so a refused block leaves the earlier ones intact and
  // close() can still finish the file.
  if (dataBytes + bytes > kMaxDataBytes) {
    error = "cannot write " + path + ": a WAV file holds at most 4 GB";
    return false;
  }
  interleaved.resize(static_cast<std::size_t>(frames) * channelCount);
  for (int c = 0; c < channelCount; ++c) {
    for (int i = 0; i < frames; ++i) {
      // In stereo, frame 3 of channel 1 lands at 3 * 2 + 1 = 7.
      interleaved[static_cast<std::size_t>(i) * channelCount + c] = channels[c][i];
    }
  }
  // Samples are stored little-endian, as this machine holds them (x86-64).
  if (std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), stream(file)) !=
      interleaved.size()) {
    error = "cannot write " + path + ": " + reason();
    return false;
  }
  // Counted only after a complete write, because close() derives the header's sizes from this
  // total.
  dataBytes += bytes;
  return true;
}

bool WavWriter::close(std::string& error) {
  if (file == nullptr) return true;
  std::FILE* closing = stream(file);
  // Cleared before the work below, so that a failed close() is not repeated by the destructor on a
  // closed stream.
  file = nullptr;
  const auto data = static_cast<std::uint32_t>(dataBytes);
  const auto frames =
      static_cast<std::uint32_t>(dataBytes / (static_cast<std::uint64_t>(channelCount) * 4));
  // The RIFF size leaves out its own tag and size field, 8 bytes: 1000 stereo frames give 8000
  // data bytes, a RIFF size of 50 + 8000 = 8050 and a frame count of 1000.
  bool finished = putWordAt(closing, 4, static_cast<std::uint32_t>(kHeaderBytes - 8) + data) &&
                  putWordAt(closing, kFactCountAt, frames) && putWordAt(closing, kDataSizeAt, data);
  // fclose() stands first so that it runs even when patching failed; it also flushes buffered
  // data, so its own failure counts.
  finished = std::fclose(closing) == 0 && finished;
  if (!finished) error = "cannot finish " + path + ": " + reason();
  return finished;
}

#else

namespace {

SNDFILE* handle(void* file) { return static_cast<SNDFILE*>(file); }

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
    // With no handle to ask, a null argument fetches the error of the failed sf_open().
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
  // This call counts frames, not single samples, so the result compares directly with `frames`.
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
    // The handle is gone after sf_close(), so the text comes from the returned code.
    error = "cannot finish " + path + ": " + sf_error_number(result);
    return false;
  }
  return true;
}

#endif

void LevelMeter::measure(const float* const* channels, int frames) {
  for (std::size_t c = 0; c < peaks.size(); ++c) {
    for (int i = 0; i < frames; ++i) {
      double sample = channels[c][i];
      // One NaN or infinity would spoil the channel's sum for the rest of the render, so such
      // samples are only counted. Their frames still enter frameCount and so weigh as silence in
      // the RMS.
      if (!std::isfinite(sample)) {
        ++nonFinite;
        continue;
      }
      peaks[c] = std::max(peaks[c], std::fabs(sample));
      sumsOfSquares[c] += sample * sample;
    }
  }
  // Added once per call, not per channel, since the buffers all hold the same number of frames.
  frameCount += frames;
}

double LevelMeter::peakDb(int channel) const { return toDb(peaks[channel]); }

double LevelMeter::rmsDb(int channel) const {
  // Avoids 0 / 0 when nothing was measured; the answer is -infinity, as for silence.
  if (frameCount == 0) return toDb(0.0);
  // Four samples of 0.5 sum to 1.0 when squared; 1.0 / 4 = 0.25, whose root 0.5 reads about -6.02
  // dB.
  return toDb(std::sqrt(sumsOfSquares[channel] / static_cast<double>(frameCount)));
}

}  // namespace ombrexa::render
