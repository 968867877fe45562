// InstrumentCore: the whole instrument without a plug-in format. It owns the wave bank, the
// eight voices (core/voice.h), the mixer, the voice allocator with its note table, the
// parameter store (the current-program record, which is also the state chunk), the randomizer
// and the drift. A door (the VST 2.4 instrument Kolvane in shell/, later others) feeds it time,
// MIDI messages and parameter changes through the small types below and hears back through an
// InstrumentListener. core/README.md describes one block's pipeline and names the threads that
// the "runs on" lines here refer to.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/drift_list.h"
#include "core/editor_connection.h"
#include "core/parameters.h"
#include "core/voice.h"
#include "core/voice_allocator.h"
#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/filter_lanes.h"
#include "engine/mixer.h"
#include "engine/mod_unit.h"
#include "engine/modulation_lanes.h"
#include "engine/morph_lanes.h"
#include "engine/morph_pattern.h"
#include "engine/random.h"
#include "engine/relaxed.h"
#include "engine/vco.h"
#include "engine/wave_bank.h"

namespace ombrexa {

// The halves of all voices: as many slots (slotOf) as kernel lanes (laneOf).
constexpr std::int32_t kSlotCount = kLaneCount;
// Frames the render loop handles at a time: a silent voice's objects run over this many frames
// each before the next object, and the per-frame sum of the voices lives in the instrument for
// this many frames (2 KiB), so nothing is allocated. A silent voice reads its oscillators'
// increments once per chunk.
constexpr std::int32_t kRenderChunk = 256;
static_assert(kRenderChunk == FilterLanes::kFrames && kLaneCount == FilterLanes::kLanes);

// The current program as hosts save it: 816 bytes in chunk layout, inside the instrument, so
// that the chunk is the instrument's own memory. Each stored value is written whole by the
// thread that applies it; relaxed atomics of double have the layout of a plain double.
struct ProgramRecord {
  std::int32_t programNumber = 0;
  std::int32_t padding0 = 0;
  std::array<Relaxed<double>, kParamCount> storedValues{};
  char programName[24] = {};
  char nameTerminator = 0;  // stays zero so that a 24-character name is terminated
  char padding1[7] = {};
};

// What the host's transport says at the start of a block. A door that has no transport gives
// `known` false: the patterns then run from the instrument's own clock.
struct HostTime {
  bool known = false;
  double tempo = 0.0;      // beats per minute; zero, negative or not finite keeps the last one
  double samplePos = 0.0;  // frames since the song's start
  bool playing = false;
};

// One short MIDI message (status byte and two data bytes), due `deltaFrames` into the block.
struct MidiMessage {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::int32_t deltaFrames = 0;
};

// What the instrument tells its door. The door implements it; the instrument holds a pointer.
class InstrumentListener {
 public:
  // Any thread, the audio thread too (the randomizer and the drift apply values there): a
  // parameter's value was applied. Must not lock, wait or allocate.
  virtual void parameterChanged(std::int32_t index, float value) = 0;
  // UI thread: a program was selected or a saved state restored; every value may have changed
  // and the program number is `program`.
  virtual void programChanged(std::int32_t program) = 0;

 protected:
  ~InstrumentListener() = default;
};

class InstrumentCore {
 public:
  // The tempo the patterns and synced oscillators follow until the host reports one.
  static constexpr double kDefaultTempo = 120.0;
  static constexpr std::int32_t kChunkSize = sizeof(ProgramRecord);  // 816 bytes

  // UI thread. Builds the whole engine; the expensive step is the wave bank. No program is
  // applied yet: loadFactoryPrograms does that once a listener is set.
  InstrumentCore();
  virtual ~InstrumentCore();
  InstrumentCore(const InstrumentCore&) = delete;
  InstrumentCore& operator=(const InstrumentCore&) = delete;

  // UI thread, at construction. Null for none.
  void setListener(InstrumentListener* newListener) { listener = newListener; }
  // UI thread, at construction: every factory program is selected once, then "init" is applied
  // again with no cascade.
  void loadFactoryPrograms();

  // UI thread, while suspended. Hands the rate to every engine object; unusable rates (zero,
  // negative, not finite) are ignored.
  void setSampleRate(float rate);
  // Audio thread. One block into left and right (the same mono mix in both); a null buffer
  // renders nothing, and whichever buffer is there is silenced.
  void render(float* left, float* right, std::int32_t frames, const HostTime& time);
  // Audio thread, before the block's render. Note-on, note-off, controllers 123 and 126; the
  // channel is ignored.
  void handleMidi(const MidiMessage& message);

  // Any thread. The routing routine every parameter change goes through, on the calling thread:
  // it writes the parameter store only. The audio thread brings what was written into the
  // engine objects at its next block, MIDI message or chunk (takeStoreChanges).
  void applyParameter(std::int32_t index, float value);
  void setParameter(std::int32_t index, float value) { applyParameter(index, value); }
  // Any thread. The value the parameter's receivers hold (the parameter store's held value);
  // 0 for an index outside the parameters.
  float getParameter(std::int32_t index);
  // Any thread. The value's text and unit label as hosts show them (core/value_text.h): always
  // terminated when size is not 0, at most min(size, kValueTextSize) - 1 characters, empty
  // outside the parameters and for a parameter without a unit.
  void valueText(std::int32_t index, char* text, std::size_t size);
  void valueLabel(std::int32_t index, char* text, std::size_t size);

  // UI thread. Programs and the state chunk (816 bytes, the same for programs and banks).
  void setProgram(std::int32_t program);
  // Up to 24 characters; null changes nothing.
  void setProgramName(const char* name);
  // Always terminated, at most 24 characters.
  const char* getProgramName() const { return record.programName; }
  // The factory program's name, null for an index outside them.
  static const char* getFactoryProgramName(std::int32_t index);
  // The record to save, up to date after every change; kChunkSize bytes.
  void* getChunkData() { return &record; }
  // Restores a saved record; false (and nothing changed) for null or a size other than
  // kChunkSize.
  bool restoreChunk(const void* data, std::int32_t byteSize);
  // UI thread. Applies the 97 values of a record in chunk layout, each half's pattern number
  // before its steps, with no step cascade.
  virtual void applyStoredValues(const void* savedRecord);

  // Chance. The editor switches the drift and asks for a randomization (0 none, 1 the first
  // half, 2 the second, 3 everything); the render loop carries them out after a full block.
  void setDriftEnabled(bool state) { driftEnabled.set(state); }
  bool getDriftEnabled() const { return driftEnabled.get(); }
  void requestRandomize(std::int32_t request) { randomizeRequest.set(request); }
  std::int32_t getRandomizeRequest() const { return randomizeRequest.get(); }
  // UI thread. The parameters that randomizations carried out since the last call changed (a
  // value the randomizer drew equal to the one before is no change), for the editor to tell the
  // host; empty until a randomization has been completed. What the drift and everything else
  // change is never among them. The values they now hold may be read with getStoredValue.
  std::bitset<kParamCount> takeRandomized();
  // Any thread. The value last applied to the parameter, as the state chunk holds it; 0 for an
  // index outside the parameters.
  float getStoredValue(std::int32_t index) const;
  const DriftList& getDriftList() const { return *driftList; }
  std::int32_t getDriftCounter() const { return driftCounter; }

  // Any thread; for tests. When on, sounding voices run frame by frame through the engine
  // objects' own per-sample methods, reading every setting on every sample: the reference the
  // chunk kernel is compared with. It takes effect at the next chunk.
  void setReferenceRender(bool state) { referenceRender.set(state); }
  // Any thread. The chunk kernels' instruction set, from the kernels it runs: "avx512" (the
  // eight-lane modulation kernel with the four-lane filter and morph ones), "avx2" or "sse2".
  const char* getKernelName() const {
    return runModulationLanes == &runModulationLanesAvx512 ? kernelSetName(KernelSet::kAvx512)
                                                           : filterLanesName(runFilterLanes);
  }

  // UI thread. What half 0 or 1's read-outs in the editor show, from the parameter store.
  HalfReadings readHalf(std::int32_t half);

  // Read-only views for tests.
  float getEngineSampleRate() const { return engineSampleRate; }
  double getTempo() const { return tempo; }
  double getBeatPosition() const { return beatPosition; }
  const NoteTable& getNoteTable() const { return noteTable; }
  const VoiceAllocator& getAllocator() const { return *allocator; }
  const ProgramRecord& getRecord() const { return record; }
  bool getCascadeEnabled() const { return cascadeEnabled.get(); }
  void setCascadeEnabled(bool state) { cascadeEnabled.set(state); }
  std::int32_t getOwnClock() const { return ownClock; }
  bool getOwnClockRunning() const { return ownClockRunning; }
  const WaveBank& getWaveBank() const { return *waveBank; }
  const Voice& getVoice(std::int32_t voice) const {
    return voices[static_cast<std::size_t>(voice)];
  }
  // The objects of one half of one voice, named by slot (0..15, slotOf).
  const VoiceHalf& getHalf(std::int32_t lane) const {
    return getVoice(voiceOfSlot(lane))[halfOfSlot(lane)];
  }
  const Vco& getVco(std::int32_t lane) const { return *getHalf(lane).vco; }
  const MorphPattern& getMorph(std::int32_t lane) const { return *getHalf(lane).morph; }
  const ModUnit& getModUnit(std::int32_t lane) const { return *getHalf(lane).modUnit; }
  const Filter& getFilter(std::int32_t lane) const { return *getHalf(lane).filter; }
  const Envelope& getAmpEnv(std::int32_t lane) const { return *getHalf(lane).ampEnv; }
  const Envelope& getFilterEnv(std::int32_t lane) const { return *getHalf(lane).filterEnv; }
  const Mixer& getMixer() const { return *mixer; }

 private:
  // MIDI actions on one voice's engine objects.
  void noteOn(int note, int velocity, std::int32_t deltaFrames);
  void noteOff(std::int32_t voice);
  void releaseVoice(std::int32_t voice);
  void allNotesOff();
  // Writes what half `half`'s receivers of parameter k hold after the value x into the store
  // (a pattern's steps too) and counts the change in the half's group.
  void routeToHalf(std::int32_t half, std::int32_t k, double x);
  // Any thread. One held value into the store, marked with the next write number.
  void holdValue(std::int32_t index, double held);
  // Audio thread (and the UI thread at construction, before any block). Every value written
  // to the store since the last call, into the objects of all eight voices (the mixer for
  // "MIX Mod"), in the order the values were written; the halves it touched are marked for
  // takeHalfSettings. Three loads when nothing was written, as at most blocks and chunks.
  void takeStoreChanges() {
    for (std::size_t g = 0; g < kStoreGroups; ++g) {
      if (groupChanges[g].load(std::memory_order_acquire) != groupsSeen[g]) {
        applyStoreChanges();
        return;
      }
    }
  }
  void applyStoreChanges();
  // Audio thread. The marked halves' settings, from voice 0's objects.
  void takeHalfSettings();
  void setStepInHalf(std::int32_t half, std::int32_t step, double x);
  // UI thread, at construction: the held values from the objects' own initial settings.
  void holdInitialValues();
  // Any thread. Half h's parameter k as the store holds it.
  double heldValue(std::int32_t half, std::int32_t k) const;
  void runStepCascade(std::int32_t half, std::int32_t step, double x, float value);
  void notifyChanged(std::int32_t index, float value);
  // Tells the listener every parameter's current value.
  void refreshListener();
  void readTime(const HostTime& time);
  // Audio thread. The next `frames` frames (at most kRenderChunk) of all voices, into voiceSum.
  void renderChunk(std::int32_t frames);
  // Audio thread. A sounding voice's envelopes over the next `frames` frames (its amplitudes
  // into ampValues), and its settings, phases and other envelopes into the modulation lanes,
  // up to where it ends (both amplitude envelopes idle). Answers the frames it sounds.
  std::int32_t prepareVoice(std::int32_t v, std::int32_t frames);
  // Audio thread. After the modulation lanes: the voice's phases back into its objects and its
  // morph patterns over the phases the lanes left (their waveforms into filterLanes); a voice
  // that ended within the chunk advances as a silent voice from there.
  void finishVoice(std::int32_t v, std::int32_t sounded, std::int32_t frames);
  // Audio thread. Each voice's first sounded[v] filtered frames (none for 0), mixed and added
  // into voiceSum in voice order.
  void mixVoices(const std::array<std::int32_t, kVoiceCount>& sounded);
  // Audio thread. The reference path: one frame of a sounding voice added to sum; false (and
  // nothing added) when the voice ended on this frame.
  bool renderFrame(std::int32_t v, double& sum);
  void renderChunkFrameByFrame(std::int32_t frames);
  // Audio thread. A silent voice's envelopes and modulation oscillators over that many frames.
  void advanceSilentVoice(std::int32_t v, std::int32_t envelopeFrames,
                          std::int32_t oscillatorFrames);
  // Audio thread. Frees a voice whose amplitude envelopes are both idle.
  void endVoice(std::int32_t v);
  void fillDriftList();
  void driftStep(std::int32_t sampleFrames);
  void randomizerStep();

  InstrumentListener* listener = nullptr;
  std::unique_ptr<VoiceAllocator> allocator;
  NoteTable noteTable{};
  Random random;
  // Shared with every other instrument alive in the process; immutable.
  std::shared_ptr<const WaveBank> waveBank;
  std::unique_ptr<Mixer> mixer;
  std::array<Voice, kVoiceCount> voices;
  std::unique_ptr<DriftList> driftList;

  ProgramRecord record;
  Relaxed<bool> cascadeEnabled{false};
  Relaxed<bool> driftEnabled{false};
  Relaxed<bool> referenceRender{false};
  Relaxed<std::int32_t> randomizeRequest{0};
  // The randomizer's report to the editor. The render call that carries out a randomization
  // adds the indices it changed to randomizedBits and then counts it in randomizedCount
  // (release); the editor's idle takes the bits once it sees the count move (acquire), so it
  // reads the values the randomizer applied, or later ones.
  static constexpr std::size_t kRandomizedWords = (kParamCount + 63) / 64;
  std::array<std::atomic<std::uint64_t>, kRandomizedWords> randomizedBits{};
  std::atomic<std::uint32_t> randomizedCount{0};
  std::uint32_t randomizedSeen = 0;  // UI thread: the count the last take saw

  // Audio thread only.
  double tempo = kDefaultTempo;
  double beatPosition = 0.0;
  std::int32_t ownClock = 0;
  bool ownClockRunning = false;
  std::int32_t driftCounter = 0;
  // The values a randomization starts from, to tell which it changed.
  std::array<double, kParamCount> randomizedFrom{};
  // The sum of the voices' contributions, frame by frame, for one chunk of a block.
  std::array<double, kRenderChunk> voiceSum{};
  // The chunk's filter inputs, coefficients and outputs, lane by lane (96 KiB).
  std::unique_ptr<FilterLanes> filterLanes;
  // Each half's amplitude envelope over the chunk.
  std::array<std::array<double, kRenderChunk>, kLaneCount> ampValues{};
  // What each envelope row (amplitude here, filter and modulation in the modulation lanes)
  // holds from its last run; only Envelope::run writes those rows.
  std::array<Envelope::Held, kLaneCount> ampHeld{};
  std::array<Envelope::Held, kLaneCount> filterHeld{};
  std::array<Envelope::Held, kLaneCount> modHeld{};
  // The chunk's pitch and cutoff modulation of all halves (66 KiB) and the kernels chosen for
  // the processor at construction.
  std::unique_ptr<ModulationLanes> modulationLanes;
  FilterLanesRun runFilterLanes = nullptr;
  ModulationLanesRun runModulationLanes = nullptr;
  MorphRun runMorph = nullptr;

  // The host sets the rate before the first resume; until then the common default.
  float engineSampleRate = 44100.0f;

  // The parameter store's other half, by parameter index: what the receivers of each
  // parameter hold and their getters answer (the row's `reads` of the value written; a
  // pattern's steps after a pattern change). getParameter, the texts and the read-outs look
  // values up here; the record keeps the values as they were applied. After the render loop's
  // buffers, with the marks below, so that the buffers keep their place and alignment in the
  // instrument.
  std::array<Relaxed<double>, kParamCount> heldValues{};

  // The store's change marks, in three groups: half 0's parameters, half 1's, and "MIX Mod"
  // (halfOf of an index is its group). A write stores the held value, then the next number of
  // writeSequence into the parameter's writtenAt (release), then moves its group's count
  // (release). The audio thread looks at a group's parameters only when the count has moved,
  // and takes the value of each whose number it has not applied, oldest number first.
  static constexpr std::int32_t kStoreGroups = kHalfCount + 1;
  std::atomic<std::uint64_t> writeSequence{0};
  std::array<std::atomic<std::uint64_t>, kParamCount> writtenAt{};
  std::array<std::atomic<std::uint32_t>, kStoreGroups> groupChanges{};
  // Audio thread only: the numbers and counts applied, the writes being ordered, each half's
  // settings and whether the half's objects have changed since they were taken.
  struct PendingWrite {
    std::uint64_t number = 0;
    std::int32_t index = 0;
  };
  std::array<std::uint64_t, kParamCount> appliedAt{};
  std::array<std::uint32_t, kStoreGroups> groupsSeen{};
  std::array<PendingWrite, kParamCount> pendingWrites{};
  std::array<HalfSettings, kHalfCount> halfSettings{};
  std::array<bool, kHalfCount> halfStale{true, true};
};

static_assert(sizeof(Relaxed<double>) == sizeof(double));
static_assert(sizeof(ProgramRecord) == 816);
static_assert(offsetof(ProgramRecord, storedValues) == 8);
static_assert(offsetof(ProgramRecord, programName) == 784);
static_assert(offsetof(ProgramRecord, nameTerminator) == 808);

}  // namespace ombrexa
