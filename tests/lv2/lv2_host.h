// What the tests need to drive the LV2 plug-in as a host does: a URID map, the event sequence
// for the events_in port (MIDI, time:Position, the UI's messages), and a reader of what the
// plug-in writes to its notify port.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lv2/protocol.h"

namespace ombrexa::testing {

// URIs to numbers from 1 on, in the order first asked for. One thread at a time.
class UridMap {
 public:
  // Has to be spelled out, because the deleted copy constructor below suppresses the implicit
  // default one.
  UridMap() = default;
  // The feature structs point into this object (handles hold this, the features hold the addresses
  // of map and unmap), so a copy would hand out pointers to the object it was copied from.
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;

  // A linear search over uris, so a URI asked for again gets its old number: two new URIs get 1
  // and 2, and the first asked again is still 1. Zero is never handed out, which keeps it free as
  // LV2's "no URID". The uri must not be null.
  LV2_URID operator()(const char* uri) {
    for (std::size_t i = 0; i < uris.size(); ++i) {
      if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
  }
  // The inverse of operator(): id 1 is uris[0]. Zero and numbers not yet given out yield null. The
  // pointer reaches into uris, so copy the text if it has to outlast the mapping of a new URI.
  const char* unmapId(LV2_URID id) const {
    return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
  }

  LV2_URID_Map* mapFeatureData() { return &map; }
  LV2_URID_Unmap* unmapFeatureData() { return &unmap; }
  // urid:map and urid:unmap, null-terminated.
  const LV2_Feature* const* features() { return featureList; }

 private:
  // The C callbacks carry no object, so the handle, set to this below, leads back to the map.
  // Numbers the plug-in asks for and numbers the tests ask for thus come from one table.
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    return (*static_cast<UridMap*>(handle))(uri);
  }
  static const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID id) {
    return static_cast<UridMap*>(handle)->unmapId(id);
  }

  // The position is the number minus one, so entries may be appended but not removed or reordered.
  std::vector<std::string> uris;
  LV2_URID_Map map{this, mapUri};
  LV2_URID_Unmap unmap{this, unmapUri};
  LV2_Feature mapFeature{LV2_URID__map, &map};
  LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
  const LV2_Feature* featureList[3] = {&mapFeature, &unmapFeature, nullptr};
};

// The events_in port's buffer: begin(), then events in frame order, then the host runs.
class EventSequence {
 public:
  // Storage is in 64-bit words to give atoms their 8-byte alignment, and the size is rounded up:
  // 100 bytes become 13 words, 104 bytes. Initializing the forge maps LV2's own atom types through
  // the map, which is kept by reference and must outlive this object.
  explicit EventSequence(UridMap& uris, std::size_t bytes = 65536)
      : storage((bytes + 7) / 8), map(uris) {
    lv2_atom_forge_init(&forge, map.mapFeatureData());
    begin();
  }

  // Starts over at the front of the buffer, dropping earlier events. The sequence is left open on
  // purpose: the forge adds each write to the size of every open frame, so the buffer holds a
  // valid sequence after each event and needs no closing call. Unit 0 means that times are audio
  // frames.
  void begin() {
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(storage.data()),
                              storage.size() * 8);
    lv2_atom_forge_sequence_head(&forge, &frame, 0);
  }

  void midi(std::int64_t at, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const std::uint8_t bytes[3] = {status, data1, data2};
    // The event takes 24 bytes: 8 for the time, 8 for the atom header, and 3 MIDI bytes padded to
    // 8.
    raw(at, map(LV2_MIDI__MidiEvent), bytes, sizeof bytes);
  }

  // Any bytes as one event of the given type, for the tests of odd input.
  void raw(std::int64_t at, LV2_URID type, const void* bytes, std::uint32_t size) {
    lv2_atom_forge_frame_time(&forge, at);
    lv2_atom_forge_atom(&forge, size, type);
    // With size 0 the event is a bare atom header, and bytes may then be null.
    if (size > 0) lv2_atom_forge_write(&forge, bytes, size);
  }

  void command(std::int64_t at, std::int32_t command, std::int32_t argument) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, at);
    lv2_atom_forge_object(&forge, &object, 0, map(lv2::kCommandUri));
    lv2_atom_forge_key(&forge, map(lv2::kCommandPropertyUri));
    lv2_atom_forge_int(&forge, command);
    lv2_atom_forge_key(&forge, map(lv2::kArgumentUri));
    lv2_atom_forge_int(&forge, argument);
    // Closes the object. Left open, it would also count the next event's bytes as its own.
    lv2_atom_forge_pop(&forge, &object);
  }

  void value(std::int64_t at, std::int32_t index, float v) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, at);
    lv2_atom_forge_object(&forge, &object, 0, map(lv2::kValueUri));
    lv2_atom_forge_key(&forge, map(lv2::kIndexUri));
    lv2_atom_forge_int(&forge, index);
    lv2_atom_forge_key(&forge, map(lv2::kValuePropertyUri));
    lv2_atom_forge_float(&forge, v);
    lv2_atom_forge_key(&forge, map(lv2::kOriginUri));
    // The origin is fixed at 0 here; a test that needs another must build the object itself.
    lv2_atom_forge_int(&forge, 0);
    lv2_atom_forge_pop(&forge, &object);
  }

  // time:Position as hosts send it: tempo, speed (1 rolling, 0 stopped) and the song's frame.
  void position(std::int64_t at, float beatsPerMinute, float speed, std::int64_t songFrame) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, at);
    lv2_atom_forge_object(&forge, &object, 0, map(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, map(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, beatsPerMinute);
    lv2_atom_forge_key(&forge, map(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, speed);
    lv2_atom_forge_key(&forge, map(LV2_TIME__frame));
    // The frame is a 64-bit Long, unlike the two floats before it.
    lv2_atom_forge_long(&forge, songFrame);
    lv2_atom_forge_pop(&forge, &object);
  }

  // The address stays the same across begin(), since storage is never resized, so the port can
  // stay connected to it.
  void* buffer() { return storage.data(); }

 private:
  std::vector<std::uint64_t> storage;
  UridMap& map;
  LV2_Atom_Forge forge{};
  // The forge keeps a pointer to this open sequence frame for as long as events are added, so it
  // is a member and not a local of begin().
  LV2_Atom_Forge_Frame frame{};
};

// One message the plug-in sent to the UI, decoded.
struct Notification {
  std::string kind;  // "Value", "Program", "Drift", "Readings" or the otype's URI
  // Here and below, -1 means that the message had no such property.
  std::int32_t index = -1;
  float value = 0.0f;
  std::int32_t origin = -1;
  std::string name;
  // Set from a Bool under the value property; a Float under the same key goes to value.
  bool drift = false;
  std::int32_t half = -1;
  std::vector<std::uint8_t> readings;
};

// The notify port's buffer: prepare() before each run, read() after it.
class NotifyBuffer {
 public:
  explicit NotifyBuffer(UridMap& uris, std::size_t bytes = 65536)
      : storage((bytes + 7) / 8), capacity(static_cast<std::uint32_t>(bytes)), map(uris) {}

  void prepare() {
    auto* sequence = static_cast<LV2_Atom_Sequence*>(buffer());
    // On an output port the size tells the plug-in how much room follows the header: 65536 bytes
    // give 65528. The plug-in overwrites size and type with those of its sequence, so both must be
    // set again before each run.
    sequence->atom.size = capacity - static_cast<std::uint32_t>(sizeof(LV2_Atom));
    sequence->atom.type = map(LV2_ATOM__Chunk);
  }

  std::vector<Notification> read() {
    std::vector<Notification> out;
    const auto* sequence = static_cast<const LV2_Atom_Sequence*>(buffer());
    // A type that is still Chunk means the plug-in wrote no sequence, which reads as no messages.
    if (sequence->atom.type != map(LV2_ATOM__Sequence)) return out;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
      if (event->body.type != map(LV2_ATOM__Object)) continue;
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
      Notification n;
      const char* otype = map.unmapId(object->body.otype);
      const std::string prefix = std::string(lv2::kPluginUri) + "#";
      n.kind = otype != nullptr ? otype : "";
      // The plug-in's own types lose the prefix, so its "#Value" becomes "Value". Another type
      // keeps its whole URI, and an unmapped one gives an empty kind.
      if (n.kind.starts_with(prefix)) n.kind = n.kind.substr(prefix.size());
      LV2_ATOM_OBJECT_FOREACH(object, property) {
        const LV2_Atom& v = property->value;
        const void* body = &v + 1;
        const std::string key = map.unmapId(property->key);
        if (key == lv2::kIndexUri) std::memcpy(&n.index, body, 4);
        if (key == lv2::kOriginUri) std::memcpy(&n.origin, body, 4);
        if (key == lv2::kHalfUri) std::memcpy(&n.half, body, 4);
        if (key == lv2::kValuePropertyUri && v.type == map(LV2_ATOM__Float)) {
          std::memcpy(&n.value, body, 4);
        }
        if (key == lv2::kValuePropertyUri && v.type == map(LV2_ATOM__Bool)) {
          // An atom Bool is a 32-bit integer, so four bytes are copied and then compared with 0.
          std::int32_t b = 0;
          std::memcpy(&b, body, 4);
          n.drift = b != 0;
        }
        if (key == lv2::kNameUri) n.name = static_cast<const char*>(body);
        if (key == lv2::kReadingsPropertyUri) {
          const auto* bytes = static_cast<const std::uint8_t*>(body);
          n.readings.assign(bytes, bytes + v.size);
        }
      }
      out.push_back(n);
    }
    return out;
  }

  void* buffer() { return storage.data(); }

 private:
  std::vector<std::uint64_t> storage;
  std::uint32_t capacity;
  UridMap& map;
};

}  // namespace ombrexa::testing
