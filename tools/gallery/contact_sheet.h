// The contact sheet: one small spectrogram per program, numbered, on one PNG image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombrexa::gallery {

class ContactSheet {
 public:
  static constexpr int kTileWidth = 160;
  static constexpr int kTileHeight = 72;
  static constexpr int kColumns = 8;
  static constexpr int kGap = 4;

  explicit ContactSheet(int tiles);

  // Draws the spectrogram of `samples` (time left to right, 40 Hz to 16 kHz upward on a
  // logarithmic scale, -96 to 0 dBFS as colour) into tile `index`, with `number` written in
  // its corner.
  void drawTile(int index, int number, const std::vector<float>& samples, int sampleRate);

  bool writePng(const std::string& path, std::string& error) const;

  int width() const { return imageWidth; }
  int height() const { return imageHeight; }

 private:
  void put(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  void drawNumber(int x, int y, int number);

  int imageWidth;
  int imageHeight;
  std::vector<std::uint8_t> rgb;
};

}  // namespace ombrexa::gallery
