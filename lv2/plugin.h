// Lv2Instrument: the LV2 adapter over InstrumentCore. It reads the host's atom sequence (MIDI,
// time:Position and the UI's messages), applies the control ports that the host changed, renders
// into the two audio outputs, writes the instrument's own changes to the notify port for the UI,
// and saves and restores the state as the 816-byte chunk. lv2/protocol.h lists its ports and
// messages; lv2/entry.cpp hands it to the host.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

#include "core/instrument_core.h"
#include "lv2/protocol.h"

namespace ombrexa::lv2 {

// The URIs the plug-in reads and writes, mapped once at instantiation.
struct Urids {
  LV2_URID atomBlank = 0;
  LV2_URID atomObject = 0;
  LV2_URID atomSequence = 0;
  LV2_URID atomFloat = 0;
  LV2_URID atomDouble = 0;
  LV2_URID atomInt = 0;
  LV2_URID atomLong = 0;
  LV2_URID atomBool = 0;
  LV2_URID atomChunk = 0;
  LV2_URID atomBeatTime = 0;
  LV2_URID midiEvent = 0;
  LV2_URID timePosition = 0;
  LV2_URID timeBeatsPerMinute = 0;
  LV2_URID timeSpeed = 0;
  LV2_URID timeFrame = 0;
  LV2_URID stateChunk = 0;
  LV2_URID value = 0;
  LV2_URID index = 0;
  LV2_URID valueProperty = 0;
  LV2_URID origin = 0;
  LV2_URID command = 0;
  LV2_URID commandProperty = 0;
  LV2_URID argument = 0;
  LV2_URID program = 0;
  LV2_URID name = 0;
  LV2_URID drift = 0;
  LV2_URID readings = 0;
  LV2_URID half = 0;
  LV2_URID readingsProperty = 0;

  void map(LV2_URID_Map& map);
};

class Lv2Instrument final : private InstrumentListener {
 public:
  // UI thread. Null when the host gives no urid:map, an unusable rate, or memory runs out.
  static Lv2Instrument* create(double sampleRate, const LV2_Feature* const* features);
  ~Lv2Instrument();
  Lv2Instrument(const Lv2Instrument&) = delete;
  Lv2Instrument& operator=(const Lv2Instrument&) = delete;

  // Audio thread (the host's choice among its threads, never during run). Ports outside the
  // list are ignored.
  void connectPort(std::uint32_t port, void* data);
  // Audio thread. One cycle of `frames` frames.
  void run(std::uint32_t frames);

  // The state extension: the chunk under kStateChunkUri. Save may run beside run(); restore
  // never does (it is of the instantiation class).
  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  // For tests.
  InstrumentCore& getCore() { return *core; }

 private:
  explicit Lv2Instrument(LV2_URID_Map& map);

  void parameterChanged(std::int32_t index, float value) override;
  void programChanged(std::int32_t program) override;

  void applyControlPorts();
  // Renders `frames` frames from `offset` into the outputs and advances the host's position.
  void renderPart(std::uint32_t offset, std::uint32_t frames);
  void readPosition(const LV2_Atom_Object* object);
  void handleMessage(const LV2_Atom_Object* object);
  // A UI message carrying an editor command's value (taken before the control ports).
  bool isValueMessage(const LV2_Atom& body) const;
  void handleCommand(std::int32_t command, std::int32_t argument);
  // Audio thread. Everything due to the UI that fits into the notify port; what does not fit
  // stays due for the next cycle.
  void writeNotifications();
  void writeValue(std::int32_t index, std::int32_t origin);
  void writeProgram();
  void writeDrift();
  void writeReadings(std::int32_t half, const HalfReadings& readings);

  std::unique_ptr<InstrumentCore> core;
  Urids uris;
  LV2_Atom_Forge forge{};

  // Ports as the host connected them; null until it does.
  const LV2_Atom_Sequence* eventsIn = nullptr;
  LV2_Atom_Sequence* notify = nullptr;
  float* outLeft = nullptr;
  float* outRight = nullptr;
  std::array<const float*, kParamCount> controls{};

  // The control ports' values at the last cycle. NaN until the first cycle, so that the ports
  // a host set before it are applied where they differ from the instrument's value.
  std::array<float, kParamCount> lastControls{};
  // Set by a state restore: the next cycle takes the ports' values as they are, so stale port
  // values never overwrite what the state brought back.
  std::atomic<bool> takePortsAsSeen{false};

  // The host's transport: unknown (the instrument's own clock) until a time:Position arrives.
  HostTime hostTime{};
  double speed = 0.0;

  // What the UI is due. Parameters are marked by the listener on whichever thread applied them.
  static constexpr std::size_t kWords = (kParamCount + 63) / 64;
  std::array<std::atomic<std::uint64_t>, kWords> changedBits{};
  std::bitset<kParamCount> randomizedDue;  // audio thread: origin 1 for these
  std::atomic<bool> programDue{false};
  bool driftDue = false;
  // Each half's readings: the last sent, whether any were, and whether a refresh asks for them
  // whatever they are.
  std::array<HalfReadings, 2> sentReadings{};
  std::array<bool, 2> readingsSent{};
  std::array<bool, 2> readingsAsked{};
};

}  // namespace ombrexa::lv2
