/*
 * Plays the host to an audio instrument and stops the process at the first answer that breaks a
 * promise. ByteReader turns raw bytes into numbers weighted towards awkward values. The setters of
 * FuzzHost work out the expected result themselves, make the call through the effect header, and
 * compare it with both the read-back and the stored record. Two flag tables remember where an
 * out-of-range value came from the host: the setters write them, render clears some after a
 * randomize, and checkParameter consults them. Any new way of changing values must keep those
 * tables and programNumber in step, or later checks will trap on legitimate state.
 */
#include "fuzz/fuzz_host.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "core/factory_bank.h"
#include "core/parameters.h"

namespace ombrexa::fuzz {

namespace {

constexpr double kLowestReadCutoff = 0.0005;  // the filter answers at least this
constexpr double kHighestMixMode = 3.0;       // modes 0 to 3; the factory bank holds these
// Must not be zero: the text checks search for a terminator, and a zero filler would pass for one
// the instrument never wrote.
constexpr std::uint8_t kCanary = 0x5A;
// Larger than the text fields it stands in for, so a modest overrun lands in the spare bytes,
// where the canary check can see it.
constexpr std::size_t kTextBuffer = 64;

// Host time state. Owned by the one FuzzHost of the process (targets are single-threaded).
TimeAnswer timeAnswer = TimeAnswer::none;
// The callback hands out the address of this object, so it has to outlive the call that asked for
// it.
VstTimeInfo timeInfo{};

// Read-backs compare as values: a receiver that ignores a "change" from 0 to -0 holds the
// same value.
bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The record holds exactly what it was given, down to the bit.

bool sameDouble(double a, double b) {
  // Comparing bits tells 0 from -0, which == would not. NaNs match whatever their payload, since a
  // conversion between float and double may alter it.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

// Where a parameter's value lives in the saved record, worked out here from the layout (two
// halves interleaved, the steps in one block per half, the mix mode last) rather than taken
// from the instrument, so that a wrong slot in the instrument shows.
std::int32_t recordSlot(std::int32_t index) {
  // Takes a valid index. An item with k = 3 outside the steps lands in slot 6 for the first half
  // and 7 for the second. The third step of the second half lands in 20 + kStepCount + 2, because
  // steps are kept together per half instead of alternating.
  if (index == kMixModIndex) return kMixModIndex;
  const std::int32_t h = index / kHalfParamCount;
  const std::int32_t k = index % kHalfParamCount;
  if (k >= kMoSt1 && k <= kMoSt8) return 20 + kStepCount * h + (k - kMoSt1);
  return 2 * k + h;
}

bool isStepIndex(std::int32_t index) {
  // The range test comes before the modulo; otherwise the mix mode, which belongs to neither half,
  // would be folded onto an item of a half.
  if (index < 0 || index >= kMixModIndex) return false;
  const std::int32_t k = index % kHalfParamCount;
  return k >= kMoSt1 && k <= kMoSt8;
}

bool isCutoffIndex(std::int32_t index) {
  return index >= 0 && index < kMixModIndex && index % kHalfParamCount == kFfCut;
}

float initialOf(std::int32_t index) {
  // Both halves share one table, so the half is dropped by the modulo. setChunk expects this value
  // wherever a saved slot is damaged.
  return index == kMixModIndex ? 0.0f
                               : kHalfParams[static_cast<size_t>(index % kHalfParamCount)].initial;
}

// The short name the host must see: group, half digit, blank, item.
void expectedName(std::int32_t index, char* out) {
  // The caller provides nine bytes: eight characters and the terminator. snprintf cuts anything
  // longer and still terminates it.
  if (index == kMixModIndex) {
    std::snprintf(out, 9, "MIX Mod");
    return;
  }
  // The digit is '1' plus the half number, so an index in the second half gets '2'.
  const HalfParamInfo& info = kHalfParams[static_cast<size_t>(index % kHalfParamCount)];
  std::snprintf(out, 9, "%s%c %s", info.group, static_cast<char>('1' + index / kHalfParamCount),
                info.item);
}

// What getParameter must answer right after the receiver was given value.
float expectedReadBack(std::int32_t index, float value) {
  // The negated comparison also catches NaN, which fails every ordering test. So NaN, -1 and
  // 0.0004 are all expected to read as 0.0005, while 0.001 comes back unchanged.
  if (isCutoffIndex(index) && !(static_cast<double>(value) >= kLowestReadCutoff)) {
    return static_cast<float>(kLowestReadCutoff);
  }
  return value;
}

std::string_view factoryName(std::int32_t program) {
  // Needs a program number inside the bank. The bounded length copes with a name that fills its
  // whole field and has no terminator.
  const FactoryProgram& p = kFactoryBank[static_cast<size_t>(program)];
  return {p.name, strnlen(p.name, kProgramNameSize)};
}

}  // namespace

void violation(const char* what, long detail) {
  std::fprintf(stderr, "ombrexa fuzz: violation: %s (%ld)\n", what, detail);
  // The trap ends the process without the normal exit steps, so the message is pushed out first.
  std::fflush(stderr);
  __builtin_trap();
}

bool inNominalRange(std::int32_t index, double value) {
  const double highest = index == kMixModIndex ? kHighestMixMode : 1.0;
  // NaN fails both comparisons and so counts as out of range, while -0 passes. A value of 2.0 is
  // in range for the mix mode and out of range for any other parameter.
  return value >= 0.0 && value <= highest;
}

// ---------------------------------------------------------------------------------------------

std::uint8_t ByteReader::u8() { return empty() ? 0 : data[position++]; }

std::uint16_t ByteReader::u16() {
  // Low byte first: 0x34 then 0x12 gives 0x1234. The two reads are separate statements because the
  // operands of | have no fixed order of evaluation. With one byte left, the high half is zero.
  const auto low = static_cast<std::uint16_t>(u8());
  return static_cast<std::uint16_t>(low | static_cast<std::uint16_t>(u8() << 8));
}

std::uint32_t ByteReader::u32() {
  std::uint32_t v = 0;
  // Built by shifts, so an input decodes the same on any byte order. The cast to unsigned comes
  // before the shift because a byte promoted to int could overflow when shifted by 24.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
  return v;
}

float ByteReader::rawFloat() { return std::bit_cast<float>(u32()); }

double ByteReader::rawDouble() {
  // The low word is read in its own statement, since the order of the two reads decides which
  // number an input stands for.
  const std::uint64_t low = u32();
  const std::uint64_t high = u32();
  return std::bit_cast<double>(low | (high << 32));
}

float ByteReader::anyFloat() {
  using limits = std::numeric_limits<float>;
  // The position in this table is part of how a saved input decodes. Inserting or reordering
  // entries, or moving the limits below, gives existing inputs another meaning.
  static constexpr float kSpecial[] = {limits::quiet_NaN(),
                                       -limits::quiet_NaN(),
                                       limits::infinity(),
                                       -limits::infinity(),
                                       limits::denorm_min(),
                                       -limits::denorm_min(),
                                       limits::min(),
                                       -0.0f,
                                       0.0f,
                                       1.0f,
                                       0.5f,
                                       0.4999999f,
                                       0.001f,
                                       0.0009999f,
                                       0.0005f,
                                       0.0004999f,
                                       limits::max(),
                                       -limits::max(),
                                       -1.0f,
                                       2.0f,
                                       3.0f,
                                       4.0f,
                                       1.0000001f,
                                       127.0f,
                                       1e9f,
                                       -1e9f,
                                       2.1e9f,
                                       -2.2e9f};
  // One byte picks the kind: 0 to 27 a table entry, 28 to 191 a fraction from two more bytes, 192
  // to 255 any bit pattern from four more. An exhausted reader gives 0 and therefore the first
  // entry, a NaN.
  const std::uint8_t choice = u8();
  constexpr std::uint8_t kSpecialCount = sizeof kSpecial / sizeof kSpecial[0];
  if (choice < kSpecialCount) return kSpecial[choice];
  // Dividing by 65535 makes both ends reachable: 0 gives 0.0 and 65535 gives exactly 1.0.
  if (choice < 192) return static_cast<float>(u16()) / 65535.0f;
  return rawFloat();
}

double ByteReader::anyDouble() {
  using limits = std::numeric_limits<double>;
  static constexpr double kSpecial[] = {limits::quiet_NaN(),
                                        limits::infinity(),
                                        -limits::infinity(),
                                        limits::denorm_min(),
                                        0.0,
                                        -0.0,
                                        1.0,
                                        -1.0,
                                        120.0,
                                        1e300,
                                        -1e300,
                                        1e-300,
                                        limits::max(),
                                        4.0e9,
                                        -4.0e9,
                                        9.3e18};
  // Choices 0 to 15 take a table entry, 16 to 159 a number in thousandths, and the rest any bit
  // pattern. A 32-bit read of 120500 becomes 120.5, and the largest such number is 4294967.295.
  const std::uint8_t choice = u8();
  constexpr std::uint8_t kSpecialCount = sizeof kSpecial / sizeof kSpecial[0];
  if (choice < kSpecialCount) return kSpecial[choice];
  if (choice < 160) return static_cast<double>(u32()) / 1000.0;
  return rawDouble();
}

std::int32_t ByteReader::paramIndex() {
  const std::uint8_t choice = u8();
  // With 97 parameters, 0 to 193 cover every index twice and 194 to 199 give 0 to 5 once more, so
  // each valid index, the mix mode included, is within reach of a single byte.
  if (choice < 200) return choice % kParamCount;
  if (choice < 250) return static_cast<std::int32_t>(choice) - 250;  // -50 .. -1
  // The last six choices take four more bytes, which may also happen to form a valid index.
  return i32();
}

std::size_t ByteReader::bytes(std::uint8_t* out, std::size_t count) {
  // A short input gives fewer bytes than asked, and the rest of out stays untouched, so the caller
  // has to go by the returned count or clear the buffer beforehand.
  const std::size_t n = std::min(count, remaining());
  // memcpy requires valid pointers even for zero bytes, so an empty copy is skipped.
  if (n > 0) std::memcpy(out, data + position, n);
  position += n;
  return n;
}

// ---------------------------------------------------------------------------------------------

FuzzHost::FuzzHost() {
  // Done before the instrument is created, because it receives the callback at that point and
  // could query the time while being built. An earlier host may also have left its last answer
  // here.
  timeAnswer = TimeAnswer::none;
  timeInfo = VstTimeInfo{};
  AudioEffect* created = createEffectInstance(hostCallback);
  if (created == nullptr) violation("the instrument could not be built");
  // header and kolvane are two routes to one object: the first goes through the calls a host uses,
  // the second reaches the record and the editor functions directly.
  kolvane = static_cast<Kolvane*>(created);
  header = created->getAeffect();
  header->user = this;
  // Rate and block size are announced while processing is still off, and switching on comes last.
  // Later blocks may not exceed the size given here, which render enforces.
  dispatch(effOpen);
  dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  dispatch(effSetBlockSize, 0, kMaxBlock);
  dispatch(effMainsChanged, 0, 1);
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    // Nothing has come from the host yet, so every value of a new instrument is held to its range.
    engineFromHost[static_cast<size_t>(i)] = false;
    recordFromHost[static_cast<size_t>(i)] = false;
  }
}

FuzzHost& FuzzHost::forInput() {
  static FuzzHost* current = nullptr;
  // Read once per process; changing the environment later has no effect.
  static const bool fresh = std::getenv("OMBREXA_FUZZ_FRESH") != nullptr;
  // The old instrument is destroyed before the next is built, so two never share the file-level
  // time state.
  if (current != nullptr && fresh) {
    delete current;
    current = nullptr;
  }
  if (current == nullptr) {
    current = new FuzzHost;
  } else {
    current->reset();
  }
  return *current;
}

void FuzzHost::reset() {
  // Processing is switched off before the rate and block size are announced again, then back on,
  // in the same order as at construction.
  dispatch(effMainsChanged, 0, 0);
  dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  dispatch(effSetBlockSize, 0, kMaxBlock);
  dispatch(effMainsChanged, 0, 1);
  kolvane->setDriftEnabled(false);
  // The request is withdrawn before the one-frame render below, so that a randomize left over from
  // the previous input is not carried out there.
  kolvane->requestRandomize(0);
  // Cleared together with the request. Left non-zero, it would make the next render see a request
  // of 0, take the old randomize as done and clear flags for values that never changed.
  pendingRandomize = 0;
  // Controller 123 on the first channel is MIDI's "all notes off".
  sendMidi(0xB0, 123, 0, 0);
  // One frame with a stopped transport at 120 BPM: the tempo is the last the host reported.
  setTimeAnswer(TimeAnswer::stopped, 0.0, 0.0, Kolvane::kDefaultTempo, 0);
  // This still runs with the previous input's parameters, and its samples are checked like those
  // of any other block.
  render(1);
  setTimeAnswer(TimeAnswer::none, 0.0, 0.0, 0.0, 0);
  // Comes last because it rewrites every parameter and both flag tables, so nothing the previous
  // input set can excuse a bad value in the next one.
  setProgram(0);
}

FuzzHost::~FuzzHost() {
  // Processing stops before the close. After the close both header and kolvane dangle, so no call
  // may follow it.
  dispatch(effMainsChanged, 0, 0);
  // The close deletes the instrument.
  header->dispatcher(header, effClose, 0, 0, nullptr, 0.0f);
}

VstIntPtr FuzzHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                             float opt) {
  return header->dispatcher(header, opcode, index, value, ptr, opt);
}

VstIntPtr FuzzHost::hostCallback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 index,
                                 VstIntPtr value, void* /*ptr*/, float /*opt*/) {
  // A static function with no FuzzHost at hand, which is why the time answer is kept at file
  // level.
  switch (opcode) {
    // The conventional number for version 2.4 of the plug-in interface.
    case audioMasterVersion: return 2400;
    case audioMasterGetTime: {
      // Zero is a null pointer to the instrument: the host has no time information.
      if (timeAnswer == TimeAnswer::none) return 0;
      // The host marks what it filled; the instrument asked for position and tempo.
      timeInfo.flags = (timeInfo.flags & ~kVstTransportPlaying) |
                       static_cast<VstInt32>(value & (kVstPpqPosValid | kVstTempoValid));
      // The playing bit was cleared just above and depends on timeAnswer alone, so extra flags
      // passed to setTimeAnswer cannot switch the transport on. Their other bits are kept.
      if (timeAnswer == TimeAnswer::playing) timeInfo.flags |= kVstTransportPlaying;
      return reinterpret_cast<VstIntPtr>(&timeInfo);
    }
    case audioMasterAutomate:
      // The instrument calls this itself, so an index outside the table is its own mistake, not
      // the input's.
      if (index < 0 || index >= kParamCount) violation("automation of an unknown index", index);
      return 0;
    default: return 0;
  }
}

void FuzzHost::setTimeAnswer(TimeAnswer answer, double samplePos, double ppqPos, double tempo,
                             VstInt32 extraFlags) {
  timeAnswer = answer;
  // Starting from an empty structure drops the validity bits that earlier queries added to the
  // flags.
  timeInfo = VstTimeInfo{};
  timeInfo.samplePos = samplePos;
  // Fixed to the rate the instrument was given at construction and reset, whatever position and
  // tempo the input chose.
  timeInfo.sampleRate = 44100.0;
  timeInfo.ppqPos = ppqPos;
  timeInfo.tempo = tempo;
  timeInfo.flags = extraFlags;
}

void FuzzHost::render(std::int32_t frames) {
  if (frames < 0 || frames > kMaxBlock) violation("harness asked for a bad block size", frames);
  // Zero frames go through both the header and the method itself. Both outputs share one float,
  // which must still be zero afterwards.
  if (frames == 0) {
    float dummy = 0.0f;
    float* outputs[2] = {&dummy, &dummy};
    header->processReplacing(header, nullptr, outputs, 0);
    kolvane->processReplacing(nullptr, outputs, 0);
    if (dummy != 0.0f) violation("a render of zero frames wrote a sample");
    return;
  }
  // Buffers of exactly the block size, filled with NaN: AddressSanitizer sees any write past
  // the end, and a sample the render forgot to write shows as not finite.
  const auto size = static_cast<size_t>(frames);
  // make_unique clears the array, and zeros would pass as silence; that is why the NaN fill
  // follows.
  auto leftBuffer = std::make_unique<float[]>(size);
  auto rightBuffer = std::make_unique<float[]>(size);
  std::fill_n(leftBuffer.get(), size, std::numeric_limits<float>::quiet_NaN());
  std::fill_n(rightBuffer.get(), size, std::numeric_limits<float>::quiet_NaN());
  float* outputs[2] = {leftBuffer.get(), rightBuffer.get()};
  header->processReplacing(header, nullptr, outputs, frames);
  for (size_t i = 0; i < size; ++i) {
    if (!std::isfinite(leftBuffer[i]) || !std::isfinite(rightBuffer[i])) {
      violation("a rendered sample is not finite", static_cast<long>(i));
    }
    // Compared by bits, so 0 on one side and -0 on the other counts as a difference.
    if (std::bit_cast<std::uint32_t>(leftBuffer[i]) !=
        std::bit_cast<std::uint32_t>(rightBuffer[i])) {
      violation("the two outputs differ", static_cast<long>(i));
    }
  }
  // The instrument signals that a randomize has run by setting its request back to 0. The flags
  // may be cleared only then, since until that point the old values are still in place. A block of
  // zero frames returns earlier and leaves the request pending here.
  if (pendingRandomize != 0 && kolvane->getRandomizeRequest() == 0) {
    noteRandomizerRan(pendingRandomize);
    pendingRandomize = 0;
  }
}

void FuzzHost::sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                        std::int32_t deltaFrames) {
  // The event and the list live on the stack, so they are valid only for the length of the
  // dispatch.
  VstMidiEvent event{};
  event.type = kVstMidiType;
  event.byteSize = sizeof event;
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(status);
  event.midiData[1] = static_cast<char>(data1);
  event.midiData[2] = static_cast<char>(data2);
  VstEvents list{};
  list.numEvents = 1;
  list.events[0] = reinterpret_cast<VstEvent*>(&event);
  // An answer of 1 is expected for any status and data bytes, including ones that form no
  // meaningful message.
  if (dispatch(effProcessEvents, 0, 0, &list) != 1) violation("events were refused");
}

void FuzzHost::markHostValue(std::int32_t index, double value) {
  // Needs a valid index. The engine and the record are flagged separately because a pattern change
  // alters the steps in the engine but not in the record.
  const bool fromHost = !inNominalRange(index, value);
  const auto at = static_cast<size_t>(index);
  if (index == kMixModIndex) {
    engineFromHost[at] = fromHost;
    recordFromHost[at] = fromHost;
    return;
  }
  const std::int32_t base = kHalfParamCount * (index / kHalfParamCount);
  const std::int32_t k = index % kHalfParamCount;
  // Setting the pattern to 7.0 flags the pattern itself in both tables and clears the engine flags
  // of the half's steps. A step that was given 5.0 earlier stays flagged in the record, where the
  // 5.0 still is.
  if (k == kMoPat) {
    // A pattern replaces the engine's steps with its own, which are in range, whatever the
    // pattern number was; the record's step slots keep what they held.
    engineFromHost[at] = fromHost;
    recordFromHost[at] = fromHost;
    for (std::int32_t s = 0; s < kStepCount; ++s) {
      engineFromHost[static_cast<size_t>(base + kMoSt1 + s)] = false;
    }
  } else if (isStepIndex(index)) {
    // All steps of the half are flagged even if nothing was copied: a flag permits an odd value
    // but does not demand one. A value in range clears the flag of its own step alone.
    if (fromHost) {
      // The step cascade may copy the value into the other steps of the half.
      for (std::int32_t s = 0; s < kStepCount; ++s) {
        engineFromHost[static_cast<size_t>(base + kMoSt1 + s)] = true;
        recordFromHost[static_cast<size_t>(base + kMoSt1 + s)] = true;
      }
    } else {
      engineFromHost[at] = false;
      recordFromHost[at] = false;
    }
  } else {
    engineFromHost[at] = fromHost;
    recordFromHost[at] = fromHost;
  }
}

void FuzzHost::setParameter(std::int32_t index, float value) {
  // A reference to the live record, so the reads further down see the state after the call.
  const ProgramRecord& record = kolvane->getRecord();
  if (index < 0 || index >= kParamCount) {
    // Refused by the header; straight into the instrument it must change nothing either.
    unsigned char before[kChunkSize];
    // The whole record is copied as raw bytes, so a change in any field shows, not just in the
    // values.
    std::memcpy(before, &record, sizeof before);
    header->setParameter(header, index, value);
    kolvane->setParameter(index, value);
    if (std::memcmp(before, &record, sizeof before) != 0) {
      violation("a parameter index out of range changed the record", index);
    }
    if (kolvane->getParameter(index) != 0.0f) violation("an unknown index read back non-zero");
    return;
  }
  header->setParameter(header, index, value);
  markHostValue(index, static_cast<double>(value));
  const float back = header->getParameter(header, index);
  if (!sameFloat(back, expectedReadBack(index, value))) {
    violation("a parameter does not read back the value set", index);
  }
  // The record keeps the value as given even where the read-back is raised: a cutoff set to 0 must
  // read 0.0005 and still be stored as 0.
  const double stored = record.storedValues[static_cast<size_t>(recordSlot(index))].get();
  if (!sameDouble(stored, static_cast<double>(value))) {
    violation("the record does not hold the value set", index);
  }
}

void FuzzHost::setProgram(std::int32_t program) {
  const ProgramRecord& record = kolvane->getRecord();
  unsigned char before[kChunkSize];
  std::memcpy(before, &record, sizeof before);
  dispatch(effSetProgram, 0, program);
  // Remembered for numbers outside the bank too, since those are also expected to read back.
  // checkEverything later compares against it.
  programNumber = program;
  if (dispatch(effGetProgram) != program || record.programNumber != program) {
    violation("the program number does not read back as set", program);
  }
  if (program < 0 || program >= kProgramCount) {
    // Nothing but the number changes.
    if (std::memcmp(before + 8, reinterpret_cast<const unsigned char*>(&record) + 8,
                    kChunkSize - 8) != 0) {
      violation("a program number outside the bank changed the record", program);
    }
    return;
  }
  const FactoryProgram& factory = kFactoryBank[static_cast<size_t>(program)];
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    // Narrowed to float and widened again, because parameters travel as floats: 0.1 is expected as
    // 0.10000000149, not as the nearest double.
    const double expected =
        static_cast<double>(static_cast<float>(factory.values[static_cast<size_t>(i)]));
    const double stored = record.storedValues[static_cast<size_t>(recordSlot(i))].get();
    if (!sameDouble(stored, expected)) violation("a factory value was not applied", i);
    // Judged from the factory value itself, so every flag is rewritten and a bank entry that lies
    // out of range is not reported later.
    engineFromHost[static_cast<size_t>(i)] = !inNominalRange(i, expected);
    recordFromHost[static_cast<size_t>(i)] = !inNominalRange(i, expected);
  }
  char name[kTextBuffer];
  std::memset(name, 0, sizeof name);
  dispatch(effGetProgramName, 0, 0, name);
  if (factoryName(program) != std::string_view(name)) {
    violation("a factory program did not bring its name", program);
  }
}

void FuzzHost::setProgramName(const char* name25) {
  // The host's buffer holds 24 characters and a terminator; a host may forget the terminator.
  char buffer[kVstMaxProgNameLen + 1];
  // Reads 25 bytes whatever they hold, so name25 must point to at least that many.
  std::memcpy(buffer, name25, sizeof buffer);
  dispatch(effSetProgramName, 0, 0, buffer);
  char back[kTextBuffer];
  std::memset(back, 0, sizeof back);
  dispatch(effGetProgramName, 0, 0, back);
  // The last byte is ignored: 25 bytes without a zero among them are expected back as the first 24
  // characters.
  const std::string_view given(buffer, strnlen(buffer, kVstMaxProgNameLen));
  if (given != std::string_view(back)) violation("the program name does not read back");
}

void FuzzHost::setChunk(const std::uint8_t* data, std::int32_t size) {
  const ProgramRecord& record = kolvane->getRecord();
  unsigned char before[kChunkSize];
  std::memcpy(before, &record, sizeof before);
  char nameBefore[kTextBuffer] = {};
  dispatch(effGetProgramName, 0, 0, nameBefore);

  // The host's copy, of exactly the size it reports, so that a read past it shows.
  const auto bytes = std::make_unique<std::uint8_t[]>(size > 0 ? static_cast<size_t>(size) : 1);
  // A size of zero or less still gets a one-byte buffer, so the pointer is real while the
  // instrument sees the odd size. Otherwise data must hold size bytes.
  if (size > 0) std::memcpy(bytes.get(), data, static_cast<size_t>(size));
  const VstIntPtr answer = dispatch(effSetChunk, 0, size, bytes.get());
  // Made before the record is compared, so a refused null chunk that altered something is noticed
  // as well.
  if (dispatch(effSetChunk, 1, size, nullptr) != 0) violation("a null chunk was accepted");

  if (size != kChunkSize) {
    if (answer != 0) violation("a chunk of the wrong size was accepted", size);
    if (std::memcmp(before, &record, sizeof before) != 0) {
      violation("a chunk of the wrong size changed the record", size);
    }
    return;
  }
  if (answer != 1) violation("a chunk of the right size was refused");
  std::int32_t program = 0;
  std::memcpy(&program, bytes.get(), sizeof program);
  // Taken over as it is, even when it lies outside the bank.
  programNumber = program;
  if (record.programNumber != program || dispatch(effGetProgram) != program) {
    violation("the chunk's program number was not taken", program);
  }
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    double saved = 0.0;
    // Values start at byte 8, eight bytes each, in record order: slot 3 occupies bytes 32 to 39.
    std::memcpy(&saved, bytes.get() + 8 + 8 * recordSlot(i), sizeof saved);
    // Damaged slots (NaN, infinity, beyond the float range) get the "init" value; every other
    // value is applied as a float.
    const float narrowed = static_cast<float>(saved);
    // The test follows the narrowing, because 1e300 is finite as a double but infinite as a float
    // and must count as damaged.
    const float applied = std::isfinite(narrowed) ? narrowed : initialOf(i);
    const double stored = record.storedValues[static_cast<size_t>(recordSlot(i))].get();
    if (!sameDouble(stored, static_cast<double>(applied))) {
      violation("a chunk value was not applied as saved", i);
    }
    if (!sameFloat(header->getParameter(header, i), expectedReadBack(i, applied))) {
      violation("a chunk value does not read back", i);
    }
    // Each parameter is judged by its own slot, with none of the step handling of markHostValue,
    // since the loop has just confirmed that every saved step reads back unaltered by the pattern.
    const bool fromHost = !inNominalRange(i, static_cast<double>(applied));
    engineFromHost[static_cast<size_t>(i)] = fromHost;
    recordFromHost[static_cast<size_t>(i)] = fromHost;
  }
  char name[kTextBuffer] = {};
  dispatch(effGetProgramName, 0, 0, name);
  const bool factory = program >= 0 && program < kProgramCount;
  // A number inside the bank brings the factory name; any other leaves the name as it was before
  // the call.
  if (factory ? factoryName(program) != std::string_view(name)
              : std::string_view(nameBefore) != std::string_view(name)) {
    violation("the program name after a chunk is wrong", program);
  }
  if (record.nameTerminator != 0) violation("the name terminator was overwritten");
}

void FuzzHost::requestRandomize(std::int32_t request) {
  kolvane->requestRandomize(request);
  // A later request replaces an unfinished one, and 0 means that nothing is outstanding.
  pendingRandomize = request;
}

void FuzzHost::noteRandomizerRan(std::int32_t request) {
  // The defaults form empty ranges, so a request other than 1, 2 or 3 clears nothing, and request
  // 3 skips nothing.
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t keepFirst = -1;  // the pattern and its steps are left alone for one half
  std::int32_t keepLast = -1;
  if (request == 1) {
    // The mix mode lies beyond both halves, so just request 3 reaches it. The skipped range relies
    // on the pattern and its steps having consecutive indices.
    last = kHalfParamCount - 1;
    keepFirst = kMoPat;
    keepLast = kMoSt8;
  } else if (request == 2) {
    first = kHalfParamCount;
    last = 2 * kHalfParamCount - 1;
    keepFirst = kHalfParamCount + kMoPat;
    keepLast = kHalfParamCount + kMoSt8;
  } else if (request == 3) {
    last = kParamCount - 1;
  }
  for (std::int32_t i = first; i <= last; ++i) {
    // Skipped items keep their flags, because an out-of-range value from the host may still be
    // there.
    if (i >= keepFirst && i <= keepLast) continue;
    engineFromHost[static_cast<size_t>(i)] = false;
    recordFromHost[static_cast<size_t>(i)] = false;
  }
}

void FuzzHost::checkText(VstInt32 opcode, std::int32_t index, std::size_t fieldSize) {
  unsigned char text[kTextBuffer];
  std::memset(text, kCanary, sizeof text);
  dispatch(opcode, index, 0, text);
  // The search stops at the field's end: a terminator further on would already lie outside the
  // host's buffer.
  if (std::memchr(text, 0, fieldSize) == nullptr) violation("a text is not terminated", index);
  for (std::size_t i = fieldSize; i < sizeof text; ++i) {
    if (text[i] != kCanary) violation("a text was written past its field", index);
  }
  const bool valid = index >= 0 && index < kParamCount;
  // An unknown index must yield an empty string; leaving the buffer untouched fails too, as the
  // canary would still be there.
  if (!valid && text[0] != 0) violation("an unknown index has a text", index);
  // Names can be predicted from the table. Labels and displays are checked for length and
  // termination only.
  if (valid && opcode == effGetParamName) {
    char expected[9];
    expectedName(index, expected);
    if (std::strcmp(expected, reinterpret_cast<const char*>(text)) != 0) {
      violation("a parameter has the wrong name", index);
    }
  }
}

void FuzzHost::checkParameter(std::int32_t index) {
  const float value = header->getParameter(header, index);
  const bool valid = index >= 0 && index < kParamCount;
  if (!valid) {
    if (value != 0.0f) violation("an unknown index read back non-zero", index);
  } else {
    const auto at = static_cast<size_t>(index);
    // A flag merely lifts the range check; a flagged parameter may just as well be in range.
    if (!engineFromHost[at] && !(std::isfinite(value) && inNominalRange(index, value))) {
      violation("a parameter reads back out of range with no host input to explain it", index);
    }
    const double stored =
        kolvane->getRecord().storedValues[static_cast<size_t>(recordSlot(index))].get();
    // Checked apart from the read-back because the two can differ, as with steps after a pattern
    // change or a cutoff below its floor.
    if (!recordFromHost[at] && !(std::isfinite(stored) && inNominalRange(index, stored))) {
      violation("the record holds a value out of range with no host input to explain it", index);
    }
  }
  // The extra byte is the terminator.
  checkText(effGetParamName, index, kVstMaxParamStrLen + 1);
  checkText(effGetParamLabel, index, kVstMaxParamStrLen + 1);
  checkText(effGetParamDisplay, index, kVstMaxParamStrLen + 1);
}

void FuzzHost::checkEverything() {
  for (std::int32_t i = 0; i < kParamCount; ++i) checkParameter(i);
  for (std::int32_t i : {-1, kParamCount, kParamCount + 1, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max()}) {
    // The values just outside the table catch an off-by-one test, and the two 32-bit extremes
    // catch index arithmetic that wraps before it is checked.
    checkParameter(i);
  }

  unsigned char name[kTextBuffer];
  std::memset(name, kCanary, sizeof name);
  dispatch(effGetProgramName, 0, 0, name);
  // The same canary test as in checkText, with room for 24 characters and a terminator.
  if (std::memchr(name, 0, kVstMaxProgNameLen + 1) == nullptr) {
    violation("the program name is not terminated");
  }
  for (std::size_t i = kVstMaxProgNameLen + 1; i < sizeof name; ++i) {
    if (name[i] != kCanary) violation("the program name was written past its field");
  }

  // The instrument supplies the pointer and keeps the memory; the host reads from it and does not
  // free it.
  void* chunk = nullptr;
  const VstIntPtr size = dispatch(effGetChunk, 0, 0, &chunk);
  if (size != kChunkSize || chunk == nullptr) violation("the chunk is not 816 bytes", size);
  std::int32_t number = 0;
  std::memcpy(&number, chunk, sizeof number);
  // programNumber is what the host last set, by program change or by chunk, so a render or
  // parameter change that moved the number shows here.
  if (number != programNumber || dispatch(effGetProgram) != programNumber) {
    violation("the program number changed by itself", number);
  }
  if (kolvane->getRecord().nameTerminator != 0) violation("the name terminator was overwritten");
}

}  // namespace ombrexa::fuzz
