// The three texts the host shows for each parameter: short name, unit label and value.
#include "shell/parameter_text.h"

#include <algorithm>
#include <cstdio>

#include "engine/safe_math.h"
#include "shell/kolvane.h"
#include "vst/text.h"

namespace ombrexa {

namespace {

constexpr VstInt32 kTextLen = kVstMaxParamStrLen;
constexpr double kLowestShownCutoff = 0.0005;

void writeOnOff(double x, char* text) {
  std::snprintf(text, kTextLen + 1, "%s", x < 0.5 ? "off" : "on");
}

void writeInt(double x, char* text) { int2string(truncToInt32(x), text, kTextLen); }

void writeFloat(double x, char* text) { float2string(static_cast<float>(x), text, kTextLen); }

}  // namespace

void formatShapeName(double select, std::int32_t choiceCount, char* text) {
  const std::int32_t count = std::max(choiceCount, 1);
  const std::int32_t c = tableEntry(static_cast<double>(count - 1) * select, count);
  if (c > 7) {
    char name[16];
    std::snprintf(name, sizeof name, "DIG%3li", static_cast<long>(c - 7));
    vst_strncpy(text, name, kTextLen);
  } else {
    vst_strncpy(text, kWaveNames[c], kTextLen);
  }
}

void Kolvane::getParameterName(VstInt32 index, char* text) {
  if (!isValidParam(index)) {
    text[0] = '\0';
    return;
  }
  vst_strncpy(text, paramName(index).text, kTextLen);
}

void Kolvane::getParameterLabel(VstInt32 index, char* label) {
  if (!isValidParam(index)) return;
  const HalfParamInfo& info = paramInfo(index);
  const bool fixedFrequency =
      index != kMixModIndex && getParameter(paramIndex(halfOf(index), kVcFre)) >= 0.5;
  switch (info.labelKind) {
    case ParamLabel::none: return;
    case ParamLabel::fixed: vst_strncpy(label, info.label, kTextLen); return;
    case ParamLabel::octave:
      // In fixed-frequency mode the value reads in hertz, so the label says so.
      vst_strncpy(label, fixedFrequency ? "Hz" : "Octave", kTextLen);
      return;
    case ParamLabel::fine: vst_strncpy(label, fixedFrequency ? "Hz" : "Cents", kTextLen); return;
  }
}

void Kolvane::getParameterDisplay(VstInt32 index, char* text) {
  text[0] = '\0';
  if (!isValidParam(index)) return;
  const double x = static_cast<double>(getParameter(index));
  const std::int32_t half = index == kMixModIndex ? 0 : halfOf(index);
  const VoiceHalf& objects = getVoice(0)[half];  // voice 0 answers for all eight
  const Vco& o = *objects.vco;
  switch (paramInfo(index).display) {
    case ParamDisplay::onOff: writeOnOff(x, text); break;
    case ParamDisplay::octave:
      if (getParameter(paramIndex(half, kVcFre)) < 0.5) {
        writeInt(48.0 * x - 24.0, text);
      } else {
        writeFloat(o.getCoarseRange() * x, text);
      }
      break;
    case ParamDisplay::fine:
      if (getParameter(paramIndex(half, kVcFre)) < 0.5) {
        writeInt(200.0 * x - 100.0, text);
      } else {
        writeInt(o.getFineRange() * x, text);
      }
      break;
    case ParamDisplay::percent: writeInt(100.0 * x, text); break;
    case ParamDisplay::empty: break;
    case ParamDisplay::pattern: writeInt(128.0 * x, text); break;
    case ParamDisplay::shape208: formatShapeName(x, objects.morph->getChoiceCount(), text); break;
    case ParamDisplay::shape8: formatShapeName(x, Lfo::kChoiceCount, text); break;
    case ParamDisplay::patternSpeed:
      if (getParameter(paramIndex(half, kMoSnc)) >= 0.5) {
        objects.morph->getDivisionLabel(x, text);
      } else {
        writeFloat(objects.morph->getRateScale() * x, text);
      }
      break;
    case ParamDisplay::modSpeed:
      if (getParameter(paramIndex(half, kMfSnc)) >= 0.5) {
        objects.modUnit->getDivisionLabel(x, text);
      } else {
        writeFloat(objects.modUnit->getSpeedFactor() * x, text);
      }
      break;
    case ParamDisplay::halfValue:
      writeFloat(objects.modUnit->getLfo().getRateFactor() * x, text);
      break;
    case ParamDisplay::cutoff: writeFloat(std::max(x, kLowestShownCutoff), text); break;
    case ParamDisplay::value: writeFloat(x, text); break;
  }
}

}  // namespace ombrexa
