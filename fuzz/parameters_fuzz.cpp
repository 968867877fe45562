// Fuzz target: arbitrary sequences of parameter changes (any index, any float: NaN, infinities,
// denormals), program selections and names, drift on and off, randomize requests and read-backs
// of values and texts, interleaved with notes and rendering.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_host.h"

using ombrexa::fuzz::ByteReader;
using ombrexa::fuzz::FuzzHost;

namespace {

constexpr std::int64_t kFrameBudget = 1 << 14;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  FuzzHost& host = FuzzHost::forInput();
  std::int64_t framesLeft = kFrameBudget;
  while (!in.empty()) {
    switch (in.u8() % 12) {
      case 0:
      case 1:
      case 2: {
        const std::int32_t index = in.paramIndex();
        host.setParameter(index, in.anyFloat());
        break;
      }
      case 3: host.checkParameter(in.paramIndex()); break;
      case 4: {
        // Mostly the bank's numbers, sometimes any number a host might send.
        const std::uint8_t kind = in.u8();
        host.setProgram(kind < 200 ? kind % 140 : in.i32());
        break;
      }
      case 5: {
        char name[kVstMaxProgNameLen + 1] = {};
        in.bytes(reinterpret_cast<std::uint8_t*>(name), sizeof name);
        host.setProgramName(name);
        break;
      }
      case 6: host.setDriftEnabled((in.u8() & 1) != 0); break;
      case 7: {
        const std::uint8_t kind = in.u8();
        host.requestRandomize(kind < 250 ? kind % 4 : in.i32());
        break;
      }
      case 8:
      case 9: {
        const auto frames = static_cast<std::int32_t>(
            std::min<std::int64_t>(in.u16() % (FuzzHost::kMaxBlock + 1), framesLeft));
        framesLeft -= frames;
        host.render(frames);
        break;
      }
      case 10: {
        const std::uint8_t kind = in.u8();
        const std::uint8_t note = in.u8() & 0x7F;
        if (kind < 160) {
          host.sendMidi(0x90, note, static_cast<std::uint8_t>(1 + in.u8() % 127), in.u8());
        } else if (kind < 240) {
          host.sendMidi(0x80, note, 0, 0);
        } else {
          host.sendMidi(0xB0, (kind & 1) != 0 ? 123 : 126, 0, 0);
        }
        break;
      }
      default: {
        // The factory names, asked for by index, as a host's program menu does.
        const std::int32_t index = in.u8() < 200 ? in.u8() : in.i32();
        char text[64];
        std::memset(text, 0x5A, sizeof text);
        const auto answer = host.dispatch(effGetProgramNameIndexed, index, 0, text);
        const bool inBank = index >= 0 && index < 129;
        if (answer != (inBank ? 1 : 0) || std::memchr(text, 0, kVstMaxProgNameLen + 1) == nullptr) {
          ombrexa::fuzz::violation("a factory name by index is wrong", index);
        }
        if (!inBank && text[0] != 0) ombrexa::fuzz::violation("a name outside the bank", index);
        break;
      }
    }
  }
  host.render(128);
  host.checkEverything();
  return 0;
}
