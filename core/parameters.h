// The one table of the 97 parameters: index layout, short names, stored slots, "init" values,
// labels and how each value is shown. Routing, texts, programs and the editor all read it.
#pragma once

#include <array>
#include <cstdint>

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

struct HalfParamInfo {
  char group[3];  // two letters; the half digit follows them in the name
  char item[4];   // three letters after the blank
  float initial;  // the "init" value, the same for both halves
  ParamDisplay display;
  ParamLabel labelKind;
  const char* label;
};

// clang-format off
inline constexpr std::array<HalfParamInfo, kHalfParamCount> kHalfParams = {{
    {"VC", "Fre", 0.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"VC", "Oct", 0.5f,    ParamDisplay::octave,       ParamLabel::octave, nullptr},
    {"VC", "Fin", 0.5f,    ParamDisplay::fine,         ParamLabel::fine,   nullptr},
    {"VC", "Lvl", 0.5f,    ParamDisplay::percent,      ParamLabel::fixed,  "Percent"},
    {"VE", "Del", 0.0001f, ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"VE", "Att", 0.0001f, ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"VE", "Dec", 1.0f,    ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"VE", "Sus", 1.0f,    ParamDisplay::empty,        ParamLabel::fixed,  "%"},
    {"VE", "Rel", 0.2f,    ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"Mo", "Pat", 0.0f,    ParamDisplay::pattern,      ParamLabel::none,   nullptr},
    {"Mo", "St1", 0.0095f, ParamDisplay::shape208,     ParamLabel::fixed,  "Shape"},
    {"Mo", "St2", 0.007f,  ParamDisplay::shape208,     ParamLabel::fixed,  "Shape"},
    {"Mo", "St3", 0.007f,  ParamDisplay::shape208,     ParamLabel::fixed,  "Shape"},
    {"Mo", "St4", 0.007f,  ParamDisplay::shape208,     ParamLabel::fixed,  "Shape"},
    {"Mo", "St5", 0.007f,  ParamDisplay::shape208,     ParamLabel::fixed,  "Shape"},
    {"Mo", "St6", 0.007f,  ParamDisplay::shape208,     ParamLabel::fixed,  "Shape"},
    {"Mo", "St7", 0.007f,  ParamDisplay::shape208,     ParamLabel::fixed,  "Shape"},
    {"Mo", "St8", 0.007f,  ParamDisplay::shape208,     ParamLabel::fixed,  "Shape"},
    {"Mo", "Spd", 0.0f,    ParamDisplay::patternSpeed, ParamLabel::none,   nullptr},
    {"Mo", "Snc", 0.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"Mo", "Png", 0.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"Mo", "Rtg", 1.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"MF", "Wav", 0.0f,    ParamDisplay::shape8,       ParamLabel::fixed,  "Shape"},
    {"MF", "Spd", 0.0f,    ParamDisplay::modSpeed,     ParamLabel::fixed,  "Hz"},
    {"MF", "Scl", 0.0f,    ParamDisplay::percent,      ParamLabel::none,   nullptr},
    {"MM", "Rat", 0.0f,    ParamDisplay::halfValue,    ParamLabel::fixed,  "Hz"},
    {"MM", "Wav", 0.0f,    ParamDisplay::shape8,       ParamLabel::fixed,  "Shape"},
    {"MM", "Scl", 0.0f,    ParamDisplay::percent,      ParamLabel::fixed,  "%"},
    {"MF", "Snc", 0.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"MF", "Rtg", 0.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"ME", "Act", 0.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"ME", "Del", 0.0001f, ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"ME", "Att", 0.0001f, ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"ME", "Dec", 1.0f,    ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"ME", "Sus", 1.0f,    ParamDisplay::empty,        ParamLabel::fixed,  "%"},
    {"ME", "Rel", 0.2f,    ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"FF", "Cut", 1.0f,    ParamDisplay::cutoff,       ParamLabel::none,   nullptr},
    {"FF", "Vel", 0.0f,    ParamDisplay::value,        ParamLabel::none,   nullptr},
    {"FM", "LFO", 0.0f,    ParamDisplay::value,        ParamLabel::none,   nullptr},
    {"FM", "Scl", 0.0f,    ParamDisplay::value,        ParamLabel::none,   nullptr},
    {"FM", "Rtg", 0.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"FM", "Snc", 0.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"FE", "Act", 0.0f,    ParamDisplay::onOff,        ParamLabel::none,   nullptr},
    {"FE", "Del", 0.0001f, ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"FE", "Att", 0.0001f, ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"FE", "Dec", 1.0f,    ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
    {"FE", "Sus", 1.0f,    ParamDisplay::empty,        ParamLabel::fixed,  "%"},
    {"FE", "Rel", 0.2f,    ParamDisplay::empty,        ParamLabel::fixed,  "Secs"},
}};
// clang-format on

inline constexpr HalfParamInfo kMixModInfo = {
    "MI", "Mod", 0.0f, ParamDisplay::onOff, ParamLabel::none, nullptr};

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

constexpr std::int32_t stepIndex(std::int32_t half, std::int32_t step) {
  return kHalfParamCount * half + kMoSt1 + step;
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
