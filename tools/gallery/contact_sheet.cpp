/*
 * Turns sample buffers into small spectrograms and lays them out on one RGB image kept in memory.
 * The constructor fixes the image size and fills the background; after that drawTile() can be
 * called for the tiles in whatever order suits, and writePng() saves the pixels as they stand. For
 * each pixel column, drawTile() windows a stretch of samples, runs fft() on it, takes the
 * strongest bin of each row's frequency range and colours it with colourOf(). Pixels reach the
 * shared buffer through put(), which clips at the image's edges.
 */
#include "tools/gallery/contact_sheet.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace ombrexa::gallery {

namespace {

constexpr int kFftSize = 2048;  // 21.5 Hz bins at 44.1 kHz: the low notes of a bass separate
constexpr double kLowHz = 40.0;
constexpr double kHighHz = 16000.0;
constexpr double kFloorDb = -96.0;
constexpr double kPi = 3.14159265358979323846;

// Radix-2 transform in place, with no scaling of the result. The length must be a power of two,
// because both the reordering and the doubling of `length` rely on halving it evenly.
void fft(std::vector<std::complex<double>>& data) {
  const std::size_t n = data.size();
  // Bit-reversal reordering: j counts upward with its bits mirrored, so for n = 8 index 1 changes
  // places with 4 and 3 with 6. The test i < j swaps each pair once; without it a second swap
  // would undo the first.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  // Each pass joins neighbouring transforms of half the length into one of full length, until one
  // transform spans the data.
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2.0 * kPi / static_cast<double>(length);
    const std::complex<double> unit(std::cos(angle), std::sin(angle));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> w(1.0, 0.0);
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> even = data[start + k];
        const std::complex<double> odd = data[start + k + length / 2] * w;
        data[start + k] = even + odd;
        data[start + k + length / 2] = even - odd;
        w *= unit;
      }
    }
  }
}

// Black through blue, magenta and orange to pale yellow as the level rises.
void colourOf(double level, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
  struct Stop {
    double at, r, g, b;
  };
  constexpr Stop kStops[] = {{0.0, 0, 0, 0},
                             {0.3, 20, 20, 110},
                             {0.55, 150, 30, 140},
                             {0.8, 250, 130, 30},
                             {1.0, 255, 250, 200}};
  // Levels outside the range take the end colours. A level of 0.15 lies halfway between the first
  // two stops, so t is 0.5 and the colour is 10, 10, 55.
  level = std::clamp(level, 0.0, 1.0);
  for (std::size_t i = 1; i < std::size(kStops); ++i) {
    if (level <= kStops[i].at) {
      const Stop& a = kStops[i - 1];
      const Stop& c = kStops[i];
      const double t = (level - a.at) / (c.at - a.at);
      r = static_cast<std::uint8_t>(std::lround(a.r + (c.r - a.r) * t));
      g = static_cast<std::uint8_t>(std::lround(a.g + (c.g - a.g) * t));
      b = static_cast<std::uint8_t>(std::lround(a.b + (c.b - a.b) * t));
      return;
    }
  }
  // Only a NaN level gets here: it survives the clamp and fails each comparison, while every other
  // level is at most 1.0 and so meets the last stop.
  r = 255;
  g = 250;
  b = 200;
}

// Digits 0..9 in a 3 x 5 font, one row of three bits per byte, top row first.
constexpr std::uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr int kDigitScale = 2;

}  // namespace

// The number of tile rows is rounded up: 129 tiles need (129 + 7) / 8 = 17 rows, giving an image
// of 1316 x 1296 pixels. The buffer's size uses both dimensions, so they must stay declared before
// it in the class.
ContactSheet::ContactSheet(int tiles)
    : imageWidth(kColumns * (kTileWidth + kGap) + kGap),
      imageHeight(((tiles + kColumns - 1) / kColumns) * (kTileHeight + kGap) + kGap),
      rgb(static_cast<std::size_t>(imageWidth * imageHeight * 3), 40) {}

// Pixels outside the image are dropped, so the drawing methods need no bounds checks of their own.
void ContactSheet::put(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (x < 0 || y < 0 || x >= imageWidth || y >= imageHeight) return;
  std::size_t at = static_cast<std::size_t>((y * imageWidth + x) * 3);
  rgb[at] = r;
  rgb[at + 1] = g;
  rgb[at + 2] = b;
}

// Writes at least three digits with (x, y) as the top left corner. The number must not be
// negative, because every character is used as an index into kDigits.
void ContactSheet::drawNumber(int x, int y, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", number);
  // Three columns of dots and an empty one between digits: 8 pixels per digit at scale 2.
  const int glyphWidth = 4 * kDigitScale;
  int length = static_cast<int>(std::char_traits<char>::length(text));
  // A dark box under the digits keeps them readable over a loud spectrum.
  for (int dy = -1; dy < 5 * kDigitScale + 1; ++dy) {
    for (int dx = -1; dx < length * glyphWidth; ++dx) put(x + dx, y + dy, 0, 0, 0);
  }
  for (int c = 0; c < length; ++c) {
    const std::uint8_t* glyph = kDigits[text[c] - '0'];
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        // The leftmost dot is the highest of the three bits, so a row value of 6 (binary 110)
        // lights columns 0 and 1.
        if ((glyph[row] >> (2 - col) & 1) == 0) continue;
        // One dot becomes a square; at scale 2, s runs over (0,0), (1,0), (0,1) and (1,1).
        for (int s = 0; s < kDigitScale * kDigitScale; ++s) {
          put(x + c * glyphWidth + col * kDigitScale + s % kDigitScale,
              y + row * kDigitScale + s / kDigitScale, 255, 255, 255);
        }
      }
    }
  }
}

void ContactSheet::drawTile(int index, int number, const std::vector<float>& samples,
                            int sampleRate) {
  const int left = kGap + (index % kColumns) * (kTileWidth + kGap);
  const int top = kGap + (index / kColumns) * (kTileHeight + kGap);

  // A Hann window fades both ends of each stretch to zero, which keeps a tone from smearing over
  // distant bins. Its sum is kept to undo the window's effect on the level below.
  std::vector<double> window(kFftSize);
  double windowSum = 0.0;
  for (int i = 0; i < kFftSize; ++i) {
    window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (kFftSize - 1));
    windowSum += window[static_cast<std::size_t>(i)];
  }
  // The bins each row of pixels covers, lowest row lowest frequency.
  std::vector<int> rowLow(kTileHeight);
  std::vector<int> rowHigh(kTileHeight);
  const double binHz = static_cast<double>(sampleRate) / kFftSize;
  for (int y = 0; y < kTileHeight; ++y) {
    auto hzAt = [&](double row) { return kLowHz * std::pow(kHighHz / kLowHz, row / kTileHeight); };
    int lowBin = static_cast<int>(std::floor(hzAt(y) / binHz));
    int highBin = static_cast<int>(std::floor(hzAt(y + 1) / binHz));
    // Bin 0 (the constant offset) and the bins from half the sample rate up are kept out. At 44.1
    // kHz the lowest row covers bins 1 to 2 and the highest 683 to 743.
    rowLow[static_cast<std::size_t>(y)] = std::clamp(lowBin, 1, kFftSize / 2 - 1);
    rowHigh[static_cast<std::size_t>(y)] =
        std::clamp(std::max(highBin, lowBin), 1, kFftSize / 2 - 1);
  }

  const std::int64_t count = static_cast<std::int64_t>(samples.size());
  std::vector<std::complex<double>> data(kFftSize);
  for (int x = 0; x < kTileWidth; ++x) {
    // The middle of the stretch of time this column stands for: with 1600 samples, column 0 is
    // centred on sample 5 and column 159 on 1595.
    const std::int64_t centre = count * x / kTileWidth + count / (2 * kTileWidth);
    for (int i = 0; i < kFftSize; ++i) {
      // Positions before the start or past the end read as zero, so short and even empty input can
      // be drawn.
      const std::int64_t at = centre - kFftSize / 2 + i;
      double s =
          at >= 0 && at < count ? static_cast<double>(samples[static_cast<std::size_t>(at)]) : 0.0;
      // One NaN or infinity would spread through the transform into every bin of the column.
      if (!std::isfinite(s)) s = 0.0;
      data[static_cast<std::size_t>(i)] = {s * window[static_cast<std::size_t>(i)], 0.0};
    }
    fft(data);
    for (int y = 0; y < kTileHeight; ++y) {
      // The maximum, not the mean, keeps a single tone visible in the high rows, which cover
      // dozens of bins.
      double strongest = 0.0;
      for (int bin = rowLow[static_cast<std::size_t>(y)];
           bin <= rowHigh[static_cast<std::size_t>(y)]; ++bin) {
        strongest = std::max(strongest, std::abs(data[static_cast<std::size_t>(bin)]));
      }
      // A full-scale sine reads 0 dB: its peak bin holds half the window's sum.
      const double amplitude = 2.0 * strongest / windowSum;
      const double db = amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kFloorDb;
      std::uint8_t r = 0;
      std::uint8_t g = 0;
      std::uint8_t b = 0;
      // Maps -96 dB to 0, -48 dB to 0.5 and 0 dB to 1.
      colourOf((db - kFloorDb) / -kFloorDb, r, g, b);
      // Image rows count downward, so the row index is flipped to put low frequencies at the
      // bottom.
      put(left + x, top + kTileHeight - 1 - y, r, g, b);
    }
  }
  // Drawn last, or the spectrum would cover it.
  drawNumber(left + 2, top + 2, number);
}

bool ContactSheet::writePng(const std::string& path, std::string& error) const {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, which then answers non-zero and enters
  // the cleanup branch. Both pointers are assigned before it and not changed until they are
  // destroyed, so they are still valid after the jump.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = "libpng failed while writing " + path;
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(imageWidth),
               static_cast<png_uint_32>(imageHeight), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < imageHeight; ++y) {
    png_write_row(png, rgb.data() + static_cast<std::size_t>(y * imageWidth * 3));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may only reach the disk here, so a full disk can first show up as a failed
  // close.
  if (std::fclose(file) != 0) {
    error = "cannot finish " + path;
    return false;
  }
  return true;
}

}  // namespace ombrexa::gallery
