#include "lv2/plugin.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/factory_bank.h"

namespace ombrexa::lv2 {

namespace {

// The most bytes one message to the UI takes in the notify sequence, event header included;
// a message is written only when this much room is left, so none is ever cut in half.
constexpr std::uint32_t kValueMessageBytes = 128;
constexpr std::uint32_t kProgramMessageBytes = 96 + kProgramNameSize;
constexpr std::uint32_t kDriftMessageBytes = 80;
constexpr std::uint32_t kReadingsMessageBytes = 96 + sizeof(HalfReadings);

bool readNumber(const LV2_Atom* atom, const Urids& uris, double& out) {
  if (atom == nullptr) return false;
  double v = 0.0;
  if (atom->type == uris.atomFloat && atom->size >= sizeof(float)) {
    v = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
  } else if (atom->type == uris.atomDouble && atom->size >= sizeof(double)) {
    v = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
  } else if (atom->type == uris.atomInt && atom->size >= sizeof(std::int32_t)) {
    v = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
  } else if (atom->type == uris.atomLong && atom->size >= sizeof(std::int64_t)) {
    v = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
  } else {
    return false;
  }
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

bool readInt(const LV2_Atom* atom, const Urids& uris, std::int32_t& out) {
  if (atom == nullptr || atom->type != uris.atomInt || atom->size < sizeof(std::int32_t)) {
    return false;
  }
  out = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
  return true;
}

const void* findFeature(const LV2_Feature* const* features, const char* uri) {
  if (features == nullptr) return nullptr;
  for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
    if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  }
  return nullptr;
}

}  // namespace

void Urids::map(LV2_URID_Map& m) {
  auto id = [&m](const char* uri) { return m.map(m.handle, uri); };
  atomBlank = id(LV2_ATOM__Blank);
  atomObject = id(LV2_ATOM__Object);
  atomSequence = id(LV2_ATOM__Sequence);
  atomFloat = id(LV2_ATOM__Float);
  atomDouble = id(LV2_ATOM__Double);
  atomInt = id(LV2_ATOM__Int);
  atomLong = id(LV2_ATOM__Long);
  atomBool = id(LV2_ATOM__Bool);
  atomChunk = id(LV2_ATOM__Chunk);
  atomBeatTime = id(LV2_ATOM__beatTime);
  midiEvent = id(LV2_MIDI__MidiEvent);
  timePosition = id(LV2_TIME__Position);
  timeBeatsPerMinute = id(LV2_TIME__beatsPerMinute);
  timeSpeed = id(LV2_TIME__speed);
  timeFrame = id(LV2_TIME__frame);
  stateChunk = id(kStateChunkUri);
  value = id(kValueUri);
  index = id(kIndexUri);
  valueProperty = id(kValuePropertyUri);
  origin = id(kOriginUri);
  command = id(kCommandUri);
  commandProperty = id(kCommandPropertyUri);
  argument = id(kArgumentUri);
  program = id(kProgramUri);
  name = id(kNameUri);
  drift = id(kDriftUri);
  readings = id(kReadingsUri);
  half = id(kHalfUri);
  readingsProperty = id(kReadingsPropertyUri);
}

Lv2Instrument* Lv2Instrument::create(double sampleRate, const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
  auto* log = static_cast<LV2_Log_Log*>(const_cast<void*>(findFeature(features, LV2_LOG__log)));
  LV2_Log_Logger logger{};
  lv2_log_logger_init(&logger, map, log);
  if (map == nullptr || map->map == nullptr) {
    lv2_log_error(&logger, "Ombrexa I: the host gives no urid:map\n");
    return nullptr;
  }
  // The engine runs at a float rate; a rate no float holds, or none at all, is refused.
  if (!(sampleRate > 0.0) || !(sampleRate <= FLT_MAX)) {
    lv2_log_error(&logger, "Ombrexa I: unusable sample rate %g\n", sampleRate);
    return nullptr;
  }
  try {
    auto* instrument = new Lv2Instrument(*map);
    instrument->core->setSampleRate(static_cast<float>(sampleRate));
    return instrument;
  } catch (...) {
    // Construction allocates the engine; a host out of memory gets null, never an exception.
    lv2_log_error(&logger, "Ombrexa I: out of memory\n");
    return nullptr;
  }
}

Lv2Instrument::Lv2Instrument(LV2_URID_Map& map) : core(std::make_unique<InstrumentCore>()) {
  uris.map(map);
  lv2_atom_forge_init(&forge, &map);
  lastControls.fill(std::numeric_limits<float>::quiet_NaN());
  core->setListener(this);
  core->loadFactoryPrograms();
}

Lv2Instrument::~Lv2Instrument() { core->setListener(nullptr); }

void Lv2Instrument::connectPort(std::uint32_t port, void* data) {
  switch (port) {
    case kPortEventsIn: eventsIn = static_cast<const LV2_Atom_Sequence*>(data); return;
    case kPortNotify: notify = static_cast<LV2_Atom_Sequence*>(data); return;
    case kPortOutLeft: outLeft = static_cast<float*>(data); return;
    case kPortOutRight: outRight = static_cast<float*>(data); return;
    default: break;
  }
  const std::int32_t index = parameterOfPort(port);
  if (index >= 0) controls[static_cast<std::size_t>(index)] = static_cast<const float*>(data);
}

void Lv2Instrument::parameterChanged(std::int32_t index, float /*value*/) {
  if (!isValidParam(index)) return;
  const auto bit = static_cast<std::size_t>(index);
  changedBits[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
}

void Lv2Instrument::programChanged(std::int32_t /*program*/) {
  programDue.store(true, std::memory_order_relaxed);
}

void Lv2Instrument::applyControlPorts() {
  const bool asSeen = takePortsAsSeen.exchange(false, std::memory_order_relaxed);
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    const float* port = controls[static_cast<std::size_t>(i)];
    if (port == nullptr) continue;
    const float v = *port;
    float& last = lastControls[static_cast<std::size_t>(i)];
    // A value that is no number is no change: the instrument keeps what it holds.
    if (!std::isfinite(v)) continue;
    if (asSeen) {
      last = v;
      continue;
    }
    if (v == last) continue;
    last = v;
    // An echo of what the instrument holds already would only run the step cascade again.
    if (v != core->getStoredValue(i)) core->applyParameter(i, v);
  }
}

void Lv2Instrument::renderPart(std::uint32_t offset, std::uint32_t frames) {
  if (frames == 0) return;
  float* left = outLeft != nullptr ? outLeft + offset : nullptr;
  float* right = outRight != nullptr ? outRight + offset : nullptr;
  core->render(left, right, static_cast<std::int32_t>(frames), hostTime);
  if (hostTime.known && hostTime.playing) hostTime.samplePos += speed * frames;
}

void Lv2Instrument::readPosition(const LV2_Atom_Object* object) {
  const LV2_Atom* bpm = nullptr;
  const LV2_Atom* newSpeed = nullptr;
  const LV2_Atom* frame = nullptr;
  lv2_atom_object_get(object, uris.timeBeatsPerMinute, &bpm, uris.timeSpeed, &newSpeed,
                      uris.timeFrame, &frame, 0);
  hostTime.known = true;
  double v = 0.0;
  // A field the host leaves out keeps what the last position said.
  if (readNumber(bpm, uris, v)) hostTime.tempo = v;
  if (readNumber(newSpeed, uris, v)) {
    speed = v;
    hostTime.playing = v != 0.0;
  }
  if (readNumber(frame, uris, v)) hostTime.samplePos = v;
}

void Lv2Instrument::handleCommand(std::int32_t command, std::int32_t argument) {
  switch (command) {
    case kCommandDrift:
      if (argument != 0 && argument != 1) return;
      core->setDriftEnabled(argument == 1);
      driftDue = true;
      return;
    case kCommandRandomize:
      if (argument >= 1 && argument <= 3) core->requestRandomize(argument);
      return;
    case kCommandRefresh:
      for (std::int32_t i = 0; i < kParamCount; ++i) parameterChanged(i, 0.0f);
      programDue.store(true, std::memory_order_relaxed);
      driftDue = true;
      readingsAsked = {true, true};
      return;
    case kCommandSelectProgram:
      if (argument >= 0 && argument < kProgramCount) core->setProgram(argument);
      return;
    default: return;
  }
}

void Lv2Instrument::handleMessage(const LV2_Atom_Object* object) {
  if (object->body.otype == uris.value) {
    const LV2_Atom* index = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, uris.index, &index, uris.valueProperty, &value, 0);
    std::int32_t i = 0;
    double v = 0.0;
    if (!readInt(index, uris, i) || !isValidParam(i) || !readNumber(value, uris, v)) return;
    // An editor command's value: the steps it writes are its own, so no cascade runs.
    const bool cascade = core->getCascadeEnabled();
    core->setCascadeEnabled(false);
    core->applyParameter(i, static_cast<float>(v));
    core->setCascadeEnabled(cascade);
  } else if (object->body.otype == uris.command) {
    const LV2_Atom* command = nullptr;
    const LV2_Atom* argument = nullptr;
    lv2_atom_object_get(object, uris.commandProperty, &command, uris.argument, &argument, 0);
    std::int32_t c = 0;
    std::int32_t a = 0;
    if (readInt(command, uris, c) && readInt(argument, uris, a)) handleCommand(c, a);
  }
}

bool Lv2Instrument::isValueMessage(const LV2_Atom& body) const {
  return (body.type == uris.atomObject || body.type == uris.atomBlank) &&
         reinterpret_cast<const LV2_Atom_Object*>(&body)->body.otype == uris.value;
}

void Lv2Instrument::run(std::uint32_t frames) {
  const bool haveEvents = eventsIn != nullptr && eventsIn->atom.type == uris.atomSequence;
  // The editor's command values first: the UI sends each as a message and as a port write, and
  // the port, applied first, would run the step cascade over steps the command sets exactly.
  // Taken first, the message's value is held when the port arrives, so the port is an echo.
  if (haveEvents) {
    LV2_ATOM_SEQUENCE_FOREACH(eventsIn, event) {
      if (isValueMessage(event->body))
        handleMessage(reinterpret_cast<const LV2_Atom_Object*>(&event->body));
    }
  }
  applyControlPorts();

  std::uint32_t done = 0;
  if (haveEvents) {
    // Times in beats cannot be placed on frames without a tempo map: such events count as due at
    // the start of the cycle.
    const bool frameTimes = eventsIn->body.unit != uris.atomBeatTime;
    LV2_ATOM_SEQUENCE_FOREACH(eventsIn, event) {
      std::uint32_t at = 0;
      if (frameTimes && event->time.frames > 0) {
        at = event->time.frames >= static_cast<std::int64_t>(frames)
                 ? (frames > 0 ? frames - 1 : 0)
                 : static_cast<std::uint32_t>(event->time.frames);
      }
      // Events out of order are due where the cycle has got to.
      if (at < done) at = done;
      const LV2_Atom& body = event->body;
      if (body.type == uris.midiEvent) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&body + 1);
        // Channel messages only; system messages and stray data bytes are not the instrument's.
        if (body.size == 0 || bytes[0] < 0x80 || bytes[0] >= 0xF0) continue;
        core->handleMidi({bytes[0], body.size > 1 ? bytes[1] : std::uint8_t{0},
                          body.size > 2 ? bytes[2] : std::uint8_t{0},
                          static_cast<std::int32_t>(at - done)});
      } else if (body.type == uris.atomObject || body.type == uris.atomBlank) {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype == uris.timePosition) {
          // The transport from here on: what came before it renders under the old one.
          renderPart(done, at - done);
          done = at;
          readPosition(object);
        } else if (!isValueMessage(body)) {
          handleMessage(object);
        }
      }
    }
  }
  renderPart(done, frames - done);

  writeNotifications();
}

void Lv2Instrument::writeValue(std::int32_t index, std::int32_t origin) {
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_frame_time(&forge, 0);
  lv2_atom_forge_object(&forge, &frame, 0, uris.value);
  lv2_atom_forge_key(&forge, uris.index);
  lv2_atom_forge_int(&forge, index);
  lv2_atom_forge_key(&forge, uris.valueProperty);
  lv2_atom_forge_float(&forge, core->getStoredValue(index));
  lv2_atom_forge_key(&forge, uris.origin);
  lv2_atom_forge_int(&forge, origin);
  lv2_atom_forge_pop(&forge, &frame);
}

void Lv2Instrument::writeProgram() {
  LV2_Atom_Forge_Frame frame;
  const char* name = core->getProgramName();
  lv2_atom_forge_frame_time(&forge, 0);
  lv2_atom_forge_object(&forge, &frame, 0, uris.program);
  lv2_atom_forge_key(&forge, uris.index);
  lv2_atom_forge_int(&forge, core->getRecord().programNumber);
  lv2_atom_forge_key(&forge, uris.name);
  lv2_atom_forge_string(&forge, name, static_cast<std::uint32_t>(strnlen(name, kProgramNameSize)));
  lv2_atom_forge_pop(&forge, &frame);
}

void Lv2Instrument::writeDrift() {
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_frame_time(&forge, 0);
  lv2_atom_forge_object(&forge, &frame, 0, uris.drift);
  lv2_atom_forge_key(&forge, uris.valueProperty);
  lv2_atom_forge_bool(&forge, core->getDriftEnabled());
  lv2_atom_forge_pop(&forge, &frame);
}

void Lv2Instrument::writeReadings(std::int32_t half, const HalfReadings& readings) {
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_frame_time(&forge, 0);
  lv2_atom_forge_object(&forge, &frame, 0, uris.readings);
  lv2_atom_forge_key(&forge, uris.half);
  lv2_atom_forge_int(&forge, half);
  lv2_atom_forge_key(&forge, uris.readingsProperty);
  lv2_atom_forge_atom(&forge, sizeof readings, uris.atomChunk);
  lv2_atom_forge_write(&forge, &readings, sizeof readings);
  lv2_atom_forge_pop(&forge, &frame);
}

void Lv2Instrument::writeNotifications() {
  // The randomizations this cycle carried out: their values go out with origin 1.
  randomizedDue |= core->takeRandomized();
  if (notify == nullptr) return;

  const std::uint32_t capacity = notify->atom.size;
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(notify), capacity);
  LV2_Atom_Forge_Frame sequence;
  if (lv2_atom_forge_sequence_head(&forge, &sequence, 0) == 0) {
    // Not even room for an empty sequence: everything stays due.
    return;
  }
  auto room = [&](std::uint32_t bytes) { return capacity - forge.offset >= bytes; };

  if (programDue.load(std::memory_order_relaxed) && room(kProgramMessageBytes)) {
    programDue.store(false, std::memory_order_relaxed);
    writeProgram();
  }
  if (driftDue && room(kDriftMessageBytes)) {
    driftDue = false;
    writeDrift();
  }
  for (std::size_t w = 0; w < kWords; ++w) {
    std::uint64_t bits = changedBits[w].exchange(0, std::memory_order_relaxed);
    for (std::size_t b = 0; b < 64; ++b) {
      const std::size_t i = 64 * w + b;
      if (i >= static_cast<std::size_t>(kParamCount)) break;
      const bool changed = (bits >> b) & 1;
      if (!changed && !randomizedDue[i]) continue;
      if (!room(kValueMessageBytes)) {
        // Full: this one and the rest wait for the next cycle.
        changedBits[w].fetch_or(bits & (~std::uint64_t{0} << b), std::memory_order_relaxed);
        break;
      }
      bits &= ~(std::uint64_t{1} << b);
      writeValue(static_cast<std::int32_t>(i), randomizedDue[i] ? kOriginRandomized : kOriginShow);
      randomizedDue.reset(i);
    }
  }
  for (std::int32_t h = 0; h < 2; ++h) {
    const auto slot = static_cast<std::size_t>(h);
    const HalfReadings readings = core->readHalf(h);
    const bool same =
        readingsSent[slot] && std::memcmp(&readings, &sentReadings[slot], sizeof readings) == 0;
    if ((same && !readingsAsked[slot]) || !room(kReadingsMessageBytes)) continue;
    writeReadings(h, readings);
    sentReadings[slot] = readings;
    readingsSent[slot] = true;
    readingsAsked[slot] = false;
  }
  lv2_atom_forge_pop(&forge, &sequence);
}

LV2_State_Status Lv2Instrument::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
  // The record is the instrument's own memory, up to date after every change; the host copies
  // it.
  return store(handle, uris.stateChunk, core->getChunkData(),
               static_cast<std::size_t>(InstrumentCore::kChunkSize), uris.atomChunk,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Instrument::restore(LV2_State_Retrieve_Function retrieve,
                                        LV2_State_Handle handle) {
  if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
  std::size_t size = 0;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  const void* data = retrieve(handle, uris.stateChunk, &size, &type, &flags);
  if (data == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
  if (type != uris.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
  // A chunk of another size is not ours: the instrument keeps what it holds.
  if (size != static_cast<std::size_t>(InstrumentCore::kChunkSize) ||
      !core->restoreChunk(data, InstrumentCore::kChunkSize)) {
    return LV2_STATE_ERR_UNKNOWN;
  }
  takePortsAsSeen.store(true, std::memory_order_relaxed);
  return LV2_STATE_SUCCESS;
}

}  // namespace ombrexa::lv2
