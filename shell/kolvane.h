// Kolvane, the instrument object the host talks to. It owns the whole engine: the wave bank,
// sixteen slots of engine objects (slot = 2 * voice + half), the mixer, the voice allocator
// with its note table, and the current-program record that is also the state chunk.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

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
#include "shell/drift_list.h"
#include "shell/parameters.h"
#include "shell/voice_allocator.h"
#include "vst/audio_effectx.h"

namespace ombrexa {

constexpr std::int32_t kSlotCount = 2 * kVoiceCount;
// Frames the render loop handles at a time: a silent voice's objects run over this many frames
// each before the next object, and the per-frame sum of the voices lives in the instrument for
// this many frames (2 KiB), so nothing is allocated. A silent voice reads its oscillators'
// increments once per chunk.
constexpr VstInt32 kRenderChunk = 256;
static_assert(kRenderChunk == FilterLanes::kFrames && kSlotCount == FilterLanes::kLanes);

// The current program as the host saves it: 816 bytes in chunk layout, inside the instrument,
// so that the chunk is the instrument's own memory. Each stored value is written whole by the
// thread that applies it; relaxed atomics of double have the layout of a plain double.
struct ProgramRecord {
  std::int32_t programNumber = 0;
  std::int32_t padding0 = 0;
  std::array<Relaxed<double>, kParamCount> storedValues{};
  char programName[24] = {};
  char nameTerminator = 0;  // stays zero so that a 24-character name is terminated
  char padding1[7] = {};
};

class Kolvane : public AudioEffectX {
 public:
  static constexpr VstInt32 kNumPrograms = 129;
  static constexpr VstInt32 kNumParams = kParamCount;
  static constexpr VstInt32 kNumOutputs = 2;
  static constexpr VstInt32 kUniqueId = fourCharCode('q', 'v', '7', 'k');
  static constexpr VstInt32 kVendorVersion = 258;
  static constexpr const char* kProductName = "Ombrexa I";
  static constexpr int kMajorVersion = 1;
  static constexpr int kMinorVersion = 2;
  static constexpr const char* kVendor = "Vorsquell";
  // The tempo the patterns and synced oscillators follow until the host reports one.
  static constexpr double kDefaultTempo = 120.0;

  // UI thread. Builds the whole engine; the expensive step is the wave bank.
  explicit Kolvane(audioMasterCallback host);
  ~Kolvane() override;

  // UI thread, while suspended. Hands the rate to every engine object; unusable rates (zero,
  // negative, not finite) are ignored.
  void setSampleRate(float rate) override;
  // Audio thread. The render loop.
  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  // Audio thread, before the block's render. Note-on, note-off, controllers 123 and 126.
  VstInt32 processEvents(VstEvents* events) override;

  // Any thread. Every change goes through applyParameter.
  void setParameter(VstInt32 index, float value) override;
  // Any thread. The value held by voice 0's receiver.
  float getParameter(VstInt32 index) override;
  // UI thread. Name, label and value texts, at most 8 characters.
  void getParameterName(VstInt32 index, char* text) override;
  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;

  // UI thread. Programs and the state chunk (816 bytes, the same for programs and banks).
  void setProgram(VstInt32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
  VstInt32 getChunk(void** data, bool isPreset) override;
  VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
  // UI thread. Applies the 97 values of a record in chunk layout, each half's pattern number
  // before its steps, with no step cascade.
  virtual void applyStoredValues(const void* savedRecord);

  // UI thread: identity.
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstInt32 getVendorVersion() override;
  VstInt32 canDo(char* text) override;
  bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
  VstInt32 getNumMidiInputChannels() override;

  // The routing routine every parameter change goes through, on the calling thread.
  void applyParameter(VstInt32 index, float value);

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
  float getStoredValue(VstInt32 index) const;
  const DriftList& getDriftList() const { return *driftList; }
  std::int32_t getDriftCounter() const { return driftCounter; }

  // Any thread; for tests. When on, sounding voices run frame by frame through the engine
  // objects' own per-sample methods, reading every setting on every sample: the reference the
  // chunk kernel is compared with. It takes effect at the next chunk.
  void setReferenceRender(bool state) { referenceRender.set(state); }
  // Any thread. The filter kernel's instruction set: "avx2" or "sse2".
  const char* getKernelName() const { return filterLanesName(runFilterLanes); }

  // Read-only views for tests and the editor.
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
  const Vco& getVco(std::int32_t slot) const { return *vco[slot]; }
  const MorphPattern& getMorph(std::int32_t slot) const { return *morph[slot]; }
  const ModUnit& getModUnit(std::int32_t slot) const { return *modUnit[slot]; }
  const Filter& getFilter(std::int32_t slot) const { return *filter[slot]; }
  const Envelope& getAmpEnv(std::int32_t slot) const { return *ampEnv[slot]; }
  const Envelope& getFilterEnv(std::int32_t slot) const { return *filterEnv[slot]; }
  const Mixer& getMixer() const { return *mixer; }

 private:
  // MIDI actions on one voice's engine objects.
  void noteOn(int note, int velocity, std::int32_t deltaFrames);
  void noteOff(std::int32_t voice);
  void releaseVoice(std::int32_t voice);
  void allNotesOff();
  // Writes x into the objects of one half in all eight voices.
  void routeToHalf(std::int32_t half, std::int32_t k, double x);
  void setStepInHalf(std::int32_t half, std::int32_t step, double x);
  void runStepCascade(std::int32_t half, std::int32_t step, double x, float value);
  void notifyEditor(VstInt32 index, float value);
  // Tells the editor every parameter's current value.
  void refreshEditor();
  void readTimeInfo();
  // Audio thread. The next `frames` frames (at most kRenderChunk) of all voices, into voiceSum.
  void renderChunk(VstInt32 frames);
  // Audio thread. A sounding voice's envelopes over the next `frames` frames (its amplitudes
  // into ampValues), and its settings, phases and other envelopes into the modulation lanes,
  // up to where it ends (both amplitude envelopes idle). Answers the frames it sounds.
  VstInt32 prepareVoice(std::int32_t v, VstInt32 frames);
  // Audio thread. After the modulation lanes: the voice's phases back into its objects and its
  // morph patterns over the phases the lanes left (their waveforms into filterLanes); a voice
  // that ended within the chunk advances as a silent voice from there.
  void finishVoice(std::int32_t v, VstInt32 sounded, VstInt32 frames);
  // Audio thread. The voice's first `frames` filtered frames, mixed and added into voiceSum.
  void mixVoice(std::int32_t v, VstInt32 frames);
  // Audio thread. The reference path: one frame of a sounding voice added to sum; false (and
  // nothing added) when the voice ended on this frame.
  bool renderFrame(std::int32_t v, double& sum);
  void renderChunkFrameByFrame(VstInt32 frames);
  // Audio thread. A silent voice's envelopes and modulation oscillators over that many frames.
  void advanceSilentVoice(std::int32_t v, VstInt32 envelopeFrames, VstInt32 oscillatorFrames);
  // Audio thread. Frees a voice whose amplitude envelopes are both idle.
  void endVoice(std::int32_t v);
  void fillDriftList();
  void driftStep(VstInt32 sampleFrames);
  void randomizerStep();

  std::unique_ptr<VoiceAllocator> allocator;
  NoteTable noteTable{};
  Random random;
  // Shared with every other instrument alive in the process; immutable.
  std::shared_ptr<const WaveBank> waveBank;
  std::unique_ptr<Mixer> mixer;
  std::array<std::unique_ptr<MorphPattern>, kSlotCount> morph;
  std::array<std::unique_ptr<Vco>, kSlotCount> vco;
  std::array<std::unique_ptr<Envelope>, kSlotCount> ampEnv;
  std::array<std::unique_ptr<ModUnit>, kSlotCount> modUnit;
  std::array<std::unique_ptr<Filter>, kSlotCount> filter;
  std::array<std::unique_ptr<Envelope>, kSlotCount> filterEnv;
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
  // The chunk's filter inputs, coefficients and outputs, slot by slot (96 KiB).
  std::unique_ptr<FilterLanes> filterLanes;
  // Each half's amplitude envelope over the chunk.
  std::array<std::array<double, kRenderChunk>, kSlotCount> ampValues{};
  // What each envelope row (amplitude here, filter and modulation in the modulation lanes)
  // holds from its last run; only Envelope::run writes those rows.
  std::array<Envelope::Held, kSlotCount> ampHeld{};
  std::array<Envelope::Held, kSlotCount> filterHeld{};
  std::array<Envelope::Held, kSlotCount> modHeld{};
  // The chunk's pitch and cutoff modulation of all halves (66 KiB), the settings each half's
  // morph pattern runs under, and the kernels chosen for the processor at construction.
  std::unique_ptr<ModulationLanes> modulationLanes;
  std::array<MorphPattern::Settings, kSlotCount> morphSettings{};
  FilterLanesRun runFilterLanes = nullptr;
  ModulationLanesRun runModulationLanes = nullptr;
  MorphRun runMorph = nullptr;

  // The host sets the rate before the first resume; until then the common default.
  float engineSampleRate = 44100.0f;
};

static_assert(sizeof(Relaxed<double>) == sizeof(double));
static_assert(sizeof(ProgramRecord) == 816);
static_assert(offsetof(ProgramRecord, storedValues) == 8);
static_assert(offsetof(ProgramRecord, programName) == 784);
static_assert(offsetof(ProgramRecord, nameTerminator) == 808);

// UI thread. Builds an instrument for the entry point; null when it cannot be built.
AudioEffect* createEffectInstance(audioMasterCallback host);

}  // namespace ombrexa
