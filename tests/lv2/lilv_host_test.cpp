// The LV2 bundle as liblilv, a real LV2 host library, sees and runs it: its description and
// presets against the parameter table and the factory bank, the demo phrase through the atom
// port against the VST 2.4 plug-in's output, the state, the port rule, and the messages to the
// UI.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/factory_bank.h"
#include "core/instrument_core.h"
#include "lv2/lv2_host.h"
#include "lv2/protocol.h"
#include "tools/render/midi_events.h"
#include "vst/vst2.h"

namespace ombrexa::testing {
namespace {

constexpr double kRate = 48000.0;
constexpr const char* kClock = "1700000000";

std::string lv2Path() { return std::string(OMBREXA_LV2_PATH) + ":/usr/lib/lv2"; }

// A port value as lilv hands it over: presets' numbers arrive as doubles, a host's as floats.
float portFloat(const void* value, std::uint32_t size, std::uint32_t type, UridMap& uris) {
  if (type == uris(LV2_ATOM__Float) && size == sizeof(float)) {
    float v = 0.0f;
    std::memcpy(&v, value, sizeof v);
    return v;
  }
  if (type == uris(LV2_ATOM__Double) && size == sizeof(double)) {
    double v = 0.0;
    std::memcpy(&v, value, sizeof v);
    return static_cast<float>(v);
  }
  ADD_FAILURE() << "a port value of type " << (uris.unmapId(type) ? uris.unmapId(type) : "?");
  return std::nanf("");
}

// One lilv world over our bundle and the LV2 specifications, for the whole program.
class World {
 public:
  static World& get() {
    static World world;
    return world;
  }
  LilvWorld* world() const { return w; }
  const LilvPlugin* plugin() const { return found; }
  LilvNode* node(const char* uri) {
    auto [it, added] = nodes.try_emplace(uri, nullptr);
    if (added) it->second = lilv_new_uri(w, uri);
    return it->second;
  }

 private:
  World() : w(lilv_world_new()) {
    LilvNode* path = lilv_new_string(w, lv2Path().c_str());
    lilv_world_set_option(w, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_all(w);
    LilvNode* uri = lilv_new_uri(w, lv2::kPluginUri);
    found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), uri);
    lilv_node_free(uri);
  }
  ~World() {
    for (auto& [uri, node] : nodes) lilv_node_free(node);
    lilv_world_free(w);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  LilvWorld* w;
  const LilvPlugin* found = nullptr;
  std::map<std::string, LilvNode*> nodes;
};

std::string nameOf(std::int32_t program) {
  const char* cell = kFactoryBank[static_cast<std::size_t>(program)].name;
  return std::string(cell, strnlen(cell, kProgramNameSize));
}

// The 97 values of a chunk, in parameter order.
std::vector<double> valuesOf(const std::vector<std::uint8_t>& chunk) {
  std::vector<double> values;
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    double v = 0.0;
    std::memcpy(&v, chunk.data() + offsetof(ProgramRecord, storedValues) + 8 * storedSlot(i), 8);
    values.push_back(v);
  }
  return values;
}

// One instance, run as a host runs it: every port connected, the control ports at their
// defaults, a notify buffer of the given size.
class Instance {
 public:
  explicit Instance(std::size_t notifyBytes = 65536, std::uint32_t maxBlock = 8192)
      : events(uris, 1 << 20), notify(uris, notifyBytes), left(maxBlock), right(maxBlock) {
    const LilvPlugin* plugin = World::get().plugin();
    instance = lilv_plugin_instantiate(plugin, kRate, uris.features());
    if (instance == nullptr) return;
    for (std::int32_t i = 0; i < kParamCount; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, lv2::portOfParameter(i));
      LilvNode* def = nullptr;
      lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
      controls[static_cast<std::size_t>(i)] = lilv_node_as_float(def);
      lilv_node_free(def);
      lilv_instance_connect_port(instance, lv2::portOfParameter(i),
                                 &controls[static_cast<std::size_t>(i)]);
    }
    lilv_instance_connect_port(instance, lv2::kPortEventsIn, events.buffer());
    lilv_instance_connect_port(instance, lv2::kPortNotify, notify.buffer());
    lilv_instance_connect_port(instance, lv2::kPortOutLeft, left.data());
    lilv_instance_connect_port(instance, lv2::kPortOutRight, right.data());
    state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    lilv_instance_activate(instance);
  }
  ~Instance() {
    if (instance == nullptr) return;
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return instance != nullptr && state != nullptr; }

  // Runs one cycle with whatever was added to `events` since the last; answers what the
  // plug-in told the UI.
  std::vector<Notification> run(std::uint32_t frames) {
    notify.prepare();
    lilv_instance_run(instance, frames);
    events.begin();
    return notify.read();
  }

  // The state as the plug-in saves it: key, type and flags checked, the bytes answered.
  std::vector<std::uint8_t> saveChunk() {
    saved.clear();
    EXPECT_EQ(state->save(lilv_instance_get_handle(instance), store, this, 0, nullptr),
              LV2_STATE_SUCCESS);
    return saved;
  }
  LV2_State_Status restoreChunk(const std::vector<std::uint8_t>& bytes, LV2_URID type) {
    toRestore = bytes;
    restoreType = type;
    return state->restore(lilv_instance_get_handle(instance), retrieve, this, 0, nullptr);
  }

  static void setPort(const char* symbol, void* self, const void* value, std::uint32_t size,
                      std::uint32_t type) {
    auto* me = static_cast<Instance*>(self);
    const LilvPlugin* plugin = World::get().plugin();
    LilvNode* sym = lilv_new_string(World::get().world(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, sym);
    lilv_node_free(sym);
    ASSERT_NE(port, nullptr) << symbol;
    const std::int32_t index = lv2::parameterOfPort(lilv_port_get_index(plugin, port));
    ASSERT_GE(index, 0) << symbol;
    me->controls[static_cast<std::size_t>(index)] = portFloat(value, size, type, me->uris);
  }

  UridMap uris;
  EventSequence events;
  NotifyBuffer notify;
  std::vector<float> left;
  std::vector<float> right;
  std::array<float, kParamCount> controls{};
  LilvInstance* instance = nullptr;

 private:
  static LV2_State_Status store(LV2_State_Handle handle, std::uint32_t key, const void* value,
                                std::size_t size, std::uint32_t type, std::uint32_t flags) {
    auto* me = static_cast<Instance*>(handle);
    EXPECT_EQ(key, me->uris(lv2::kStateChunkUri));
    EXPECT_EQ(type, me->uris(LV2_ATOM__Chunk));
    EXPECT_EQ(flags, static_cast<std::uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    me->saved.assign(bytes, bytes + size);
    return LV2_STATE_SUCCESS;
  }
  static const void* retrieve(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                              std::uint32_t* type, std::uint32_t* flags) {
    auto* me = static_cast<Instance*>(handle);
    if (key != me->uris(lv2::kStateChunkUri)) return nullptr;
    *size = me->toRestore.size();
    *type = me->restoreType;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return me->toRestore.data();
  }

  const LV2_State_Interface* state = nullptr;
  std::vector<std::uint8_t> saved;
  std::vector<std::uint8_t> toRestore;
  LV2_URID restoreType = 0;
};

// Every test gets the same seeds for the instrument's chance, as the VST tests do.
class LilvHost : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OMBREXA_FIXED_CLOCK", kClock, 1);
    ASSERT_NE(World::get().plugin(), nullptr)
        << "no plug-in " << lv2::kPluginUri << " in " << lv2Path();
  }
  void TearDown() override { unsetenv("OMBREXA_FIXED_CLOCK"); }
};

TEST_F(LilvHost, DescriptionFollowsTheParameterTable) {
  World& world = World::get();
  const LilvPlugin* plugin = world.plugin();
  EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))),
               LV2_CORE__InstrumentPlugin);
  LilvNode* name = lilv_plugin_get_name(plugin);
  EXPECT_STREQ(lilv_node_as_string(name), "Ombrexa I");
  lilv_node_free(name);
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), lv2::kPortCount);

  // Nothing required beyond urid:map, so that every host can load it.
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  ASSERT_EQ(lilv_nodes_size(required), 1u);
  EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get(required, lilv_nodes_begin(required))),
               LV2_URID__map);
  lilv_nodes_free(required);
  EXPECT_TRUE(lilv_plugin_has_extension_data(plugin, world.node(LV2_STATE__interface)));

  struct Fixed {
    std::uint32_t index;
    const char* symbol;
    const char* kind;
    const char* direction;
  };
  const Fixed kFixed[] = {
      {lv2::kPortEventsIn, "events_in", LV2_ATOM__AtomPort, LV2_CORE__InputPort},
      {lv2::kPortNotify, "notify", LV2_ATOM__AtomPort, LV2_CORE__OutputPort},
      {lv2::kPortOutLeft, "out_1", LV2_CORE__AudioPort, LV2_CORE__OutputPort},
      {lv2::kPortOutRight, "out_2", LV2_CORE__AudioPort, LV2_CORE__OutputPort},
  };
  for (const Fixed& f : kFixed) {
    SCOPED_TRACE(f.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, f.index);
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), f.symbol);
    EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(f.kind)));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(f.direction)));
  }
  const LilvPort* in = lilv_plugin_get_port_by_index(plugin, lv2::kPortEventsIn);
  for (const char* supported : {LV2_MIDI__MidiEvent, LV2_TIME__Position, LV2_ATOM__Object}) {
    EXPECT_TRUE(lilv_port_supports_event(plugin, in, world.node(supported))) << supported;
  }
  EXPECT_EQ(lilv_plugin_get_port_by_designation(plugin, world.node(LV2_CORE__InputPort),
                                                world.node(LV2_CORE__control)),
            in);
  EXPECT_EQ(lilv_plugin_get_port_by_designation(plugin, world.node(LV2_CORE__OutputPort),
                                                world.node(LV2_CORE__control)),
            lilv_plugin_get_port_by_index(plugin, lv2::kPortNotify));

  // The symbols follow the names; a few pinned so that a change to the rule shows.
  const std::map<std::int32_t, std::string> kPinned = {
      {0, "vc1_fre"}, {kHalfParamCount, "vc2_fre"}, {kMixModIndex, "mix_mod"}};
  std::set<std::string> symbols;
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    SCOPED_TRACE(paramName(i).text);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, lv2::portOfParameter(i));
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(LV2_CORE__ControlPort)));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(LV2_CORE__InputPort)));
    const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
    EXPECT_TRUE(symbols.insert(symbol).second) << symbol << " twice";
    if (kPinned.contains(i)) {
      EXPECT_EQ(symbol, kPinned.at(i));
    }
    LilvNode* label = lilv_port_get_name(plugin, port);
    EXPECT_STREQ(lilv_node_as_string(label), paramName(i).text);
    lilv_node_free(label);
    LilvNode* def = nullptr;
    LilvNode* min = nullptr;
    LilvNode* max = nullptr;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    ASSERT_NE(def, nullptr);
    // Exactly the float the instrument starts from, not just near it.
    EXPECT_EQ(lilv_node_as_float(def), initialValue(i));
    EXPECT_EQ(lilv_node_as_float(min), 0.0f);
    EXPECT_EQ(lilv_node_as_float(max), 1.0f);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    EXPECT_EQ(lilv_port_has_property(plugin, port, world.node(LV2_CORE__toggled)),
              paramInfo(i).display == ParamDisplay::onOff);
  }
}

// The values a preset sets on the ports, by parameter.
struct PortValues {
  UridMap* uris = nullptr;
  std::array<float, kParamCount> values{};
  std::set<std::int32_t> seen;
};

void collectPortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                      std::uint32_t type) {
  auto* out = static_cast<PortValues*>(self);
  LilvNode* sym = lilv_new_string(World::get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(World::get().plugin(), sym);
  lilv_node_free(sym);
  ASSERT_NE(port, nullptr) << symbol;
  const std::int32_t index = lv2::parameterOfPort(lilv_port_get_index(World::get().plugin(), port));
  ASSERT_GE(index, 0);
  out->values[static_cast<std::size_t>(index)] = portFloat(value, size, type, *out->uris);
  out->seen.insert(index);
}

TEST_F(LilvHost, EachPresetIsItsProgram) {
  World& world = World::get();
  LilvNodes* presets = lilv_plugin_get_related(world.plugin(), world.node(LV2_PRESETS__Preset));
  ASSERT_EQ(lilv_nodes_size(presets), static_cast<unsigned>(kProgramCount));
  std::set<std::string> found;
  LILV_FOREACH(nodes, it, presets) found.insert(lilv_node_as_uri(lilv_nodes_get(presets, it)));
  lilv_nodes_free(presets);

  // One instance for all: each preset must set everything, whatever came before it.
  Instance instance;
  ASSERT_TRUE(instance.ok());
  instance.run(64);
  for (std::int32_t p = 0; p < kProgramCount; ++p) {
    char uri[64];
    std::snprintf(uri, sizeof uri, "%s%03d", lv2::kPresetPrefix, static_cast<int>(p));
    SCOPED_TRACE(uri);
    ASSERT_TRUE(found.contains(uri));
    LilvNode* node = lilv_new_uri(world.world(), uri);
    lilv_world_load_resource(world.world(), node);
    LilvState* state =
        lilv_state_new_from_world(world.world(), instance.uris.mapFeatureData(), node);
    lilv_node_free(node);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(lilv_state_get_label(state), nameOf(p));

    const auto& factory = kFactoryBank[static_cast<std::size_t>(p)].values;
    PortValues ports;
    ports.uris = &instance.uris;
    lilv_state_emit_port_values(state, collectPortValue, &ports);
    EXPECT_EQ(ports.seen.size(), static_cast<std::size_t>(kParamCount));
    lilv_state_restore(state, instance.instance, Instance::setPort, &instance, 0, nullptr);
    lilv_state_free(state);
    // The ports the preset set are no change that undoes it at the next cycle.
    std::vector<Notification> told = instance.run(64);
    const std::vector<double> held = valuesOf(instance.saveChunk());
    for (std::int32_t i = 0; i < kParamCount; ++i) {
      const float expected = static_cast<float>(factory[static_cast<std::size_t>(i)]);
      EXPECT_EQ(ports.values[static_cast<std::size_t>(i)], expected) << paramName(i).text;
      EXPECT_EQ(held[static_cast<std::size_t>(i)], static_cast<double>(expected))
          << paramName(i).text;
    }
    const auto program = std::find_if(told.begin(), told.end(),
                                      [](const Notification& n) { return n.kind == "Program"; });
    ASSERT_NE(program, told.end());
    EXPECT_EQ(program->index, p);
    EXPECT_EQ(program->name, nameOf(p));
  }
}

// The VST 2.4 plug-in, through its entry point, as ombrexa-render hosts it.
class VstInstrument {
 public:
  VstInstrument() {
    library = dlopen(OMBREXA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto entry =
        reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr) return;
    effect = entry(callback);
    if (effect == nullptr) return;
    effect->user = this;
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    dispatch(effSetBlockSize, 0, 8192);
    dispatch(effMainsChanged, 0, 1);
  }
  ~VstInstrument() {
    if (effect != nullptr) {
      dispatch(effMainsChanged, 0, 0);
      dispatch(effClose);
    }
    if (library != nullptr) dlclose(library);
  }
  VstInstrument(const VstInstrument&) = delete;
  VstInstrument& operator=(const VstInstrument&) = delete;

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }

  AEffect* effect = nullptr;
  // Answered to audioMasterGetTime; null is a host with no time information.
  VstTimeInfo* time = nullptr;

 private:
  static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime && effect != nullptr && effect->user != nullptr) {
      return reinterpret_cast<VstIntPtr>(static_cast<VstInstrument*>(effect->user)->time);
    }
    return 0;
  }
  void* library = nullptr;
};

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
};

// The transport in a render: none at all, or rolling from the song's start at this tempo.
struct Transport {
  bool rolling = false;
  double tempo = 120.0;
};

std::int64_t totalFrames(const render::MidiSequence& phrase) {
  return phrase.lengthFrames + static_cast<std::int64_t>(2 * kRate);
}

Rendered renderVst(const render::MidiSequence& phrase, std::int64_t total, int block,
                   const Transport& transport) {
  VstInstrument vst;
  Rendered out;
  if (vst.effect == nullptr) return out;
  VstTimeInfo time{};
  if (transport.rolling) vst.time = &time;
  std::vector<float> left(static_cast<std::size_t>(block));
  std::vector<float> right(static_cast<std::size_t>(block));
  std::vector<VstMidiEvent> midi;
  std::vector<std::uint8_t> list;
  std::size_t next = 0;
  std::size_t nextProgram = 0;
  for (std::int64_t start = 0; start < total; start += block) {
    const int frames = static_cast<int>(std::min<std::int64_t>(block, total - start));
    while (nextProgram < phrase.programChanges.size() &&
           phrase.programChanges[nextProgram].frame < start + frames) {
      vst.dispatch(effSetProgram, 0, phrase.programChanges[nextProgram++].program);
    }
    midi.clear();
    while (next < phrase.messages.size() && phrase.messages[next].frame < start + frames) {
      const render::TimedMessage& m = phrase.messages[next++];
      VstMidiEvent event{};
      event.type = kVstMidiType;
      event.byteSize = sizeof event;
      event.deltaFrames = static_cast<VstInt32>(m.frame - start);
      for (int i = 0; i < 3; ++i) event.midiData[i] = static_cast<char>(m.bytes[i]);
      midi.push_back(event);
    }
    list.assign(
        offsetof(VstEvents, events) + sizeof(VstEvent*) * std::max<std::size_t>(2, midi.size()), 0);
    auto* events = reinterpret_cast<VstEvents*>(list.data());
    events->numEvents = static_cast<VstInt32>(midi.size());
    for (std::size_t i = 0; i < midi.size(); ++i) {
      VstEvent* pointer = reinterpret_cast<VstEvent*>(&midi[i]);
      std::memcpy(list.data() + offsetof(VstEvents, events) + sizeof(VstEvent*) * i, &pointer,
                  sizeof pointer);
    }
    if (!midi.empty()) vst.dispatch(effProcessEvents, 0, 0, events);
    time.tempo = transport.tempo;
    time.sampleRate = kRate;
    time.samplePos = static_cast<double>(start);
    time.ppqPos = time.samplePos / kRate * transport.tempo / 60.0;
    time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
    float* outputs[2] = {left.data(), right.data()};
    vst.effect->processReplacing(vst.effect, nullptr, outputs, frames);
    out.left.insert(out.left.end(), left.begin(), left.begin() + frames);
    out.right.insert(out.right.end(), right.begin(), right.begin() + frames);
  }
  return out;
}

Rendered renderLv2(const render::MidiSequence& phrase, std::int64_t total, int block,
                   const Transport& transport) {
  Instance lv2(65536, static_cast<std::uint32_t>(block));
  Rendered out;
  if (!lv2.ok()) return out;
  std::size_t next = 0;
  std::size_t nextProgram = 0;
  for (std::int64_t start = 0; start < total; start += block) {
    const int frames = static_cast<int>(std::min<std::int64_t>(block, total - start));
    // The transport is told once, as hosts do while it only rolls on.
    if (transport.rolling && start == 0) {
      lv2.events.position(0, static_cast<float>(transport.tempo), 1.0f, 0);
    }
    while (nextProgram < phrase.programChanges.size() &&
           phrase.programChanges[nextProgram].frame < start + frames) {
      lv2.events.command(0, lv2::kCommandSelectProgram,
                         phrase.programChanges[nextProgram++].program);
    }
    while (next < phrase.messages.size() && phrase.messages[next].frame < start + frames) {
      const render::TimedMessage& m = phrase.messages[next++];
      lv2.events.midi(m.frame - start, m.bytes[0], m.bytes[1], m.bytes[2]);
    }
    lv2.run(static_cast<std::uint32_t>(frames));
    out.left.insert(out.left.end(), lv2.left.begin(), lv2.left.begin() + frames);
    out.right.insert(out.right.end(), lv2.right.begin(), lv2.right.begin() + frames);
  }
  return out;
}

// The first frame where two channels differ in any bit, -1 for none.
std::int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<std::int64_t>(i);
  }
  return -1;
}

struct ParityCase {
  int block;
  Transport transport;
};

void PrintTo(const ParityCase& c, std::ostream* out) {
  *out << "blocks of " << c.block << " frames, "
       << (c.transport.rolling ? "rolling at " + std::to_string(c.transport.tempo) + " bpm"
                               : std::string("no transport"));
}

class DemoParity : public LilvHost, public ::testing::WithParamInterface<ParityCase> {};

TEST_P(DemoParity, SameOutputAsTheVstPlugin) {
  const ParityCase& c = GetParam();
  const render::MidiSequence phrase =
      render::demoPhrase(static_cast<int>(kRate), c.transport.tempo);
  std::int64_t total = totalFrames(phrase);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' unoptimized builds take a minute a render at one or two frames a block:
  // there the phrase's first bar (its first program, eight notes of the bass line) stands for
  // the whole.
  if (c.block <= 2) total = static_cast<std::int64_t>(2 * kRate);
#endif
  const Rendered vst = renderVst(phrase, total, c.block, c.transport);
  const Rendered lv2 = renderLv2(phrase, total, c.block, c.transport);
  ASSERT_EQ(vst.left.size(), static_cast<std::size_t>(total));
  ASSERT_EQ(lv2.left.size(), vst.left.size());
  // Not silence on both sides: the phrase plays.
  const float peak = *std::max_element(vst.left.begin(), vst.left.end());
  EXPECT_GT(peak, 0.01f);
  EXPECT_EQ(firstDifference(vst.left, lv2.left), -1);
  EXPECT_EQ(firstDifference(vst.right, lv2.right), -1);
}

INSTANTIATE_TEST_SUITE_P(Blocks, DemoParity,
                         ::testing::Values(ParityCase{1, {}}, ParityCase{2, {}}, ParityCase{17, {}},
                                           ParityCase{255, {}}, ParityCase{256, {}},
                                           ParityCase{257, {}}, ParityCase{1000, {}},
                                           ParityCase{4096, {}}, ParityCase{8192, {}},
                                           ParityCase{64, {true, 140.0}},
                                           ParityCase{3000, {true, 97.0}}),
                         [](const ::testing::TestParamInfo<ParityCase>& param) {
                           return "block" + std::to_string(param.param.block) +
                                  (param.param.transport.rolling ? "_rolling" : "_no_transport");
                         });

// Some edits of every kind the instrument takes: a program, host port changes, an editor
// command's value (no cascade) and a randomization.
void edit(Instance& instance) {
  instance.events.command(0, lv2::kCommandSelectProgram, 77);
  instance.run(256);
  // The randomization is of the first half; the values set by hand are in the second.
  instance.controls[kHalfParamCount + kFfCut] = 0.123456791f;
  instance.controls[kHalfParamCount + kVcLvl] = 0.25f;
  instance.events.value(0, stepIndex(1, 3), 0.6f);
  instance.events.command(0, lv2::kCommandRandomize, 1);
  instance.run(256);
  instance.run(256);
}

TEST_F(LilvHost, StateRoundTripsThroughTurtle) {
  World& world = World::get();
  Instance first;
  ASSERT_TRUE(first.ok());
  edit(first);
  const std::vector<std::uint8_t> chunk = first.saveChunk();
  ASSERT_EQ(chunk.size(), static_cast<std::size_t>(InstrumentCore::kChunkSize));
  EXPECT_EQ(valuesOf(chunk)[kHalfParamCount + kFfCut], static_cast<double>(0.123456791f));
  EXPECT_NE(valuesOf(chunk)[kFfCut],
            static_cast<double>(static_cast<float>(kFactoryBank[77].values[kFfCut])));
  EXPECT_EQ(valuesOf(chunk)[stepIndex(1, 3)], static_cast<double>(0.6f));

  // As a host saves a session: the state as Turtle text, read back into a new instance.
  LilvState* state = lilv_state_new_from_instance(world.plugin(), first.instance,
                                                  first.uris.mapFeatureData(), nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(state, nullptr);
  char* text =
      lilv_state_to_string(world.world(), first.uris.mapFeatureData(),
                           first.uris.unmapFeatureData(), state, "urn:ombrexa:test-state", nullptr);
  lilv_state_free(state);
  ASSERT_NE(text, nullptr);

  // Restored before its first cycle, as a host loading a session does.
  Instance second;
  ASSERT_TRUE(second.ok());
  LilvState* loaded = lilv_state_new_from_string(world.world(), second.uris.mapFeatureData(), text);
  lilv_free(text);
  ASSERT_NE(loaded, nullptr);
  // No port values go with it: the host's ports stay at their defaults, which differ from the
  // restored values and must not overwrite them.
  lilv_state_restore(loaded, second.instance, nullptr, nullptr, 0, nullptr);
  lilv_state_free(loaded);
  std::vector<Notification> told = second.run(256);
  EXPECT_EQ(second.saveChunk(), chunk);
  std::set<std::int32_t> shown;
  for (const Notification& n : told) {
    if (n.kind == "Value") shown.insert(n.index);
  }
  EXPECT_EQ(shown.size(), static_cast<std::size_t>(kParamCount));

  // A port the host changes after that is applied.
  second.controls[kVeRel] = 0.75f;
  second.run(256);
  EXPECT_EQ(valuesOf(second.saveChunk())[kVeRel], 0.75);
}

// Events that are none of the instrument's, or that it cannot carry out, change nothing: an
// instance handed them between its real events sounds and saves exactly as one that was not.
TEST_F(LilvHost, BadEventsChangeNothing) {
  Instance plain;
  Instance fed;
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(fed.ok());
  UridMap& uris = fed.uris;
  auto bad = [&](EventSequence& events) {
    const std::uint8_t clock = 0xF8;
    const std::uint8_t stray[2] = {0x40, 0x7F};
    const std::int32_t number = 3;
    events.raw(0, uris(LV2_MIDI__MidiEvent), nullptr, 0);
    events.raw(0, uris(LV2_MIDI__MidiEvent), &clock, 1);
    events.raw(1, uris(LV2_MIDI__MidiEvent), stray, 2);
    events.raw(2, uris(LV2_ATOM__Int), &number, sizeof number);
    for (std::int32_t index : {-1, kParamCount, 100000}) events.value(3, index, 0.5f);
    events.value(3, kFfCut, std::nanf(""));
    events.value(3, kFfCut, std::numeric_limits<float>::infinity());
    for (auto [command, argument] :
         std::vector<std::pair<int, int>>{{0, 0},
                                          {99, 1},
                                          {lv2::kCommandDrift, 7},
                                          {lv2::kCommandRandomize, 0},
                                          {lv2::kCommandRandomize, 4},
                                          {lv2::kCommandSelectProgram, -1},
                                          {lv2::kCommandSelectProgram, kProgramCount},
                                          {lv2::kCommandSelectProgram, 1 << 30}}) {
      events.command(4, command, argument);
    }
  };
  for (Instance* instance : {&plain, &fed}) {
    instance->events.command(0, lv2::kCommandSelectProgram, 1);
    instance->run(512);
  }
  for (int cycle = 0; cycle < 40; ++cycle) {
    for (Instance* instance : {&plain, &fed}) {
      if (instance == &fed) bad(instance->events);
      if (cycle % 8 == 0)
        instance->events.midi(10, 0x90, static_cast<std::uint8_t>(45 + cycle / 8), 100);
      if (cycle % 8 == 5)
        instance->events.midi(0, 0x80, static_cast<std::uint8_t>(45 + cycle / 8), 0);
      instance->run(512);
    }
    ASSERT_EQ(firstDifference(plain.left, fed.left), -1) << "cycle " << cycle;
    ASSERT_EQ(firstDifference(plain.right, fed.right), -1) << "cycle " << cycle;
  }
  EXPECT_GT(*std::max_element(plain.left.begin(), plain.left.end()), 0.0f);
  EXPECT_EQ(fed.saveChunk(), plain.saveChunk());
}

// Events the host places past the cycle's end or out of order are played where the cycle has
// got to, never outside the buffers; unconnected outputs and empty cycles are no fault.
TEST_F(LilvHost, MisplacedEventsAndMissingBuffersAreHarmless) {
  Instance instance(65536, 256);
  ASSERT_TRUE(instance.ok());
  instance.events.midi(100, 0x90, 60, 100);
  instance.events.midi(5, 0x90, 64, 100);        // earlier than the one before
  instance.events.midi(1 << 20, 0x90, 67, 100);  // far past the end
  instance.events.position(1 << 20, 120.0f, 1.0f, 0);
  instance.run(256);
  instance.run(0);
  // The three start offsets add up past this cycle: the chord sounds from the next ones.
  float peak = 0.0f;
  for (int cycle = 0; cycle < 4; ++cycle) {
    instance.run(256);
    for (float v : instance.left) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::abs(v));
    }
  }
  EXPECT_GT(peak, 0.0f);
  lilv_instance_connect_port(instance.instance, lv2::kPortOutLeft, nullptr);
  lilv_instance_connect_port(instance.instance, lv2::kPortNotify, nullptr);
  lilv_instance_connect_port(instance.instance, lv2::kPortEventsIn, nullptr);
  lilv_instance_run(instance.instance, 256);
  // The output still there is silenced, as the VST plug-in does with one missing buffer.
  for (float v : instance.right) EXPECT_EQ(v, 0.0f);
}

// A time:Position inside a cycle holds from its frame on: the cycle sounds as two cycles split
// there, the second one starting with it. The tempo-locked program shows any slip.
TEST_F(LilvHost, PositionInsideACycleTakesEffectAtItsFrame) {
  Instance whole(65536, 512);
  Instance split(65536, 512);
  ASSERT_TRUE(whole.ok());
  ASSERT_TRUE(split.ok());
  std::vector<float> wholeOut;
  std::vector<float> splitOut;
  for (Instance* instance : {&whole, &split}) {
    instance->events.command(0, lv2::kCommandSelectProgram, 104);
    instance->events.position(0, 120.0f, 1.0f, 0);
    instance->events.midi(0, 0x90, 57, 100);
    instance->events.midi(0, 0x90, 64, 100);
    instance->run(512);
  }
  for (int cycle = 0; cycle < 60; ++cycle) {
    // The host jumps to another tempo and place 100 frames into every tenth cycle.
    const bool jump = cycle % 10 == 3;
    const float tempo = 90.0f + static_cast<float>(cycle);
    const std::int64_t target = 48000 * (cycle + 7);
    if (jump) whole.events.position(100, tempo, 1.0f, target);
    whole.run(512);
    wholeOut.insert(wholeOut.end(), whole.left.begin(), whole.left.begin() + 512);
    if (jump) {
      split.run(100);
      splitOut.insert(splitOut.end(), split.left.begin(), split.left.begin() + 100);
      split.events.position(0, tempo, 1.0f, target);
      split.run(412);
      splitOut.insert(splitOut.end(), split.left.begin(), split.left.begin() + 412);
    } else {
      split.run(512);
      splitOut.insert(splitOut.end(), split.left.begin(), split.left.begin() + 512);
    }
  }
  EXPECT_GT(*std::max_element(wholeOut.begin(), wholeOut.end()), 0.01f);
  EXPECT_EQ(firstDifference(wholeOut, splitOut), -1);
}

// OMBREXA_FIXED_CLOCK seeds the plug-in's chance as it seeds the VST plug-in's (the same core,
// built and randomized in the same order): equal draws for an equal clock, others for another.
TEST_F(LilvHost, FixedClockSeedsTheRandomizer) {
  auto throughLv2 = [] {
    Instance instance;
    EXPECT_TRUE(instance.ok());
    instance.events.command(0, lv2::kCommandRandomize, 3);
    instance.run(64);
    return valuesOf(instance.saveChunk());
  };
  auto throughCore = [] {
    InstrumentCore core;
    core.loadFactoryPrograms();
    core.setSampleRate(static_cast<float>(kRate));
    core.requestRandomize(3);
    std::vector<float> left(64);
    std::vector<float> right(64);
    core.render(left.data(), right.data(), 64, HostTime{});
    const auto* bytes = static_cast<const std::uint8_t*>(core.getChunkData());
    return valuesOf(std::vector<std::uint8_t>(bytes, bytes + InstrumentCore::kChunkSize));
  };
  const std::vector<double> first = throughLv2();
  EXPECT_EQ(throughCore(), first);
  setenv("OMBREXA_FIXED_CLOCK", "1700000777", 1);
  EXPECT_NE(throughLv2(), first);
}

TEST_F(LilvHost, RefusesWhatItCannotRunAt) {
  const LilvPlugin* plugin = World::get().plugin();
  UridMap uris;
  // No urid:map: nothing can be read from the host.
  const LV2_Feature* none[] = {nullptr};
  EXPECT_EQ(lilv_plugin_instantiate(plugin, kRate, none), nullptr);
  for (double rate :
       {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    SCOPED_TRACE(rate);
    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, uris.features());
    EXPECT_EQ(instance, nullptr);
    if (instance != nullptr) lilv_instance_free(instance);
  }
}

TEST_F(LilvHost, DamagedStateChangesNothing) {
  Instance instance;
  ASSERT_TRUE(instance.ok());
  edit(instance);
  const std::vector<std::uint8_t> before = instance.saveChunk();
  std::vector<std::uint8_t> shorter(before.begin(), before.end() - 1);
  EXPECT_NE(instance.restoreChunk(shorter, instance.uris(LV2_ATOM__Chunk)), LV2_STATE_SUCCESS);
  EXPECT_EQ(instance.restoreChunk(before, instance.uris(LV2_ATOM__String)), LV2_STATE_ERR_BAD_TYPE);
  instance.run(64);
  EXPECT_EQ(instance.saveChunk(), before);
}

// The instrument's own changes survive the host's unchanged port values; a port the host moves
// is applied, once.
TEST_F(LilvHost, PortsApplyOnlyWhenTheHostChangesThem) {
  Instance instance;
  ASSERT_TRUE(instance.ok());
  instance.run(64);
  instance.events.command(0, lv2::kCommandSelectProgram, 1);
  instance.run(64);
  for (int cycle = 0; cycle < 3; ++cycle) instance.run(64);
  std::vector<double> held = valuesOf(instance.saveChunk());
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(held[static_cast<std::size_t>(i)],
              static_cast<double>(static_cast<float>(kFactoryBank[1].values[i])))
        << paramName(i).text;
  }

  // A step the host moves is applied with its cascade, as the VST plug-in applies it; the same
  // port value again is no change and runs nothing again.
  const std::int32_t step = stepIndex(0, 2);
  instance.controls[step] = 0.5f;
  instance.run(64);
  held = valuesOf(instance.saveChunk());
  EXPECT_EQ(held[static_cast<std::size_t>(step)], 0.5);
  instance.events.value(0, step, 0.25f);
  instance.run(64);
  instance.run(64);
  EXPECT_EQ(valuesOf(instance.saveChunk())[static_cast<std::size_t>(step)], 0.25);

  // An editor command switches one step off and leaves the later ones on (no cascade); the
  // host's echo of that value on the port is no change, so no cascade switches them off.
  for (std::int32_t t = 3; t < kStepCount; ++t) instance.events.value(0, stepIndex(0, t), 0.5f);
  instance.events.value(0, step, 0.0f);
  instance.run(64);
  const std::vector<std::uint8_t> commanded = instance.saveChunk();
  EXPECT_EQ(valuesOf(commanded)[static_cast<std::size_t>(stepIndex(0, 5))], 0.5);
  instance.controls[step] = 0.0f;
  instance.run(64);
  EXPECT_EQ(instance.saveChunk(), commanded);

  // The same command sent as the UI sends it, its messages and its port writes in one cycle:
  // the messages are taken first, so the port writes are echoes and run no cascade.
  const std::int32_t other = stepIndex(0, 3);
  for (std::int32_t t = 4; t < kStepCount; ++t) instance.events.value(0, stepIndex(0, t), 0.5f);
  instance.events.value(0, other, 0.0f);
  instance.controls[other] = 0.0f;
  instance.run(64);
  EXPECT_EQ(valuesOf(instance.saveChunk())[static_cast<std::size_t>(stepIndex(0, 5))], 0.5);
  EXPECT_EQ(valuesOf(instance.saveChunk())[static_cast<std::size_t>(other)], 0.0);

  // A value that is no number leaves the instrument as it is.
  instance.controls[kVcLvl] = std::nanf("");
  instance.run(64);
  EXPECT_EQ(valuesOf(instance.saveChunk())[kVcLvl],
            static_cast<double>(static_cast<float>(kFactoryBank[1].values[kVcLvl])));
}

// A refresh tells the UI everything, once, whatever the notify buffer holds at a time: with a
// small one over several cycles.
TEST_F(LilvHost, RefreshTellsTheUiEverything) {
  for (std::size_t bytes : {std::size_t{65536}, std::size_t{600}}) {
    SCOPED_TRACE(bytes);
    Instance instance(bytes);
    ASSERT_TRUE(instance.ok());
    instance.run(64);
    instance.events.command(0, lv2::kCommandSelectProgram, 104);
    instance.events.command(0, lv2::kCommandDrift, 1);
    // Everything that is due before the refresh goes out first.
    for (int cycle = 0; cycle < 100; ++cycle) instance.run(64);
    ASSERT_TRUE(instance.run(64).empty());
    instance.events.command(0, lv2::kCommandRefresh, 0);
    std::vector<Notification> told;
    for (int cycle = 0; cycle < 100; ++cycle) {
      const std::vector<Notification> part = instance.run(64);
      told.insert(told.end(), part.begin(), part.end());
    }
    const std::vector<double> held = valuesOf(instance.saveChunk());

    std::map<std::string, int> kinds;
    std::set<std::int32_t> values;
    std::set<std::int32_t> halves;
    for (const Notification& n : told) {
      ++kinds[n.kind];
      if (n.kind == "Value") {
        values.insert(n.index);
        EXPECT_EQ(n.origin, lv2::kOriginShow);
        EXPECT_EQ(static_cast<double>(n.value), held[static_cast<std::size_t>(n.index)]);
      } else if (n.kind == "Program") {
        EXPECT_EQ(n.index, 104);
        EXPECT_EQ(n.name, nameOf(104));
      } else if (n.kind == "Drift") {
        EXPECT_TRUE(n.drift);
      } else if (n.kind == "Readings") {
        halves.insert(n.half);
        EXPECT_EQ(n.readings.size(), sizeof(HalfReadings));
      }
    }
    EXPECT_EQ(values.size(), static_cast<std::size_t>(kParamCount));
    EXPECT_EQ(kinds["Value"], kParamCount);
    EXPECT_EQ(kinds["Program"], 1);
    EXPECT_EQ(kinds["Drift"], 1);
    EXPECT_EQ(kinds["Readings"], 2);
    EXPECT_EQ(halves, (std::set<std::int32_t>{0, 1}));
  }
}

// A randomization's values go to the UI with origin 1, so that it tells the host; with a notify
// buffer too small for all of them at once, they arrive over several cycles and none is lost.
TEST_F(LilvHost, RandomizedValuesReachTheUiWhateverTheBufferSize) {
  for (std::size_t bytes : {std::size_t{65536}, std::size_t{600}}) {
    SCOPED_TRACE(bytes);
    Instance instance(bytes);
    ASSERT_TRUE(instance.ok());
    instance.run(64);
    instance.run(64);
    instance.events.command(0, lv2::kCommandRandomize, 3);
    std::map<std::int32_t, Notification> randomized;
    std::set<std::int32_t> shown;
    for (int cycle = 0; cycle < 200; ++cycle) {
      for (const Notification& n : instance.run(64)) {
        if (n.kind != "Value") continue;
        shown.insert(n.index);
        if (n.origin == lv2::kOriginRandomized) randomized[n.index] = n;
      }
    }
    const std::vector<double> held = valuesOf(instance.saveChunk());
    // Everything the randomizer changed is told with origin 1 and its new value.
    std::int32_t differ = 0;
    for (std::int32_t i = 0; i < kParamCount; ++i) {
      if (held[static_cast<std::size_t>(i)] == static_cast<double>(initialValue(i))) continue;
      ++differ;
      ASSERT_TRUE(randomized.contains(i)) << paramName(i).text;
      EXPECT_EQ(static_cast<double>(randomized[i].value), held[static_cast<std::size_t>(i)]);
    }
    EXPECT_GT(differ, 10);
    EXPECT_EQ(shown.size(), randomized.size());
  }
}

}  // namespace
}  // namespace ombrexa::testing
