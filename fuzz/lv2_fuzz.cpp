// Fuzz target: the LV2 plug-in's cycle with whatever a host or a UI may hand it. The input is a
// sequence of operations, each an opcode byte and its operands: MIDI events of any size and
// bytes, time:Position objects with any numbers, the UI's Value and Command messages with any
// indices, values and arguments, atoms of other types and objects of unknown kinds, all at any
// frame (negative, past the cycle, out of order); control port values; cycles of 0 to 4096
// frames with notify buffers from none to roomy and outputs missing; state restores of any
// bytes, size and type. After every cycle the outputs must be finite, the notify port a
// sequence within its buffer, and every value the instrument holds a number.
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "lv2/plugin.h"

using ombrexa::fuzz::ByteReader;
using ombrexa::fuzz::violation;

namespace {

// Shared by all of case 5's cycles for one input: 32768 frames, eight full cycles of 4096. Once
// they are spent, further cycles still run, with 0 frames.
constexpr std::int64_t kFrameBudget = 1 << 15;
constexpr std::uint32_t kMaxCycle = 4096;

// The host's URID map. An id is the entry's index plus one, since LV2 keeps 0 for no URID: the
// first string gets 1, the second 2. Entries are not removed, so an id keeps its meaning across
// inputs.
class Map {
 public:
  LV2_URID operator()(const char* uri) {
    for (std::size_t i = 0; i < uris.size(); ++i) {
      if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
  }
  // The handle is this object's own address, so a Map must stay where it was built; a copy would
  // still call into the first one.
  LV2_URID_Map map{
      this, [](LV2_URID_Map_Handle h, const char* uri) { return (*static_cast<Map*>(h))(uri); }};

 private:
  std::vector<std::string> uris;
};

// One instrument for the process (building one takes a while under the sanitizers), brought
// back to the "init" state for every input.
struct Rig {
  Map map;
  LV2_Feature mapFeature{LV2_URID__map, &map.map};
  const LV2_Feature* features[2] = {&mapFeature, nullptr};
  std::unique_ptr<ombrexa::lv2::Lv2Instrument> instrument;
  std::vector<std::uint8_t> initChunk;
  // 64-bit elements give the atoms their 8-byte alignment; 8192 of them make 65536 bytes, the
  // largest notify size passed to cycle.
  std::vector<std::uint64_t> events = std::vector<std::uint64_t>(8192);
  std::vector<std::uint64_t> notify = std::vector<std::uint64_t>(8192);
  std::vector<float> left = std::vector<float>(kMaxCycle);
  std::vector<float> right = std::vector<float>(kMaxCycle);
  std::array<float, ombrexa::kParamCount> controls{};
  LV2_Atom_Forge forge{};
  LV2_Atom_Forge_Frame sequence{};

  Rig() {
    instrument.reset(ombrexa::lv2::Lv2Instrument::create(48000.0, features));
    if (!instrument) violation("the LV2 instrument could not be built");
    const auto* bytes = static_cast<const std::uint8_t*>(instrument->getCore().getChunkData());
    initChunk.assign(bytes, bytes + ombrexa::InstrumentCore::kChunkSize);
    lv2_atom_forge_init(&forge, &map.map);
  }

  // Works in steps: the chunk, then drift and randomize, then the control ports, then a cycle with
  // controller 123 (all notes off) at frame 0. That cycle also leaves an empty event sequence open
  // for the new input.
  void reset() {
    auto retrieve = [](LV2_State_Handle handle, std::uint32_t, std::size_t* size,
                       std::uint32_t* type, std::uint32_t* flags) -> const void* {
      auto* rig = static_cast<Rig*>(handle);
      *size = rig->initChunk.size();
      *type = rig->map(LV2_ATOM__Chunk);
      *flags = 0;
      return rig->initChunk.data();
    };
    if (instrument->restore(retrieve, this) != LV2_STATE_SUCCESS) violation("reset refused");
    instrument->getCore().setDriftEnabled(false);
    instrument->getCore().requestRandomize(0);
    for (std::int32_t i = 0; i < ombrexa::kParamCount; ++i) {
      controls[static_cast<std::size_t>(i)] = ombrexa::initialValue(i);
      instrument->connectPort(ombrexa::lv2::portOfParameter(i),
                              &controls[static_cast<std::size_t>(i)]);
    }
    beginEvents();
    midi(0, {0xB0, 123, 0}, 3);
    cycle(64, 65536, true);
  }

  // Setting the buffer drops what was written before. The sequence head stays open on the forge's
  // stack, so events added up to the next cycle land inside it.
  void beginEvents() {
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(events.data()),
                              events.size() * 8);
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  }

  // The forge answers 0 when the event buffer is full, and the rest of the event is then left out.
  // A 3-byte message takes 24 bytes: 8 for the time, 8 for the atom header and 3 padded to 8.
  void midi(std::int64_t at, std::array<std::uint8_t, 4> bytes, std::uint32_t size) {
    if (lv2_atom_forge_frame_time(&forge, at) == 0) return;
    if (lv2_atom_forge_atom(&forge, size, map(LV2_MIDI__MidiEvent)) == 0) return;
    if (size > 0) lv2_atom_forge_write(&forge, bytes.data(), size);
  }

  void object(std::int64_t at, LV2_URID otype, const std::vector<std::pair<LV2_URID, float>>& f,
              const std::vector<std::pair<LV2_URID, std::int32_t>>& i) {
    LV2_Atom_Forge_Frame frame;
    if (lv2_atom_forge_frame_time(&forge, at) == 0) return;
    if (lv2_atom_forge_object(&forge, &frame, 0, otype) == 0) return;
    for (const auto& [key, value] : f) {
      lv2_atom_forge_key(&forge, key);
      lv2_atom_forge_float(&forge, value);
    }
    for (const auto& [key, value] : i) {
      lv2_atom_forge_key(&forge, key);
      lv2_atom_forge_int(&forge, value);
    }
    lv2_atom_forge_pop(&forge, &frame);
  }

  // The order matters: close the sequence, connect the ports, run, check, then open a fresh
  // sequence. A notifyBytes of 0 leaves the notify port unconnected; without outputs only the left
  // one is missing.
  void cycle(std::uint32_t frames, std::uint32_t notifyBytes, bool outputs) {
    lv2_atom_forge_pop(&forge, &sequence);
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify.data());
    // A host gives an output atom's capacity in its size field. The type starts at 0, so the check
    // after the run can tell whether the plug-in wrote a sequence.
    out->atom.type = 0;
    out->atom.size = notifyBytes;
    instrument->connectPort(ombrexa::lv2::kPortEventsIn, events.data());
    instrument->connectPort(ombrexa::lv2::kPortNotify, notifyBytes > 0 ? out : nullptr);
    instrument->connectPort(ombrexa::lv2::kPortOutLeft, outputs ? left.data() : nullptr);
    instrument->connectPort(ombrexa::lv2::kPortOutRight, right.data());
    // Filled with ones so that silence in a lone output must have been written during this run.
    std::fill(right.begin(), right.end(), 1.0f);
    instrument->run(frames);
    for (std::uint32_t f = 0; f < frames; ++f) {
      if (!std::isfinite(right[f]) || (outputs && !std::isfinite(left[f]))) {
        violation("an output sample is not finite", f);
      }
      if (!outputs && right[f] != 0.0f) violation("a lone output was not silenced", f);
    }
    // A buffer below the 16-byte sequence header cannot hold one, so nothing is checked there.
    // With 16 bytes the atom's size may be at most 8, an empty sequence.
    if (notifyBytes > 0 && notifyBytes >= sizeof(LV2_Atom_Sequence)) {
      if (out->atom.type != map(LV2_ATOM__Sequence)) violation("notify holds no sequence");
      if (out->atom.size + sizeof(LV2_Atom) > notifyBytes) {
        violation("notify overran its buffer", out->atom.size);
      }
    }
    for (std::int32_t i = 0; i < ombrexa::kParamCount; ++i) {
      if (!std::isfinite(instrument->getCore().getStoredValue(i))) {
        violation("a stored value is not a number", i);
      }
    }
    beginEvents();
  }
};

// Kinds below 200 are the frame itself, 200 to 239 take 16 bits, up to 65535, and the rest scale a
// signed 32-bit number: -1 becomes -4099. The product is formed in 64 bits, so it cannot overflow.
std::int64_t anyFrame(ByteReader& in) {
  const std::uint8_t kind = in.u8();
  if (kind < 200) return kind;
  if (kind < 240) return in.u16();
  return static_cast<std::int64_t>(static_cast<std::int32_t>(in.u32())) * 4099;
}

}  // namespace

// State added to the rig has to be brought back in reset, or an input's result would depend on
// those before it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig rig;
  rig.reset();
  Map& m = rig.map;
  ByteReader in(data, size);
  std::int64_t framesLeft = kFrameBudget;
  while (!in.empty()) {
    switch (in.u8() % 8) {
      case 0: {
        const std::int64_t at = anyFrame(in);
        std::array<std::uint8_t, 4> bytes{};
        const std::uint32_t count = in.u8() % 5;
        in.bytes(bytes.data(), count);
        rig.midi(at, bytes, count);
        break;
      }
      case 1: {
        const std::int64_t at = anyFrame(in);
        // Operands go into locals first because the order in which a call's arguments are
        // evaluated is not fixed, and one input must give the same operations in each build.
        const float bpm = in.anyFloat() * 300.0f;
        const float speed = in.anyFloat();
        const auto frame = static_cast<std::int32_t>(in.u32());
        rig.object(at, m(LV2_TIME__Position),
                   {{m(LV2_TIME__beatsPerMinute), bpm}, {m(LV2_TIME__speed), speed}},
                   {{m(LV2_TIME__frame), frame}});
        break;
      }
      case 2: {
        const std::int64_t at = anyFrame(in);
        const std::int32_t index = in.paramIndex();
        const float value = in.anyFloat();
        rig.object(at, m(ombrexa::lv2::kValueUri), {{m(ombrexa::lv2::kValuePropertyUri), value}},
                   {{m(ombrexa::lv2::kIndexUri), index}});
        break;
      }
      case 3: {
        const std::int64_t at = anyFrame(in);
        const std::int32_t command = static_cast<std::int32_t>(in.u8() % 6);
        const std::uint8_t kind = in.u8();
        const std::int32_t argument = kind < 200 ? kind % 140 : in.i32();
        rig.object(at, m(ombrexa::lv2::kCommandUri), {},
                   {{m(ombrexa::lv2::kCommandPropertyUri), command},
                    {m(ombrexa::lv2::kArgumentUri), argument}});
        break;
      }
      case 4: {
        // Any atom type, any body, or an object of a kind the plug-in does not know.
        const std::int64_t at = anyFrame(in);
        static const char* kTypes[] = {LV2_ATOM__Int, LV2_ATOM__Float, LV2_ATOM__Chunk,
                                       LV2_ATOM__String, "urn:ombrexa:test#nothing"};
        // The low bit picks the form and the rest the type: 6 is a raw String atom, 9 an object
        // whose kind is the unknown URN. The body's size need not suit the type.
        const std::uint8_t kind = in.u8();
        if (kind % 2 == 0) {
          std::uint8_t body[32] = {};
          const std::uint32_t count = in.u8() % 33;
          in.bytes(body, count);
          if (lv2_atom_forge_frame_time(&rig.forge, at) != 0 &&
              lv2_atom_forge_atom(&rig.forge, count, m(kTypes[(kind / 2) % 5])) != 0 && count > 0) {
            lv2_atom_forge_write(&rig.forge, body, count);
          }
        } else {
          rig.object(at, m(kTypes[(kind / 2) % 5]), {{m(ombrexa::lv2::kValuePropertyUri), 1.0f}},
                     {{m(ombrexa::lv2::kIndexUri), in.i32()}});
        }
        break;
      }
      case 5: {
        static constexpr std::uint32_t kNotify[] = {0, 8, 16, 100, 600, 65536};
        const auto frames = static_cast<std::uint32_t>(
            std::min<std::int64_t>(in.u16() % (kMaxCycle + 1), framesLeft));
        framesLeft -= frames;
        const std::uint8_t how = in.u8();
        // A how of 131, or 0x83, gives index 5, the whole buffer, and its top bit takes the left
        // output away.
        rig.cycle(frames, kNotify[how % 6], (how & 0x80) == 0);
        break;
      }
      case 6: {
        // C++17 evaluates the right side first, so the input holds the value before the index
        // byte.
        rig.controls[static_cast<std::size_t>(in.u8() % ombrexa::kParamCount)] = in.anyFloat();
        break;
      }
      default: {
        // A state of any bytes, of the chunk's size or another, of the chunk's type or another.
        struct Saved {
          std::vector<std::uint8_t> bytes;
          // Braced initialisers run left to right, so the size bytes are read before the type
          // byte. A first byte of 200 or more takes a length of 0 to 1999.
          LV2_URID type;
        } saved{std::vector<std::uint8_t>(in.u8() < 200 ? ombrexa::InstrumentCore::kChunkSize
                                                        : in.u16() % 2000),
                in.u8() < 230 ? m(LV2_ATOM__Chunk) : m(LV2_ATOM__String)};
        if (!saved.bytes.empty()) in.bytes(saved.bytes.data(), saved.bytes.size());
        auto retrieve = [](LV2_State_Handle handle, std::uint32_t, std::size_t* bytes,
                           std::uint32_t* type, std::uint32_t* flags) -> const void* {
          auto* state = static_cast<Saved*>(handle);
          *bytes = state->bytes.size();
          *type = state->type;
          *flags = 0;
          return state->bytes.data();
        };
        // A refusal is a valid outcome here, so the answer is dropped; the next cycle checks the
        // stored values.
        rig.instrument->restore(retrieve, &saved);
        break;
      }
    }
  }
  // Runs outside the budget, so events still queued are delivered and the checks happen even if
  // the input held no cycle.
  rig.cycle(16, 65536, true);
  return 0;
}
