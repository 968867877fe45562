// Fuzz target: arbitrary bytes restored as the state chunk, then notes and rendering.
// Input: one control byte, then the chunk. Bit 0 of the control byte pads or cuts the chunk to
// exactly 816 bytes (any content in the right size); otherwise the chunk goes in with the size
// it has, so every other size is tried too. The remaining bits choose the notes played after.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_host.h"

using ombrexa::fuzz::FuzzHost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  std::vector<std::uint8_t> chunk(data + 1, data + size);
  if ((control & 1) != 0) chunk.resize(FuzzHost::kChunkSize, 0);
  if (chunk.size() > 65536) return 0;

  FuzzHost& host = FuzzHost::forInput();
  // A first restore with notes sounding, then a second of the same bytes when idle: a chunk
  // arrives both ways in a real session.
  host.sendMidi(0x90, static_cast<std::uint8_t>(36 + (control >> 4)), 100, 0);
  host.render(64);
  host.setChunk(chunk.data(), static_cast<std::int32_t>(chunk.size()));
  host.checkEverything();

  // A chord, a held render, the releases, and the tail.
  const int root = 24 + ((control >> 1) & 0x3F);
  for (int n = 0; n < 4; ++n) {
    host.sendMidi(0x90, static_cast<std::uint8_t>(root + 4 * n),
                  static_cast<std::uint8_t>(40 + 20 * n), n * 7);
  }
  host.render(512);
  host.render(1);
  host.render(1024);
  for (int n = 0; n < 4; ++n) host.sendMidi(0x80, static_cast<std::uint8_t>(root + 4 * n), 0, 0);
  host.render(2048);
  host.setChunk(chunk.data(), static_cast<std::int32_t>(chunk.size()));
  host.sendMidi(0x90, static_cast<std::uint8_t>(root), 127, 3);
  host.render(300);
  host.sendMidi(0xB0, 123, 0, 0);
  host.render(700);
  host.checkEverything();
  return 0;
}
