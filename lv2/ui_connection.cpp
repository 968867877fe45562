/*
 * Keeps the UI's own copy of the parameter values, program, drift switch and read-outs, and passes
 * changes between the editor and the host. Host data enters through portEvent, either as a plain
 * float for a parameter port or as an atom message, which is checked, copied and handed to the
 * receiver for its type; the receiver updates the copy before it tells the observer. Editor
 * changes go the other way, as port writes or as messages forged into one shared buffer. Receiving
 * never writes back to the host, so a value does not echo between the two sides.
 */
#include "lv2/ui_connection.h"

#include <lv2/atom/forge.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lv2/protocol.h"

namespace ombrexa::lv2 {

namespace {

LV2_URID mapped(const LV2_URID_Map& map, const char* uri) { return map.map(map.handle, uri); }

// The properties of an object, each found within the bytes the atom claims and the host gave:
// a property whose header or value runs past them ends the walk.
struct Properties {
  // The most keys one collect call can look for; the messages received here need three at most.
  static constexpr std::size_t kMost = 4;
  std::array<LV2_URID, kMost> keys{};
  std::array<const LV2_Atom*, kMost> found{};

  // Returns null when the property was absent. Key 0 matches nothing, since unused slots hold 0
  // and a URI the host could not map is 0 as well.
  const LV2_Atom* get(LV2_URID key) const {
    for (std::size_t i = 0; i < kMost; ++i) {
      if (keys[i] == key && key != 0) return found[i];
    }
    return nullptr;
  }
};

// Walks the object's properties once and notes the first value found for each wanted key; repeats
// and unknown keys are passed over. The pointers in the result lead into the object, so they last
// only as long as its bytes.
void collect(const LV2_Atom_Object& object, Properties& out, std::initializer_list<LV2_URID> keys) {
  std::size_t slot = 0;
  for (LV2_URID key : keys) {
    if (slot < Properties::kMost) out.keys[slot++] = key;
  }
  // An atom's size leaves out its own header, so offsets are counted from the body.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&object.body);
  const std::uint32_t total = object.atom.size;  // the body, whose header is sizeof body
  std::uint32_t at = sizeof(LV2_Atom_Object_Body);
  while (at + sizeof(LV2_Atom_Property_Body) <= total) {
    const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(bytes + at);
    const std::uint32_t valueSize = property->value.size;
    // Written as a subtraction because adding a huge claimed size could wrap around and pass. The
    // loop condition guarantees that the subtraction itself does not go below zero.
    if (valueSize > total - at - sizeof(LV2_Atom_Property_Body)) break;
    for (std::size_t i = 0; i < slot; ++i) {
      if (out.keys[i] == property->key && out.found[i] == nullptr) out.found[i] = &property->value;
    }
    // Properties are padded to 8 bytes; the padding may be missing after the last one.
    const std::uint32_t step =
        lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof(LV2_Atom_Property_Body)) + valueSize);
    // An Int property takes 16 + 4 = 20 bytes, padded to 24. If it comes last without padding,
    // only 20 bytes remain and the walk ends here, with the value already noted above.
    if (step > total - at) break;
    at += step;
  }
}

// Also reads Bool atoms, whose body is a 32-bit integer too. On failure the output keeps what the
// caller put there, which receiveValue relies on for its default origin.
bool readInt(const LV2_Atom* atom, LV2_URID type, std::int32_t& out) {
  if (atom == nullptr || atom->type != type || atom->size < sizeof(std::int32_t)) return false;
  std::memcpy(&out, atom + 1, sizeof out);
  return true;
}

bool readFloat(const LV2_Atom* atom, LV2_URID type, float& out) {
  if (atom == nullptr || atom->type != type || atom->size < sizeof(float)) return false;
  std::memcpy(&out, atom + 1, sizeof out);
  return true;
}

// One message object forged into the buffer: its properties, then its size once finished. The
// forge maps the atom types through the host's map.
class ObjectWriter {
 public:
  template <std::size_t size>
  ObjectWriter(const LV2_URID_Map& map, std::array<std::uint8_t, size>& buffer, LV2_URID otype) {
    // The forge takes a non-const map, hence the cast. It writes straight into the caller's
    // buffer, which must outlive the writer.
    lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(&map));
    lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
    fits = lv2_atom_forge_object(&forge, &frame, 0, otype) != 0;
  }
  // Once anything has failed to fit, nothing more is written, so finish reports the whole message
  // as lost instead of a shortened one.
  void intProperty(LV2_URID key, std::int32_t value) {
    fits = fits && lv2_atom_forge_key(&forge, key) != 0 && lv2_atom_forge_int(&forge, value) != 0;
  }
  void floatProperty(LV2_URID key, float value) {
    fits = fits && lv2_atom_forge_key(&forge, key) != 0 && lv2_atom_forge_float(&forge, value) != 0;
  }
  // The message's size in bytes; 0 when it did not fit.
  std::uint32_t finish() {
    if (!fits) return 0;
    // Popping closes the object's frame. The offset then covers the header as well: a Command
    // comes to 16 + 2 * 24 = 64 bytes.
    lv2_atom_forge_pop(&forge, &frame);
    return static_cast<std::uint32_t>(forge.offset);
  }

 private:
  LV2_Atom_Forge forge{};
  LV2_Atom_Forge_Frame frame{};
  bool fits = false;
};

// Cuts a text that is too long and always ends it with a terminator; a null or empty target is
// left alone.
void copyText(const char* from, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  std::snprintf(text, size, "%s", from);
}

}  // namespace

// Maps every URI once at the start, so that handling a message takes only integer comparisons.
MessageUrids::MessageUrids(const LV2_URID_Map& map)
    : eventTransfer(mapped(map, LV2_ATOM__eventTransfer)),
      object(mapped(map, LV2_ATOM__Object)),
      intType(mapped(map, LV2_ATOM__Int)),
      floatType(mapped(map, LV2_ATOM__Float)),
      boolType(mapped(map, LV2_ATOM__Bool)),
      stringType(mapped(map, LV2_ATOM__String)),
      chunkType(mapped(map, LV2_ATOM__Chunk)),
      value(mapped(map, kValueUri)),
      command(mapped(map, kCommandUri)),
      program(mapped(map, kProgramUri)),
      drift(mapped(map, kDriftUri)),
      readings(mapped(map, kReadingsUri)),
      indexKey(mapped(map, kIndexUri)),
      valueKey(mapped(map, kValuePropertyUri)),
      originKey(mapped(map, kOriginUri)),
      commandKey(mapped(map, kCommandPropertyUri)),
      argumentKey(mapped(map, kArgumentUri)),
      nameKey(mapped(map, kNameUri)),
      halfKey(mapped(map, kHalfUri)),
      readingsKey(mapped(map, kReadingsPropertyUri)) {}

// Keeps the map's address for forging messages later, so the map must outlive this object. The
// values start at the instrument's initial ones, giving the editor something to show until the
// plug-in answers.
UiConnection::UiConnection(const LV2_URID_Map& map, const UiHost& offered)
    : urids(map), host(offered), hostMap(&map) {
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    values[static_cast<std::size_t>(i)] = initialValue(i);
  }
}

void UiConnection::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                             const void* data) {
  if (data == nullptr) return;
  // Format 0 is LV2's plain float for a control port; anything other than a parameter port
  // carrying exactly one float is ignored.
  if (format == 0) {
    const std::int32_t index = parameterOfPort(port);
    if (index < 0 || size != sizeof(float)) return;
    float value = 0.0f;
    std::memcpy(&value, data, sizeof value);
    if (store(index, value)) show(index);
    return;
  }
  if (format == urids.eventTransfer && port == kPortNotify && size >= sizeof(LV2_Atom)) {
    // The header is copied out first so that the size it claims can be held against what the host
    // delivered before the body is used.
    LV2_Atom header;
    std::memcpy(&header, data, sizeof header);
    if (header.size > size - sizeof(LV2_Atom)) return;
    // The host's buffer may not be aligned for the atom's fields; the message is small.
    alignas(8) std::array<std::uint8_t, 512> copy{};
    // Longer messages are dropped whole. Readings is the one to watch: 16 bytes of object, 24 for
    // the half and 16 ahead of the chunk leave 456 for HalfReadings.
    if (size > copy.size()) return;
    std::memcpy(copy.data(), data, size);
    receive(*reinterpret_cast<const LV2_Atom*>(copy.data()), size);
  }
}

// Picks the receiver by the object's type and ignores types it does not know. The available size
// must be at least one atom header, as portEvent ensures, or the subtraction below would wrap.
void UiConnection::receive(const LV2_Atom& atom, std::uint32_t available) {
  if (atom.type != urids.object || atom.size < sizeof(LV2_Atom_Object_Body)) return;
  if (atom.size > available - sizeof(LV2_Atom)) return;
  const auto& object = reinterpret_cast<const LV2_Atom_Object&>(atom);
  const LV2_URID otype = object.body.otype;
  Properties p;
  if (otype == urids.value) {
    collect(object, p, {urids.indexKey, urids.valueKey, urids.originKey});
    receiveValue(p.get(urids.indexKey), p.get(urids.valueKey), p.get(urids.originKey));
  } else if (otype == urids.program) {
    collect(object, p, {urids.indexKey, urids.nameKey});
    receiveProgram(p.get(urids.indexKey), p.get(urids.nameKey));
  } else if (otype == urids.drift) {
    collect(object, p, {urids.valueKey});
    receiveDrift(p.get(urids.valueKey));
  } else if (otype == urids.readings) {
    collect(object, p, {urids.halfKey, urids.readingsKey});
    receiveReadings(p.get(urids.halfKey), p.get(urids.readingsKey));
  }
}

// A message without a usable index and value changes nothing. The randomized mark is set before
// show, so an observer that asks for the marks at once already finds this one.
void UiConnection::receiveValue(const LV2_Atom* index, const LV2_Atom* value,
                                const LV2_Atom* origin) {
  std::int32_t i = -1;
  float v = 0.0f;
  if (!readInt(index, urids.intType, i) || !readFloat(value, urids.floatType, v)) return;
  if (!store(i, v)) return;
  std::int32_t from = kOriginShow;
  // A message without an origin is shown only.
  if (readInt(origin, urids.intType, from) && from == kOriginRandomized) {
    randomized.set(static_cast<std::size_t>(i));
  }
  show(i);
}

void UiConnection::receiveProgram(const LV2_Atom* index, const LV2_Atom* name) {
  std::int32_t i = -1;
  if (!readInt(index, urids.intType, i) || i < 0 || i >= kProgramCount) return;
  program = i;
  // Cleared first, so that a message without a name cannot leave the previous program's name on
  // the new number; programName then falls back to the factory name.
  nameKnown = false;
  if (name != nullptr && name->type == urids.stringType) {
    // The string's bytes, up to its terminator or its size, whichever comes first.
    const auto* text = reinterpret_cast<const char*>(name + 1);
    const std::size_t length =
        std::min<std::size_t>(strnlen(text, name->size), sizeof currentName - 1);
    std::memcpy(currentName, text, length);
    currentName[length] = '\0';
    nameKnown = true;
  }
}

void UiConnection::receiveDrift(const LV2_Atom* value) {
  std::int32_t state = 0;
  if (!readInt(value, urids.boolType, state)) return;
  drift = state != 0;
  if (watcher != nullptr) watcher->driftShown(drift);
}

void UiConnection::receiveReadings(const LV2_Atom* half, const LV2_Atom* readings) {
  std::int32_t h = -1;
  if (!readInt(half, urids.intType, h) || h < 0 || h > 1) return;
  // The bytes are taken over as they are, so the size must match exactly; a different size means a
  // different layout.
  if (readings == nullptr || readings->type != urids.chunkType ||
      readings->size != sizeof(HalfReadings)) {
    return;
  }
  HalfReadings arrived;
  std::memcpy(static_cast<void*>(&arrived), readings + 1, sizeof arrived);
  // The names are shown as texts: never without their end.
  arrived.patternDivision[sizeof arrived.patternDivision - 1] = '\0';
  arrived.modDivision[sizeof arrived.modDivision - 1] = '\0';
  arrived.filterDivision[sizeof arrived.filterDivision - 1] = '\0';
  HalfReadings& held = halves[static_cast<std::size_t>(h)];
  // Readings equal to those held, as a refresh may bring, cause no redraw.
  if (std::memcmp(&held, &arrived, sizeof held) == 0) return;
  held = arrived;
  // The read-outs are rewritten with their parameters: every one of the half's.
  for (std::int32_t k = 0; k < kHalfParamCount; ++k) show(paramIndex(h, k));
}

// The setters and receivers here all store through this. An unknown index, a NaN or an infinity is
// refused and the old value stays; others are limited to 0..1, so 1.2 becomes 1. True means
// accepted, not that the value changed.
bool UiConnection::store(std::int32_t index, float value) {
  if (!isValidParam(index) || !std::isfinite(value)) return false;
  values[static_cast<std::size_t>(index)] = std::clamp(value, 0.0f, 1.0f);
  return true;
}

// Passes on only the index, so the value must be stored before this is called.
void UiConnection::show(std::int32_t index) {
  if (watcher != nullptr) watcher->valueShown(index);
}

float UiConnection::getValue(std::int32_t index) { return getStoredValue(index); }

float UiConnection::getStoredValue(std::int32_t index) const {
  return isValidParam(index) ? values[static_cast<std::size_t>(index)] : 0.0f;
}

void UiConnection::setValue(std::int32_t index, float value) {
  if (!store(index, value)) return;
  // With the cascade off the plug-in must apply the value as it is, which a port write cannot
  // say; the port follows so that the host holds what the instrument holds.
  if (!cascade) sendValue(index, getStoredValue(index));
  writePort(index);
  show(index);
}

// Always a plain port write, whatever the cascade setting, unlike setValue.
void UiConnection::setValueFromControl(std::int32_t index, float value) {
  if (!store(index, value)) return;
  writePort(index);
  show(index);
}

// Wraps the write in its own touch begin and end, so the host sees a complete edit. The observer
// is not told.
void UiConnection::tellHost(std::int32_t index, float value) {
  if (!store(index, value)) return;
  touch(index, true);
  writePort(index);
  touch(index, false);
}

void UiConnection::beginEdit(std::int32_t index) {
  // The index is checked because touch turns it into a port unchecked: -1 would wrap to port 3, an
  // audio output.
  if (isValidParam(index)) touch(index, true);
}

void UiConnection::endEdit(std::int32_t index) {
  if (isValidParam(index)) touch(index, false);
}

void UiConnection::setDriftEnabled(bool state) {
  // Shown at once; the plug-in confirms with its Drift message.
  drift = state;
  sendCommand(kCommandDrift, state ? 1 : 0);
}

// Changes no value here. The results come back as Value messages, whose randomized origin fills
// the set that takeRandomized hands out.
void UiConnection::requestRandomize(std::int32_t request) {
  if (request >= 1 && request <= 3) sendCommand(kCommandRandomize, request);
}

// Hands out the marks and clears them, so each is reported once. A parameter randomized several
// times in between has a single mark.
std::bitset<kParamCount> UiConnection::takeRandomized() {
  const std::bitset<kParamCount> taken = randomized;
  randomized.reset();
  return taken;
}

HalfReadings UiConnection::readHalf(std::int32_t half) {
  return half == 0 || half == 1 ? halves[static_cast<std::size_t>(half)] : HalfReadings{};
}

void UiConnection::valueText(std::int32_t /*index*/, char* text, std::size_t size) {
  copyText("", text, size);
}

void UiConnection::valueLabel(std::int32_t /*index*/, char* text, std::size_t size) {
  copyText("", text, size);
}

// Prefers the name the plug-in sent for the current program, which need not be the factory one.
// Other programs show their factory names, and a number out of range gives an empty text.
void UiConnection::programName(std::int32_t index, char* text, std::size_t size) {
  if (index < 0 || index >= kProgramCount) {
    copyText("", text, size);
  } else if (index == program && nameKnown) {
    copyText(currentName, text, size);
  } else {
    copyText(kFactoryBank[static_cast<std::size_t>(index)].name, text, size);
  }
}

// The program held here stays as it is until the plug-in's Program message arrives.
void UiConnection::selectProgram(std::int32_t index) {
  if (index >= 0 && index < kProgramCount) sendCommand(kCommandSelectProgram, index);
}

bool UiConnection::requestSize(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0 || watcher == nullptr) return false;
  return watcher->sizeRequested(width, height);
}

void UiConnection::requestRefresh() { sendCommand(kCommandRefresh, 0); }

// Sends the stored value, already limited to 0..1, rather than what the caller passed in. The
// index must be valid.
void UiConnection::writePort(std::int32_t index) {
  if (host.write == nullptr) return;
  const float value = getStoredValue(index);
  host.write(host.controller, portOfParameter(index), sizeof value, 0, &value);
}

// The touch feature is optional, so without it edits go to the host as bare port writes.
void UiConnection::touch(std::int32_t index, bool grabbed) {
  if (host.touch == nullptr || host.touch->touch == nullptr) return;
  host.touch->touch(host.touch->handle, portOfParameter(index), grabbed);
}

void UiConnection::sendValue(std::int32_t index, float value) {
  // Both kinds of message are forged into the same member buffer, so each must be sent before the
  // next is begun.
  ObjectWriter writer(*hostMap, message, urids.value);
  writer.intProperty(urids.indexKey, index);
  writer.floatProperty(urids.valueKey, value);
  writer.intProperty(urids.originKey, kOriginShow);
  sendMessage(writer.finish());
}

void UiConnection::sendCommand(std::int32_t command, std::int32_t argument) {
  ObjectWriter writer(*hostMap, message, urids.command);
  writer.intProperty(urids.commandKey, command);
  writer.intProperty(urids.argumentKey, argument);
  sendMessage(writer.finish());
}

void UiConnection::sendMessage(std::uint32_t size) {
  // A size of 0 means the message did not fit; it is dropped rather than sent incomplete.
  if (host.write == nullptr || size == 0) return;
  host.write(host.controller, kPortEventsIn, size, urids.eventTransfer, message.data());
}

}  // namespace ombrexa::lv2
