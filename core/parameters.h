// The one table of the 97 parameters: index layout, short names, stored slots, "init" values,
// labels, how each value is shown, what it drives, and the randomizer's and the drift's marks.
// Routing, getParameter, the texts, programs, chance and the editor all read it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/voice.h"

namespace ombrexa {

constexpr std::int32_t kHalfParamCount = 48;  // per oscillator half: index 48 * half + k
constexpr std::int32_t kMixModIndex = 96;
constexpr std::int32_t kParamCount = 97;
constexpr std::int32_t kStepCount = 8;

// Per-half parameter k, in index order.
enum ParamItem : std::int32_t {
  kVcFre,
  kVcOct,
  kVcFin,
  kVcLvl,
  kVeDel,
  kVeAtt,
  kVeDec,
  kVeSus,
  kVeRel,
  kMoPat,
  kMoSt1,
  kMoSt2,
  kMoSt3,
  kMoSt4,
  kMoSt5,
  kMoSt6,
  kMoSt7,
  kMoSt8,
  kMoSpd,
  kMoSnc,
  kMoPng,
  kMoRtg,
  kMfWav,
  kMfSpd,
  kMfScl,
  kMmRat,
  kMmWav,
  kMmScl,
  kMfSnc,
  kMfRtg,
  kMeAct,
  kMeDel,
  kMeAtt,
  kMeDec,
  kMeSus,
  kMeRel,
  kFfCut,
  kFfVel,
  kFmLfo,
  kFmScl,
  kFmRtg,
  kFmSnc,
  kFeAct,
  kFeDel,
  kFeAtt,
  kFeDec,
  kFeSus,
  kFeRel,
};

// How the host is shown a value x (the texts themselves live with the instrument).
enum class ParamDisplay : std::int32_t {
  onOff,         // "off" below 0.5, "on" from 0.5
  octave,        // semitones in keyboard mode, hertz in fixed-frequency mode
  fine,          // cents in keyboard mode, hertz in fixed-frequency mode
  percent,       // trunc(100 x)
  empty,         // the envelope items show only their label
  pattern,       // trunc(128 x)
  shape208,      // oscillator shape name
  shape8,        // low-frequency oscillator shape name
  patternSpeed,  // division label when synced, else 250 x
  modSpeed,      // division label when synced, else 10 x
  halfValue,     // 0.5 x
  cutoff,        // max(x, 0.0005)
  value,         // x
};

// How the label is chosen.
enum class ParamLabel : std::int32_t {
  none,    // nothing is written
  fixed,   // the text in the table
  octave,  // "Octave", or "Hz" in fixed-frequency mode
  fine,    // "Cents", or "Hz" in fixed-frequency mode
};

// What a per-half parameter drives: how a value is written into a half's objects (in every
// voice), how the objects' getter reads it back, and what that getter answers after the value
// x was written (what the parameter store holds for getParameter and the texts).
struct ParamDrive {
  void (*set)(VoiceHalf& half, double x);
  double (*get)(VoiceHalf& half);
  double (*reads)(double x);
};

// A getter that answers the value written.
constexpr double readsAsWritten(double x) { return x; }

// The receivers of a half, by what they are.
inline Vco& vcoOf(VoiceHalf& h) { return *h.vco; }
inline Envelope& ampEnvOf(VoiceHalf& h) { return *h.ampEnv; }
inline MorphPattern& morphOf(VoiceHalf& h) { return *h.morph; }
inline ModUnit& modUnitOf(VoiceHalf& h) { return *h.modUnit; }
inline Lfo& modLfoOf(VoiceHalf& h) { return h.modUnit->getLfo(); }
inline Envelope& modEnvOf(VoiceHalf& h) { return h.modUnit->getEnvelope(); }
inline Filter& filterOf(VoiceHalf& h) { return *h.filter; }
inline Lfo& filterLfoOf(VoiceHalf& h) { return h.filter->getLfo(); }
inline Envelope& filterEnvOf(VoiceHalf& h) { return *h.filterEnv; }

// A setter and its getter on one receiver. std::invoke rather than .* because GCC 12 warns
// (strict aliasing, wrongly) on .* with a member of the receiver's base class.
template <auto kReceiver, auto kSet, auto kGet>
constexpr ParamDrive drive() {
  return {[](VoiceHalf& h, double x) { std::invoke(kSet, kReceiver(h), x); },
          [](VoiceHalf& h) { return std::invoke(kGet, kReceiver(h)); }, readsAsWritten};
}
// The filter's cutoff, read back raised to the lowest setting shown.
constexpr ParamDrive cutoff() {
  return {[](VoiceHalf& h, double x) { h.filter->setCutoff(x); },
          [](VoiceHalf& h) { return h.filter->getCutoff(); }, Filter::raisedCutoff};
}
// An envelope stage (0 delay .. 4 release): its setter, read back as the stage's value.
template <auto kReceiver, auto kSet, std::int32_t kStage>
constexpr ParamDrive stage() {
  return {[](VoiceHalf& h, double x) { (kReceiver(h).*kSet)(x); },
          [](VoiceHalf& h) { return kReceiver(h).getStageValue(kStage); }, readsAsWritten};
}
// Step kStep of the half's morph pattern.
template <std::int32_t kStep>
constexpr ParamDrive step() {
  return {[](VoiceHalf& h, double x) { h.morph->setStep(kStep, x); },
          [](VoiceHalf& h) { return h.morph->getStep(kStep); }, readsAsWritten};
}

// Flags of a row.
enum ParamFlag : std::uint8_t {
  // A randomization of one half leaves it as it is (the pattern and its steps); randomizing
  // everything draws it too.
  kKeptByHalfRandomize = 1,
};

struct HalfParamInfo {
  char group[3];  // two letters; the half digit follows them in the name
  char item[4];   // three letters after the blank
  float initial;  // the "init" value, the same for both halves
  ParamDisplay display;
  ParamLabel labelKind;
  const char* label;
  ParamDrive drives;  // none for "MIX Mod", which drives the mixer
  std::uint8_t flags;
  // Where the half's parameter sits in the drift's list (1 first; each rank adds the first
  // half's parameter, then the second's); 0 for a parameter the drift never moves. The order
  // is the order the drift draws from, so it is part of the sound.
  std::int8_t driftRank;
};

// clang-format off
inline constexpr std::array<HalfParamInfo, kHalfParamCount> kHalfParams = {{
    {"VC", "Fre", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<vcoOf, &Vco::setFrequencyMode, &Vco::getFrequencyMode>(), 0, 0},
    {"VC", "Oct", 0.5f, ParamDisplay::octave, ParamLabel::octave, nullptr,
     drive<vcoOf, &Vco::setOctave, &Vco::getOctave>(), 0, 0},
    {"VC", "Fin", 0.5f, ParamDisplay::fine, ParamLabel::fine, nullptr,
     drive<vcoOf, &Vco::setFine, &Vco::getFine>(), 0, 1},
    {"VC", "Lvl", 0.5f, ParamDisplay::percent, ParamLabel::fixed, "Percent",
     drive<vcoOf, &Vco::setLevel, &Vco::getLevel>(), 0, 0},
    {"VE", "Del", 0.0001f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<ampEnvOf, &Envelope::setDelay, 0>(), 0, 0},
    {"VE", "Att", 0.0001f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<ampEnvOf, &Envelope::setAttack, 1>(), 0, 0},
    {"VE", "Dec", 1.0f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<ampEnvOf, &Envelope::setDecay, 2>(), 0, 0},
    {"VE", "Sus", 1.0f, ParamDisplay::empty, ParamLabel::fixed, "%",
     stage<ampEnvOf, &Envelope::setSustain, 3>(), 0, 0},
    {"VE", "Rel", 0.2f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<ampEnvOf, &Envelope::setRelease, 4>(), 0, 0},
    {"Mo", "Pat", 0.0f, ParamDisplay::pattern, ParamLabel::none, nullptr,
     drive<morphOf, &MorphPattern::setPattern, &MorphPattern::getPattern>(), kKeptByHalfRandomize, 0},
    {"Mo", "St1", 0.0095f, ParamDisplay::shape208, ParamLabel::fixed, "Shape",
     step<0>(), kKeptByHalfRandomize, 0},
    {"Mo", "St2", 0.007f, ParamDisplay::shape208, ParamLabel::fixed, "Shape",
     step<1>(), kKeptByHalfRandomize, 0},
    {"Mo", "St3", 0.007f, ParamDisplay::shape208, ParamLabel::fixed, "Shape",
     step<2>(), kKeptByHalfRandomize, 0},
    {"Mo", "St4", 0.007f, ParamDisplay::shape208, ParamLabel::fixed, "Shape",
     step<3>(), kKeptByHalfRandomize, 0},
    {"Mo", "St5", 0.007f, ParamDisplay::shape208, ParamLabel::fixed, "Shape",
     step<4>(), kKeptByHalfRandomize, 0},
    {"Mo", "St6", 0.007f, ParamDisplay::shape208, ParamLabel::fixed, "Shape",
     step<5>(), kKeptByHalfRandomize, 0},
    {"Mo", "St7", 0.007f, ParamDisplay::shape208, ParamLabel::fixed, "Shape",
     step<6>(), kKeptByHalfRandomize, 0},
    {"Mo", "St8", 0.007f, ParamDisplay::shape208, ParamLabel::fixed, "Shape",
     step<7>(), kKeptByHalfRandomize, 0},
    {"Mo", "Spd", 0.0f, ParamDisplay::patternSpeed, ParamLabel::none, nullptr,
     drive<morphOf, &MorphPattern::setSpeed, &MorphPattern::getSpeed>(), 0, 5},
    {"Mo", "Snc", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<morphOf, &MorphPattern::setSync, &MorphPattern::getSync>(), 0, 0},
    {"Mo", "Png", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<morphOf, &MorphPattern::setPingPong, &MorphPattern::getPingPong>(), 0, 0},
    {"Mo", "Rtg", 1.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<morphOf, &MorphPattern::setRetrigger, &MorphPattern::getRetrigger>(), 0, 0},
    {"MF", "Wav", 0.0f, ParamDisplay::shape8, ParamLabel::fixed, "Shape",
     drive<modUnitOf, &ModUnit::setWave, &ModUnit::getWave>(), 0, 0},
    {"MF", "Spd", 0.0f, ParamDisplay::modSpeed, ParamLabel::fixed, "Hz",
     drive<modUnitOf, &ModUnit::setSpeed, &ModUnit::getSpeed>(), 0, 6},
    {"MF", "Scl", 0.0f, ParamDisplay::percent, ParamLabel::none, nullptr,
     drive<modUnitOf, &ModUnit::setScale, &ModUnit::getScale>(), 0, 7},
    {"MM", "Rat", 0.0f, ParamDisplay::halfValue, ParamLabel::fixed, "Hz",
     drive<modLfoOf, &Lfo::setRate, &Lfo::getRate>(), 0, 3},
    {"MM", "Wav", 0.0f, ParamDisplay::shape8, ParamLabel::fixed, "Shape",
     drive<modLfoOf, &Lfo::setWave, &Lfo::getWave>(), 0, 0},
    {"MM", "Scl", 0.0f, ParamDisplay::percent, ParamLabel::fixed, "%",
     drive<modLfoOf, &Lfo::setScale, &Lfo::getScale>(), 0, 4},
    {"MF", "Snc", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<modUnitOf, &ModUnit::setSync, &ModUnit::getSync>(), 0, 0},
    {"MF", "Rtg", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<modUnitOf, &ModUnit::setRetrigger, &ModUnit::getRetrigger>(), 0, 0},
    {"ME", "Act", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<modEnvOf, &Envelope::setActive, &Envelope::getActive>(), 0, 0},
    {"ME", "Del", 0.0001f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<modEnvOf, &Envelope::setDelay, 0>(), 0, 0},
    {"ME", "Att", 0.0001f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<modEnvOf, &Envelope::setAttack, 1>(), 0, 0},
    {"ME", "Dec", 1.0f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<modEnvOf, &Envelope::setDecay, 2>(), 0, 0},
    {"ME", "Sus", 1.0f, ParamDisplay::empty, ParamLabel::fixed, "%",
     stage<modEnvOf, &Envelope::setSustain, 3>(), 0, 0},
    {"ME", "Rel", 0.2f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<modEnvOf, &Envelope::setRelease, 4>(), 0, 0},
    {"FF", "Cut", 1.0f, ParamDisplay::cutoff, ParamLabel::none, nullptr,
     cutoff(), 0, 2},
    {"FF", "Vel", 0.0f, ParamDisplay::value, ParamLabel::none, nullptr,
     drive<filterOf, &Filter::setVelocityAmount, &Filter::getVelocityAmount>(), 0, 0},
    {"FM", "LFO", 0.0f, ParamDisplay::value, ParamLabel::none, nullptr,
     drive<filterLfoOf, &Lfo::setRate, &Lfo::getRate>(), 0, 8},
    {"FM", "Scl", 0.0f, ParamDisplay::value, ParamLabel::none, nullptr,
     drive<filterLfoOf, &Lfo::setScale, &Lfo::getScale>(), 0, 9},
    {"FM", "Rtg", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<filterOf, &Filter::setRetrigger, &Filter::getRetrigger>(), 0, 0},
    {"FM", "Snc", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<filterLfoOf, &Lfo::setSync, &Lfo::getSync>(), 0, 0},
    {"FE", "Act", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr,
     drive<filterEnvOf, &Envelope::setActive, &Envelope::getActive>(), 0, 0},
    {"FE", "Del", 0.0001f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<filterEnvOf, &Envelope::setDelay, 0>(), 0, 0},
    {"FE", "Att", 0.0001f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<filterEnvOf, &Envelope::setAttack, 1>(), 0, 0},
    {"FE", "Dec", 1.0f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<filterEnvOf, &Envelope::setDecay, 2>(), 0, 0},
    {"FE", "Sus", 1.0f, ParamDisplay::empty, ParamLabel::fixed, "%",
     stage<filterEnvOf, &Envelope::setSustain, 3>(), 0, 0},
    {"FE", "Rel", 0.2f, ParamDisplay::empty, ParamLabel::fixed, "Secs",
     stage<filterEnvOf, &Envelope::setRelease, 4>(), 0, 0},
}};
// clang-format on

inline constexpr HalfParamInfo kMixModInfo = {"MI",
                                              "Mod",
                                              0.0f,
                                              ParamDisplay::onOff,
                                              ParamLabel::none,
                                              nullptr,
                                              {nullptr, nullptr, readsAsWritten},
                                              0,
                                              0};

// The drift's ranks run 1..kDriftRanks; each value it draws lies in [kDriftLow, kDriftHigh).
constexpr std::int32_t kDriftRanks = 9;
constexpr double kDriftLow = 0.0;
constexpr double kDriftHigh = 1.0;

constexpr bool isValidParam(std::int32_t index) { return index >= 0 && index < kParamCount; }
constexpr std::int32_t halfOf(std::int32_t index) { return index / kHalfParamCount; }
constexpr std::int32_t itemOf(std::int32_t index) { return index % kHalfParamCount; }
constexpr bool isStep(std::int32_t k) { return k >= kMoSt1 && k <= kMoSt8; }

// Where a value sits in the stored record: the two halves interleaved, except the steps,
// which sit in a block of eight per half; "MIX Mod" last.
constexpr std::int32_t storedSlot(std::int32_t index) {
  if (index == kMixModIndex) return kMixModIndex;
  const std::int32_t h = halfOf(index);
  const std::int32_t k = itemOf(index);
  if (isStep(k)) return 20 + kStepCount * h + (k - kMoSt1);
  return 2 * k + h;
}

// The index of half `half`'s parameter `item`.
constexpr std::int32_t paramIndex(std::int32_t half, std::int32_t item) {
  return kHalfParamCount * half + item;
}

constexpr std::int32_t stepIndex(std::int32_t half, std::int32_t step) {
  return paramIndex(half, kMoSt1 + step);
}

// The table row of any valid index.
constexpr const HalfParamInfo& paramInfo(std::int32_t index) {
  return index == kMixModIndex ? kMixModInfo : kHalfParams[itemOf(index)];
}

// Short names, seven characters each: "VC1 Fre" .. "FE2 Rel", "MIX Mod".
struct ParamName {
  char text[9];
};

constexpr ParamName paramName(std::int32_t index) {
  ParamName name{};
  if (index == kMixModIndex) {
    const char mix[] = "MIX Mod";
    for (int i = 0; i < 8; ++i) name.text[i] = mix[i];
    return name;
  }
  const HalfParamInfo& info = kHalfParams[itemOf(index)];
  name.text[0] = info.group[0];
  name.text[1] = info.group[1];
  name.text[2] = static_cast<char>('1' + halfOf(index));
  name.text[3] = ' ';
  name.text[4] = info.item[0];
  name.text[5] = info.item[1];
  name.text[6] = info.item[2];
  return name;
}

constexpr float initialValue(std::int32_t index) { return paramInfo(index).initial; }

}  // namespace ombrexa
