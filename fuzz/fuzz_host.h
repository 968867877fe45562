// A minimal host for the fuzz targets: it builds the instrument through the same factory the
// entry point uses, talks to it through the effect header as a host does, answers the time
// query with whatever the input chose, and checks after every call what a host relies on.
// Any broken promise traps, so that libFuzzer reports it with the input that caused it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/kolvane.h"
#include "vst/vst2.h"

namespace ombrexa::fuzz {

// Prints what was broken and stops the process the way libFuzzer recognises as a crash.
[[noreturn]] void violation(const char* what, long detail = 0);

// Reads the fuzz input front to back; past its end every value reads as zero, so that a short
// input is still a complete (if quiet) run.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

  bool empty() const { return position >= size; }
  std::size_t remaining() const { return empty() ? 0 : size - position; }
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float rawFloat();
  double rawDouble();
  // A float that is often one of the values hosts get wrong (NaN, infinities, denormals,
  // signed zero, the ends of the range), otherwise a value in 0..1 or any bit pattern.
  float anyFloat();
  // A double chosen the same way, for tempos and positions.
  double anyDouble();
  // A parameter index: mostly 0..96, sometimes just below 0, sometimes any 32-bit number.
  std::int32_t paramIndex();
  // Copies up to count bytes into out and answers how many there were.
  std::size_t bytes(std::uint8_t* out, std::size_t count);

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
};

// What the host answers to the instrument's time query.
enum class TimeAnswer : std::uint8_t { none, playing, stopped };

class FuzzHost {
 public:
  static constexpr std::int32_t kMaxBlock = 8192;
  static constexpr std::int32_t kChunkSize = 816;

  // The instrument for the next input. Building one takes a quarter of a second under the
  // sanitizers, so by default one instrument serves the whole process and is brought back to a
  // known state for every input: suspended and resumed at 44.1 kHz, no notes, 120 BPM, no time
  // answers, drift off, no randomize request, program 0. With OMBREXA_FUZZ_FRESH set in the
  // environment every input gets a newly built instrument instead, to replay a finding from a
  // clean start.
  static FuzzHost& forInput();

  FuzzHost();
  ~FuzzHost();
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  Kolvane& instrument() { return *kolvane; }
  AEffect* effect() { return header; }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);

  // Time answers for the following renders.
  void setTimeAnswer(TimeAnswer answer, double samplePos, double ppqPos, double tempo,
                     VstInt32 extraFlags);

  // Renders a block of frames (0 included) into buffers of exactly that size and checks every
  // sample: finite and the same on both outputs.
  void render(std::int32_t frames);
  // One note message through the event call.
  void sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                std::int32_t deltaFrames);

  // Host automation, checked against what reading it back must give.
  void setParameter(std::int32_t index, float value);
  // A program change through the dispatcher; the program number must read back as set.
  void setProgram(std::int32_t program);
  void setProgramName(const char* name25);
  // Restores a chunk of any size and checks that a chunk of the right size was applied value
  // by value (damaged slots to their "init" value) and any other size changed nothing.
  void setChunk(const std::uint8_t* data, std::int32_t size);
  void setDriftEnabled(bool state) { kolvane->setDriftEnabled(state); }
  // An editor request to randomize; what it covers counts as in range again once it has run.
  void requestRandomize(std::int32_t request);

  // Reads one parameter back through every host call that shows it and checks the answers.
  void checkParameter(std::int32_t index);
  // Every parameter, the program name, the chunk and the factory names.
  void checkEverything();

 private:
  static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                void* ptr, float opt);
  // Marks which parameters may legitimately read back out of range because the host put an
  // out-of-range value there (or into a value the instrument copies there).
  void reset();
  void markHostValue(std::int32_t index, double value);
  void noteRandomizerRan(std::int32_t request);
  void checkText(VstInt32 opcode, std::int32_t index, std::size_t fieldSize);

  Kolvane* kolvane = nullptr;
  AEffect* header = nullptr;
  std::int32_t programNumber = 0;
  std::int32_t pendingRandomize = 0;
  // True where the engine or the stored record may hold a value the host gave out of range.
  std::array<bool, kParamCount> engineFromHost{};
  std::array<bool, kParamCount> recordFromHost{};
  std::vector<float> left;
  std::vector<float> right;
};

// Whether a value lies in the range the parameter is defined over.
bool inNominalRange(std::int32_t index, double value);

}  // namespace ombrexa::fuzz
