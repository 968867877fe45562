// Fuzz target: any dispatcher opcode with any index, value, float and text buffer, as a host
// (or a host's scanner) may send them, interleaved with notes and renders. Left out are only
// the calls whose pointer means a structure the host must build right (event lists and chunks,
// which have their own targets) and the close, which ends the instrument's life.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "fuzz/fuzz_host.h"

using ombrexa::fuzz::ByteReader;
using ombrexa::fuzz::FuzzHost;
using ombrexa::fuzz::violation;

namespace {

// Large enough for every structure an opcode may write (pin properties are the largest).
constexpr std::size_t kBufferSize = 512;
constexpr std::int64_t kFrameBudget = 1 << 14;

VstIntPtr anyValue(ByteReader& in) {
  const std::uint8_t kind = in.u8();
  if (kind < 128) return kind;
  if (kind < 200) return in.i32();
  if (kind < 230) return std::numeric_limits<VstIntPtr>::min() + in.u8();
  return std::numeric_limits<VstIntPtr>::max() - in.u8();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  FuzzHost& host = FuzzHost::forInput();
  std::int64_t framesLeft = kFrameBudget;
  while (!in.empty()) {
    const std::uint8_t choice = in.u8();
    if (choice >= 240) {
      const auto frames = static_cast<std::int32_t>(
          std::min<std::int64_t>(in.u16() % (FuzzHost::kMaxBlock + 1), framesLeft));
      framesLeft -= frames;
      host.sendMidi(0x90, static_cast<std::uint8_t>(in.u8() & 0x7F), 100, 0);
      host.render(frames);
      continue;
    }
    const VstInt32 opcode = choice < 230 ? choice % 82 : in.i32();
    const VstInt32 index = in.u8() < 200 ? in.u8() - 20 : in.i32();
    const VstIntPtr value = anyValue(in);
    const float opt = in.anyFloat();
    if (opcode == effClose || opcode == effProcessEvents || opcode == effSetChunk) continue;
    if (opcode == effSetProgram) {
      // Through the host's own bookkeeping, so the program number is checked as it reads back.
      host.setProgram(static_cast<std::int32_t>(
          std::clamp<VstIntPtr>(value, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max())));
      continue;
    }
    // A text buffer of the size the largest answer needs, its contents (a capability name, a
    // program name, a parameter text) from the input and always terminated; or no buffer.
    const std::uint8_t bufferKind = in.u8();
    std::unique_ptr<char[]> buffer;
    if (bufferKind >= 32) {
      buffer = std::make_unique<char[]>(kBufferSize);
      std::memset(buffer.get(), 0x5A, kBufferSize);
      const std::size_t length = bufferKind % 40;
      const std::size_t got = in.bytes(reinterpret_cast<std::uint8_t*>(buffer.get()), length);
      buffer[std::min(got, length)] = '\0';
      buffer[kBufferSize - 1] = '\0';
    }
    host.dispatch(opcode, index, value, buffer.get(), opt);
  }
  host.render(256);
  host.checkEverything();
  return 0;
}
