// The three texts the host shows for each parameter: short name, unit label and value. The
// label and the value are the instrument's own texts (core/value_text.h), cut to the host's
// eight characters.
#include "shell/kolvane.h"
#include "vst/text.h"

namespace ombrexa {

static_assert(kValueTextSize == kVstMaxParamStrLen + 1);

void Kolvane::getParameterName(VstInt32 index, char* text) {
  if (!isValidParam(index)) {
    text[0] = '\0';
    return;
  }
  vst_strncpy(text, paramName(index).text, kVstMaxParamStrLen);
}

void Kolvane::getParameterLabel(VstInt32 index, char* label) {
  // A parameter without a unit leaves the host's text as it was.
  if (!isValidParam(index) || paramInfo(index).labelKind == ParamLabel::none) return;
  valueLabel(index, label, kValueTextSize);
}

void Kolvane::getParameterDisplay(VstInt32 index, char* text) {
  valueText(index, text, kValueTextSize);
}

}  // namespace ombrexa
