// The single store of waveforms every sound source reads: eight basic shapes computed at
// construction and 200 single-cycle wavetables resampled from the module's "RAW" resources,
// all 65536 points per cycle. Immutable after construction; read by the audio thread unlocked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace ombrexa {

class WaveBank {
 public:
  static constexpr std::int32_t kTableSize = 65536;
  static constexpr std::int32_t kShapeCount = 8;
  static constexpr std::int32_t kWavetableCount = 200;
  static constexpr std::int32_t kFirstWavetableId = 201;
  // 100 cycles of 65536 points: twice the limit is a whole number of tables, so wrapping never
  // moves the read position.
  static constexpr double kWrapLimit = 6553600.0;

  // Answers the bytes of the "RAW" resource with this id, or an empty span when it is missing.
  using RawSource = std::function<std::span<const std::uint8_t>(int id)>;

  // UI thread. Builds the shapes (noise from a generator seeded with `seed`) and all
  // wavetables. A null source leaves every wavetable silent.
  WaveBank(const RawSource& source, std::uint32_t seed);
  ~WaveBank();
  WaveBank(const WaveBank&) = delete;
  WaveBank& operator=(const WaveBank&) = delete;

  // Audio thread. The value of the shape chosen by `select` (0..1 over `choiceCount` choices)
  // at trunc(2 * phase) folded into the table.
  double lookup(double select, double phase, std::int32_t choiceCount, bool sampleAndHold) const;

  // One subtraction of kWrapLimit at or above it; anything else is returned unchanged.
  static double wrapPhase(double phase);

  std::int32_t tableSize() const { return kTableSize; }

 private:
  using Table = std::array<double, kTableSize>;

  // The choice trunc((choiceCount - 1) * select), clamped into the choices that exist and
  // that the count offers; NaN picks silence.
  static std::int32_t choiceFor(double select, std::int32_t choiceCount);

  void buildShapes(std::uint32_t seed);
  void loadTable(std::int32_t index, std::span<const std::uint8_t> bytes);

  // Sine, inverted sine, triangle, rising saw, falling saw, pulse, white noise,
  // sample-and-hold noise: 4 MiB inside the object.
  std::array<Table, kShapeCount> shapes;
  // 512 KiB each on the heap; wavetable w is built from resource id kFirstWavetableId + w.
  std::array<std::unique_ptr<double[]>, kWavetableCount> tables;
  std::int32_t indexMask = 0xFFFF;
};

}  // namespace ombrexa
