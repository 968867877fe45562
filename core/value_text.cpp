// The texts of parameter values: the host's number formats, the shape names, and the choice
// among them that the parameter table's display and label kinds make.
#include "core/value_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/instrument_core.h"
#include "engine/safe_math.h"

namespace ombrexa {

namespace {

constexpr std::int32_t kTextLen = static_cast<std::int32_t>(kValueTextSize) - 1;
constexpr double kLowestShownCutoff = 0.0005;

void writeOnOff(double x, char* text) { copyText(text, x < 0.5 ? "off" : "on", kTextLen); }

void writeInt(double x, char* text) { int2string(truncToInt32(x), text, kTextLen); }

void writeFloat(double x, char* text) { float2string(static_cast<float>(x), text, kTextLen); }

// The characters a buffer of `size` bytes takes: at most the eight of a value text.
std::int32_t fitting(std::size_t size) {
  return static_cast<std::int32_t>(std::min(size, kValueTextSize) - 1);
}

}  // namespace

void copyText(char* text, const char* source, std::int32_t maxLen) {
  if (text == nullptr || maxLen < 0) return;
  std::int32_t i = 0;
  if (source != nullptr) {
    while (i < maxLen && source[i] != '\0') {
      text[i] = source[i];
      ++i;
    }
  }
  text[i] = '\0';
}

void float2string(float value, char* text, std::int32_t maxLen) {
  constexpr int kWidth = 8;
  double v = static_cast<double>(value);
  if (std::isnan(v)) {
    copyText(text, "NaN", maxLen);
    return;
  }
  const bool negative = v < 0.0;
  if (negative) v = -v;
  if ((!negative && v > 99999999.0) || (negative && v > 9999999.0)) {
    copyText(text, "Huge!", maxLen);
    return;
  }

  // Integer digits, most significant first.
  double integer = std::floor(v);
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + static_cast<int>(std::fmod(integer, 10.0)));
    integer = std::floor(integer / 10.0);
  } while (integer >= 1.0 && count < 15);

  char out[32];
  int n = 0;
  if (negative) out[n++] = '-';
  while (count > 0) out[n++] = digits[--count];
  // An integer part that fills the width leaves no room for the point.
  if (n < kWidth) out[n++] = '.';

  // The fraction digits fill the rest of the width. They are cut, not rounded, and read from
  // the right of frac * 10^places, so 0.7f (0.69999998...) shows "0.699999" as hosts expect.
  int places = kWidth - n;
  if (places > 0) {
    double fraction = (v - std::floor(v)) * std::pow(10.0, places);
    for (int i = places - 1; i >= 0; --i) {
      int digit = 0;
      if (fraction > 0.0) digit = static_cast<int>(std::fmod(fraction, 10.0));
      out[n + i] = static_cast<char>('0' + digit);
      fraction = std::floor(fraction / 10.0);
    }
    n += places;
  }
  out[n] = '\0';
  copyText(text, out, maxLen);
}

void int2string(std::int32_t value, char* text, std::int32_t maxLen) {
  if (value >= 100000000) {
    copyText(text, "Huge!", maxLen);
    return;
  }
  char out[16];
  std::snprintf(out, sizeof out, "%d", static_cast<int>(value));
  copyText(text, out, maxLen);
}

void formatShapeName(double select, std::int32_t choiceCount, char* text) {
  const std::int32_t count = std::max(choiceCount, 1);
  const std::int32_t c = tableEntry(static_cast<double>(count - 1) * select, count);
  if (c > 7) {
    char name[16];
    std::snprintf(name, sizeof name, "DIG%3li", static_cast<long>(c - 7));
    copyText(text, name, kTextLen);
  } else {
    copyText(text, kWaveNames[c], kTextLen);
  }
}

void InstrumentCore::valueLabel(std::int32_t index, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  text[0] = '\0';
  if (!isValidParam(index)) return;
  const HalfParamInfo& info = paramInfo(index);
  const bool fixedFrequency =
      index != kMixModIndex && getParameter(paramIndex(halfOf(index), kVcFre)) >= 0.5;
  const std::int32_t maxLen = fitting(size);
  switch (info.labelKind) {
    case ParamLabel::none: return;
    case ParamLabel::fixed: copyText(text, info.label, maxLen); return;
    case ParamLabel::octave:
      // In fixed-frequency mode the value reads in hertz, so the label says so.
      copyText(text, fixedFrequency ? "Hz" : "Octave", maxLen);
      return;
    case ParamLabel::fine: copyText(text, fixedFrequency ? "Hz" : "Cents", maxLen); return;
  }
}

void InstrumentCore::valueText(std::int32_t index, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  text[0] = '\0';
  if (!isValidParam(index)) return;
  // Written whole first: the division labels are copied as they are, at most five bytes.
  char shown[32] = {};
  const double x = static_cast<double>(getParameter(index));
  const std::int32_t half = index == kMixModIndex ? 0 : halfOf(index);
  const VoiceHalf& objects = getVoice(0)[half];  // voice 0 answers for all eight
  const Vco& o = *objects.vco;
  switch (paramInfo(index).display) {
    case ParamDisplay::onOff: writeOnOff(x, shown); break;
    case ParamDisplay::octave:
      if (getParameter(paramIndex(half, kVcFre)) < 0.5) {
        writeInt(48.0 * x - 24.0, shown);
      } else {
        writeFloat(o.getCoarseRange() * x, shown);
      }
      break;
    case ParamDisplay::fine:
      if (getParameter(paramIndex(half, kVcFre)) < 0.5) {
        writeInt(200.0 * x - 100.0, shown);
      } else {
        writeInt(o.getFineRange() * x, shown);
      }
      break;
    case ParamDisplay::percent: writeInt(100.0 * x, shown); break;
    case ParamDisplay::empty: break;
    case ParamDisplay::pattern: writeInt(128.0 * x, shown); break;
    case ParamDisplay::shape208: formatShapeName(x, objects.morph->getChoiceCount(), shown); break;
    case ParamDisplay::shape8: formatShapeName(x, Lfo::kChoiceCount, shown); break;
    case ParamDisplay::patternSpeed:
      if (getParameter(paramIndex(half, kMoSnc)) >= 0.5) {
        objects.morph->getDivisionLabel(x, shown);
      } else {
        writeFloat(objects.morph->getRateScale() * x, shown);
      }
      break;
    case ParamDisplay::modSpeed:
      if (getParameter(paramIndex(half, kMfSnc)) >= 0.5) {
        objects.modUnit->getDivisionLabel(x, shown);
      } else {
        writeFloat(objects.modUnit->getSpeedFactor() * x, shown);
      }
      break;
    case ParamDisplay::halfValue:
      writeFloat(objects.modUnit->getLfo().getRateFactor() * x, shown);
      break;
    case ParamDisplay::cutoff: writeFloat(std::max(x, kLowestShownCutoff), shown); break;
    case ParamDisplay::value: writeFloat(x, shown); break;
  }
  copyText(text, shown, fitting(size));
}

}  // namespace ombrexa
