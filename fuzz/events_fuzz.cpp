// Fuzz target: arbitrary event lists and block sizes, with time answers chosen by the input.
// The input is a sequence of operations, each an opcode byte and its operands: time answers
// (none, playing, stopped, any position and tempo), event lists of any length holding MIDI
// events with any bytes, sizes and offsets, events of other types and null entries, renders of
// 0 to 8192 frames through both render calls and with incomplete buffers, sample-rate changes
// and suspend/resume.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_host.h"

using ombrexa::fuzz::ByteReader;
using ombrexa::fuzz::FuzzHost;
using ombrexa::fuzz::TimeAnswer;
using ombrexa::fuzz::violation;

namespace {

// Renders in one input stop here, so that a long input stays a quick execution.
constexpr std::int64_t kFrameBudget = 1 << 15;
constexpr std::uint8_t kMaxEvents = 48;

void sendEventList(FuzzHost& host, ByteReader& in) {
  const std::uint8_t count = static_cast<std::uint8_t>(in.u8() % (kMaxEvents + 1));
  std::vector<VstEvent> storage(count);
  std::vector<VstEvent*> pointers(count);
  for (std::uint8_t i = 0; i < count; ++i) {
    VstEvent& event = storage[i];
    const std::uint8_t kind = in.u8();
    // Mostly MIDI, so that notes sound; the rest any type at all.
    event.type = kind < 200 ? kVstMidiType : (kind < 230 ? kVstSysExType : in.i32());
    event.byteSize = (kind & 1) != 0 ? in.i32() : static_cast<VstInt32>(sizeof(VstMidiEvent));
    const std::uint8_t offsetKind = in.u8();
    if (offsetKind < 160) {
      event.deltaFrames = offsetKind;
    } else if (offsetKind < 240) {
      event.deltaFrames = in.u16() % 9000;
    } else {
      event.deltaFrames = in.i32();
    }
    event.flags = in.u8();
    // Status, two data bytes, and whatever follows.
    in.bytes(reinterpret_cast<std::uint8_t*>(event.data), 3);
    if ((kind & 2) != 0) in.bytes(reinterpret_cast<std::uint8_t*>(event.data) + 3, 13);
    pointers[i] = (kind == 255) ? nullptr : &event;
  }
  // The list as a host allocates it: the header and exactly as many pointers as it sends.
  const std::size_t listBytes =
      offsetof(VstEvents, events) + std::max<std::size_t>(count, 1) * sizeof(VstEvent*);
  auto raw = std::make_unique<std::uint8_t[]>(listBytes);
  auto* list = reinterpret_cast<VstEvents*>(raw.get());
  const std::uint8_t countKind = in.u8();
  list->numEvents = countKind < 240 ? count : -static_cast<VstInt32>(countKind);
  list->reserved = 0;
  VstEvent** slots = reinterpret_cast<VstEvent**>(raw.get() + offsetof(VstEvents, events));
  for (std::uint8_t i = 0; i < count; ++i) slots[i] = pointers[i];
  if (count == 0) slots[0] = nullptr;
  if (list->numEvents > count) list->numEvents = count;
  if (host.dispatch(effProcessEvents, 0, 0, list) != 1) violation("an event list was refused");
}

void renderOddly(FuzzHost& host, ByteReader& in, std::int32_t frames) {
  AEffect* effect = host.effect();
  std::vector<float> left(static_cast<size_t>(std::max(frames, 1)), 0.0f);
  std::vector<float> right(left.size(), 0.0f);
  switch (in.u8() % 3) {
    case 0: {
      // The old accumulating call adds to what is there.
      float* outputs[2] = {left.data(), right.data()};
      effect->process(effect, nullptr, outputs, frames);
      for (size_t i = 0; i < left.size(); ++i) {
        if (!std::isfinite(left[i]) || left[i] != right[i]) {
          violation("the accumulating render is not finite and equal", static_cast<long>(i));
        }
      }
      break;
    }
    case 1: {
      // A host that hands over only one buffer: what can be written is silent.
      std::fill(left.begin(), left.end(), 1.0f);
      float* outputs[2] = {left.data(), nullptr};
      effect->processReplacing(effect, nullptr, outputs, frames);
      for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
        if (left[i] != 0.0f) violation("half a buffer pair was not silenced", static_cast<long>(i));
      }
      break;
    }
    default: effect->processReplacing(effect, nullptr, nullptr, frames); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  FuzzHost& host = FuzzHost::forInput();
  std::int64_t framesLeft = kFrameBudget;
  bool resumed = true;
  while (!in.empty()) {
    switch (in.u8() % 7) {
      case 0: {
        const auto answer = static_cast<TimeAnswer>(in.u8() % 3);
        const double samplePos = in.anyDouble();
        const double ppqPos = in.anyDouble();
        const double tempo = in.anyDouble();
        host.setTimeAnswer(answer, samplePos, ppqPos, tempo, in.i32());
        break;
      }
      case 1:
      case 2: sendEventList(host, in); break;
      case 3:
      case 4: {
        const auto frames = static_cast<std::int32_t>(
            std::min<std::int64_t>(in.u16() % (FuzzHost::kMaxBlock + 1), framesLeft));
        framesLeft -= frames;
        host.render(frames);
        break;
      }
      case 5: {
        const auto frames = static_cast<std::int32_t>(
            std::min<std::int64_t>(in.u16() % (FuzzHost::kMaxBlock + 1), framesLeft));
        framesLeft -= frames;
        renderOddly(host, in, frames);
        break;
      }
      default: {
        // Sample rates come while suspended; a host may also resume twice or not at all.
        const std::uint8_t what = in.u8();
        if ((what & 1) != 0 && resumed) {
          host.dispatch(effMainsChanged, 0, 0);
          resumed = false;
        }
        if ((what & 2) != 0) {
          static constexpr float kRates[] = {8000.0f,  11025.0f, 22050.0f,  44100.0f,
                                             48000.0f, 96000.0f, 192000.0f, 384000.0f};
          const float rate = (what & 16) != 0 ? kRates[in.u8() % 8] : in.anyFloat();
          host.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        }
        if ((what & 4) != 0) {
          host.dispatch(effMainsChanged, 0, 1);
          resumed = true;
        }
        if ((what & 8) != 0) host.dispatch(effProcessEvents, 0, 0, nullptr);
        break;
      }
    }
  }
  host.render(256);
  host.checkEverything();
  return 0;
}
